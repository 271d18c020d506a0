#include "policy/base/path_normalizer.h"

#include <limits.h>
#include <sys/stat.h>

#include <cstdlib>

#include "policy/base/fs_util.h"
#include "policy/base/utf8.h"

namespace zelvo {

const std::string& PathNormalizer::parent(std::string_view dir) {
  auto [it, added] = parents_.try_emplace(std::string(dir));
  if (added) {
    if (char* real = ::realpath(it->first.c_str(), nullptr)) {
      it->second = real;
      std::free(real);
    }
  }
  return it->second;
}

Result<std::string> PathNormalizer::operator()(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return normalize_path(path);
  const std::string_view name = path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return normalize_path(path);
  const std::string& dir = parent(slash == 0 ? std::string_view("/") : path.substr(0, slash));
  if (dir.empty()) return normalize_path(path);
  std::string canonical = join_path(dir, name);
  struct stat st;
  if (canonical.size() >= PATH_MAX || ::lstat(canonical.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
    return normalize_path(path);
  if (S_ISDIR(st.st_mode)) canonical = join_path(canonical, "*");
  return utf8_lossy(canonical);
}

}  // namespace zelvo
