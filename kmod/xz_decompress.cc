#include "kmod/xz_decompress.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "policy/base/error.h"

extern char** environ;

namespace zelvo::kmod {
namespace {

using Clock = std::chrono::steady_clock;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

class FileActions {
 public:
  FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~FileActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ok_;
};

ModuleNameError spawn_failure(int errnum) {
  return ModuleNameError::malformed(fmt::format("执行 xz 命令失败: {}", os_error_text(errnum)));
}

// Waits for the child, retrying on signals; the exit status, or the error.
int wait_child(pid_t pid, int& status) {
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Milliseconds until `until`, rounded up so that a wait never ends before
// it; 0 once it has come.
int millis_left(Clock::time_point until) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

// What the child wrote, and why the reading stopped.
struct Output {
  enum class Stop : uint8_t { Ended, TooLarge, ReadError, Deadline };
  std::string image;
  Stop stop = Stop::Ended;
  int read_error = 0;
};

// Reads the child's output until it has ended and the child has exited
// (`exited` becomes readable then; without it, until the output ends), the
// output passes `limit`, a read fails or `until` comes.
Output collect_output(int out, int exited, size_t limit, Clock::time_point until) {
  Output o;
  pollfd fds[2] = {{out, POLLIN, 0}, {exited, POLLIN, 0}};
  char buf[65536];
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const int wait = millis_left(until);
    if (wait == 0) {
      o.stop = Output::Stop::Deadline;
      break;
    }
    if (::poll(fds, 2, wait) < 0) {
      if (errno == EINTR) continue;
      o.stop = Output::Stop::ReadError;
      o.read_error = errno;
      break;
    }
    if (fds[1].revents != 0) fds[1].fd = -1;
    if (fds[0].revents == 0) continue;
    const ssize_t n = ::read(out, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      o.stop = Output::Stop::ReadError;
      o.read_error = errno;
      break;
    }
    if (n == 0) {
      fds[0].fd = -1;
    } else if (static_cast<size_t>(n) > limit - o.image.size()) {
      o.stop = Output::Stop::TooLarge;
      break;
    } else {
      o.image.append(buf, static_cast<size_t>(n));
    }
  }
  return o;
}

}  // namespace

ModuleReadResult decompress_xz(const std::string& path, size_t limit, std::chrono::milliseconds deadline) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    return ModuleNameError::malformed(fmt::format("创建临时文件失败: {}", os_error_text(errno)));
  }
  Fd read_end(ends[0]);
  Fd write_end(ends[1]);
  FileActions actions;
  if (!actions.ok()) return spawn_failure(ENOMEM);
  // The child's standard output is the pipe (dup2 clears close-on-exec);
  // its standard input and error stay those of the caller.
  if (int e = ::posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), STDOUT_FILENO)) {
    return spawn_failure(e);
  }
  std::string path_arg = path;
  char xz[] = "xz";
  char dk[] = "-dk";
  char to_stdout[] = "-c";
  char* argv[] = {xz, dk, path_arg.data(), to_stdout, nullptr};
  pid_t pid = -1;
  const Clock::time_point until = Clock::now() + deadline;
  if (int e = ::posix_spawnp(&pid, "xz", actions.get(), nullptr, argv, environ)) return spawn_failure(e);
  write_end.reset();
  // Tells when the child has exited, so that waiting for it is bounded too;
  // -1 on a kernel without pidfds, where only its output is watched. (The
  // C library's own wrapper is not declared for C++ everywhere.)
  Fd exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

  Output out = collect_output(read_end.get(), exited.get(), limit, until);
  // Stopped early: the child must not block on a full pipe, or on a file
  // that never ends (a FIFO put in place of the module file), while we wait.
  if (out.stop != Output::Stop::Ended) ::kill(pid, SIGKILL);

  int status = 0;
  if (int e = wait_child(pid, status)) return spawn_failure(e);
  if (out.stop == Output::Stop::TooLarge) {
    return ModuleNameError::malformed(fmt::format("decompressed image larger than {} bytes", limit));
  }
  if (out.stop == Output::Stop::ReadError) return ModuleNameError::io(out.read_error);
  // Killed at the deadline, it fails as a file that does not decompress.
  if (out.stop == Output::Stop::Deadline || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return ModuleNameError::malformed("解压失败");
  }
  return std::move(out.image);
}

}  // namespace zelvo::kmod
