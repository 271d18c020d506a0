// The tool waits for a plug-in that holds a scene document's lock before it
// reads the document and writes what follows from it.
#include <fcntl.h>
#include <sys/file.h>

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
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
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
// deleting the settings file's lock file, keep every change.
TEST_F(LockTest, ConfigSetsRacingLockFileDeletionKeepEveryChange) {
  constexpr const char* kConfigLock = "/etc/zelvo-scene/.config.json.lock";
  const std::vector<std::string> options = {"--initialized", "--sync-zelvo-utils", "--box-enabled"};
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
    for (auto& run : runs) EXPECT_EQ(run.get().exit_code, 0);
    EXPECT_EQ(content_of(kConfig),
              "{\n  \"version\": 1,\n  \"initialized\": true,\n  \"sync_zelvo_utils\": true,\n  \"box_enabled\": true\n}");
  }
  running = false;
  deleter.join();
}

}  // namespace
}  // namespace zelvo::e2e::tool
