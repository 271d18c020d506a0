#include "policy/base/scene_lock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "policy/base/fs_util.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;

// A holder's write goes through only while the document is the one it
// loaded under its lock: whoever replaced it meanwhile (a holder of a
// successor lock file) would otherwise lose its change.
class SceneLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("scene-lock-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    doc_ = (dir_ / "doc.json").string();
    text_ = (dir_ / "doc.zyv").string();
    ASSERT_TRUE(write_file_atomic(doc_, "first"));
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string read(const std::string& path) const {
    auto bytes = read_regular_file(path);
    return bytes ? *bytes : "<none>";
  }

  fs::path dir_;
  std::string doc_;
  std::string text_;
  const Logger log_{"scene-lock-test"};
};

TEST_F(SceneLockTest, ADocumentReplacedUnderTheLockIsNotOverwritten) {
  SceneLock lock = SceneLock::acquire(doc_, log_);
  ASSERT_TRUE(lock.held());
  ASSERT_TRUE(write_file_atomic(doc_, "by another writer"));
  Status s = lock.replace_file(doc_, "mine");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().root().errnum, ESTALE);
  EXPECT_TRUE(lock.lost());
  EXPECT_EQ(read(doc_), "by another writer");
}

TEST_F(SceneLockTest, TheHoldersOwnWritesFollowOneAnother) {
  SceneLock lock = SceneLock::acquire(doc_, log_);
  ASSERT_TRUE(lock.replace_file(doc_, "second"));
  ASSERT_TRUE(lock.replace_file(text_, "policy text"));
  ASSERT_TRUE(lock.replace_file(doc_, "third"));
  EXPECT_FALSE(lock.lost());
  EXPECT_EQ(read(doc_), "third");
  EXPECT_EQ(read(text_), "policy text");
}

TEST_F(SceneLockTest, ADocumentCreatedUnderTheLockIsNotOverwritten) {
  fs::remove(doc_);
  SceneLock lock = SceneLock::acquire(doc_, log_);
  ASSERT_TRUE(write_file_atomic(doc_, "created meanwhile"));
  EXPECT_FALSE(lock.replace_file(doc_, "mine"));
  EXPECT_TRUE(lock.lost());
  EXPECT_EQ(read(doc_), "created meanwhile");
}

// A removed lock file lets a second writer in, but costs the first nothing
// by itself: only a document replaced since its load does.
TEST_F(SceneLockTest, ARemovedLockFileAloneIsNoLoss) {
  SceneLock lock = SceneLock::acquire(doc_, log_);
  ASSERT_EQ(::unlink(SceneLock::lock_path_for(doc_).c_str()), 0);
  SceneLock second = SceneLock::acquire(doc_, log_);
  ASSERT_TRUE(second.held());
  EXPECT_TRUE(lock.replace_file(doc_, "mine"));
  EXPECT_FALSE(lock.lost());
  // The second holder read the document the first one replaced.
  EXPECT_FALSE(second.replace_file(doc_, "second's"));
  EXPECT_TRUE(second.lost());
  EXPECT_EQ(read(doc_), "mine");
}

// Through a link, the file compared is the one the rename replaces: the
// link's target, which another writer replaces while the link stays.
TEST_F(SceneLockTest, ALinkedDocumentWhoseTargetWasReplacedIsNotOverwritten) {
  const std::string target = (dir_ / "target.json").string();
  ASSERT_TRUE(write_file_atomic(target, "first"));
  fs::remove(doc_);
  fs::create_symlink(target, doc_);
  SceneLock lock = SceneLock::acquire(doc_, log_);
  ASSERT_TRUE(write_file_atomic(doc_, "by another writer"));
  ASSERT_TRUE(fs::is_symlink(doc_));
  EXPECT_FALSE(lock.replace_file(doc_, "mine"));
  EXPECT_TRUE(lock.lost());
  EXPECT_EQ(read(target), "by another writer");
  lock.release();
  // The holder's own writes through the link follow one another.
  SceneLock again = SceneLock::acquire(doc_, log_);
  ASSERT_TRUE(again.replace_file(doc_, "mine"));
  ASSERT_TRUE(again.replace_file(text_, "text"));
  EXPECT_EQ(read(target), "mine");
  EXPECT_TRUE(fs::is_symlink(doc_));
}

// A file derived from the document (its policy text) is written only while
// the document is still the one the holder wrote: a later writer's text
// must not be replaced by an older one.
TEST_F(SceneLockTest, ATextIsNotWrittenOnceAnotherWriterReplacedTheDocument) {
  ASSERT_TRUE(write_file_atomic(text_, "text of another writer"));
  SceneLock lock = SceneLock::acquire(doc_, log_);
  ASSERT_TRUE(lock.replace_file(doc_, "mine"));
  ASSERT_TRUE(write_file_atomic(doc_, "by another writer"));
  Status s = lock.replace_file(text_, "my text");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().root().errnum, ESTALE);
  EXPECT_TRUE(lock.lost());
  EXPECT_TRUE(lock.wrote_document());
  EXPECT_EQ(read(text_), "text of another writer");
}

// The commit lock is a file only its owner can open, never a directory
// that any reader could lock.
TEST_F(SceneLockTest, TheCommitLockIsAPrivateFile) {
  SceneLock lock = SceneLock::acquire(doc_, log_);
  ASSERT_TRUE(lock.replace_file(doc_, "mine"));
  const std::string commit = SceneLock::commit_lock_path_for(doc_);
  EXPECT_EQ(commit, (dir_ / ".commit.lock").string());
  struct stat st {};
  ASSERT_EQ(::lstat(commit.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, ::geteuid());
}

// A change whose document is replaced by someone else on every attempt
// stops after the bound with the lost write; one that succeeds or fails
// otherwise is not made again.
TEST_F(SceneLockTest, WithSceneLockMakesALostChangeAgainUpToTheBound) {
  struct Case {
    const char* what;
    int rival_writes;  // attempts on which another writer replaces the document first
    bool fails_otherwise;
    int want_attempts;
    bool want_ok;
    std::string want_doc;
  };
  const Case cases[] = {
      {"no rival", 0, false, 1, true, "mine"},
      {"rival twice", 2, false, 3, true, "mine"},
      {"rival on every attempt", 1000, false, kMaxLockAttempts, false, "rival"},
      {"another failure", 1000, true, 1, false, "rival"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(write_file_atomic(doc_, "first"));
    int attempts = 0;
    Status s = with_scene_lock(doc_, log_, [&](SceneLock& lock) -> Status {
      ++attempts;
      if (attempts <= c.rival_writes) {
        if (Status w = write_file_atomic(doc_, "rival"); !w) return w;
      }
      if (c.fails_otherwise) return Error::message("edit failed");
      return lock.replace_file(doc_, "mine");
    });
    EXPECT_EQ(attempts, c.want_attempts);
    EXPECT_EQ(s.ok(), c.want_ok);
    if (!c.want_ok && !c.fails_otherwise) {
      EXPECT_EQ(s.error().root().errnum, ESTALE);
    }
    EXPECT_EQ(read(doc_), c.want_doc);
  }
}

}  // namespace
}  // namespace zelvo
