#include "policy/base/fs_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "policy/base/utf8.h"

namespace zelvo {
namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_;
};

// Resolves a chain of symbolic links at the final component, so that the
// rename replaces the link's target rather than the link.
Result<std::string> final_target(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    char buf[PATH_MAX];
    ssize_t n = ::readlink(current.c_str(), buf, sizeof buf);
    if (n < 0) return Error::os(errno);
    std::string target(buf, static_cast<size_t>(n));
    if (!target.empty() && target[0] == '/') {
      current = target;
    } else {
      auto slash = current.rfind('/');
      current = slash == std::string::npos ? target : current.substr(0, slash + 1) + target;
    }
  }
  return Error::os(ELOOP);
}

// Writes the pieces in order, as many at once as one writev call takes.
Status write_all(int fd, std::span<const std::string_view> pieces) {
  std::vector<iovec> batch;
  size_t next = 0;    // first piece not written whole
  size_t written = 0;  // bytes of it already written
  while (next < pieces.size()) {
    batch.clear();
    for (size_t i = next; i < pieces.size() && batch.size() < IOV_MAX; ++i) {
      std::string_view p = pieces[i].substr(i == next ? written : 0);
      if (!p.empty()) batch.push_back({const_cast<char*>(p.data()), p.size()});
    }
    if (batch.empty()) break;  // only empty pieces left
    ssize_t n = ::writev(fd, batch.data(), static_cast<int>(batch.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::os(errno);
    }
    for (size_t left = static_cast<size_t>(n); next < pieces.size();) {
      const size_t rest = pieces[next].size() - written;
      if (left < rest) {
        written += left;
        break;
      }
      left -= rest;
      ++next;
      written = 0;
    }
  }
  return {};
}

// Temporary files are "<target>.tmp.<suffix>".
constexpr std::string_view kTempInfix = ".tmp.";
constexpr std::string_view kSuffixAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kSuffixLength = 10;

std::string random_suffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string s(kSuffixLength, 'x');
  for (char& c : s) c = kSuffixAlphabet[rng() % kSuffixAlphabet.size()];
  return s;
}

bool is_temporary_of(std::string_view entry, std::string_view target_name) {
  if (entry.size() != target_name.size() + kTempInfix.size() + kSuffixLength) return false;
  if (!entry.starts_with(target_name)) return false;
  entry.remove_prefix(target_name.size());
  if (!entry.starts_with(kTempInfix)) return false;
  entry.remove_prefix(kTempInfix.size());
  return entry.find_first_not_of(kSuffixAlphabet) == std::string_view::npos;
}

Error too_large(const std::string& path, uint64_t size, uint64_t max_bytes) {
  return Error::message(fmt::format("{} is too large: {} bytes (at most {})", path, size, max_bytes));
}

// Opens the file for reading without blocking (a FIFO without a writer
// would otherwise hold the caller) and accepts only a regular file of at most
// max_bytes, whose size goes to `size`.
Status open_regular(const std::string& path, uint64_t max_bytes, Fd& fd, uint64_t& size) {
  fd.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return Error::os(errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return Error::os(errno);
  if (S_ISDIR(st.st_mode)) return Error::os(EISDIR);
  if (!S_ISREG(st.st_mode)) return Error::message("not a regular file");
  size = static_cast<uint64_t>(st.st_size);
  if (size > max_bytes) return too_large(path, size, max_bytes);
  return {};
}

// Reads the rest of the file straight into `out`, after what it holds: room
// for `expected` bytes and one more, so that the end of a file of that size
// shows without growing. More than max_bytes in all is an error naming the
// path. `out` is left as it was on failure.
Status read_into(int fd, size_t expected, const std::string& path, uint64_t max_bytes, std::string& out) {
  const size_t start = out.size();
  size_t used = start;
  out.resize(used + expected + 1);
  for (;;) {
    if (used == out.size()) out.resize(out.size() + out.size() / 2 + 4096);
    ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      out.resize(start);
      return Error::os(err);
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
    // The file may grow while it is read.
    if (used - start > max_bytes) {
      const uint64_t got = used - start;
      out.resize(start);
      return too_large(path, got, max_bytes);
    }
  }
  out.resize(used);
  return {};
}

}  // namespace

Status append_regular_file(const std::string& path, std::string& out, uint64_t max_bytes) {
  Fd fd;
  uint64_t size = 0;
  if (Status s = open_regular(path, max_bytes, fd, size); !s) return s;
  return read_into(fd.get(), static_cast<size_t>(size), path, max_bytes, out);
}

Result<std::string> read_regular_file(const std::string& path, uint64_t max_bytes) {
  std::string out;
  if (Status s = append_regular_file(path, out, max_bytes); !s) return std::move(s).error();
  return out;
}

Status check_regular_file(const std::string& path, uint64_t max_bytes) {
  Fd fd;
  uint64_t size = 0;
  Status s = open_regular(path, max_bytes, fd, size);
  if (!s && fd.get() < 0) return {};
  return s;
}

Status append_file(const std::string& path, std::string& out) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Error::os(errno);
  // The kernel's pseudo-files tell no size.
  struct stat st;
  size_t expected = 4095;
  if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) expected = static_cast<size_t>(st.st_size);
  return read_into(fd.get(), expected, path, UINT64_MAX, out);
}

Result<std::string> read_file(const std::string& path) {
  std::string out;
  if (Status s = append_file(path, out); !s) return std::move(s).error();
  return out;
}

namespace {

Status write_atomic_once(const std::string& path, std::span<const std::string_view> pieces,
                         const std::function<bool()>* may_replace) {
  auto target = final_target(path);
  if (!target) return std::move(target).error();
  const std::string& dest = *target;
  const std::string dir = directory_of(dest);

  mode_t mode = 0644;
  struct stat st;
  bool existed = ::stat(dest.c_str(), &st) == 0;
  if (existed) {
    if (S_ISDIR(st.st_mode)) return Error::os(EISDIR);
    mode = st.st_mode & 07777;
  }

  // An unpredictable name created exclusively: never follows a planted link.
  std::string tmp;
  int raw = -1;
  for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
    tmp = dest + std::string(kTempInfix) + random_suffix();
    raw = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (raw < 0 && errno != EEXIST) return Error::os(errno);
  }
  if (raw < 0) return Error::os(EEXIST);
  Fd fd(raw);
  // Held until the rename (through a second descriptor, so that closing the
  // first still reports its error): a sweep of temporaries passes over a
  // file whose writer is alive, even when two writers think they hold the
  // document's lock because its lock file was removed meanwhile.
  ::flock(fd.get(), LOCK_EX | LOCK_NB);
  Fd writer_alive(::dup(fd.get()));
  auto fail = [&](int err) -> Status {
    ::unlink(tmp.c_str());
    return Error::os(err);
  };
  if (Status s = write_all(fd.get(), pieces); !s) {
    ::unlink(tmp.c_str());
    return s;
  }
  if (::fchmod(fd.get(), mode) != 0) return fail(errno);
  if (existed) {
    // Keep the owner of the replaced file; best effort for a non-root caller.
    if (::fchown(fd.get(), st.st_uid, st.st_gid) != 0 && errno != EPERM) return fail(errno);
  }
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (::close(fd.release()) != 0) return fail(errno);
  if (may_replace != nullptr && !(*may_replace)()) return fail(ESTALE);
  if (::rename(tmp.c_str(), dest.c_str()) != 0) {
    const int err = errno;
    struct stat gone;
    // Removed under us by a sweep of temporaries: say so, to write again.
    if (err == ENOENT && ::lstat(tmp.c_str(), &gone) != 0 && errno == ENOENT) return Error::os(EAGAIN);
    return fail(err);
  }
  Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dfd.get() >= 0) ::fsync(dfd.get());
  return {};
}

Status write_atomic(const std::string& path, std::span<const std::string_view> pieces,
                    const std::function<bool()>* may_replace, uint64_t max_bytes = kMaxWholeFileBytes) {
  uint64_t size = 0;
  for (std::string_view p : pieces) size += p.size();
  if (size > max_bytes) return too_large(path, size, max_bytes);
  // A writer whose lock file was removed while it wrote may find its
  // temporary file swept by the next holder: it writes again, a few times.
  Status s;
  for (int attempt = 0; attempt < 3; ++attempt) {
    s = write_atomic_once(path, pieces, may_replace);
    if (s || s.error().root().errnum != EAGAIN) return s;
  }
  return s;
}

}  // namespace

Status write_file_atomic(const std::string& path, std::string_view data) {
  return write_file_atomic(path, std::span<const std::string_view>(&data, 1));
}

Status write_file_atomic(const std::string& path, std::span<const std::string_view> pieces,
                         const std::function<bool()>& may_replace, uint64_t max_bytes) {
  return write_atomic(path, pieces, &may_replace, max_bytes);
}

Status write_file_atomic(const std::string& path, std::span<const std::string_view> pieces) {
  return write_atomic(path, pieces, nullptr);
}

void remove_stale_temporaries(const std::string& path) {
  auto target = final_target(path);
  if (!target) return;
  const std::string_view dest = *target;
  const std::string dir = directory_of(dest);
  const auto slash = dest.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? dest : dest.substr(slash + 1);
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return;
  const int dfd = ::dirfd(listing);
  while (const dirent* e = ::readdir(listing)) {
    if (!is_temporary_of(e->d_name, name)) continue;
    // Only what write_file_atomic creates: a regular file, and only one
    // whose writer no longer holds it (its process is gone).
    struct stat st;
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    Fd probe(::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (probe.get() >= 0 && ::flock(probe.get(), LOCK_EX | LOCK_NB) != 0) continue;
    ::unlinkat(dfd, e->d_name, 0);
  }
  ::closedir(listing);
}

bool path_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string directory_of(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

std::string join_path(std::string_view dir, std::string_view name) {
  if (dir.empty() || (!name.empty() && name.front() == '/')) return std::string(name);
  std::string out(dir);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string_view file_name_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "." || name == "..") return {};
  return name;
}

Result<std::string> normalize_path(std::string_view path) {
  const std::string p(path);
  char* real = ::realpath(p.c_str(), nullptr);
  if (!real) return Error::os(errno).context("failed to normalize path");
  std::string canonical(real);
  std::free(real);
  struct stat st;
  if (::stat(canonical.c_str(), &st) != 0) return Error::os(errno).context("failed to get path info");
  if (S_ISDIR(st.st_mode)) canonical = join_path(canonical, "*");
  return utf8_lossy(canonical);
}

}  // namespace zelvo
