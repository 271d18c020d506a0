#include "kmod/xz_decompress.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "policy/base/error.h"

extern char** environ;

namespace zelvo::kmod {
namespace {

class Pipe {
 public:
  int open() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) return errno;
    return 0;
  }
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }
  void close_write() { close_one(fds_[1]); }
  ~Pipe() {
    close_one(fds_[0]);
    close_one(fds_[1]);
  }

 private:
  static void close_one(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fds_[2] = {-1, -1};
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

}  // namespace

ModuleReadResult decompress_xz(const std::string& path, size_t limit) {
  Pipe out;
  if (int e = out.open()) return ModuleNameError::malformed(fmt::format("创建临时文件失败: {}", os_error_text(e)));
  FileActions actions;
  if (!actions.ok()) return spawn_failure(ENOMEM);
  // The child's standard output is the pipe (dup2 clears close-on-exec);
  // its standard input and error stay those of the caller.
  if (int e = ::posix_spawn_file_actions_adddup2(actions.get(), out.write_end(), STDOUT_FILENO)) {
    return spawn_failure(e);
  }
  std::string path_arg = path;
  char xz[] = "xz";
  char dk[] = "-dk";
  char to_stdout[] = "-c";
  char* argv[] = {xz, dk, path_arg.data(), to_stdout, nullptr};
  pid_t pid = -1;
  if (int e = ::posix_spawnp(&pid, "xz", actions.get(), nullptr, argv, environ)) return spawn_failure(e);
  out.close_write();

  std::string image;
  bool too_large = false;
  int read_error = 0;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(out.read_end(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      read_error = errno;
      break;
    }
    if (n == 0) break;
    if (static_cast<size_t>(n) > limit - image.size()) {
      too_large = true;
      break;
    }
    image.append(buf, static_cast<size_t>(n));
  }
  // Stopped early: the child must not block on a full pipe while we wait.
  if (too_large || read_error) ::kill(pid, SIGKILL);

  int status = 0;
  if (int e = wait_child(pid, status)) return spawn_failure(e);
  if (too_large) {
    return ModuleNameError::malformed(fmt::format("decompressed image larger than {} bytes", limit));
  }
  if (read_error) return ModuleNameError::io(read_error);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return ModuleNameError::malformed("解压失败");
  return image;
}

}  // namespace zelvo::kmod
