// Whole-file reads of documents, settings and module files: only regular
// files, never waiting on a FIFO, never allocating for an oversized file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include "policy/base/fs_util.h"

namespace zelvo {
namespace {

class WholeFileReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("whole-file-read-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string write(const std::string& name, const std::string& content) const {
    FILE* f = std::fopen(path(name).c_str(), "wb");
    EXPECT_NE(f, nullptr);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    return path(name);
  }
  // A file of the size with no data blocks.
  std::string sparse(const std::string& name, off_t size) const {
    const std::string p = write(name, "");
    EXPECT_EQ(::truncate(p.c_str(), size), 0);
    return p;
  }

  std::filesystem::path dir_;
};

// Runs a read of the path. One still running after a deadline that only a
// hang reaches is a failure, and the path is opened for writing once, so
// that a read stuck on a FIFO sees its end and the test goes on.
template <class Read>
auto without_hang(const std::string& path, Read read) {
  auto run = std::async(std::launch::async, std::move(read));
  if (run.wait_for(std::chrono::seconds(20)) == std::future_status::timeout) {
    ADD_FAILURE() << "still reading " << path;
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  return run.get();
}

struct ReadCase {
  const char* what;
  std::string path;
  uint64_t max_bytes;
  std::optional<std::string> content;  // nullopt: refused
  std::string error;                   // the refusal's text
};

TEST_F(WholeFileReadTest, ReadsOnlyRegularFilesWithinTheBound) {
  const std::string fifo = path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = path("link");
  ASSERT_EQ(::symlink(write("target", "linked").c_str(), link.c_str()), 0);
  const std::string oversized = sparse("big", 17);
  const ReadCase cases[] = {
      {"regular", write("doc", "{\"a\": 1}"), kMaxWholeFileBytes, "{\"a\": 1}", ""},
      {"empty", write("empty", ""), kMaxWholeFileBytes, "", ""},
      {"at the bound", write("sixteen", std::string(16, 'x')), 16, std::string(16, 'x'), ""},
      {"a link to a regular file", link, kMaxWholeFileBytes, "linked", ""},
      {"over the bound", oversized, 16, std::nullopt, oversized + " is too large: 17 bytes (at most 16)"},
      {"FIFO without a writer", fifo, kMaxWholeFileBytes, std::nullopt, "not a regular file"},
      {"character device", "/dev/zero", kMaxWholeFileBytes, std::nullopt, "not a regular file"},
      {"directory", dir_.string(), kMaxWholeFileBytes, std::nullopt, "Is a directory (os error 21)"},
      {"missing", path("absent"), kMaxWholeFileBytes, std::nullopt, "No such file or directory (os error 2)"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto read = without_hang(c.path, [&] { return read_regular_file(c.path, c.max_bytes); });
    // Appending keeps what the string held, and only that on failure.
    std::string appended = "head:";
    const Status append = without_hang(c.path, [&] { return append_regular_file(c.path, appended, c.max_bytes); });
    if (c.content) {
      ASSERT_TRUE(read.ok()) << read.error().chain_text();
      EXPECT_EQ(*read, *c.content);
      EXPECT_TRUE(append.ok());
      EXPECT_EQ(appended, "head:" + *c.content);
      EXPECT_TRUE(check_regular_file(c.path, c.max_bytes).ok());
    } else {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error().chain_text(), c.error);
      EXPECT_FALSE(append.ok());
      EXPECT_EQ(appended, "head:");
    }
  }
}

// The default bound: a sparse file one byte over 256 MiB is refused before
// anything is allocated for it.
TEST_F(WholeFileReadTest, DefaultBoundIs256MiB) {
  const std::string big = sparse("huge", off_t{256} << 20 | 1);
  auto read = read_regular_file(big);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().chain_text(), big + " is too large: 268435457 bytes (at most 268435456)");
  EXPECT_EQ(check_regular_file(big).error().chain_text(), read.error().chain_text());
}

// The check for a file another program reads refuses what the read refuses,
// but lets a file it cannot open pass to that program.
TEST_F(WholeFileReadTest, CheckLeavesUnopenableFilesToTheirReader) {
  const std::string fifo = path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(check_regular_file(fifo).error().chain_text(), "not a regular file");
  EXPECT_EQ(check_regular_file("/dev/zero").error().chain_text(), "not a regular file");
  EXPECT_TRUE(check_regular_file(path("absent")).ok());
}

}  // namespace
}  // namespace zelvo
