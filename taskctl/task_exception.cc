/*
 * Builds exception requests for the task-protection plug-in. apply_task_exception fixes the module
 * path and passes task_protection_list as the lookup for the protected list.
 * update_exception_by_pid first turns a pid into its program path and sends that path as a
 * resource of type 1; a pid with no program path stops the call before any edit.
 */
#include "taskctl/task_exception.h"

#include "policy/scene/caller_check.h"
#include "policy/scene/error_codes.h"
#include "taskctl/task_lists.h"

namespace zelvo::taskctl {

Result<ProtectionList> task_protection_list(uint32_t res_type) {
  // Resource type 3 reads the same list with package values.
  if (res_type == 3) return ProtectionList{"task_protect_list", VarKind::Package};
  return ProtectionList{"task_protect_list", VarKind::Path};
}

Status apply_task_exception(const Deliverable& d, ExceptionRequest req) {
  req.module_path = kModulePath;
  return update_exception_list(d, req, &task_protection_list);
}

int update_exception_by_pid(const Deliverable& d, const std::string& json_path, int32_t pid, uint8_t item_kind,
                            std::vector<std::string> items, ExceptionOp op, int32_t policy_sync) {
  auto program = program_path_of_pid(d, pid);
  if (!program) return kNoProgramPath;
  ExceptionRequest req;
  req.res_type = 1;
  req.resource = std::move(program).value();
  req.item_kind = item_kind;
  req.items = std::move(items);
  req.json_path = json_path;
  req.op = op;
  req.policy_sync = policy_sync;
  return error_to_code(d, apply_task_exception(d, std::move(req)));
}

}  // namespace zelvo::taskctl
