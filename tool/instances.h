// The plug-in instances the tool carries: each plug-in's descriptor (scene
// model, renderer, syslog identity), side by side in one process.
#pragma once

#include <cstdint>

#include "policy/scene/deliverable.h"

namespace zelvo::tool {

enum class Instance : uint8_t {
  ProgramBlocking,
  KernelModuleBlocking,
  KernelModuleControl,
  Netctl,
  FileProtection,
  TaskProtection,
  ChildControl,
};

const Deliverable& deliverable_of(Instance instance);

// Every full apply and the plug-in manager calls of the program-blocking and
// child-control files and of sync all run in the program-blocking instance.
inline const Deliverable& program_blocking() { return deliverable_of(Instance::ProgramBlocking); }

}  // namespace zelvo::tool
