/*
 * Checks that write_file_atomic joins a list of string pieces into one file in their order, empty
 * pieces included. Each test gets a fresh mkdtemp directory. The test writes only the file "f",
 * which TearDown deletes before removing the directory.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "policy/base/fs_util.h"

namespace zelvo {
namespace {

class AtomicWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the template must be a writable array.
    char dir[] = "/tmp/zelvo-write-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  // Only "f" is unlinked, so rmdir succeeds only if nothing else was left behind.
  void TearDown() override {
    ::unlink((dir_ + "/f").c_str());
    ::rmdir(dir_.c_str());
  }
  std::string dir_;
};

// Pieces are written in order, empty ones and all; more pieces than one
// writev call takes are written in several.
TEST_F(AtomicWrite, PiecesAreWrittenInOrder) {
  std::vector<std::string> many;
  // Every third piece is empty: i=0 gives "", i=1 gives "1,".
  for (int i = 0; i < 3000; ++i) many.push_back(i % 3 == 0 ? "" : std::to_string(i) + ",");
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"none", {}},
      {"only empty", {"", "", ""}},
      {"empty between", {"a", "", "bc", ""}},
      {"more than one writev takes", many},
  };
  const std::string path = dir_ + "/f";
  for (const Case& c : cases) {
    // The views point into c.pieces, which outlives the write.
    std::vector<std::string_view> views(c.pieces.begin(), c.pieces.end());
    std::string expected;
    for (const std::string& p : c.pieces) expected += p;
    // Every case rewrites the same path, so each read also shows that the previous content was
    // fully replaced; the "none" case leaves an empty file.
    ASSERT_TRUE(write_file_atomic(path, views).ok()) << c.what;
    auto written = read_file(path);
    ASSERT_TRUE(written.ok()) << c.what;
    EXPECT_EQ(*written, expected) << c.what;
  }
}

}  // namespace
}  // namespace zelvo
