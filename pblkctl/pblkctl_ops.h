// The program-blocking plug-in's list and module-status operations. Each
// changing operation loads the target's scene JSON under its lock, edits it,
// writes it and then renders and applies it to the target's policy text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pblkctl/scene_kind.h"
#include "policy/base/error.h"
#include "policy/ops/list_ops.h"

namespace zelvo::pblkctl {

// Adds or removes one value of the target's string list. An added value the
// policy text cannot carry is refused before the document is read.
Status update_str_list_variable(const SceneTarget& target, const std::string& value, ListKind kind, ListOp op);

// Status 0 off, 1 on ("disabled"), 2 on with "authorize" (kinds 0, 1 and 6
// only), 3 on with "notice". Marks only the module's dynamic switch.
Status set_module_status(const SceneTarget& target, uint8_t kind, uint32_t status);

// 0 off, 1 on, 2 on with "authorize", from the scene JSON alone.
Result<int> get_module_status(const SceneTarget& target, uint8_t kind);

}  // namespace zelvo::pblkctl
