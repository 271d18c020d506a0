// Reading the option record that the exports take by value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pblkctl/scene_kind.h"
#include "zelvo_scene_pblkctl.h"

namespace zelvo::pblkctl {

// The bytes of `scene` up to the first NUL, never past its 64 bytes, with
// invalid UTF-8 replaced.
std::string scene_word_of(const SceneOptionInline& option);

// 0, 1 or 2; nullopt for any other value (negative values included).
std::optional<uint8_t> policy_sync_of(const SceneOptionInline& option);

// The call's target in the program-blocking module (kind 10): the files the
// scene word selects, the variable path and the apply mode.
SceneTarget pblkctl_target(std::string_view scene_word, std::string_view var_path, uint8_t policy_sync);

}  // namespace zelvo::pblkctl
