#include "kmod/xz_decompress.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
