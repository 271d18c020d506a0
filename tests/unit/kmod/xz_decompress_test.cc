#include "kmod/xz_decompress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kmod/module_name_reader.h"

namespace zelvo::kmod {
namespace {

namespace fs = std::filesystem;

// A private directory with files made by the real `xz`.
class XzTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/kmod-xz-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }
  // Compresses the bytes into <name> with the xz program.
  std::string write_xz(const std::string& name, const std::string& bytes) {
    const std::string plain = write(name + ".plain", bytes);
    const std::string cmd = "xz -c '" + plain + "' > '" + dir_ + "/" + name + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return dir_ + "/" + name;
  }

  // The number of descriptors this process holds.
  static size_t open_descriptors() {
    return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
  }

  static void expect_no_child_left() {
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }

  std::string dir_;
};

TEST_F(XzTest, DecompressesIntoMemory) {
  const std::string content(300000, 'k');
  const std::string path = write_xz("m.ko.xz", content);
  ModuleReadResult r = decompress_xz(path);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r.value(), content);
  EXPECT_TRUE(fs::exists(path)) << "the input is kept";
  expect_no_child_left();
}

TEST_F(XzTest, Failures) {
  const std::string big = write_xz("big.ko.xz", std::string(200000, 'b'));
  const std::string not_xz = write("plain.ko.xz", "not compressed at all");
  struct Case {
    const char* what;
    std::string path;
    size_t limit;
    std::string text;
  };
  const Case cases[] = {
      {"above the limit", big, 100000, "Malformed entity: decompressed image larger than 100000 bytes"},
      {"not an xz stream", not_xz, kMaxDecompressedImage, "Malformed entity: 解压失败"},
      {"missing file", dir_ + "/missing.ko.xz", kMaxDecompressedImage, "Malformed entity: 解压失败"},
  };
  for (const Case& c : cases) {
    ModuleReadResult r = decompress_xz(c.path, c.limit);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind, ModuleNameError::Kind::Malformed) << c.what;
    EXPECT_EQ(r.error().text(), c.text) << c.what;
    expect_no_child_left();
  }
}

// An `xz` that does not end, waiting on a FIFO without a writer: the real
// `xz` given a FIFO (a module file swapped for one after its check), or a
// stand-in first on PATH.
class StalledXzTest : public XzTest {
 protected:
  void SetUp() override {
    XzTest::SetUp();
    stall_ = dir_ + "/stall.ko.xz";
    ASSERT_EQ(::mkfifo(stall_.c_str(), 0600), 0);
    struct sigaction sa = {};
    sa.sa_handler = [](int) { ++interruptions; };  // no SA_RESTART: waits fail with EINTR
    ::sigaction(SIGUSR1, &sa, &saved_action_);
  }
  void TearDown() override {
    ::sigaction(SIGUSR1, &saved_action_, nullptr);
    XzTest::TearDown();
  }

  // A directory holding a stand-in `xz`, a shell script with this body.
  std::string stand_in(const std::string& name, const std::string& body) {
    fs::create_directory(dir_ + "/" + name);
    const std::string script = write(name + "/xz", "#!/bin/sh\n" + body + "\n");
    fs::permissions(script, fs::perms::owner_all);
    return dir_ + "/" + name;
  }

  // decompress_xz on a thread of its own with `search_path` as PATH,
  // signalled over and over while it runs when `interrupt` is set. One
  // still running after a minute hangs: reported, then released by a writer
  // opening and closing the FIFO.
  ModuleReadResult decompress(const std::string& file, const std::string& search_path,
                              std::chrono::milliseconds deadline, bool interrupt) {
    const std::string saved = std::getenv("PATH");
    ::setenv("PATH", search_path.c_str(), 1);
    std::optional<ModuleReadResult> r;
    std::atomic<bool> done = false;
    std::thread worker([&] {
      r.emplace(decompress_xz(file, kMaxDecompressedImage, deadline));
      done = true;
    });
    const auto hang = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done && std::chrono::steady_clock::now() < hang) {
      if (interrupt) ::pthread_kill(worker.native_handle(), SIGUSR1);
      std::this_thread::yield();
    }
    if (!done) {
      ADD_FAILURE() << "still waiting for xz";
      ::close(::open(stall_.c_str(), O_WRONLY | O_NONBLOCK));
    }
    worker.join();
    ::setenv("PATH", saved.c_str(), 1);
    return *std::move(r);
  }

  static inline std::atomic<int> interruptions = 0;
  std::string stall_;
  struct sigaction saved_action_ = {};
};

// Killed at the deadline and reaped, leaving no descriptor behind, it fails
// as a file that does not decompress; signals on the waiting thread change
// nothing.
TEST_F(StalledXzTest, IsStoppedAtTheDeadline) {
  const std::string module = write_xz("m.ko.xz", std::string(1000, 'm'));
  const std::string path = std::getenv("PATH");
  struct Case {
    const char* what;
    std::string search_path;
    std::string file;
  } cases[] = {
      {"the file is a FIFO", path, stall_},
      {"xz stalls after part of an image",
       stand_in("partial", "printf 'part of an image'\nexec cat '" + stall_ + "'") + ":" + path, module},
      {"xz ends its output, not itself", stand_in("closed", "exec cat '" + stall_ + "' >/dev/null") + ":" + path,
       module},
  };
  for (const Case& c : cases) {
    for (bool interrupt : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (interrupt ? ", signalled" : ""));
      const size_t descriptors = open_descriptors();
      interruptions = 0;
      ModuleReadResult r = decompress(c.file, c.search_path, std::chrono::milliseconds(200), interrupt);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, ModuleNameError::Kind::Malformed);
      EXPECT_EQ(r.error().text(), "Malformed entity: 解压失败");
      expect_no_child_left();
      EXPECT_EQ(open_descriptors(), descriptors);
      EXPECT_EQ(interruptions > 0, interrupt);
    }
  }
}

// A decompression that ends in time is read whole, signals or not.
TEST_F(StalledXzTest, SignalsDoNotCutAWorkingRunShort) {
  const std::string content(300000, 'k');
  const std::string module = write_xz("m.ko.xz", content);
  interruptions = 0;
  ModuleReadResult r = decompress(module, std::getenv("PATH"), kXzDeadline, true);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r.value(), content);
  EXPECT_GT(interruptions, 0);
  expect_no_child_left();
}

// Files of the same name read at the same time each give their own bytes.
TEST_F(XzTest, ConcurrentReadsOfTheSameFileName) {
  std::vector<std::string> paths;
  for (int i = 0; i < 6; ++i) {
    fs::create_directory(dir_ + "/d" + std::to_string(i));
    paths.push_back(write_xz("d" + std::to_string(i) + "/m.ko.xz", std::string(50000 + i, static_cast<char>('a' + i))));
  }
  std::vector<int> wrong(paths.size(), 0);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < paths.size(); ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 4; ++round) {
        ModuleReadResult r = decompress_xz(paths[i]);
        if (!r || r.value() != std::string(50000 + i, static_cast<char>('a' + i))) ++wrong[i];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, std::vector<int>(paths.size(), 0));
  expect_no_child_left();
}

TEST_F(XzTest, XzNotOnPath) {
  const std::string path = write_xz("m.ko.xz", "x");
  const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", dir_.c_str(), 1);
  ModuleReadResult r = decompress_xz(path);
  ::setenv("PATH", saved.c_str(), 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Malformed entity: 执行 xz 命令失败: No such file or directory (os error 2)");
  expect_no_child_left();
}

}  // namespace
}  // namespace zelvo::kmod
