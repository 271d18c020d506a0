#include "policy/base/scene_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "policy/base/fs_util.h"

namespace zelvo {
namespace {

// Whether the path names the file open at fd.
bool names_file(const std::string& path, int fd) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// Locks the file the path names now: a lock taken on a file that was
// removed or replaced meanwhile excludes nobody who opens the path later.
// The descriptor, or -errno.
int lock_current_file(const std::string& path) {
  for (;;) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -errno;
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        const int err = errno;
        ::close(fd);
        return -err;
      }
    }
    if (names_file(path, fd)) return fd;
    ::close(fd);
  }
}

}  // namespace

SceneLock& SceneLock::operator=(SceneLock&& o) noexcept {
  if (this != &o) {
    release();
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    lost_ = o.lost_;
    o.fd_ = -1;
  }
  return *this;
}

std::string SceneLock::lock_path_for(const std::string& json_path) {
  auto slash = json_path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : json_path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? json_path : json_path.substr(slash + 1);
  return dir + "." + name + ".lock";
}

SceneLock SceneLock::acquire(const std::string& json_path, const Logger& log) {
  const std::string path = lock_path_for(json_path);
  const int fd = lock_current_file(path);
  if (fd < 0) {
    log.log(3, fmt::format("failed to lock {}: {}", path, os_error_text(-fd)));
    return SceneLock();
  }
  remove_stale_temporaries(json_path);
  return SceneLock(fd, path);
}

bool SceneLock::confirm() {
  if (!held() || names_file(path_, fd_)) return true;
  lost_ = true;
  return false;
}

Status SceneLock::replace_file(const std::string& path, std::string_view data) {
  return write_file_atomic(path, data, [this] { return confirm(); });
}

void SceneLock::remove_stale_temporaries_of(const std::string& path) const {
  if (held()) remove_stale_temporaries(path);
}

void SceneLock::release() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
  }
}

}  // namespace zelvo
