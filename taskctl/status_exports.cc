// Module status of the task-protection scene.
#include <fmt/format.h>

#include "policy/boundary/call_frame.h"
#include "policy/boundary/plugin_exports.h"
#include "taskctl/taskctl_deliverable.h"
#include "zelvo_scene_taskctl.h"

namespace zelvo::taskctl {
namespace {

const Deliverable& deliverable() { return taskctl_deliverable(); }

int set_status(int status, const SceneOption* option) {
  const Deliverable& d = deliverable();
  d.log().info("zelvo_scene_set_module_status_taskctl start");
  // The status is taken as unsigned: a negative one is "status invalid".
  return set_status_export(d, static_cast<uint32_t>(status), option, {});
}

// Failures of the status read are not logged: they all give -1.
int get_status(const SceneOption* option, bool skip_kernel_check, std::string_view name) {
  const Deliverable& d = deliverable();
  d.log().info(fmt::format("{} start", name));
  return get_status_export(d, option, skip_kernel_check);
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
