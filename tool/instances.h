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

// nullptr while the plug-in's core is not part of the build.
const Deliverable* find_deliverable(Instance instance);

// Every full apply and the plug-in manager calls of the program-blocking and
// child-control files and of sync all run in the program-blocking instance.

}  // namespace zelvo::tool
