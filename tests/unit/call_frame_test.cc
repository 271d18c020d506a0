/*
 * Checks the helpers that turn C-side input into checked values. C string arrays become vectors
 * with null entries dropped and invalid UTF-8 repaired. Strict conversion rejects invalid UTF-8
 * with a chained error, while the lenient one repairs it. Pointers print as hex, and paths are
 * resolved against the real filesystem. The path fixture builds a temporary tree with a file, a
 * directory and a symlink to that directory, so resolution follows actual links.
 */
#include "policy/boundary/call_frame.h"
#include "policy/base/fs_util.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace zelvo {
namespace {

using ::testing::ElementsAre;

TEST(CallFrameTest, StringArrays) {
  const char* with_nulls[] = {nullptr, "a", nullptr};
  EXPECT_THAT(c_str_array_to_vec(with_nulls, 3), ElementsAre("a"));
  EXPECT_TRUE(c_str_array_to_vec(with_nulls, 0).empty());
  // A negative count gives an empty vector, just as zero does.
  EXPECT_TRUE(c_str_array_to_vec(with_nulls, -5).empty());
  const char* bad[] = {"ok", "x\xffy", "ok"};
  // The invalid byte is replaced by the three bytes of the replacement character, and the valid
  // bytes around it are kept.
  EXPECT_THAT(c_str_array_to_vec(bad, 3), ElementsAre("ok", "x\xEF\xBF\xBDy", "ok"));
}

TEST(CallFrameTest, StrictAndLenientStrings) {
  auto ok = cstr_strict("/srv/é");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, "/srv/é");
  auto bad = cstr_strict("/a\xff");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().chain_text(), "invalid utf-8 cstr: invalid utf-8 sequence of 1 bytes from index 2");
  // The failure is a UTF-8 error under the CStrUtf8Error link, so its root is not a scene error
  // and the framework code is 1.
  EXPECT_EQ(bad.error().code(kFrameworkErrorTable), 1);
  // A null pointer gives the empty string, not an error.
  EXPECT_EQ(scene_word(nullptr), "");
  EXPECT_EQ(scene_word("q\xffr"), "q\xEF\xBF\xBDr");
}

TEST(CallFrameTest, PointerText) {
  EXPECT_EQ(pointer_text(nullptr), "0x0");
  EXPECT_EQ(pointer_text(reinterpret_cast<const void*>(0x7ffc1a2bULL)), "0x7ffc1a2b");
}

class NormalizePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zelvo-normalize-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    // canonical resolves any symlink in the temporary prefix, so the expected paths match the
    // resolved form that normalization returns.
    dir_ = std::filesystem::canonical(tmpl).string();
    std::filesystem::create_directory(dir_ + "/data");
    std::ofstream(dir_ + "/file") << "x";
    std::filesystem::create_directory_symlink(dir_ + "/data", dir_ + "/link");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(NormalizePathTest, Forms) {
  const struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {dir_ + "/file", dir_ + "/file"},
      {dir_ + "/data", dir_ + "/data/*"},
      {dir_ + "/data/", dir_ + "/data/*"},
      {dir_ + "/data/../file", dir_ + "/file"},
      {dir_ + "/link", dir_ + "/data/*"},
      {"/", "/*"},
  };
  for (const auto& c : cases) {
    auto r = normalize_path(c.input);
    ASSERT_TRUE(r.ok()) << c.input;
    EXPECT_EQ(*r, c.expected);
  }
  // A path that does not exist fails with the OS error as its root, under a fixed outer message.
  auto missing = normalize_path(dir_ + "/missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().outermost(), "failed to normalize path");
  EXPECT_EQ(missing.error().chain_text(), "failed to normalize path: No such file or directory (os error 2)");
  EXPECT_EQ(missing.error().code(kFrameworkErrorTable), 1);
}

}  // namespace
}  // namespace zelvo
