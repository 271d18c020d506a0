// An unprivileged process that locks every file and directory under a tree
// that it can open, and holds the locks until it is destroyed.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/sandbox_env.h"

namespace zelvo::e2e {

class UnprivilegedLockHolder {
 public:
  explicit UnprivilegedLockHolder(const std::string& tree) {
    int ready[2];
    if (::pipe(ready) != 0) {
      ADD_FAILURE() << "pipe";
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      if (!drop_privileges()) ::_exit(126);
      std::string held;
      std::error_code ec;
      auto take = [&](const std::filesystem::path& p) {
        const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) held += p.string() + "\n";
      };
      take(tree);
      for (auto it = std::filesystem::recursive_directory_iterator(tree, ec);
           !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        take(it->path());
      // Everything it could lock; then it holds on until killed.
      if (::write(ready[1], held.data(), held.size()) != static_cast<ssize_t>(held.size())) ::_exit(125);
      ::close(ready[1]);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(ready[0], buf, sizeof buf)) > 0) locked_.append(buf, static_cast<size_t>(n));
    ::close(ready[0]);
  }
  ~UnprivilegedLockHolder() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  UnprivilegedLockHolder(const UnprivilegedLockHolder&) = delete;
  UnprivilegedLockHolder& operator=(const UnprivilegedLockHolder&) = delete;

  // The paths it holds locked, one a line.
  const std::string& locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  std::string locked_;
};

}  // namespace zelvo::e2e
