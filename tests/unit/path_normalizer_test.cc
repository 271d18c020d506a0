#include "policy/base/path_normalizer.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "policy/base/fs_util.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;

// A batch must give, path for path, what normalize_path gives one at a time:
// the same canonical text or the same error.
class PathNormalizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) / ("path-normalizer-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "dir" / "sub");
    for (const char* f : {"dir/a", "dir/b", "dir/sub/c", "file"}) std::ofstream(root_ / f) << "x";
    fs::create_symlink(root_ / "dir", root_ / "dir-link");
    fs::create_symlink("a", root_ / "dir" / "a-link");
    fs::create_symlink("sub", root_ / "dir" / "sub-link");
    fs::create_symlink("gone", root_ / "dir" / "dangling");
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};

std::string outcome(const Result<std::string>& r) { return r ? "ok " + *r : "error " + r.error().chain_text(); }

TEST_F(PathNormalizerTest, GivesWhatNormalizePathGives) {
  const std::string r = root_.string();
  const std::vector<std::string> paths = {
      r + "/dir/a",  r + "/dir/b",          r + "/dir/sub",         r + "/dir/sub/c",    r + "/dir-link/a",
      r + "/dir-link/sub", r + "/dir/a-link", r + "/dir/sub-link",  r + "/dir/dangling", r + "/dir/missing",
      r + "/missing/a",    r + "/file/a",     r + "/dir//a",        r + "/dir/./a",      r + "/dir/sub/../a",
      r + "/dir/.",        r + "/dir/..",     r + "/dir/",          r + "/dir/sub/",     r + "//dir/a",
      "/",                 "//",              "",                   "relative/a",        std::string("/a\0b", 4),
      std::string(PATH_MAX, '/') + "a",
  };
  PathNormalizer batch;
  for (int round = 0; round < 2; ++round) {  // the second round finds every parent known
    for (const std::string& p : paths) {
      SCOPED_TRACE(p);
      EXPECT_EQ(outcome(batch(p)), outcome(normalize_path(p)));
    }
  }
}

TEST_F(PathNormalizerTest, ANameRemovedAfterItsParentWasResolvedFailsAsBefore) {
  // The batch resolves a parent once; a name met later is still looked up.
  PathNormalizer batch;
  const std::string r = root_.string();
  ASSERT_TRUE(batch(r + "/dir/a"));
  fs::remove(root_ / "dir" / "b");
  EXPECT_EQ(outcome(batch(r + "/dir/b")), outcome(normalize_path(r + "/dir/b")));
}

}  // namespace
}  // namespace zelvo
