// Which scene document a call edits, and the qarn reset that restores the
// packaged qarn document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "policy/base/error.h"
#include "policy/scene/deliverable.h"

namespace zelvo {

// The scene JSON path for the scene word, after the caller check when asked.
Result<std::string> resolve_scene_json_path(const Deliverable& d, bool check, std::string_view word);

// Restores the packaged qarn document when a module-status setter is asked
// to switch the qarn scene off with reset 1. Returns -8 when the copy failed,
// nothing when the call goes on.
std::optional<int> qarn_reset(const Deliverable& d, uint32_t status, int32_t reset, std::string_view word);

}  // namespace zelvo
