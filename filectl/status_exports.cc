// Module status of the file-protection scene.
#include <fmt/format.h>

#include "filectl/filectl_deliverable.h"
#include "policy/boundary/call_frame.h"
#include "policy/boundary/export_frame.h"
#include "policy/scene/error_codes.h"
#include "policy/ops/list_ops.h"
#include "zelvo_scene_filectl.h"

namespace zelvo {
namespace {

const Deliverable& deliverable() { return filectl_deliverable(); }

int set_status(uint32_t status, const SceneOption* option) {
  const Deliverable& d = deliverable();
  ExportFrame f(d, option);
  if (auto rc = f.require_option()) return *rc;
  // The reset runs before the caller check and stays done when it fails.
  if (auto rc = qarn_reset(d, status, option)) return *rc;
  if (auto rc = f.resolve_json_path()) return *rc;
  f.log_policy_sync();
  return f.code(set_module_status(d, f.json_path(), status, f.policy_sync()));
}

// Failures of the status read are not logged: they all give -1.
int get_status(const SceneOption* option, bool skip_kernel_check) {
  const Deliverable& d = deliverable();
  ExportFrame f(d, option);
  if (auto rc = f.require_option()) return *rc;
  if (auto rc = f.resolve_json_path()) return *rc;
  auto status = get_module_status(d, f.json_path(), skip_kernel_check);
  return status ? *status : -1;
}

}  // namespace
}  // namespace zelvo

extern "C" {

int zelvo_scene_set_module_status_filectl(uint32_t status, const SceneOption* option) {
  return zelvo::guarded(zelvo::deliverable(), 1, [&] { return zelvo::set_status(status, option); });
}

int zelvo_scene_get_module_status_filectl(const SceneOption* option) {
  return zelvo::guarded(zelvo::deliverable(), -1, [&] { return zelvo::get_status(option, false); });
}

int zelvo_scene_get_module_status_from_json_filectl(const SceneOption* option) {
  return zelvo::guarded(zelvo::deliverable(), -1, [&] { return zelvo::get_status(option, true); });
}

}  // extern "C"
