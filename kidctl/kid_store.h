// The child-control document: loading it, its module status, and the
// common frame of every change (lock, module "kidctl", its kid record, save).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "kidctl/kid_model.h"
#include "policy/base/error.h"
#include "policy/model/model.h"

namespace zelvo::kidctl {

// The document, read and parsed directly (no local call result pass).
Result<Policy> load_kid_policy(const std::string& json_path);

// 0 off, 1 on, 2 on with "authorize"; of the document's module "kidctl".
Result<int> kid_module_status_from_json();
// 0 off, 1 and 3 on with "notice", 2 on with "authorize"; 4 and above refused.
Status set_kid_module_status(uint32_t status, int32_t policy_sync);

// The kid record of a loaded document: the first variable of module "kidctl"
// must hold one. `what` names the operation in the message of a missing
// module ("failed to <what>: module not found in <path>").
Result<Kid*> find_kid(Policy& policy, std::string_view what, const std::string& json_path);

// Loads the document under its lock, edits its kid record, marks the module's
// section as changed and saves it ("when saving kid policy" over a failed save).
using KidEdit = std::function<Status(Kid&)>;
Status change_kid(const std::string& json_path, int32_t policy_sync, std::string_view what, const KidEdit& edit);

// A copy of the kid record, for the reads.
Result<Kid> load_kid(const std::string& json_path, std::string_view what);

}  // namespace zelvo::kidctl
