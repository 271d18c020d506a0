// Module status of the task-protection scene.
#include <fmt/format.h>

#include "policy/boundary/call_frame.h"
#include "policy/boundary/export_frame.h"
#include "policy/ops/list_ops.h"
#include "taskctl/taskctl_deliverable.h"
#include "zelvo_scene_taskctl.h"

namespace zelvo::taskctl {
namespace {

const Deliverable& deliverable() { return taskctl_deliverable(); }

int set_status(int status, const SceneOption* option) {
  const Deliverable& d = deliverable();
  d.log().info("zelvo_scene_set_module_status_taskctl start");
  ExportFrame f(d, option);
  if (auto rc = f.require_option()) return *rc;
  // The status is taken as unsigned: a negative one is "status invalid".
  const uint32_t value = static_cast<uint32_t>(status);
  // The reset runs before the caller check and stays done when it fails.
  if (auto code = qarn_reset(d, value, option)) return *code;
  if (auto rc = f.resolve_json_path()) return *rc;
  f.log_policy_sync();
  return f.code(set_module_status(d, f.json_path(), value, f.policy_sync()));
}

// Failures of the status read are not logged: they all give -1.
int get_status(const SceneOption* option, bool skip_kernel_check, std::string_view name) {
  const Deliverable& d = deliverable();
  d.log().info(fmt::format("{} start", name));
  ExportFrame f(d, option);
  if (auto rc = f.require_option()) return *rc;
  if (auto rc = f.resolve_json_path()) return *rc;
  auto status = get_module_status(d, f.json_path(), skip_kernel_check);
  return status ? *status : -1;
}

}  // namespace
}  // namespace zelvo::taskctl

extern "C" {

int zelvo_scene_set_module_status_taskctl(int status, const SceneOption* option) {
  return zelvo::guarded(zelvo::taskctl::deliverable(), 1, [&] { return zelvo::taskctl::set_status(status, option); });
}

int zelvo_scene_get_module_status_taskctl(const SceneOption* option) {
  return zelvo::guarded(zelvo::taskctl::deliverable(), -1, [&] {
    return zelvo::taskctl::get_status(option, false, "zelvo_scene_get_module_status_taskctl");
  });
}

int zelvo_scene_get_module_status_from_json_taskctl(const SceneOption* option) {
  return zelvo::guarded(zelvo::taskctl::deliverable(), -1, [&] {
    return zelvo::taskctl::get_status(option, true, "zelvo_scene_get_module_status_from_json_taskctl");
  });
}

}  // extern "C"
