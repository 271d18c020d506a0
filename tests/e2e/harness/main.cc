// main() of every e2e binary.
//
// With $ZELVO_E2E_SUBCALL set, the binary is a copy started by
// run_subprocess_as and runs that sub-call only. Otherwise it runs the tests,
// inside the sandbox only, as /usr/sbin/zelvo-daemon: a binary started under
// another path copies itself there and re-executes with the same arguments.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "harness/sandbox_env.h"

namespace {

bool only_lists_tests(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zelvo::e2e;
  if (const char* name = std::getenv(kSubcallEnv)) {
    SubcallFn fn = find_subcall(name);
    if (fn == nullptr) {
      std::fprintf(stderr, "unknown sub-call %s\n", name);
      return 125;
    }
    return fn(argc, argv);
  }

  if (only_lists_tests(argc, argv)) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
  }
  if (!in_sandbox()) {
    std::fprintf(stderr, "%s: e2e tests change system paths; run them through tests/sandbox/run-in-sandbox.sh\n",
                 argv[0]);
    return 1;
  }
  if (self_exe() != kDaemonPath) {
    copy_file("/proc/self/exe", kDaemonPath, 0755);
    argv[0] = const_cast<char*>(kDaemonPath);
    ::execv(kDaemonPath, argv);
    std::fprintf(stderr, "cannot run as %s: %s\n", kDaemonPath, std::strerror(errno));
    return 1;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
