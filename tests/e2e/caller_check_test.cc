// The caller check: only the daemon's program may change scenes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <fmt/format.h>

#include "filectl/filectl_deliverable.h"
#include "policy/scene/caller_check.h"
#include "policy/scene/error_codes.h"
#include "policy/scene/scene_document.h"
#include "tests/e2e/harness/sandbox_env.h"

namespace zelvo::e2e {
namespace {

// Prints "daemon=<0|1> code=<resolve code>" for the process it runs in.
ZELVO_E2E_SUBCALL_FN(check_caller) {
  const Deliverable& d = filectl::filectl_deliverable();
  const bool daemon = caller_is_daemon(d);
  const int code = result_to_code(d, resolve_scene_json_path(d, true, "unknown-word"));
  std::printf("daemon=%d code=%d\n", daemon ? 1 : 0, code);
  return 0;
}

// A stand-in for the kernel module's per-process attribute file: a tmpfs
// over /proc/self/attr holding mavu/path, for the lifetime of the object.
class MavuAttribute {
 public:
  explicit MavuAttribute(std::string_view content) {
    dir_ = fmt::format("/proc/{}/attr", ::getpid());
    mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "mode=0755") == 0;
    if (!mounted_) return;
    make_dirs(dir_ + "/mavu");
    write_file(dir_ + "/mavu/path", content);
  }
  ~MavuAttribute() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string dir_;
  bool mounted_ = false;
};

class CallerCheckTest : public SandboxTest {};

TEST_F(CallerCheckTest, ProgramPaths) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"/usr/sbin/zelvo-daemon", {}, "daemon=1 code=0\n"},
      {"/usr/bin/other-tool", {}, "daemon=0 code=-4\n"},
      {"/usr/sbin/zelvo-daemon-x", {}, "daemon=0 code=-4\n"},
      // An interpreter counts as the script it runs: its first argument.
      {"/usr/bin/python3", {"/usr/sbin/zelvo-daemon"}, "daemon=1 code=0\n"},
      {"/bin/sh", {"/usr/sbin/zelvo-daemon", "x"}, "daemon=1 code=0\n"},
      {"/usr/bin/python3", {"-u", "/usr/sbin/zelvo-daemon"}, "daemon=0 code=-4\n"},
      {"/usr/bin/python3", {}, "daemon=0 code=-4\n"},
      // Not an interpreter of this build: its arguments do not count.
      {"/usr/bin/python3.11", {"/usr/sbin/zelvo-daemon"}, "daemon=0 code=-4\n"},
  };
  std::vector<Case> all = cases;
  // On a merged-/usr system /sbin/zelvo-daemon is the test binary itself.
  if (std::filesystem::canonical("/sbin") != "/usr/sbin") all.push_back({"/sbin/zelvo-daemon", {}, "daemon=1 code=0\n"});
  for (const Case& c : all) {
    SCOPED_TRACE(c.program);
    SubprocessResult r = run_subprocess_as(c.program, c.args, "check_caller");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.expected);
    // A refused caller never gets as far as the scene word.
    if (std::string_view(c.expected).find("code=-4") != std::string_view::npos) {
      EXPECT_THAT(r.err, ::testing::Not(::testing::HasSubstr("Unknown scene")));
    } else {
      EXPECT_EQ(r.err, "Unknown scene: unknown-word\n");
    }
  }
}

TEST_F(CallerCheckTest, RefusalIsLoggedWithItsMessage) {
  SyslogSink sink;
  SubprocessResult r = run_subprocess_as("/usr/bin/other-tool", {}, "check_caller");
  EXPECT_EQ(r.out, "daemon=0 code=-4\n");
  EXPECT_TRUE(sink.wait_for_message("not authorized, permission denied"));
}

TEST_F(CallerCheckTest, KernelModuleAttributeIsTakenAsItStands) {
  const Deliverable& d = filectl::filectl_deliverable();
  const struct {
    const char* content;
    bool daemon;
  } cases[] = {
      {"/usr/sbin/zelvo-daemon", true},
      {"/usr/sbin/zelvo-daemon\n", false},  // nothing is trimmed
      {"/usr/bin/other-tool", false},        // the attribute wins over the link
      {"", true},                            // empty: the link decides
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    MavuAttribute attr(c.content);
    if (!attr.mounted()) GTEST_SKIP() << "cannot mount over /proc/self/attr here";
    EXPECT_EQ(caller_is_daemon(d), c.daemon);
  }
}

TEST_F(CallerCheckTest, SceneWordChoosesTheDocument) {
  const Deliverable& d = filectl::filectl_deliverable();
  const struct {
    const char* word;
    const char* path;
  } cases[] = {
      {"", "/etc/zelvo-scene/scene/zyv_filectl.json"},
      {"zyv_corvel", "/etc/zelvo-scene/scene/zyv_filectl.json"},
      {"qarn", "/etc/zelvo-scene/scene/qarn_filectl.json"},
      {"QARN", "/etc/zelvo-scene/scene/zyv_filectl.json"},
      {"qarn ", "/etc/zelvo-scene/scene/zyv_filectl.json"},
  };
  for (const auto& c : cases) {
    auto r = resolve_scene_json_path(d, true, c.word);
    ASSERT_TRUE(r.ok()) << c.word;
    EXPECT_EQ(*r, c.path) << c.word;
  }
}

}  // namespace
}  // namespace zelvo::e2e
