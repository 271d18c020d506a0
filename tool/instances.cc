#include "tool/instances.h"

#include "filectl/filectl_deliverable.h"
#if ZELVO_TOOL_HAS_KIDCTL
#include "kidctl/kidctl_deliverable.h"
#endif
#if ZELVO_TOOL_HAS_KMOD
#include "kmod/kmod_deliverables.h"
#endif
#if ZELVO_TOOL_HAS_PBLKCTL
#include "pblkctl/pblkctl_deliverable.h"
#endif
#if ZELVO_TOOL_HAS_TASKCTL
#include "taskctl/taskctl_deliverable.h"
#endif

namespace zelvo::tool {

const Deliverable* find_deliverable(Instance instance) {
  switch (instance) {
#if ZELVO_TOOL_HAS_PBLKCTL
    case Instance::ProgramBlocking: return &pblkctl_deliverable();
#endif
#if ZELVO_TOOL_HAS_KMOD
    case Instance::KernelModuleBlocking: return &kmodblk_deliverable();
    case Instance::KernelModuleControl: return &kmodctl_deliverable();
    case Instance::Netctl: return &netctl_deliverable();
#endif
    case Instance::FileProtection: return &filectl_deliverable();
#if ZELVO_TOOL_HAS_TASKCTL
    case Instance::TaskProtection: return &taskctl_deliverable();
#endif
#if ZELVO_TOOL_HAS_KIDCTL
    case Instance::ChildControl: return &kidctl_deliverable();
#endif
    default: return nullptr;
  }
}

}  // namespace zelvo::tool
