// Turning errors into the int codes of the C interface.
#pragma once

#include <optional>
#include <string>

#include "policy/scene/deliverable.h"
#include "policy/base/error.h"

namespace zelvo {

// One record with the chain's display texts joined by ": ", at the
// deliverable's chain level.
void log_error_chain(const Deliverable& d, const Error& e);

// 0 for success (nothing logged); otherwise logs the chain and returns the
// code of its root cause by the deliverable's table, 1 for any other root.
int error_to_code(const Deliverable& d, Status s);
int result_to_code(const Deliverable& d, const Result<std::string>& r);

}  // namespace zelvo
