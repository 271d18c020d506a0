// Processes changing one document while something keeps deleting its lock
// file (a clean-up of hidden files) lose no acknowledged change. How often
// the deletion hits a writer depends on the machine's load, so nothing here
// counts on it: a call may succeed at once, or fail with the write failure
// when its change had to be made again too often, but every call returns and
// every change acknowledged is kept.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <sstream>
#include <thread>

#include "pblkctl_fixture.h"

namespace zelvo::e2e::pblkctl {
namespace {

using ::testing::AnyOf;

constexpr int kWriters = 8;
constexpr int kAddsPerWriter = 25;
constexpr const char* kZyvLock = "/etc/zelvo-scene/scene/.zyv_pblkctl.json.lock";
constexpr int kWriteFailed = -8;

// Adds each package of the arguments; prints "<package> <code>" per call.
ZELVO_E2E_SUBCALL_FN(add_packages) {
  for (int i = 1; i < argc; ++i) std::printf("%s %d\n", argv[i], api().add_by_package(argv[i], option()));
  return 0;
}

using LockRaceTest = PblkctlTest;

TEST_F(LockRaceTest, WritersRacingLockFileDeletionLoseNoAcknowledgedValue) {
  std::atomic<bool> writing{true};
  std::thread deleter([&] {
    while (writing) {
      ::unlink(kZyvLock);
      ::usleep(100);
    }
  });
  std::vector<SubprocessResult> results(kWriters);
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      std::vector<std::string> packages;
      for (int i = 0; i < kAddsPerWriter; ++i) packages.push_back("pkg-w" + std::to_string(w) + "-" + std::to_string(i));
      results[w] = run_subprocess_as(kDaemonPath, packages, "add_packages");
    });
  }
  for (std::thread& t : writers) t.join();
  writing = false;
  deleter.join();

  std::vector<std::string> attempted, acknowledged;
  for (int w = 0; w < kWriters; ++w) {
    SCOPED_TRACE(w);
    EXPECT_EQ(results[w].exit_code, 0) << results[w].err;
    std::istringstream out(results[w].out);
    std::string package;
    int code = 0;
    int calls = 0;
    while (out >> package >> code) {
      ++calls;
      attempted.push_back(package);
      EXPECT_THAT(code, AnyOf(0, kWriteFailed)) << package;
      if (code == 0) acknowledged.push_back(package);
    }
    EXPECT_EQ(calls, kAddsPerWriter);
  }
  int count = 0;
  const std::vector<std::string> stored = take_string_array(lib().get_package_policy(&count, option()), count);
  std::vector<std::string> added;
  for (const std::string& p : stored)
    if (p.starts_with("pkg-w")) added.push_back(p);
  expect_acknowledged_values_kept(attempted, acknowledged, added);
  log().take(-1);
}

}  // namespace
}  // namespace zelvo::e2e::pblkctl
