/*
 * Maps each Instance value to its plug-in's descriptor by calling that plug-in's accessor.
 */
#include "tool/instances.h"

#include "filectl/filectl_deliverable.h"
#include "kidctl/kidctl_deliverable.h"
#include "kmod/kmod_deliverables.h"
#include "pblkctl/pblkctl_deliverable.h"
#include "taskctl/taskctl_deliverable.h"

namespace zelvo::tool {

const Deliverable& deliverable_of(Instance instance) {
  switch (instance) {
    case Instance::ProgramBlocking: return pblkctl::pblkctl_deliverable();
    case Instance::KernelModuleBlocking: return kmod::kmodblk_deliverable();
    case Instance::KernelModuleControl: return kmod::kmodctl_deliverable();
    case Instance::Netctl: return kmod::netctl_deliverable();
    case Instance::FileProtection: return filectl::filectl_deliverable();
    case Instance::TaskProtection: return taskctl::taskctl_deliverable();
    // ChildControl leaves the switch, so every path returns, and any value not matched above also
    // gets the child-control descriptor.
    case Instance::ChildControl: break;
  }
  return kidctl::kidctl_deliverable();
}

}  // namespace zelvo::tool
