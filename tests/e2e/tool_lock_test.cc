// The tool waits for a plug-in that holds a scene document's lock before it
// reads the document and writes what follows from it.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/file.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "tool_fixture.h"

namespace zelvo::e2e::tool {
namespace {

using LockTest = ToolTest;

constexpr const char* kJson = "/etc/zelvo-scene/scene/zyv_filectl.json";
constexpr const char* kLock = "/etc/zelvo-scene/scene/.zyv_filectl.json.lock";
constexpr const char* kText = "/etc/zelvo-scene/policy/zyv_filectl.json.policy";

// A document with one empty module of the given key (none for an empty key).
std::string document(std::string_view scene, std::string_view module = {}) {
  std::string modules = module.empty() ? "{}"
                                       : "{\"" + std::string(module) +
                                             "\": {\"type\": \"t\", \"enabled\": true, \"interactive\": \"notice\", "
                                             "\"modules\": {}, \"rules\": [], \"variables\": [], \"addon\": \"\"}}";
  return std::string("{\"scene\": \"") + std::string(scene) +
         "\", \"enabled\": true, \"addon\": \"\", \"priority\": 1, \"audit\": false, \"interactive\": \"disabled\", "
         "\"third_party\": false, \"version\": 1, \"modules\": " + modules + "}";
}

struct LockCase {
  std::vector<std::string> args;
  std::string written;  // the file the command writes
};

TEST_F(LockTest, CommandWaitsForTheDocumentLock) {
  write_file("/srv/overlay.json", document("zyv_corvel"));
  const std::vector<LockCase> cases = {
      {{"sync", "path", kJson}, kText},
      {{"sync", "all"}, kText},
      {{"merge", "-b", kJson, "-a", "/srv/overlay.json", "-o", kJson}, kJson},
  };
  for (const LockCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    write_file(kJson, document("zyv_corvel"));
    remove_path(kText);
    const std::string before = content_of(c.written);
    int fd = ::open(kLock, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // A plug-in's change made under the lock must be what the tool reads.
    auto run = std::async(std::launch::async, [&] { return run_tool(c.args); });
    EXPECT_TRUE(waits_for_lock(fd, run)) << "the tool did not wait for the lock";
    EXPECT_EQ(content_of(c.written), before) << "written while the lock was held";
    write_file(kJson, document("zyv_corvel", "plugin_module"));
    ::flock(fd, LOCK_UN);
    ::close(fd);
    SubprocessResult r = run.get();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Policy text names the module's section; the merged document keeps it.
    EXPECT_NE(content_of(c.written).find("plugin_module"), std::string::npos) << content_of(c.written);
  }
}

// config set runs that each change another setting, while something keeps
// deleting the settings file's lock file, keep every change they report. How
// often the deletion hits a run depends on the machine's load: a run may
// succeed at once, or fail when its change had to be made again too often;
// nothing here counts on either.
TEST_F(LockTest, ConfigSetsRacingLockFileDeletionKeepEveryChange) {
  constexpr const char* kConfigLock = "/etc/zelvo-scene/.config.json.lock";
  const std::vector<std::string> options = {"--initialized", "--sync-zelvo-utils", "--box-enabled"};
  const std::vector<std::string> keys = {"initialized", "sync_zelvo_utils", "box_enabled"};
  std::atomic<bool> running{true};
  std::thread deleter([&] {
    while (running) {
      ::unlink(kConfigLock);
      ::usleep(100);
    }
  });
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    write_file(kConfig, R"({"version": 1, "initialized": false, "sync_zelvo_utils": false, "box_enabled": false})");
    std::vector<std::future<SubprocessResult>> runs;
    for (const std::string& option : options)
      runs.push_back(std::async(std::launch::async, [option] { return run_tool({"config", "set", option, "true"}); }));
    std::vector<int> codes;
    for (auto& run : runs) {
      const SubprocessResult r = run.get();
      EXPECT_THAT(r.exit_code, testing::AnyOf(0, 1)) << r.err;
      codes.push_back(r.exit_code);
    }
    // The settings file as written: a setting is true when its run succeeded,
    // either value when it failed.
    const std::string content = content_of(kConfig);
    std::string want = "{\n  \"version\": 1";
    for (size_t i = 0; i < keys.size(); ++i) {
      const std::string set = "\"" + keys[i] + "\": true";
      want += ",\n  " + (codes[i] == 0 || content.find(set) != std::string::npos ? set : "\"" + keys[i] + "\": false");
    }
    EXPECT_EQ(content, want + "\n}");
    // A run gives up only when the others' changes kept replacing the file
    // under it, so some change always goes through.
    EXPECT_NE(std::find(codes.begin(), codes.end(), 0), codes.end());
  }
  running = false;
  deleter.join();
}

}  // namespace
}  // namespace zelvo::e2e::tool
