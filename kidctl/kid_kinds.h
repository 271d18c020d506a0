// Reading the child-control values from a captured variable value. Each
// returns false when the value does not fit; the reader then tries the bare
// kinds and reports the one untagged-value error, never these failures.
#pragma once

#include <vector>

#include "kidctl/kid_types.h"
#include "policy/json/json_value.h"

namespace zelvo::kidctl {

// One Kid record: object {"policy", "app", "resource", "device"} or the
// array of those four lists.
bool read_kid(JsonValue& value, Kid& out);
// A list of Pvid records (object or five-element array form each).
bool read_pvids(JsonValue& value, std::vector<Pvid>& out);
// A list of Netcard records.
bool read_netcards(JsonValue& value, std::vector<Netcard>& out);

}  // namespace zelvo::kidctl
