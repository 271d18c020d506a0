// The allow-lists that a plug-in keeps in the self-protection scene, edited
// alike by the file, task and kernel-module builds.
#pragma once

#include <cstdint>

#include "policy/ops/list_ops.h"
#include "policy/scene/deliverable.h"
#include "zelvo_scene_types.h"

namespace zelvo {

// Adds the value to, or removes it from, an allow-list of the root module R
// in the self-protection document, whatever the scene of the option (which
// only serves the caller check): type 1 "R.allow_exception_process_R" (a
// path list), type 3 "R.allow_exception_app_R" (a package list). The value
// is taken as given. -1 for a NULL value, a type of 5 or more (unsigned)
// and the types 0, 2 and 4; otherwise the code of the edit.
int update_self_protect_exception(const Deliverable& d, uint32_t type, const char* value,
                                  const SceneOption* option, ListOp op);

}  // namespace zelvo
