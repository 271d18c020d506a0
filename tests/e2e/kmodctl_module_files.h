// Module files for the kernel-module plug-ins' end-to-end tests: ELF
// objects built by the tests, compressed with the real `xz`, and a view of
// /tmp to show that reading them leaves nothing behind.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "../fixtures/kmod_elf_image.h"
#include "harness/sandbox_env.h"

namespace zelvo::e2e::kmod {

using testing_elf::ElfForm;
using testing_elf::ElfImage;
using testing_elf::module_object;

// Where the tests keep their module files.
inline constexpr const char* kModuleDir = "/srv/modules";

// An uncompressed module object at `path` naming module `name`.
inline std::string write_module(const std::string& path, std::string_view name, ElfForm form = ElfForm::Le64) {
  write_file(path, module_object(name, form));
  return path;
}

// The bytes compressed by the xz program into `path` (which should end in ".xz").
inline std::string write_xz(const std::string& path, std::string_view bytes) {
  const std::string plain = path + ".plain";
  write_file(plain, bytes);
  const std::string cmd = "xz -c '" + plain + "' > '" + path + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  remove_path(plain);
  return path;
}

inline std::string write_module_xz(const std::string& path, std::string_view name, ElfForm form = ElfForm::Le64) {
  return write_xz(path, module_object(name, form));
}

// Every name in /tmp, sorted. A call leaves nothing behind when the listing
// after it equals the one before it: /tmp need not be empty, as it holds
// the mount points of the source and build trees when these lie under /tmp.
inline std::vector<std::string> tmp_entries() {
  std::vector<std::string> out;
  if (DIR* dir = ::opendir("/tmp")) {
    while (dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") out.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace zelvo::e2e::kmod
