// End-to-end test harness. Every e2e binary runs inside
// tests/sandbox/run-in-sandbox.sh, as root, in a throw-away copy of the root
// file system; the harness's main() refuses to run tests anywhere else.
//
// main() (harness/main.cc) re-executes the binary as /usr/sbin/zelvo-daemon,
// so the plug-ins' caller check accepts the test process itself. A test that
// needs another caller runs a registered sub-call in a copy of the binary at
// another path (run_subprocess_as).
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zelvo::e2e {

inline constexpr const char* kSandboxMarker = "/.zelvo-e2e-sandbox";
inline constexpr const char* kDaemonPath = "/usr/sbin/zelvo-daemon";
inline constexpr const char* kPluginMgrDesktop = "/usr/lib/x86_64-linux-gnu/libzelvo_scene_pluginmgr.so.0";
inline constexpr const char* kPluginMgrServer = "/usr/lib64/libzelvo_scene_pluginmgr.so.0";
inline constexpr const char* kProductInfo = "/etc/.productinfo";
inline constexpr const char* kMavuStatus = "/sys/kernel/security/mavu/status";

bool in_sandbox();

// ---- files ----------------------------------------------------------------

// Whole content, or nullopt when the file cannot be read.
std::optional<std::string> read_file(const std::string& path);
// Replaces the file (parent directories created); adds a test failure on error.
void write_file(const std::string& path, std::string_view content, mode_t mode = 0644);
// Whether anything (a dangling link included) is at the path.
bool exists(const std::string& path);
void make_dirs(const std::string& path);
// Removes a file or a whole tree; a missing path is fine.
void remove_path(const std::string& path);
// Copies a file's content (the destination is unlinked first, so a running
// program or a link at the destination is replaced, not written through).
void copy_file(const std::string& from, const std::string& to, mode_t mode = 0755);

// Files no reader may wait on or take whole: a FIFO without a writer, and a
// sparse file of the size (no data blocks). Whatever was at the path goes.
void make_fifo(const std::string& path);
void make_sparse(const std::string& path, off_t size);
// Opens a FIFO for writing and closes it again, so that a reader waiting on
// it sees end of file; nothing when no reader waits.
void release_fifo(const std::string& path);

// Runs fn and returns its result. When it has not returned after the
// deadline, a test failure is added and each of the FIFOs is released, so
// that a reader stuck on one gives up and the test goes on.
template <class F>
auto finish_within(std::chrono::milliseconds deadline, const std::vector<std::string>& fifos, F fn) {
  auto run = std::async(std::launch::async, std::move(fn));
  if (run.wait_for(deadline) == std::future_status::timeout) {
    ADD_FAILURE() << "still running after " << deadline.count() << " ms";
    for (const std::string& fifo : fifos) release_fifo(fifo);
  }
  return run.get();
}

// ---- waiting -----------------------------------------------------------------

// Polls the condition until it holds; false when the deadline passed first.
// The deadline only detects a hang: what tests wait for takes milliseconds.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline = std::chrono::seconds(20));

// Whether some process waits for the lock held through the descriptor: a
// blocked request ("->") in /proc/locks on the file the lock is on.
bool lock_is_awaited(int held_fd);

// Whether the call waits for the lock held through the descriptor: it is
// seen blocked on it before it returns. A call that returns instead is known
// at once; the deadline of wait_until only catches a hang.
template <class T>
bool waits_for_lock(int held_fd, const std::future<T>& call) {
  const auto returned = [&] { return call.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
  return wait_until([&] { return lock_is_awaited(held_fd) || returned(); }) && !returned();
}

// ---- stand-in libraries -------------------------------------------------

// One recorded call of a stand-in: the function and its decoded arguments.
struct StandinCall {
  std::string function;
  std::vector<std::string> args;
  bool operator==(const StandinCall&) const = default;
};

class Standins {
 public:
  // $ZELVO_STANDIN_DIR or "/run/zelvo-standin".
  static std::string dir();
  // Forgets all calls and results.
  static void reset();
  // Every call of the function gets this result (0 is the default).
  static void set_result(std::string_view function, int result);
  // The n-th call from now gets results[n]; the last one repeats.
  static void set_results(std::string_view function, const std::vector<int>& results);
  // The recorded lines as written, e.g. "compileSectionPolicy zyv_corvel zyv_corvel_filectl".
  static std::vector<std::string> call_lines();
  // The same, decoded (\xHH escapes resolved; a NULL pointer reads "<null>").
  static std::vector<StandinCall> calls();
  // The names of the called functions in order.
  static std::vector<std::string> functions();
};

// Puts the plug-in manager stand-in where the loader looks for it.
enum class PluginMgrPlace { Desktop, Server };
void install_pluginmgr(PluginMgrPlace place, const std::string& library = ZELVO_PLUGINMGR_LIB);
void remove_pluginmgr();

// ---- syslog ----------------------------------------------------------------

struct SyslogRecord {
  int priority = -1;
  std::string timestamp;  // "Mmm dd hh:mm:ss"
  std::string identity;
  long pid = -1;
  std::string message;
};
// Splits "<pri>Mmm dd hh:mm:ss identity[pid]: message"; nullopt when the
// text is not of that form.
std::optional<SyslogRecord> parse_syslog_record(std::string_view text);

// A syslog daemon: binds a socket at the path (replacing what is there) and
// collects every record that arrives until it is destroyed.
class SyslogSink {
 public:
  enum class Kind { Datagram, Stream };
  explicit SyslogSink(std::string path = "/dev/log", Kind kind = Kind::Datagram);
  ~SyslogSink();
  SyslogSink(const SyslogSink&) = delete;
  SyslogSink& operator=(const SyslogSink&) = delete;

  const std::string& path() const { return path_; }
  // Records received so far: one per datagram, or per NUL-terminated piece of
  // a stream (without the NUL).
  std::vector<std::string> records() const;
  // Waits until at least n records arrived; false on timeout.
  bool wait_for(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  // Waits for the n-th record (0-based); nullopt on timeout.
  std::optional<std::string> record(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  // The messages of all records received so far, parsed.
  std::vector<std::string> messages() const;
  // Waits until a record whose message equals the text arrives.
  bool wait_for_message(std::string_view message, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  // Stream sinks: the whole bytes received on each connection that was closed.
  std::vector<std::string> stream_connections() const;
  // Stream sinks: waits until at least n connections were closed.
  bool wait_for_connections(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // Datagram sinks: the records of everything sent to the socket before the
  // call. A marker sent now is queued behind them, so once it is read they
  // all were; the marker itself is not kept.
  std::vector<std::string> settled_records();
  void clear();

 private:
  void run();
  void add_stream_bytes(std::string& pending, const char* data, size_t n);

  std::string path_;
  Kind kind_;
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<std::string> records_;
  std::vector<std::string> connections_;
  int markers_ = 0;
  std::thread thread_;
};

// ---- processes -------------------------------------------------------------

struct SubprocessResult {
  int exit_code = -1;   // exit status, or -1 when killed by a signal
  int signal = 0;       // the signal that ended it, 0 when it exited
  std::string out;      // standard output
  std::string err;      // standard error
};

// Copies the running test binary to program_path and runs it with the
// arguments after argv[0] = program_path; the copy runs the sub-call
// registered under the name instead of the tests.
SubprocessResult run_subprocess_as(const std::string& program_path, const std::vector<std::string>& args,
                                   const std::string& subcall);

using SubcallFn = int (*)(int argc, char** argv);
struct SubcallRegistrar {
  SubcallRegistrar(const char* name, SubcallFn fn);
};
// The sub-call of the name, or nullptr.
SubcallFn find_subcall(std::string_view name);
inline constexpr const char* kSubcallEnv = "ZELVO_E2E_SUBCALL";

// Defines a sub-call: ZELVO_E2E_SUBCALL_FN(log_one) { ...; return 0; }
#define ZELVO_E2E_SUBCALL_FN(name)                                                        \
  static int name(int argc, char** argv);                                                 \
  static const ::zelvo::e2e::SubcallRegistrar zelvo_e2e_subcall_##name(#name, &name);     \
  static int name([[maybe_unused]] int argc, [[maybe_unused]] char** argv)

// Switches the process to the user and group "nobody" (65534); false on failure.
bool drop_privileges();

// The target of /proc/self/exe.
std::string self_exe();

// ---- fixture ---------------------------------------------------------------

// Before each test: the scene, policy, merged-policy and packaged-default
// directories are empty, the kernel module status file is missing (inactive),
// "/etc/.productinfo" is missing, the plug-in manager stand-in sits in the
// desktop library directory and no call is recorded.
class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // "/sys/kernel/security/mavu/status" with exactly this content.
  static void set_mavu_status(std::string_view content);
  static void set_product_info(bool present);
};

}  // namespace zelvo::e2e
