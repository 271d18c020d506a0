// zelvo2-control-module-tool: the administrator's program.
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "tool/command_line.h"
#include "tool/run_command.h"

int main(int argc, char** argv) {
  using namespace zelvo::tool;
  Cli cli;
  if (auto status = parse_command_line(argc, argv, cli)) return *status;
  if (!cli.command) return 0;
  // Nothing is read or written for another user; say so rather than
  // pretend the command ran.
  if (::geteuid() != 0) {
    std::cerr << "zelvo2-control-module-tool: this command must be run as root\n";
    return 1;
  }
  zelvo::Status s = run_command(*cli.command, std::cout);
  std::cout.flush();
  if (s) return 0;
  kToolLog.log(4, "failed to run command: " + error_report(s.error()));
  std::cerr << s.error().chain_text() << "\n";
  return 1;
}
