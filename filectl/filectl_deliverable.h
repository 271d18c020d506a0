// The file-protection plug-in's instance of the framework.
#pragma once

#include "policy/scene/deliverable.h"

namespace zelvo::filectl {

const Deliverable& filectl_deliverable();

}  // namespace zelvo::filectl
