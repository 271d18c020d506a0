// The syslog identity of the tool's own records.
#pragma once

#include "policy/base/syslog.h"

namespace zelvo::tool {

inline constexpr Logger kToolLog{"scene-exectl-plugin"};

}  // namespace zelvo::tool
