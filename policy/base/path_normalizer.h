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
// parent's canonical form plus that name, after one lstat shows the name is
// there and not a symbolic link. Anything else (a link, a missing name, a
// relative path, "." or "..", a trailing slash, an error of any kind) goes
// through normalize_path itself, so results and errors stay the same.
class PathNormalizer {
 public:
  Result<std::string> operator()(std::string_view path);

 private:
  // Canonical form of a directory, or empty when it has none.
  const std::string& parent(std::string_view dir);

  std::unordered_map<std::string, std::string> parents_;
};

}  // namespace zelvo
