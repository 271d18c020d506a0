// Carrying out a parsed command, and how a failed one is reported.
#pragma once

#include <ostream>
#include <string>

#include "policy/base/error.h"
#include "tool/command_line.h"
#include "tool/tool_log.h"

namespace zelvo::tool {

// Runs the command (present); what it prints goes to `out`. An exception
// thrown on the way becomes an error with its text.
Status run_command(const ToolCommand& command, std::ostream& out);

// "running merge command: <base> + [\"a\", \"b\"] => <output>"
std::string merge_log_line(const MergeArgs& args);

// The outermost message; with causes, an empty line, "Caused by:" and one
// line per cause (four blanks and the message for a single cause, else the
// number right-aligned in five characters, ": " and the message).
std::string error_report(const Error& error);

}  // namespace zelvo::tool
