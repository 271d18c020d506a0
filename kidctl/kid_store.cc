/*
 * Loads and edits the child-control document and its module "kidctl". Reads pass through
 * load_kid_policy and then find_kid. Writes pass through change_scene, whose callback finds the
 * module, edits it and marks its section changed. find_kid requires that the module's first
 * variable hold a kid value.
 */
#include "kidctl/kid_store.h"

#include <fmt/format.h>

#include "kidctl/kidctl_deliverable.h"
#include "policy/scene/save_apply.h"
#include "policy/scene/store.h"

namespace zelvo::kidctl {
namespace {

Module* kid_module(Policy& policy) {
  auto it = policy.modules.find(std::string(kKidModule));
  return it == policy.modules.end() ? nullptr : &it->second;
}

}  // namespace

Result<Policy> load_kid_policy(const std::string& json_path) {
  return load_scene_document(kidctl_deliverable(), json_path);
}

// The status is always read from kid_json_path(), never from a caller's path. A disabled module
// gives 0, enabled with Authorize gives 2, and any other interactive mode gives 1.
Result<int> kid_module_status_from_json() {
  auto policy = load_kid_policy(kid_json_path());
  if (!policy) return std::move(policy).error();
  const Module* m = kid_module(*policy);
  if (m == nullptr) return Error::message("get module failed");
  if (!m->enabled) return 0;
  return m->interactive == Interactive::Authorize ? 2 : 1;
}

Status set_kid_module_status(uint32_t status, int32_t policy_sync) {
  // Refused before change_scene is entered, so no document is loaded for a bad value.
  if (status > 3) return Error::message("status invalid");
  const Deliverable& d = kidctl_deliverable();
  return change_scene(
      d, kid_json_path(), policy_sync,
      [&](Policy& policy) -> Status {
        Module* m = kid_module(policy);
        if (m == nullptr) return Error::message("error when get module ");
        m->enabled = status != 0;
        // Status 3 is stored like 1, as Notice, so it reads back as 1.
        m->interactive = status == 0 ? Interactive::Disabled
                         : status == 2 ? Interactive::Authorize
                                       : Interactive::Notice;
        m->enable_dyn_changed = true;
        m->section_changed = true;
        return {};
      },
      "when updating module status");
}

Result<Kid*> find_kid(Policy& policy, std::string_view what, const std::string& json_path) {
  Module* m = kid_module(policy);
  if (m == nullptr) return Error::message(fmt::format("failed to {}: module not found in {}", what, json_path));
  // Only the front variable is examined, so a kid value placed later in the list is not found.
  Kid* kid = m->variables.empty() ? nullptr : kid_of(m->variables.front());
  if (kid == nullptr) return Error::scene(SceneError::general("failed to match kid variable"));
  return kid;
}

Status change_kid(const std::string& json_path, int32_t policy_sync, std::string_view what, const KidEdit& edit) {
  return change_scene(
      kidctl_deliverable(), json_path, policy_sync,
      [&](Policy& policy) -> Status {
        auto kid = find_kid(policy, what, json_path);
        if (!kid) return std::move(kid).error();
        if (Status s = edit(**kid); !s) return s;
        // The module is looked up again, which cannot fail after find_kid succeeded on this same
        // policy. The section is marked only when the edit succeeded.
        policy.modules.find(std::string(kKidModule))->second.section_changed = true;
        return {};
      },
      "when saving kid policy");
}

Result<Kid> load_kid(const std::string& json_path, std::string_view what) {
  auto policy = load_kid_policy(json_path);
  if (!policy) return std::move(policy).error();
  auto kid = find_kid(*policy, what, json_path);
  if (!kid) return std::move(kid).error();
  // The record is moved out of the loaded document, which is then discarded.
  return std::move(**kid);
}

}  // namespace zelvo::kidctl
