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
// Created 0600 and never through a link, so only its owner can open it. The
// descriptor, or -errno.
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

// lock_current_file, saying in the log when the lock cannot be taken: the
// caller goes on without it.
int lock_or_warn(const std::string& path, const Logger& log) {
  const int fd = lock_current_file(path);
  if (fd < 0) log.log(3, fmt::format("failed to lock {}: {}", path, os_error_text(-fd)));
  return fd;
}

// Unlocked before it is closed: a child forked meanwhile shares the
// descriptor, and closing ours alone would leave the lock to it.
void unlock_and_close(int fd) {
  ::flock(fd, LOCK_UN);
  ::close(fd);
}

// The commit lock of a directory's documents, held from a holder's check to
// just after its rename; one that cannot be opened is logged and left
// untaken.
class CommitLock {
 public:
  CommitLock() = default;
  ~CommitLock() {
    if (fd_ >= 0) unlock_and_close(fd_);
  }
  CommitLock(const CommitLock&) = delete;
  CommitLock& operator=(const CommitLock&) = delete;

  void take(const std::string& path, const Logger& log) {
    if (taken_) return;
    taken_ = true;
    fd_ = lock_or_warn(path, log);
  }

 private:
  int fd_ = -1;
  bool taken_ = false;
};

}  // namespace

SceneLock::SceneLock(int fd, std::string json_path, const Logger& log)
    : fd_(fd), json_path_(std::move(json_path)), log_(log) {
  note_document();
}

void SceneLock::take_from(SceneLock& o) {
  fd_ = o.fd_;
  json_path_ = std::move(o.json_path_);
  log_ = o.log_;
  document_fd_ = o.document_fd_;
  document_ = o.document_;
  lost_ = o.lost_;
  wrote_document_ = o.wrote_document_;
  o.fd_ = -1;
  o.document_fd_ = -1;
}

SceneLock& SceneLock::operator=(SceneLock&& o) noexcept {
  if (this != &o) {
    release();
    take_from(o);
  }
  return *this;
}

std::string SceneLock::lock_path_for(const std::string& json_path) {
  auto slash = json_path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : json_path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? json_path : json_path.substr(slash + 1);
  return dir + "." + name + ".lock";
}

std::string SceneLock::commit_lock_path_for(const std::string& json_path) {
  return join_path(directory_of(lock_path_for(json_path)), ".commit.lock");
}

SceneLock SceneLock::acquire(const std::string& json_path, const Logger& log) {
  const std::string path = lock_path_for(json_path);
  const int fd = lock_or_warn(path, log);
  if (fd < 0) return SceneLock();
  remove_stale_temporaries(json_path);
  // Noted before the caller loads the document: a replacement after this
  // point, even one whose bytes the load then reads, makes confirm() fail.
  return SceneLock(fd, json_path, log);
}

void SceneLock::note_document() {
  forget_document();
  // Kept open so that the inode cannot be freed and given to a later file.
  document_fd_ = ::open(json_path_.c_str(), O_PATH | O_CLOEXEC);
  struct stat st {};
  if (document_fd_ >= 0 && ::fstat(document_fd_, &st) == 0) document_ = FileId::of(st);
}

void SceneLock::forget_document() {
  if (document_fd_ >= 0) ::close(document_fd_);
  document_fd_ = -1;
  document_ = {};
}

bool SceneLock::confirm() {
  if (!held()) return true;
  struct stat st {};
  const FileId now = ::stat(json_path_.c_str(), &st) == 0 ? FileId::of(st) : FileId{};
  if (now == document_) return true;
  lost_ = true;
  return false;
}

Status SceneLock::replace_file(const std::string& path, std::string_view data) {
  return replace_file(path, std::span<const std::string_view>(&data, 1));
}

Status SceneLock::replace_file(const std::string& path, std::span<const std::string_view> pieces) {
  if (!held()) return write_file_atomic(path, pieces);
  CommitLock commit;
  Status s = write_file_atomic(path, pieces, [&] {
    commit.take(commit_lock_path_for(json_path_), log_);
    return confirm();
  });
  // Still under the commit lock: no other holder renamed meanwhile.
  if (s && path == json_path_) {
    note_document();
    wrote_document_ = true;
  }
  return s;
}

void SceneLock::remove_stale_temporaries_of(const std::string& path) const {
  if (held()) remove_stale_temporaries(path);
}

void SceneLock::release() {
  if (fd_ >= 0) {
    unlock_and_close(fd_);
    fd_ = -1;
  }
  forget_document();
}

Status with_scene_lock(const std::string& json_path, const Logger& log,
                       const std::function<Status(SceneLock&)>& change) {
  for (int attempt = 1;; ++attempt) {
    SceneLock lock = SceneLock::acquire(json_path, log);
    Status s = change(lock);
    if (s || !lock.lost() || lock.wrote_document()) return s;
    if (attempt == kMaxLockAttempts) {
      log.log(3, fmt::format("gave up after {} attempts that lost the lock {}", attempt,
                             SceneLock::lock_path_for(json_path)));
      return s;
    }
  }
}

}  // namespace zelvo
