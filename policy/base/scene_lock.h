// Exclusive advisory lock of one scene document, so that concurrent changing
// calls (threads of the daemon, or the daemon and the tool) never lose an
// update: each holds it from loading the document until its JSON and policy
// text are written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "policy/base/error.h"
#include "policy/base/syslog.h"

namespace zelvo {

class SceneLock {
 public:
  SceneLock() = default;
  ~SceneLock() { release(); }
  SceneLock(SceneLock&& o) noexcept
      : fd_(o.fd_), path_(std::move(o.path_)), json_path_(std::move(o.json_path_)), document_(o.document_),
        lost_(o.lost_) {
    o.fd_ = -1;
  }
  SceneLock& operator=(SceneLock&& o) noexcept;
  SceneLock(const SceneLock&) = delete;
  SceneLock& operator=(const SceneLock&) = delete;

  // Blocks until the lock of the document at json_path is held. The lock file
  // is ".<name>.lock" beside the document; it is never removed, and one that
  // someone else removed or replaced while we waited is opened afresh, so
  // that every holder locks the file the path names. When it cannot be
  // opened or locked (missing directory, read-only file system, a dangling
  // link) a warning goes to `log` and the call goes on unlocked, failing
  // where it would have failed anyway: on loading or writing the document.
  // Once held, the document's temporary files are removed: every writer of
  // the document holds the lock while its temporary file exists, so any
  // found now was left by a writer that died.
  static SceneLock acquire(const std::string& json_path, const Logger& log);
  static std::string lock_path_for(const std::string& json_path);

  bool held() const { return fd_ >= 0; }
  void release();

  // Whether the lock file is still the one the path names and the document
  // still the file it was when the lock was taken, checked just before a
  // change is committed: someone may have removed the lock file while we
  // held it, and another writer may then hold its successor and have
  // replaced the document. A loss is remembered (lost()): the change must be
  // made again under a new lock. True when not held: the unlocked path goes
  // on as before.
  bool confirm();
  bool lost() const { return lost_; }

  // Replaces the file atomically (write_file_atomic) only while confirm()
  // holds just before the rename; after a loss, the error is ESTALE and
  // lost() is true, so the caller makes its change again. The check and the
  // rename are made under an exclusive lock of the directory, so no other
  // holder's check and rename can fall between them.
  Status replace_file(const std::string& path, std::string_view data);

  // Removes the temporary files of another file that only the holders of
  // this lock write (the document's policy text); nothing when not held.
  void remove_stale_temporaries_of(const std::string& path) const;

 private:
  // Device and inode of a file, or {0, 0} when there is none.
  struct FileId {
    uint64_t dev = 0;
    uint64_t ino = 0;
    bool operator==(const FileId&) const = default;
  };
  static FileId file_id(const std::string& path);

  SceneLock(int fd, std::string path, std::string json_path)
      : fd_(fd), path_(std::move(path)), json_path_(std::move(json_path)), document_(file_id(json_path_)) {}
  int fd_ = -1;
  std::string path_;       // of the lock file
  std::string json_path_;  // of the document
  FileId document_;        // the document as it was when the lock was taken, or last written
  bool lost_ = false;
};

}  // namespace zelvo
