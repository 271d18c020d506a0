/*
 * Turns the fixed-size option record taken by the exports into the scene word, the apply mode and
 * the pblkctl target they work on.
 */
#include "pblkctl/scene_option.h"

#include <cstring>

#include "policy/base/utf8.h"

namespace zelvo::pblkctl {

std::string scene_word_of(const SceneOptionInline& option) {
  // strnlen bounds the scan to the array, so a scene field with no NUL is read as its full 64
  // bytes.
  const size_t n = ::strnlen(option.scene, sizeof option.scene);
  return utf8_lossy(std::string_view(option.scene, n));
}

std::optional<uint8_t> policy_sync_of(const SceneOptionInline& option) {
  // Casting to unsigned turns a negative mode into a large value, for example -1 into 4294967295,
  // which the > 2 test then rejects.
  const auto mode = static_cast<uint32_t>(option.policy_sync);
  if (mode > 2) return std::nullopt;
  return static_cast<uint8_t>(mode);
}

SceneTarget pblkctl_target(std::string_view scene_word, std::string_view var_path, uint8_t policy_sync) {
  constexpr auto kind = static_cast<uint8_t>(SceneKind::Pblkctl);
  // Both dereferences hold because kind 10 has files for every scene word.
  return SceneTarget{*scene_json_path_by_kind(kind, scene_word), *policy_text_path_by_kind(kind, scene_word),
                     std::string(var_path), policy_sync};
}

}  // namespace zelvo::pblkctl
