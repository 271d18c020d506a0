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

// An exclusive lock of the directory of a file, taken once, released when
// it goes; a directory that cannot be opened is left unlocked.
class DirectoryLock {
 public:
  DirectoryLock() = default;
  ~DirectoryLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  void take(const std::string& file) {
    if (taken_) return;
    taken_ = true;
    fd_ = ::open(directory_of(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }

 private:
  int fd_ = -1;
  bool taken_ = false;
};

}  // namespace

SceneLock& SceneLock::operator=(SceneLock&& o) noexcept {
  if (this != &o) {
    release();
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    json_path_ = std::move(o.json_path_);
    document_ = o.document_;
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
  // Noted before the caller loads the document: a replacement after this
  // point, even one whose bytes the load then reads, makes confirm() fail.
  return SceneLock(fd, path, json_path);
}

SceneLock::FileId SceneLock::file_id(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool SceneLock::confirm() {
  if (!held() || (names_file(path_, fd_) && file_id(json_path_) == document_)) return true;
  lost_ = true;
  return false;
}

Status SceneLock::replace_file(const std::string& path, std::string_view data) {
  if (!held()) return write_file_atomic(path, data);
  // Held from the check to just after the rename; the directory cannot be
  // removed or replaced while it holds files, unlike a lock file.
  DirectoryLock directory;
  Status s = write_file_atomic(path, data, [&] {
    directory.take(path_);
    return confirm();
  });
  if (s && path == json_path_) document_ = file_id(json_path_);
  return s;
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
