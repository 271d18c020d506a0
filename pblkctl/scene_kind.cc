/*
 * Maps scene kinds to their dotted module paths and to the scene JSON and policy text files under
 * /etc/zelvo-scene. Both path getters go through files_of, so a kind has a JSON path exactly when
 * it has a policy path. Only kind 10 looks at the scene word.
 */
#include "pblkctl/scene_kind.h"

#include <array>

namespace zelvo::pblkctl {
namespace {

// Indexed by SceneKind value, so the order must match the enum; for example, index 8 is
// exectl.temporary_files.
constexpr std::array<std::string_view, kSceneKindCount> kModulePaths = {
    "exectl",         "netctl",  "filectl", "kmodctl",   "admctl",     "taskctl", "devctl",
    "exectl.scripts", "exectl.temporary_files", "static_measurement", "pblkctl", "boxctl", "accessctl", "kidctl",
};

struct KindFiles {
  std::string_view json;
  std::string_view text;
};

std::optional<KindFiles> files_of(uint8_t kind, std::string_view scene) {
  switch (static_cast<SceneKind>(kind)) {
    case SceneKind::Exectl:
    // ExectlScripts shares the exectl files, because its module path lies under exectl.
    case SceneKind::ExectlScripts:
      return KindFiles{"/etc/zelvo-scene/scene/zyv_exectl.json", "/etc/zelvo-scene/policy/zyv_exectl.policy"};
    case SceneKind::Admctl:
      return KindFiles{"/etc/zelvo-scene/scene/zyv_admctl.json", "/etc/zelvo-scene/policy/zyv_admctl.policy"};
    case SceneKind::StaticMeasurement:
      return KindFiles{"/etc/zelvo-scene/scene/zyv_static_measure.json",
                       "/etc/zelvo-scene/policy/zyv_static_measure.policy"};
    case SceneKind::Pblkctl:
      // Only the exact word qarn picks the qarn files; any other word falls through to the zyv
      // pair.
      if (scene == "qarn")
        return KindFiles{"/etc/zelvo-scene/scene/qarn_pblkctl.json", "/etc/zelvo-scene/policy/qarn_pblkctl.policy"};
      return KindFiles{"/etc/zelvo-scene/scene/zyv_pblkctl.json", "/etc/zelvo-scene/policy/zyv_pblkctl.policy"};
    // The remaining kinds in the table (netctl, filectl, kmodctl, taskctl, devctl,
    // exectl.temporary_files, boxctl, accessctl, kidctl) and any out-of-range value have no files.
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<std::string_view> module_path_of(uint8_t kind) {
  // Bounds the lookup, so a kind of 14 or more never indexes past the table.
  if (kind >= kSceneKindCount) return std::nullopt;
  return kModulePaths[kind];
}

std::optional<std::string> scene_json_path_by_kind(uint8_t kind, std::string_view scene) {
  auto files = files_of(kind, scene);
  if (!files) return std::nullopt;
  return std::string(files->json);
}

std::optional<std::string> policy_text_path_by_kind(uint8_t kind, std::string_view scene) {
  auto files = files_of(kind, scene);
  if (!files) return std::nullopt;
  return std::string(files->text);
}

}  // namespace zelvo::pblkctl
