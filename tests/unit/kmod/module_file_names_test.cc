/*
 * Checks how entries of a blocked-module list become stored module names. Entries that look like
 * module files are read through the reader passed in, and a successful read supplies the name.
 * Other entries, and failed reads, fall back to stripping .ko and .ko.xz suffixes.
 * recording_reader logs every path it is asked for through g_reads, which the test sets before the
 * call and clears afterwards.
 */
#include "kmod/module_file_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvo::kmod {
namespace {

// Stands in for the file reader: "readable.ko" and "pkg.ko.xz" have names.
ModuleReadResult fake_reader(const std::string& path) {
  if (path == "/lib/modules/x/readable.ko") return std::string("readable_mod");
  if (path == "pkg.ko.xz") return std::string("pkg_mod");
  // Every other path fails as an I/O error, so the mapping must fall back to the name taken from
  // the path.
  return ModuleNameError::io(2);
}

std::vector<std::string>* g_reads = nullptr;
ModuleReadResult recording_reader(const std::string& path) {
  g_reads->push_back(path);
  // Failing on every path forces suffix stripping for each file that is read.
  return ModuleNameError::malformed("解压失败");
}

TEST(BlockedModuleName, Mapping) {
  struct Case {
    const char* entry;
    const char* stored;
  };
  // The final suffix is stripped for as long as it repeats, whole and case-sensitive.
  // "bar.ko.xz.ko.xz" becomes "bar", but "mixed.ko.xz.ko" loses only its trailing ".ko", and ".ko"
  // alone leaves an empty name.
  const Case cases[] = {
      {"foo", "foo"},
      {"/lib/modules/x/readable.ko", "readable_mod"},
      {"pkg.ko.xz", "pkg_mod"},
      {"baz.ko.xz", "baz"},
      {"foo.ko", "foo"},
      {"foo.ko.ko", "foo"},
      {"bar.ko.xz.ko.xz", "bar"},
      {"mixed.ko.xz.ko", "mixed.ko.xz"},
      {"ko", "ko"},
      {"k", "k"},
      {"", ""},
      {".ko", ""},
      {".ko.xz", ""},
      {"a.xz", "a.xz"},
      {"foo.KO", "foo.KO"},
      {"foo.ko ", "foo.ko "},
  };
  for (const Case& c : cases) EXPECT_EQ(blocked_module_name(c.entry, fake_reader), c.stored) << c.entry;
}

TEST(BlockedModuleName, OnlyModuleFilesAreRead) {
  std::vector<std::string> reads;
  g_reads = &reads;
  const std::vector<std::string> entries = {"foo", "ko", "x.ko", "y.ko.xz", "z.xz"};
  EXPECT_EQ(blocked_module_names(entries, recording_reader),
            (std::vector<std::string>{"foo", "ko", "x", "y", "z.xz"}));
  // "ko" and "z.xz" never reach the reader; only the .ko and .ko.xz entries are read, in list
  // order.
  EXPECT_EQ(reads, (std::vector<std::string>{"x.ko", "y.ko.xz"}));
  g_reads = nullptr;
}

TEST(ModuleFileExtension, GetterAndBlockingTests) {
  struct Case {
    const char* path;
    bool getter;    // has_module_file_extension
    bool blocking;  // looks_like_module_file
  };
  // Both functions agree on every case: only names ending exactly in .ko or .ko.xz count,
  // including a bare ".ko".
  const Case cases[] = {
      {"foo.ko", true, true},   {"foo.ko.xz", true, true}, {".ko", true, true},   {".ko.xz", true, true},
      {"ko", false, false},     {"foo.xz", false, false},  {"foo", false, false}, {"foo.ko.gz", false, false},
      {"foo.kox", false, false}, {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(has_module_file_extension(c.path), c.getter) << c.path;
    EXPECT_EQ(looks_like_module_file(c.path), c.blocking) << c.path;
  }
}

}  // namespace
}  // namespace zelvo::kmod
