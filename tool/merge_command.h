// The merge command: overlays laid over a base document, written to one of
// the known scene files.
#pragma once

#include <string>
#include <vector>

#include "policy/base/error.h"
#include "policy/scene/deliverable.h"

namespace zelvo::tool {

// No overlay, or an output that is not a mergeable scene file: nothing is
// read or written. Otherwise the merge runs in the instance owning the output.
Status merge_dispatch(const std::string& base_on, const std::vector<std::string>& to_add,
                      const std::string& output);

// Every input is read and parsed before anything is merged or written; the
// output is replaced whole, under its document lock.
Status merge_policy_files(const Deliverable& d, const std::string& base_on, const std::vector<std::string>& to_add,
                          const std::string& output);

}  // namespace zelvo::tool
