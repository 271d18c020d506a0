// Saving a scene: JSON, policy text, plug-in manager merge, then the apply
// through the interpreter in full, not at all, or incrementally.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "policy/scene/deliverable.h"
#include "policy/base/error.h"
#include "policy/model/model.h"
#include "policy/base/scene_lock.h"
#include "policy/base/syslog.h"

namespace zelvo {

struct SceneRecord {
  std::string scene;
  std::string json_path;
  std::string policy_path;
};
SceneRecord self_protect_record();

// "/etc/zelvo-scene/policy/<json file name>.policy"; nullopt when the JSON
// path has no file name.
std::optional<std::string> policy_text_path_for(const std::string& json_path);
// The same by the build's naming rule ("<stem>.policy" where the build says so).
std::optional<std::string> policy_text_path_for(const Deliverable& d, const std::string& json_path);
// "/etc/mavu/policy/<scene>.policy"; a scene beginning with "/" replaces the directory.
std::string merged_policy_path(std::string_view scene);

// What save_and_apply_policy is given besides the document.
struct SaveRequest {
  std::string json_path;
  std::string text_path;
  int32_t policy_sync = 0;
  // Released once the JSON and the policy text are written, before the
  // plug-in manager and the interpreter run.
  SceneLock* lock = nullptr;
  // The self-protection start-up already ran for this call.
  bool self_protect_done = false;
};

Status save_policy(const Deliverable& d, const std::string& json_path, const Policy& policy,
                   int32_t policy_sync, SceneLock* lock = nullptr, bool self_protect_done = false);
Status save_and_apply_policy(const Deliverable& d, const SaveRequest& req, const Policy& policy);
// The steps after the JSON write: render, write the policy text (the lock is
// released then), merge the scene through the plug-in manager and apply as
// policy_sync says.
Status render_and_apply(const Deliverable& d, const SaveRequest& req, const Policy& policy);
// Writes the document's JSON text whole; a failure is WriteJsonFailed {path,
// OS text}.
// Under a lock, the JSON is written only while the lock still holds
// (SceneLock::confirm).
Status save_policy_json(const Deliverable& d, const std::string& json_path, const Policy& policy,
                        SceneLock* lock = nullptr);

// Whether this save must first render and merge the self-protection scene.
bool self_protect_startup_needed(const Deliverable& d, const std::string& json_path);
// Renders the self-protection text when missing (a failure is only logged)
// and merges that scene (a failure is returned).
Status run_self_protect_startup(const Deliverable& d);

Status sync_policies(const Deliverable& d);
int32_t read_mavu_status();
Status merge_scene_policy(const Deliverable& d, const std::string& scene);
// Renders the record's JSON file into its policy text, holding the
// document's lock from the read to the write.
Status sync_scene(const Deliverable& d, const SceneRecord& record);
std::string_view deploy_ok_message();

// Loads the document under its lock, applies the edit and saves it. Load
// errors get load_context when it is not empty; edit errors are returned as
// they are; save errors get save_context when it is not empty.
using SceneEdit = std::function<Status(Policy&)>;
Status change_scene(const Deliverable& d, const std::string& json_path, int32_t policy_sync,
                    const SceneEdit& edit, std::string_view save_context,
                    std::string_view load_context = {});

// For the builds whose operations write the scene JSON themselves: loads the
// document under its lock, applies the edit, writes the JSON (save_policy_json,
// failure returned as it is), then render_and_apply to the policy text given
// (failure under apply_context when not empty). Load and edit errors are
// returned as they are; no self-protection step runs.
struct SceneFiles {
  std::string json_path;
  std::string text_path;
};
Status change_scene_then_apply(const Deliverable& d, const SceneFiles& files, int32_t policy_sync,
                               const SceneEdit& edit, std::string_view apply_context);

}  // namespace zelvo
