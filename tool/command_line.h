// The command tree of the tool and the parsed command line.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tool/config_file.h"

namespace zelvo::tool {

struct ConfigGetArgs {
  ConfigArgs flags;  // exactly one is true, the others false
};
struct ConfigSetArgs {
  ConfigArgs values;  // absent: not given
};
struct MergeArgs {
  std::string base_on;
  std::vector<std::string> to_add;  // in command-line order
  std::string output;
};
struct SyncAll {};
struct PathArgs {
  std::string file_path;
};

using ToolCommand = std::variant<ConfigGetArgs, ConfigSetArgs, MergeArgs, SyncAll, PathArgs>;

struct Cli {
  std::optional<ToolCommand> command;  // absent when no subcommand was given
};

// Parses the arguments. Help goes to standard output and gives 0; a usage
// error goes with the usage to standard error and gives 2; in both cases the
// caller ends the process with the returned status. nullopt: `cli` holds the
// parsed command line.
std::optional<int> parse_command_line(int argc, const char* const* argv, Cli& cli);

}  // namespace zelvo::tool
