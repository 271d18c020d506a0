// Who is calling: the program a process runs, as the kernel module or /proc
// tell it, and whether that program is the suite's daemon.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "policy/base/error.h"
#include "policy/scene/deliverable.h"

namespace zelvo {

// Whether the own process (a plug-in runs inside its caller) is the daemon;
// a failed lookup counts as another program.
bool caller_is_daemon(const Deliverable& d);
// Nothing when the calling program is the daemon; PermissionDenied, or the
// failed lookup under the build's lookup context.
Status check_caller(const Deliverable& d);
Result<std::string> program_path_of_pid(const Deliverable& d, int32_t pid);
std::optional<std::string> read_mavu_program_path(const Deliverable& d, int32_t pid);
std::string script_path_from_cmdline(const Deliverable& d, int32_t pid);

}  // namespace zelvo
