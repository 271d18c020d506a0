// Shared by the administrator tool's end-to-end tests: the built program run
// as root or as another user, and what a run leaves behind (output, status,
// files, stand-in calls, syslog records of every identity).
#pragma once

#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <memory>
#include <string>
#include <vector>

#include "harness/plugin_fixture.h"
#include "harness/sandbox_env.h"
#include "policy/base/syslog.h"

namespace zelvo::e2e::tool {

inline constexpr const char* kConfig = "/etc/zelvo-scene/config.json";
inline constexpr const char* kMarker = "/etc/zelvo-scene/.registered.json";
inline constexpr const char* kScene = "/etc/zelvo-scene/scene/";
inline constexpr const char* kPolicy = "/etc/zelvo-scene/policy/";

// Address space of a run with little memory: the tool runs, but cannot
// allocate for a document of a few hundred MB.
inline constexpr rlim_t kSmallAddressSpace = rlim_t{128} << 20;

// Runs the tool; argv[1] says as whom ("root" or "nobody") and with how much
// memory ("root-small": kSmallAddressSpace; under AddressSanitizer, which
// needs a large address space, single allocations of up to 1 GiB instead).
ZELVO_E2E_SUBCALL_FN(run_tool) {
  if (argc < 2) return 125;
  const std::string_view who = argv[1];
  if (who == "nobody" && !drop_privileges()) return 126;
  if (who == "root-small") {
#if defined(__SANITIZE_ADDRESS__)
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string limited = std::string(options ? options : "") + ":max_allocation_size_mb=1024";
    ::setenv("ASAN_OPTIONS", limited.c_str(), 1);
#else
    const rlimit limit{kSmallAddressSpace, kSmallAddressSpace};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return 126;
#endif
  }
  std::vector<char*> args{const_cast<char*>(ZELVO_TOOL_BIN)};
  for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  ::execv(ZELVO_TOOL_BIN, args.data());
  return 127;
}

// `path` becomes a link to a file of this content on a read-only file
// system, so that even root cannot replace it.
inline void make_read_only(const std::string& path, std::string_view content) {
  static int count = 0;
  const std::string dir = "/srv/read-only-" + std::to_string(++count);
  make_dirs(dir);
  ASSERT_EQ(::mount("e2e-ro", dir.c_str(), "tmpfs", 0, nullptr), 0) << std::strerror(errno);
  const std::string target = dir + "/file";
  write_file(target, content);
  ASSERT_EQ(::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
  remove_path(path);
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << std::strerror(errno);
}

enum class As { Root, Nobody, RootWithSmallMemory };

inline SubprocessResult run_tool(const std::vector<std::string>& args, As as = As::Root) {
  std::vector<std::string> all{as == As::Root ? "root" : as == As::Nobody ? "nobody" : "root-small"};
  all.insert(all.end(), args.begin(), args.end());
  // The test binary itself (the path it runs under) starts the tool.
  return run_subprocess_as(self_exe(), all, "run_tool");
}

// The records that arrived since the last take, as
// "<priority>identity: message". A marker record sent after the run makes
// sure that all of its records arrived.
class ToolSyslog {
 public:
  std::vector<std::string> take() {
    const std::string marker = "marker-" + std::to_string(++marker_);
    write_syslog("e2e-marker", 1, marker);
    EXPECT_TRUE(sink_.wait_for_message(marker)) << "syslog marker lost";
    std::vector<std::string> out;
    for (const std::string& raw : sink_.records()) {
      auto r = parse_syslog_record(raw);
      if (!r) {
        ADD_FAILURE() << "not a syslog record: " << raw;
        continue;
      }
      if (r->message == marker) break;
      out.push_back("<" + std::to_string(r->priority) + ">" + r->identity + ": " + r->message);
    }
    sink_.clear();
    return out;
  }

 private:
  SyslogSink sink_;
  int marker_ = 0;
};

inline std::string record(int priority, std::string_view identity, std::string_view message) {
  return "<" + std::to_string(priority) + ">" + std::string(identity) + ": " + std::string(message);
}
// The tool's own records and those of the program-blocking instance.
inline std::string tool_info(std::string_view message) { return record(46, "scene-exectl-plugin", message); }
inline std::string tool_error(std::string_view message) { return record(43, "scene-exectl-plugin", message); }

// Every test starts with empty scene and policy directories, no settings
// file, no registration marker and a syslog socket at "/dev/log".
class ToolTest : public SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    syslog_ = std::make_unique<ToolSyslog>();
  }
  void TearDown() override { syslog_.reset(); }

  ToolSyslog& log() { return *syslog_; }

  // Runs the tool and checks its status, standard output and standard error.
  void expect_run(const std::vector<std::string>& args, int status, std::string_view out, std::string_view err,
                  As as = As::Root) {
    SubprocessResult r = run_tool(args, as);
    EXPECT_EQ(r.exit_code, status) << "stderr: " << r.err;
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, err);
  }

 private:
  std::unique_ptr<ToolSyslog> syslog_;
};

}  // namespace zelvo::e2e::tool
