// Child-control writers racing a loop that deletes the document's lock file
// every millisecond: every call returns, and every acknowledged app is kept.
#include <gmock/gmock.h>

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "kidctl_fixture.h"

namespace zelvo::e2e::kidctl {
namespace {

constexpr int kWriters = 8;
constexpr int kAddsPerWriter = 25;
constexpr const char* kKidLock = "/etc/zelvo-scene/scene/.zyv_kidctl.json.lock";
constexpr int kAppsBefore = 2000;

using KidLockRaceTest = KidctlTest;

// A document of some size, on one core: the longer a change takes, the more
// deletions fall into it.
TEST_F(KidLockRaceTest, WritersRacingADeletionLoopAllReturnAndLoseNothing) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(0, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  KidState before;
  std::vector<std::string> want;
  for (int i = 0; i < kAppsBefore; ++i) {
    before.app.push_back(path_entry("/usr/bin/before-" + std::to_string(i)));
    want.push_back("1|/usr/bin/before-" + std::to_string(i) + "||0");
  }
  write_document(before);
  std::atomic<bool> writing{true};
  std::thread deleter([&] {
    while (writing) {
      ::unlink(kKidLock);
      ::usleep(1000);
    }
  });
  std::vector<std::vector<std::string>> acknowledged(kWriters);
  auto run = [&] {
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([&, w] {
        const SceneOption o = option(1);
        for (int i = 0; i < kAddsPerWriter; ++i) {
          const std::string path = "/usr/bin/w" + std::to_string(w) + "-" + std::to_string(i);
          const KidApp app = path_app(path);
          const int code = lib().add_subject(&app, &o);
          EXPECT_EQ(code, 0) << path;
          if (code == 0) acknowledged[w].push_back(path);
        }
      });
    }
    for (std::thread& t : writers) t.join();
    return 0;
  };
  // Only a hang is caught here; the calls take milliseconds.
  finish_within(std::chrono::minutes(5), {}, run);
  writing = false;
  deleter.join();

  for (const auto& paths : acknowledged)
    for (const std::string& p : paths) want.push_back("1|" + p + "||0");
  int count = 0;
  EXPECT_THAT(take_apps(lib().get_subject(&count), count), ::testing::UnorderedElementsAreArray(want));
  log().take();
}

}  // namespace
}  // namespace zelvo::e2e::kidctl
