// Allow-lists of protected programs: the programs that may still kill them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "policy/ops/exception_ops.h"
#include "policy/scene/deliverable.h"

namespace zelvo::taskctl {

inline constexpr const char* kModulePath = "taskctl";

// Only programs in "task_protect_list" can get exceptions, whatever the
// resource type (a package type asks for a package list).
Result<ProtectionList> task_protection_list(uint32_t res_type);

// Items of kinds 1 and 2 and an existing resource of types 1 and 2 are made
// canonical, a missing directory resource gets "/*"; then one cycle edits
// the resource's allow-list in module "taskctl".
Status apply_task_exception(const Deliverable& d, ExceptionRequest req);

// The same with the program of the pid as a resource of type 1. The code of
// the call: -100 when the pid has no program path (nothing logged).
int update_exception_by_pid(const Deliverable& d, const std::string& json_path, int32_t pid, uint8_t item_kind,
                            std::vector<std::string> items, ExceptionOp op, int32_t policy_sync);

}  // namespace zelvo::taskctl
