/*
 * Implements the list getter and the module-status calls that both kernel-module plug-ins share.
 * Each call builds an ExportFrame, checks the option, logs the scene word and resolves the json
 * path before any read or write. A failed resolution returns the frame's code, except in
 * kmod_get_list, which writes that code into *count and returns nullptr. Reads and writes go
 * through read_str_list, set_module_status and get_module_status with the resolved path.
 */
#include "kmod/kmod_export_steps.h"

#include <fmt/format.h>

#include "policy/boundary/c_arrays.h"
#include "policy/boundary/call_frame.h"
#include "policy/boundary/export_frame.h"
#include "policy/ops/list_ops.h"

namespace zelvo {
namespace {

constexpr std::string_view kSceneLine = "Using scene_str: {}";
constexpr std::string_view kPolicyPathLine = "Using policy_path: {}";

}  // namespace

char** kmod_get_list(const Deliverable& d, int* count, const SceneOption* option, const ListGetter& g) {
  if (g.entry_line != nullptr) {
    d.log().info(g.entry_line);
    d.log().info(fmt::format("Using json_path: {}", g.var_path));
  }
  ExportFrame f(d, option);
  if (f.require_option() || count == nullptr) return nullptr;  // unsupported, refused rather than read
  f.scene(kSceneLine);
  if (auto rc = f.resolve_json_path(g.log_policy_path ? kPolicyPathLine : std::string_view())) {
    *count = *rc;
    return nullptr;
  }
  auto values = read_str_list(d, f.json_path(), g.var_path, static_cast<uint8_t>(ListKind::Kmod));
  if (!values) return nullptr;
  char** array = c_string_array(*values);
  // *count is written only when the array was built. If the conversion yields nullptr, the
  // caller's count keeps whatever value it had.
  if (array != nullptr) *count = static_cast<int>(values->size());
  return array;
}

int kmod_set_status(const Deliverable& d, int status, const SceneOption* option, const StatusSetter& s) {
  ExportFrame f(d, option);
  if (auto rc = f.require_option()) return *rc;
  const std::string& word = f.scene(kSceneLine);
  // A negative status is cast to a large unsigned value with no range check at this level, and the
  // same value feeds both the qarn reset and the status write.
  const auto requested = static_cast<uint32_t>(status);
  // The reset runs before the caller check and stays done when it fails.
  if (s.qarn_reset) {
    if (auto code = qarn_reset(d, requested, f.option().reset, word)) return *code;
  }
  if (auto rc = f.resolve_json_path(s.log_policy_path ? kPolicyPathLine : std::string_view())) return *rc;
  f.log_policy_sync();
  const int result = f.code(set_module_status(d, f.json_path(), requested, f.policy_sync()));
  if (s.result_name != nullptr) d.log().info(fmt::format("{} returning: {}", s.result_name, result));
  return result;
}

// skip_kernel_check is passed to get_module_status unchanged. The frame only checks the option and
// resolves the path.
int kmod_get_status(const Deliverable& d, const SceneOption* option, bool skip_kernel_check, bool log_policy_path) {
  ExportFrame f(d, option);
  if (auto rc = f.require_option()) return *rc;
  f.scene(kSceneLine);
  if (auto rc = f.resolve_json_path(log_policy_path ? kPolicyPathLine : std::string_view())) return *rc;
  auto status = get_module_status(d, f.json_path(), skip_kernel_check);
  return status ? *status : -1;
}

}  // namespace zelvo
