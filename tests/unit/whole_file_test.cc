#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "policy/base/fs_util.h"

namespace zelvo {
namespace {

class AtomicWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/zelvo-write-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
  }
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
    std::vector<std::string_view> views(c.pieces.begin(), c.pieces.end());
    std::string expected;
    for (const std::string& p : c.pieces) expected += p;
    ASSERT_TRUE(write_file_atomic(path, views).ok()) << c.what;
    auto written = read_file(path);
    ASSERT_TRUE(written.ok()) << c.what;
    EXPECT_EQ(*written, expected) << c.what;
  }
}

// Nothing larger than the readers take is written: the file keeps its
// content and no temporary is left.
TEST_F(AtomicWrite, ContentLargerThanTheReadBoundIsRefused) {
  const std::string path = dir_ + "/f";
  ASSERT_TRUE(write_file_atomic(path, "old").ok());
  const std::vector<std::string_view> pieces = {"0123456789", "abcdef"};
  const auto always = [] { return true; };
  EXPECT_TRUE(write_file_atomic(path, pieces, always, 16).ok());
  EXPECT_EQ(read_file(path).value(), "0123456789abcdef");
  ASSERT_TRUE(write_file_atomic(path, "old").ok());
  const std::vector<std::string_view> larger = {"0123456789", "abcdefg"};
  Status s = write_file_atomic(path, larger, always, 16);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().root().text, path + " is too large: 17 bytes (at most 16)");
  EXPECT_EQ(read_file(path).value(), "old");
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) entries += e.path().filename() != "f";
  EXPECT_EQ(entries, 0);
}

// Appending keeps what the buffer held; a file whose size the kernel does
// not tell (here one larger than the first guess) is read whole all the
// same; a failure leaves the buffer as it was.
TEST(AppendFile, AppendsTheWholeFile) {
  std::ostringstream smaps;
  smaps << std::ifstream("/proc/self/smaps").rdbuf();
  std::string out = "head";
  ASSERT_TRUE(append_file("/proc/self/smaps", out).ok());
  // The mappings may change between the two reads, but not the first line.
  ASSERT_GT(out.size(), 4096u);
  EXPECT_EQ(out.substr(0, 4), "head");
  EXPECT_EQ(out.substr(4, out.find('\n') - 4), smaps.str().substr(0, smaps.str().find('\n')));
  EXPECT_EQ(out.back(), '\n');

  out = "head";
  EXPECT_FALSE(append_file("/nonexistent/file", out).ok());
  EXPECT_FALSE(append_file("/proc", out).ok());
  EXPECT_EQ(out, "head");
}

}  // namespace
}  // namespace zelvo
