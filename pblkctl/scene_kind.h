// The module trees an operation of the program-blocking plug-in can work on,
// the files of each, and the per-call target built from them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::pblkctl {

// Index of the module-path table (0 to 13).
enum class SceneKind : uint8_t {
  Exectl = 0,
  Netctl = 1,
  Filectl = 2,
  Kmodctl = 3,
  Admctl = 4,
  Taskctl = 5,
  Devctl = 6,
  ExectlScripts = 7,
  ExectlTemporaryFiles = 8,
  StaticMeasurement = 9,
  Pblkctl = 10,
  Boxctl = 11,
  Accessctl = 12,
  Kidctl = 13,
};
inline constexpr uint8_t kSceneKindCount = 14;

// Module keys joined by ".", looked up from the root modules downwards;
// nullopt for a kind outside the table.
std::optional<std::string_view> module_path_of(uint8_t kind);

// The scene JSON and policy text of a kind for the call's scene text ("qarn"
// selects the qarn files of kind 10); nullopt for a kind without files.
std::optional<std::string> scene_json_path_by_kind(uint8_t kind, std::string_view scene);
std::optional<std::string> policy_text_path_by_kind(uint8_t kind, std::string_view scene);

// What one call works on.
struct SceneTarget {
  std::string json_path;
  std::string policy_path;
  std::string var_path;  // "pblkctl.pblk_list", ...; empty for the status operations
  uint8_t policy_sync = 0;  // 2 full apply, 1 save and merge only, 0 incremental
};

}  // namespace zelvo::pblkctl
