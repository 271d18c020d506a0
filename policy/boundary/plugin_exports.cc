/*
 * Holds the export bodies shared by the plug-ins, each built from ExportFrame steps in its own
 * order. The list getters and the exception getter hand back malloc'ed C data from c_arrays and
 * signal failure with NULL. The status setter, the status getter and the self-protection update
 * return integer codes. Caller-check failures pass through as the frame's early codes, and later
 * failures are turned into codes with error_to_code or ExportFrame::code.
 */
#include "policy/boundary/plugin_exports.h"

#include <fmt/format.h>

#include <string>

#include "policy/base/paths.h"
#include "policy/boundary/c_arrays.h"
#include "policy/boundary/call_frame.h"
#include "policy/scene/scene_document.h"
#include "policy/boundary/export_frame.h"
#include "policy/ops/exceptions.h"
#include "policy/scene/error_codes.h"
#include "policy/scene/store.h"

namespace zelvo {
namespace {

// The scene word (with its line) and the caller check (with its line).
EarlyCode open_scene(ExportFrame& f, const OpeningLines& lines) {
  f.scene(lines.scene);
  // The scene line is logged before the caller check runs, even when the check then fails.
  return f.resolve_json_path(lines.policy_path);
}

}  // namespace

char** get_list_export(const Deliverable& d, int* count, const SceneOption* option, const ListGetter& g) {
  if (g.entry_line != nullptr) {
    d.log().info(g.entry_line);
    d.log().info(fmt::format("Using json_path: {}", g.var_path));
  }
  ExportFrame f(d, option);
  if (f.require_option() || count == nullptr) return nullptr;  // unsupported, refused rather than read
  if (auto rc = open_scene(f, g.lines)) {
    *count = *rc;
    return nullptr;
  }
  return get_str_list_c_array(d, f.json_path(), g.var_path, static_cast<uint8_t>(g.kind), count);
}

int set_status_export(const Deliverable& d, uint32_t status, const SceneOption* option, const StatusSetter& s) {
  ExportFrame f(d, option);
  if (auto rc = f.require_option()) return *rc;
  const std::string& word = f.scene(s.lines.scene);
  // The reset runs on the scene word before the caller check, so a refused call can still have
  // restored the document.
  if (auto rc = qarn_reset(d, status, f.option().reset, word)) return *rc;
  if (auto rc = f.resolve_json_path(s.lines.policy_path)) return *rc;
  f.log_policy_sync();
  const int result = f.code(set_module_status(d, f.json_path(), status, f.policy_sync()));
  // The line is logged after the code is computed and carries the same value that is returned.
  if (s.result_name != nullptr) d.log().info(fmt::format("{} returning: {}", s.result_name, result));
  return result;
}

int get_status_export(const Deliverable& d, const SceneOption* option, bool skip_kernel_check,
                      const OpeningLines& lines) {
  ExportFrame f(d, option);
  if (auto rc = f.require_option()) return *rc;
  if (auto rc = open_scene(f, lines)) return *rc;
  auto status = get_module_status(d, f.json_path(), skip_kernel_check);
  // A failed status read collapses to -1 with no error logged.
  return status ? *status : -1;
}

ExceptionPolicyEntry* get_exception_export(const Deliverable& d, int* count, const SceneOption* option,
                                           std::string_view module_path) {
  // count is checked before the frame is built, so a NULL count is refused without any log or
  // caller check.
  if (count == nullptr) return nullptr;
  ExportFrame f(d, option);
  if (f.require_option() || f.resolve_json_path()) return nullptr;
  auto records = [&]() -> Result<ExceptionPolicyEntry*> {
    auto policy = load_policy_json(f.json_path(), *d.kinds);
    if (!policy) return std::move(policy).error().context("load json data failed");
    auto entries = list_exception_entries(module_path, *policy);
    if (!entries) return std::move(entries).error();
    auto out = c_exception_entries(*entries);
    // *count is set only when the C records were made, so a failed conversion leaves it untouched.
    if (out) *count = static_cast<int>(entries->size());
    return out;
  }();
  if (!records) {
    // Only the outermost context of the error chain is logged.
    d.log().info(fmt::format("get exception data error {}", records.error().outermost()));
    return nullptr;
  }
  return *records;
}

int update_self_protect_exception(const Deliverable& d, uint32_t type, const char* value, const SceneOption* option,
                                  ListOp op) {
  if (value == nullptr) return -1;
  auto text = cstr_strict(value);
  // The value is checked as strict UTF-8 before the type and the option, so a bad value gives the
  // UTF-8 code even for an unsupported type.
  if (!text) return error_to_code(d, std::move(text).error());
  if (type >= 5) return -1;
  ExportFrame f(d, option);
  if (auto rc = f.require_option()) return *rc;
  // The resolved path only serves the caller check; the edit below always targets
  // kSelfProtectJsonPath.
  if (auto rc = f.resolve_json_path()) return *rc;
  f.log_policy_sync();
  const std::string_view root = d.root_module;
  std::string var_path;
  ListKind kind;
  if (type == 1) {
    // Example: with root module "m" this is "m.allow_exception_process_m".
    var_path = fmt::format("{}.allow_exception_process_{}", root, root);
    kind = ListKind::Path;
  } else if (type == 3) {
    var_path = fmt::format("{}.allow_exception_app_{}", root, root);
    kind = ListKind::Package;
  } else {
    return -1;
  }
  return f.code(
      update_str_list_variable(d, std::string(kSelfProtectJsonPath), var_path, *text, kind, op, f.policy_sync()));
}

}  // namespace zelvo
