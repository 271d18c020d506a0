/*
 * Implements the plug-in's list and module-status edits through change_scene_then_apply. That call
 * receives the target's JSON and policy paths, its apply mode, an edit callback run on the loaded
 * Policy, and a context string. Module lookup walks the kind's dotted module path from the root
 * module map down through each nested modules map. Reading a status loads the scene document
 * directly and applies nothing.
 */
#include "pblkctl/pblkctl_ops.h"

#include "pblkctl/pblkctl_deliverable.h"
#include "policy/model/module_path.h"
#include "policy/scene/save_apply.h"
#include "policy/scene/store.h"
#include "policy/scene/text_value.h"

namespace zelvo::pblkctl {
namespace {

// The module of a kind's module path; `missing_root` and `missing_sub` are
// the plain messages of a missing first key and of a missing further key.
Result<Module*> module_of_kind(Policy& p, uint8_t kind, std::string_view missing_root, std::string_view missing_sub) {
  // module_path_of is dereferenced without a check, so callers must first make sure kind <
  // kSceneKindCount, as both users here do. For example, kind 7 gives the keys exectl and scripts.
  const std::vector<std::string> keys = split_module_path(*module_path_of(kind));
  auto it = p.modules.find(keys.front());
  if (it == p.modules.end()) return Error::message(std::string(missing_root));
  Module* m = &it->second;
  // Each further key descends one level. A key missing at any depth below the root reports
  // missing_sub.
  for (size_t i = 1; i < keys.size(); ++i) {
    auto sub = m->modules.find(keys[i]);
    if (sub == m->modules.end()) return Error::message(std::string(missing_sub));
    m = &sub->second;
  }
  return m;
}

// Kinds whose module may be set to ask the user ("authorize").
bool takes_alarm_status(uint8_t kind) {
  return kind == static_cast<uint8_t>(SceneKind::Exectl) || kind == static_cast<uint8_t>(SceneKind::Netctl) ||
         kind == static_cast<uint8_t>(SceneKind::Devctl);
}

// Statuses 0 and 1 both map to Disabled; only the enabled flag set from the status tells them
// apart.
Interactive interactive_of(uint32_t status) {
  switch (status) {
    case 2: return Interactive::Authorize;
    case 3: return Interactive::Notice;
    default: return Interactive::Disabled;
  }
}

Status change(const SceneTarget& target, const SceneEdit& edit, std::string_view apply_context) {
  return change_scene_then_apply(pblkctl_deliverable(), {target.json_path, target.policy_path}, target.policy_sync,
                                 edit, apply_context);
}

}  // namespace

Status update_str_list_variable(const SceneTarget& target, const std::string& value, ListKind kind, ListOp op) {
  if (op == ListOp::Add) {
    // Only an added value is checked. A removal is not, so a stored value that would now fail the
    // check can still be removed.
    if (Status s = check_policy_text_value(value); !s) return s;
  }
  const VariablePath path = split_variable_path(target.var_path);
  return change(
      target, [&](Policy& p) { return edit_str_list(p, path, value, kind, op); }, "when updating str list data");
}

Status set_module_status(const SceneTarget& target, uint8_t kind, uint32_t status) {
  // The checks run in this order: status range, kind range, then alarm eligibility. For example,
  // status 4 with any kind fails the first check, and status 2 with kind 2 (filectl) fails the
  // third with a scene error.
  if (status > 3) return Error::message("status invalid");
  if (kind >= kSceneKindCount) return Error::message("module invalid ");
  if (status == 2 && !takes_alarm_status(kind))
    return Error::scene(SceneError::general("only exectl devctl netctl can set alarm status"));
  return change(
      target,
      [&](Policy& p) -> Status {
        auto module = module_of_kind(p, kind, "error when get module ", "error when get module");
        if (!module) return std::move(module).error();
        Module& m = **module;
        // For example, status 3 gives enabled true with Notice, and status 0 gives enabled false
        // with Disabled.
        m.enabled = status != 0;
        m.interactive = interactive_of(status);
        // Only the switch: the section itself is unchanged.
        m.enable_dyn_changed = true;
        return {};
      },
      "when updating module status");
}

Result<int> get_module_status(const SceneTarget& target, uint8_t kind) {
  // The document is loaded before the kind is checked, so a load failure is reported even when the
  // kind is out of range.
  auto policy = load_scene_document(pblkctl_deliverable(), target.json_path);
  if (!policy) return std::move(policy).error();
  if (kind >= kSceneKindCount) return Error::message("error when loading module json path");
  auto module = module_of_kind(*policy, kind, "get module failed", "get module failed");
  if (!module) return std::move(module).error();
  return module_status_of(**module);
}

}  // namespace zelvo::pblkctl
