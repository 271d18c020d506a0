// The kernel-module builds of the framework: the control and blocking
// plug-ins, and the netctl instance that only the administrator tool runs.
#pragma once

#include <string_view>

#include "policy/scene/deliverable.h"

namespace zelvo::kmod {

// A kernel-module build: no self-protection start-up, no incremental-sync
// check line, no full-apply progress lines, exception allow-lists rendered
// as plain string lists. The strings must outlive the descriptor.
Deliverable kernel_module_deliverable(std::string_view identity, std::string_view root_module,
                                      SceneDocuments documents);

const Deliverable& kmodctl_deliverable();
const Deliverable& kmodblk_deliverable();
const Deliverable& netctl_deliverable();

}  // namespace zelvo::kmod
