/*
 * Adds a value to, or removes it from, one of two allow-list variables in the self-protection JSON
 * document. Each check runs before the next, and the first failure returns its code: a null value,
 * a string that fails cstr_strict, a type out of range, the option check, then the path
 * resolution. Only then is the sync logged, the variable named by type, and the edit's result
 * mapped through f.code.
 */
#include "policy/boundary/self_protect_exception.h"

#include <fmt/format.h>

#include <string>

#include "policy/base/paths.h"
#include "policy/boundary/call_frame.h"
#include "policy/boundary/export_frame.h"
#include "policy/scene/error_codes.h"

namespace zelvo {

int update_self_protect_exception(const Deliverable& d, uint32_t type, const char* value,
                                  const SceneOption* option, ListOp op) {
  if (value == nullptr) return -1;
  auto text = cstr_strict(value);
  if (!text) return error_to_code(d, std::move(text).error());
  // Only 1 and 3 pass the else-if below; this early exit just rejects out-of-range types before
  // any frame work.
  if (type >= 5) return -1;
  ExportFrame f(d, option);
  if (auto rc = f.require_option()) return *rc;
  if (auto rc = f.resolve_json_path()) return *rc;
  f.log_policy_sync();
  const std::string_view root = d.root_module;
  std::string var_path;
  ListKind kind;
  if (type == 1) {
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
