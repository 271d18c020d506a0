// Carrying out a parsed command, and how a failed one is reported.
#pragma once

#include <ostream>
#include <string>

#include "policy/base/error.h"
#include "policy/base/syslog.h"
#include "tool/command_line.h"

namespace zelvo::tool {

// The identity of the tool's own syslog records.
inline constexpr Logger kToolLog{"scene-exectl-plugin"};

// Runs the command (present); what it prints goes to `out`.
Status run_command(const ToolCommand& command, std::ostream& out);

// "running merge command: <base> + [\"a\", \"b\"] => <output>"
std::string merge_log_line(const MergeArgs& args);

// The outermost message; with causes, an empty line, "Caused by:" and one
// line per cause (four blanks and the message for a single cause, else the
// number right-aligned in five characters, ": " and the message).
std::string error_report(const Error& error);

}  // namespace zelvo::tool
