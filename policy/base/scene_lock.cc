#include "policy/base/scene_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "policy/base/fs_util.h"

namespace zelvo {

SceneLock& SceneLock::operator=(SceneLock&& o) noexcept {
  if (this != &o) {
    release();
    fd_ = o.fd_;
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

SceneLock SceneLock::acquire(const std::string& json_path) {
  std::string path = lock_path_for(json_path);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return SceneLock();
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    ::close(fd);
    return SceneLock();
  }
  remove_stale_temporaries(json_path);
  return SceneLock(fd);
}

void SceneLock::release() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
  }
}

}  // namespace zelvo
