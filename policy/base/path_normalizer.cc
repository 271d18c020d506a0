/*
 * Implements the batch normalizer behind normalize_path. Each call caches its parent directory's
 * realpath in parents_ and reuses one O_PATH descriptor for the most recent parent. It then checks
 * the last component with one fstatat through that descriptor. Any case it cannot settle this way
 * goes to normalize_path.
 */
#include "policy/base/path_normalizer.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "policy/base/fs_util.h"
#include "policy/base/utf8.h"

namespace zelvo {

// A failed realpath is cached too, as an empty string, so an unresolvable parent is looked up once
// and its paths then fall through to normalize_path.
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

PathNormalizer::~PathNormalizer() {
  if (open_fd_ >= 0) ::close(open_fd_);
}

// Reopens only when the directory differs from the last one asked; paths alternating between two
// directories reopen every time, and a failed open is retried on the next call.
int PathNormalizer::open_parent(const std::string& canonical) {
  if (open_fd_ >= 0 && open_dir_ == canonical) return open_fd_;
  if (open_fd_ >= 0) ::close(open_fd_);
  open_dir_ = canonical;
  open_fd_ = ::open(canonical.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  return open_fd_;
}

Result<std::string> PathNormalizer::operator()(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return normalize_path(path);
  const std::string_view name = path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return normalize_path(path);
  const std::string& dir = parent(directory_of(path));
  if (dir.empty()) return normalize_path(path);
  std::string canonical = join_path(dir, name);
  const int dir_fd = open_parent(dir);
  const std::string plain_name(name);
  struct stat st;
  // A result too long for PATH_MAX, an unopenable parent, a missing name or a symbolic link all go
  // to normalize_path, so its resolution or error is what the caller gets.
  if (canonical.size() >= PATH_MAX || dir_fd < 0 || ::fstatat(dir_fd, plain_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      S_ISLNK(st.st_mode))
    return normalize_path(path);
  if (S_ISDIR(st.st_mode)) canonical = join_path(canonical, "*");
  return utf8_lossy(canonical);
}

}  // namespace zelvo
