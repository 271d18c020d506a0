/*
 * Holds the twelve known scene rows as a static table and derives from it the list of paths that
 * sync path accepts. A row is synced by rendering its scene JSON into policy text through its
 * instance's deliverable. Its scene name is then handed to the plug-in manager
 * (merge_scene_policy) and the program-blocking policies are applied. The registration marker file
 * decides whether the plug-in manager step runs for some rows. Both tables are built once on first
 * use, and accepted paths point at rows inside the static array.
 */
#include "tool/scene_table.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "policy/base/fs_util.h"
#include "policy/base/paths.h"
#include "policy/base/scene_lock.h"

namespace zelvo::tool {
namespace {

// The row of one of the instance's own documents: its JSON under the scene
// directory, its policy text named by the instance's rule.
SceneRow row(const char* scene, Instance instance, Document document) {
  const Deliverable& d = deliverable_of(instance);
  // Only Zyv and Qarn reach here; any document other than Qarn takes the zyv file name.
  const std::string_view name = document == Document::Qarn ? d.documents.qarn_document : d.documents.zyv_document;
  std::string json = std::string(kSceneDir) + std::string(name);
  std::string policy = policy_text_path_for(d, json).value();
  return {{scene, std::move(json), std::move(policy)}, instance, document};
}

// Renders the row's scene file into its policy text in the row's instance
// (under the document's lock).
Status sync_row(const SceneRow& r) { return sync_scene(deliverable_of(r.instance), r.record); }

}  // namespace

const std::array<SceneRow, 12>& scene_table() {
  // Built once on first call. The same scene name, such as "zyv_corvel", recurs across instances,
  // and the self-protect row uses its ready-made record instead of row().
  static const std::array<SceneRow, 12> table = {
      row("zyv_corvel_pblkctl", Instance::ProgramBlocking, Document::Zyv),
      row("qarn_pblkctl", Instance::ProgramBlocking, Document::Qarn),
      row("zyv_kmodblk", Instance::KernelModuleBlocking, Document::Zyv),
      row("zyv_corvel", Instance::KernelModuleControl, Document::Zyv),
      row("zyv_corvel", Instance::Netctl, Document::Zyv),
      row("zyv_corvel", Instance::FileProtection, Document::Zyv),
      SceneRow{self_protect_record(), Instance::FileProtection, Document::SelfProtect},
      row("zyv_corvel", Instance::TaskProtection, Document::Zyv),
      row("qarn", Instance::KernelModuleControl, Document::Qarn),
      row("qarn", Instance::FileProtection, Document::Qarn),
      row("qarn", Instance::TaskProtection, Document::Qarn),
      row("zyv_corvel_kid", Instance::ChildControl, Document::Zyv),
  };
  return table;
}

const std::vector<AcceptedPath>& accepted_paths() {
  // The entries keep &r, which points into the static array returned above, so the pointers stay
  // valid for the program's life.
  static const std::vector<AcceptedPath> paths = [] {
    std::vector<AcceptedPath> out;
    for (const SceneRow& r : scene_table()) {
      const SceneRecord& f = r.record;
      switch (r.instance) {
        case Instance::ProgramBlocking:
          // Both files are tested by the policy text; the qarn text alone
          // waits for the registration marker.
          out.push_back({f.json_path, f.policy_path, &r, SyncStep::MergeThenApply});
          // Program-blocking rows give two entries each, so the twelve rows yield 2×2 + 10 = 14
          // accepted paths.
          out.push_back({f.policy_path, f.policy_path, &r,
                         r.document == Document::Qarn ? SyncStep::RegisterThenApply : SyncStep::MergeThenApply});
          break;
        case Instance::ChildControl:
          out.push_back({f.json_path, f.json_path, &r, SyncStep::ChildControl});
          break;
        default:
          out.push_back({f.json_path, f.json_path, &r, SyncStep::RegisterThenApply});
      }
    }
    return out;
  }();
  return paths;
}

const SceneRow* merge_target(const std::string& output) {
  for (const SceneRow& r : scene_table()) {
    // The first matching row wins; child-control rows are never merge targets.
    if (r.instance != Instance::ChildControl && r.record.json_path == output) return &r;
  }
  return nullptr;
}

Status register_scene(const Deliverable& d, const std::string& scene_name) {
  // Without the marker this returns success and does nothing.
  if (!path_exists(kRegistrationMarker)) return {};
  return merge_scene_policy(d, scene_name);
}

Status sync_all() {
  std::vector<std::string> names;
  for (const SceneRow& r : scene_table()) {
    // Rows whose JSON is absent are skipped, and the first failing render stops the whole run.
    if (!path_exists(r.record.json_path)) continue;
    if (Status s = sync_row(r); !s) return s;
    // The four "zyv_corvel" rows contribute the name only once, keeping first-seen order.
    if (std::find(names.begin(), names.end(), r.record.scene) == names.end()) names.push_back(r.record.scene);
  }
  if (names.empty()) return {};
  for (const std::string& name : names) {
    // Every name goes to the program-blocking deliverable, whichever instance its row belongs to.
    if (Status s = merge_scene_policy(program_blocking(), name); !s) return s;
  }
  return sync_policies(program_blocking());
}

Status sync_path(const std::string& file_path, std::ostream& out) {
  const auto& paths = accepted_paths();
  auto match = std::find_if(paths.begin(), paths.end(), [&](const AcceptedPath& p) { return p.path == file_path; });
  // For a program-blocking policy-text entry the tested file is the policy text, so its JSON need
  // not exist.
  if (match == paths.end() || !path_exists(match->tested)) {
    out << "not policy file:" << file_path << "\n";
    return {};
  }
  const SceneRow& r = *match->row;
  if (Status s = sync_row(r); !s) return s;
  switch (match->step) {
    case SyncStep::MergeThenApply:
      if (Status s = merge_scene_policy(program_blocking(), r.record.scene); !s) return s;
      return sync_policies(program_blocking());
    case SyncStep::RegisterThenApply:
      if (Status s = register_scene(deliverable_of(r.instance), r.record.scene); !s) return s;
      return sync_policies(program_blocking());
    case SyncStep::ChildControl:
      // With the marker present the plug-in manager runs but no apply follows.
      if (path_exists(kRegistrationMarker)) return merge_scene_policy(program_blocking(), r.record.scene);
      return sync_policies(program_blocking());
  }
  return {};
}

}  // namespace zelvo::tool
