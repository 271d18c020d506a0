// The task-protection plug-in's instance of the framework.
#pragma once

#include "policy/scene/deliverable.h"

namespace zelvo::taskctl {

const Deliverable& taskctl_deliverable();

}  // namespace zelvo::taskctl
