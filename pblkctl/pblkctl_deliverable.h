// The program-blocking plug-in's instance of the framework. The tool runs
// its full applies and plug-in manager steps in this instance too.
#pragma once

#include "policy/base/error.h"
#include "policy/scene/deliverable.h"

namespace zelvo::pblkctl {

// The 21 error variants of this build (no InvalidDataFormat) with their codes.
extern const ErrorTable kPblkctlErrorTable;

const Deliverable& pblkctl_deliverable();

}  // namespace zelvo::pblkctl
