// normalize_path for many paths at once, as a multiple add gives them.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "policy/base/error.h"

namespace zelvo {

// Gives exactly what normalize_path gives, but resolves each parent
// directory once: realpath looks up every component of every path, which
// for a thousand paths in one directory is thousands of system calls. An
// absolute path whose last component is a plain name is resolved as its
// parent's canonical form plus that name, after one lstat of the name in
// that directory shows it is there and not a symbolic link. Anything else (a link, a missing name, a
// relative path, "." or "..", a trailing slash, an error of any kind) goes
// through normalize_path itself, so results and errors stay the same.
class PathNormalizer {
 public:
  PathNormalizer() = default;
  ~PathNormalizer();
  PathNormalizer(const PathNormalizer&) = delete;
  PathNormalizer& operator=(const PathNormalizer&) = delete;

  Result<std::string> operator()(std::string_view path);

 private:
  // Canonical form of a directory, or empty when it has none.
  const std::string& parent(std::string_view dir);
  // An open descriptor of the canonical directory, kept for the last one
  // asked (a batch mostly names one directory), so that a name is looked up
  // without walking the directory's path again; -1 when it cannot be opened.
  int open_parent(const std::string& canonical);

  std::unordered_map<std::string, std::string> parents_;
  std::string open_dir_;
  int open_fd_ = -1;
};

}  // namespace zelvo
