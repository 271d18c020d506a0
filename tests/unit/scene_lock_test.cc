#include "policy/base/scene_lock.h"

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

}  // namespace
}  // namespace zelvo
