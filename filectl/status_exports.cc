// Module status of the file-protection scene.
#include <fmt/format.h>

#include "filectl/filectl_deliverable.h"
#include "policy/boundary/call_frame.h"
#include "policy/scene/error_codes.h"
#include "policy/ops/list_ops.h"
#include "zelvo_scene_filectl.h"

namespace zelvo {
namespace {

const Deliverable& deliverable() { return filectl_deliverable(); }

int set_status(uint32_t status, const SceneOption* option) {
  const Deliverable& d = deliverable();
  if (option == nullptr) return -1;  // unsupported, refused rather than read
  const std::string word = scene_word(option->scene);
  // The reset runs before the caller check and stays done when it fails.
  if (auto code = qarn_reset(d, status, option)) return *code;
  auto json_path = resolve_scene_json_path(d, true, word);
  if (!json_path) return result_to_code(d, json_path);
  d.log().info(fmt::format("Using policy_sync: {}", option->policy_sync));
  return error_to_code(d, set_module_status(d, *json_path, status, option->policy_sync));
}

// Failures of the status read are not logged: they all give -1.
int get_status(const SceneOption* option, bool skip_kernel_check) {
  const Deliverable& d = deliverable();
  if (option == nullptr) return -1;
  auto json_path = resolve_scene_json_path(d, true, scene_word(option->scene));
  if (!json_path) return result_to_code(d, json_path);
  auto status = get_module_status(d, *json_path, skip_kernel_check);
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
