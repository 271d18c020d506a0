// Exclusive advisory lock of one scene document, so that concurrent changing
// calls (threads of the daemon, or the daemon and the tool) never lose an
// update: each holds it from loading the document until its JSON and policy
// text are written.
//
// Only root-owned 0600 files are locked: a process that cannot write to the
// directory can open none of them, so it can delay no writer. A lock file
// that someone removes lets a second writer in; a commit is therefore made
// only while the document is still the file its writer read, checked and
// renamed under the directory's commit lock, so that the second of two such
// writers makes its change again on the first one's document.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "policy/base/error.h"
#include "policy/base/syslog.h"

namespace zelvo {

class SceneLock {
 public:
  SceneLock() = default;
  ~SceneLock() { release(); }
  SceneLock(SceneLock&& o) noexcept { take_from(o); }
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
  // The commit lock of the documents of the lock file's directory.
  static std::string commit_lock_path_for(const std::string& json_path);

  bool held() const { return fd_ >= 0; }
  void release();

  // Whether the document is still the file it was when the lock was taken,
  // or when this holder last wrote it: the file a link names, not the link.
  // The file is kept open, so its identity cannot pass to another file. A
  // loss is remembered (lost()): the change must be made again under a new
  // lock. True when not held: the unlocked path goes on as before.
  bool confirm();
  bool lost() const { return lost_; }
  // Whether this holder replaced the document: its change is then made and
  // is not made again, whatever happens to it after.
  bool wrote_document() const { return wrote_document_; }

  // Replaces the file (the document, or a file derived from it such as its
  // policy text) atomically (write_file_atomic) only while confirm() holds
  // just before the rename; after a loss, the error is ESTALE and lost() is
  // true, so the caller makes its change again. The check and the rename are
  // made under the commit lock, so no other holder's check and rename can
  // fall between them. A commit lock that cannot be opened or taken is
  // logged as acquire() logs the document's, and the file is replaced
  // without it.
  Status replace_file(const std::string& path, std::string_view data);
  Status replace_file(const std::string& path, std::span<const std::string_view> pieces);

  // Removes the temporary files of another file that only the holders of
  // this lock write (the document's policy text); nothing when not held.
  void remove_stale_temporaries_of(const std::string& path) const;

 private:
  struct FileId {
    uint64_t dev = 0;
    uint64_t ino = 0;
    bool operator==(const FileId&) const = default;
    static FileId of(const struct stat& st) {
      return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    }
  };

  SceneLock(int fd, std::string json_path, const Logger& log);
  void take_from(SceneLock& o);
  // Opens the document as the path names it now and keeps it open.
  void note_document();
  void forget_document();

  int fd_ = -1;
  std::string json_path_;  // of the document
  Logger log_{""};         // the acquirer's, for a commit lock that cannot be taken
  int document_fd_ = -1;   // the document as read or last written (O_PATH), or -1 when there was none
  FileId document_;        // its identity, {0, 0} for none
  bool lost_ = false;
  bool wrote_document_ = false;
};

// Attempts made of one change whose lock is lost each time before it gives up.
inline constexpr int kMaxLockAttempts = 100;

// Runs `change` under the lock of the document at json_path, acquired anew
// for each attempt, until it succeeds or fails for any reason but a lock
// lost before the document was written. After kMaxLockAttempts lost ones,
// one level-3 line names the lock file and the attempts, and the last
// attempt's error is returned; an attempt that lost its lock replaced
// nothing.
Status with_scene_lock(const std::string& json_path, const Logger& log,
                       const std::function<Status(SceneLock&)>& change);

}  // namespace zelvo
