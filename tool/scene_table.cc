#include "tool/scene_table.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "policy/base/fs_util.h"
#include "policy/base/scene_lock.h"

namespace zelvo::tool {
namespace {

constexpr const char* kScene = "/etc/zelvo-scene/scene/";
constexpr const char* kPolicy = "/etc/zelvo-scene/policy/";

SceneRow row(const char* scene, const char* json, const char* policy, Instance instance) {
  return {{scene, std::string(kScene) + json, std::string(kPolicy) + policy}, instance};
}

// Renders the row's scene file into its policy text in the row's instance,
// holding the document's lock from reading the JSON to writing the text.
Status sync_row(const SceneRow& r) {
  SceneLock lock = SceneLock::acquire(r.record.json_path);
  return sync_scene(deliverable_of(r.instance), r.record);
}

// What sync path does after the row's sync.
enum class Step : uint8_t {
  MergeThenApply,     // plug-in manager (program-blocking instance) whatever the marker, then apply
  RegisterThenApply,  // plug-in manager in the row's instance if the marker exists, then apply
  ChildControl,       // marker: plug-in manager without apply; no marker: apply alone
};

struct AcceptedPath {
  std::string path;
  std::string tested;  // the file whose existence decides; usually the path itself
  size_t row;          // index into the scene table
  Step step;
};

const std::vector<AcceptedPath>& accepted_paths() {
  static const std::vector<AcceptedPath> paths = [] {
    const auto& t = scene_table();
    std::vector<AcceptedPath> out;
    // The program-blocking files are tested by their policy text.
    out.push_back({t[0].record.json_path, t[0].record.policy_path, 0, Step::MergeThenApply});
    out.push_back({t[0].record.policy_path, t[0].record.policy_path, 0, Step::MergeThenApply});
    out.push_back({t[1].record.json_path, t[1].record.policy_path, 1, Step::MergeThenApply});
    out.push_back({t[1].record.policy_path, t[1].record.policy_path, 1, Step::RegisterThenApply});
    for (size_t i = 2; i < 11; ++i)
      out.push_back({t[i].record.json_path, t[i].record.json_path, i, Step::RegisterThenApply});
    out.push_back({t[11].record.json_path, t[11].record.json_path, 11, Step::ChildControl});
    return out;
  }();
  return paths;
}

}  // namespace

const std::array<SceneRow, 12>& scene_table() {
  static const std::array<SceneRow, 12> table = {
      row("zyv_corvel_pblkctl", "zyv_pblkctl.json", "zyv_pblkctl.policy", Instance::ProgramBlocking),
      row("qarn_pblkctl", "qarn_pblkctl.json", "qarn_pblkctl.policy", Instance::ProgramBlocking),
      row("zyv_kmodblk", "zyv_kmodblk.json", "zyv_kmodblk.json.policy", Instance::KernelModuleBlocking),
      row("zyv_corvel", "zyv_kmodctl.json", "zyv_kmodctl.json.policy", Instance::KernelModuleControl),
      row("zyv_corvel", "zyv_netctl.json", "zyv_netctl.json.policy", Instance::Netctl),
      row("zyv_corvel", "zyv_filectl.json", "zyv_filectl.json.policy", Instance::FileProtection),
      row("zelvo_self_protect", "zelvo_self_protect.json", "zelvo_self_protect.json.policy",
          Instance::FileProtection),
      row("zyv_corvel", "zyv_taskctl.json", "zyv_taskctl.json.policy", Instance::TaskProtection),
      row("qarn", "qarn_kmodctl.json", "qarn_kmodctl.json.policy", Instance::KernelModuleControl),
      row("qarn", "qarn_filectl.json", "qarn_filectl.json.policy", Instance::FileProtection),
      row("qarn", "qarn_taskctl.json", "qarn_taskctl.json.policy", Instance::TaskProtection),
      row("zyv_corvel_kid", "zyv_kidctl.json", "zyv_kidctl.policy", Instance::ChildControl),
  };
  return table;
}

Status register_scene(const Deliverable& d, const std::string& scene_name) {
  if (!path_exists(kRegistrationMarker)) return {};
  return merge_scene_policy(d, scene_name);
}

Status sync_all() {
  std::vector<std::string> names;
  for (const SceneRow& r : scene_table()) {
    if (!path_exists(r.record.json_path)) continue;
    if (Status s = sync_row(r); !s) return s;
    if (std::find(names.begin(), names.end(), r.record.scene) == names.end()) names.push_back(r.record.scene);
  }
  if (names.empty()) return {};
  for (const std::string& name : names) {
    if (Status s = merge_scene_policy(program_blocking(), name); !s) return s;
  }
  return sync_policies(program_blocking());
}

Status sync_path(const std::string& file_path, std::ostream& out) {
  const auto& paths = accepted_paths();
  auto match = std::find_if(paths.begin(), paths.end(), [&](const AcceptedPath& p) { return p.path == file_path; });
  if (match == paths.end() || !path_exists(match->tested)) {
    out << "not policy file:" << file_path << "\n";
    return {};
  }
  const SceneRow& r = scene_table()[match->row];
  if (Status s = sync_row(r); !s) return s;
  switch (match->step) {
    case Step::MergeThenApply:
      if (Status s = merge_scene_policy(program_blocking(), r.record.scene); !s) return s;
      return sync_policies(program_blocking());
    case Step::RegisterThenApply:
      if (Status s = register_scene(deliverable_of(r.instance), r.record.scene); !s) return s;
      return sync_policies(program_blocking());
    case Step::ChildControl:
      if (path_exists(kRegistrationMarker)) return merge_scene_policy(program_blocking(), r.record.scene);
      return sync_policies(program_blocking());
  }
  return {};
}

}  // namespace zelvo::tool
