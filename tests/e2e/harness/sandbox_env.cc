/*
 * Test-harness services for a sandboxed machine: file helpers that report problems as gtest
 * failures instead of throwing, readers for the Standins directory (a "calls" log plus
 * per-function ".ret" results), a SyslogSink that binds a Unix socket and collects records on a
 * background thread, a /proc-based check for blocked lock waiters, and a runner that re-executes
 * this test binary with an environment variable naming a registered sub-call. SyslogSink's thread
 * and its public readers share records_ and connections_ under mu_, with cv_ signalled on every
 * change. SandboxTest::SetUp must pass the sandbox check before it wipes and recreates the system
 * directories the tests use.
 */
#include "harness/sandbox_env.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

// Read by run_subprocess_as to build the child's environment.
extern char** environ;

namespace zelvo::e2e {

namespace fs = std::filesystem;

// The sandbox is recognised only by the marker file existing; SandboxTest::SetUp refuses to run
// without it, so nothing below touches system paths outside the sandbox.
bool in_sandbox() { return ::access(kSandboxMarker, F_OK) == 0; }

// ---- files ----------------------------------------------------------------

std::optional<std::string> read_file(const std::string& path) {
  // An empty file gives an empty string, not nullopt; content_of relies on this to tell an empty
  // file from a missing one ("<missing>").
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A read interrupted by a signal is retried rather than treated as an error.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

void make_dirs(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) ADD_FAILURE() << "cannot create " << path << ": " << ec.message();
}

void write_file(const std::string& path, std::string_view content, mode_t mode) {
  auto parent = fs::path(path).parent_path();
  if (!parent.empty()) make_dirs(parent.string());
  // The mode given to open applies only when the file is created and is reduced by the umask; the
  // fchmod after the write loop sets exactly `mode` for existing files too.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) {
    ADD_FAILURE() << "cannot write " << path << ": " << std::strerror(errno);
    return;
  }
  // write may accept only part of the data, so the view is advanced by n and the rest written
  // again.
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ADD_FAILURE() << "cannot write " << path << ": " << std::strerror(errno);
      break;
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  ::fchmod(fd, mode);
  ::close(fd);
}

// lstat, so a dangling symlink still counts as existing and links are not followed.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

void remove_path(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) ADD_FAILURE() << "cannot remove " << path << ": " << ec.message();
}

// Any previous entry is removed first, because mkfifo fails with EEXIST on an existing path.
void make_fifo(const std::string& path) {
  make_dirs(fs::path(path).parent_path().string());
  remove_path(path);
  if (::mkfifo(path.c_str(), 0644) != 0) ADD_FAILURE() << "mkfifo " << path << ": " << std::strerror(errno);
}

// truncate extends the empty file with a hole, so a large size takes no disk blocks.
void make_sparse(const std::string& path, off_t size) {
  remove_path(path);
  write_file(path, "");
  if (::truncate(path.c_str(), size) != 0) ADD_FAILURE() << "truncate " << path << ": " << std::strerror(errno);
}

// With no reader the non-blocking open fails and nothing happens; with a reader waiting in open,
// the reader is released and then sees end of file once this descriptor is closed.
void release_fifo(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
}

// The target is unlinked first, so a file being executed or mapped at `to` is replaced by a new
// inode; overwriting a running executable in place fails with ETXTBSY.
void copy_file(const std::string& from, const std::string& to, mode_t mode) {
  auto content = read_file(from);
  if (!content) {
    ADD_FAILURE() << "cannot read " << from << ": " << std::strerror(errno);
    return;
  }
  ::unlink(to.c_str());
  write_file(to, *content, mode);
}

// ---- stand-ins -------------------------------------------------------------

std::string Standins::dir() {
  // An empty ZELVO_STANDIN_DIR counts as unset.
  const char* d = std::getenv("ZELVO_STANDIN_DIR");
  return d && *d ? d : "/run/zelvo-standin";
}

void Standins::reset() {
  remove_path(dir());
  make_dirs(dir());
}

void Standins::set_result(std::string_view function, int result) { set_results(function, {result}); }

// One result per line, e.g. set_results("open", {0, -1}) writes "0\n-1\n" to open.ret.
void Standins::set_results(std::string_view function, const std::vector<int>& results) {
  std::string base = dir() + "/" + std::string(function);
  std::string text;
  for (int r : results) text += std::to_string(r) + "\n";
  ::unlink((base + ".count").c_str());
  write_file(base + ".ret", text);
}

// A final newline adds no empty entry because the loop stops once start reaches the end, e.g.
// "a\nb\n" gives {"a", "b"}; an empty line in the middle still gives an empty entry.
std::vector<std::string> Standins::call_lines() {
  std::vector<std::string> lines;
  auto content = read_file(dir() + "/calls");
  if (!content) return lines;
  size_t start = 0;
  while (start < content->size()) {
    size_t end = content->find('\n', start);
    if (end == std::string::npos) end = content->size();
    lines.push_back(content->substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

namespace {

// "\N" stands for a null argument; "\xHH" becomes the one byte HH, e.g. "a\x20b" gives "a b". Both
// hex digits must be present, so a trailing "\x4" is copied unchanged.
std::string unescape_arg(std::string_view field) {
  if (field == "\\N") return "<null>";
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] == 'x') {
      out.push_back(static_cast<char>(std::stoi(std::string(field.substr(i + 2, 2)), nullptr, 16)));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

}  // namespace

// Each line is split at every single space: the first field is the function, the rest are
// arguments, so two spaces in a row give an empty argument. E.g. "open /tmp/a\x20b 0" gives
// function "open" and args {"/tmp/a b", "0"}.
std::vector<StandinCall> Standins::calls() {
  std::vector<StandinCall> out;
  for (const std::string& line : call_lines()) {
    StandinCall call;
    size_t start = 0;
    bool first = true;
    for (;;) {
      size_t end = line.find(' ', start);
      std::string_view field(line.data() + start, (end == std::string::npos ? line.size() : end) - start);
      if (first) call.function = std::string(field);
      else call.args.push_back(unescape_arg(field));
      first = false;
      if (end == std::string::npos) break;
      start = end + 1;
    }
    out.push_back(std::move(call));
  }
  return out;
}

std::vector<std::string> Standins::functions() {
  std::vector<std::string> out;
  for (auto& c : calls()) out.push_back(c.function);
  return out;
}

// Both places are cleared first, so exactly one copy is installed.
void install_pluginmgr(PluginMgrPlace place, const std::string& library) {
  remove_pluginmgr();
  copy_file(library, place == PluginMgrPlace::Desktop ? kPluginMgrDesktop : kPluginMgrServer, 0755);
}

void remove_pluginmgr() {
  ::unlink(kPluginMgrDesktop);
  ::unlink(kPluginMgrServer);
}

// ---- waiting -----------------------------------------------------------------

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
  // The condition is tested before the deadline, so an already true condition returns true even
  // with a zero deadline; it is polled every millisecond.
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

namespace {

// The fields of a line of /proc/locks, or of a "lock:" line of an fdinfo
// file: "1: FLOCK  ADVISORY  WRITE 1234 00:29:11 0 EOF", or for a blocked
// request "1: -> FLOCK ...". The file is major:minor:inode of the file the
// kernel locks, which under an overlay is not what stat() shows.
struct LockLine {
  // blocked is true for a waiting request ("->"); file is the major:minor:inode field.
  bool blocked = false;
  std::string file;
};

// E.g. "1: FLOCK ADVISORY WRITE 1234 00:29:11 0 EOF" reads "1:", FLOCK, ADVISORY, WRITE, 1234 and
// sets file "00:29:11". After "->" the type is read again from the next field. Fields after the
// file are ignored.
std::optional<LockLine> parse_lock_line(std::string_view line) {
  std::istringstream fields{std::string(line)};
  std::string number, type, kind, mode, pid;
  LockLine out;
  if (!(fields >> number >> type)) return std::nullopt;
  if (type == "->") {
    out.blocked = true;
    if (!(fields >> type)) return std::nullopt;
  }
  if (!(fields >> kind >> mode >> pid >> out.file)) return std::nullopt;
  return out;
}

}  // namespace

// True when some blocked request in /proc/locks is on the same kernel file as a lock held through
// held_fd; false when the descriptor holds no lock. Comparing the kernel's identifier avoids the
// overlay mismatch with stat().
bool lock_is_awaited(int held_fd) {
  // The file of the lock, as the descriptor's fdinfo names it.
  std::istringstream info(read_file("/proc/self/fdinfo/" + std::to_string(held_fd)).value_or(""));
  std::string file;
  for (std::string line; std::getline(info, line);) {
    if (!line.starts_with("lock:")) continue;
    // substr(5) drops the "lock:" prefix; if several lock lines exist, the last one wins.
    if (auto held = parse_lock_line(std::string_view(line).substr(5))) file = held->file;
  }
  if (file.empty()) return false;
  std::istringstream locks(read_file("/proc/locks").value_or(""));
  for (std::string line; std::getline(locks, line);) {
    const auto lock = parse_lock_line(line);
    if (lock && lock->blocked && lock->file == file) return true;
  }
  return false;
}

// ---- syslog ----------------------------------------------------------------

std::optional<SyslogRecord> parse_syslog_record(std::string_view text) {
  // E.g. "<46>Jan 01 00:00:00 plug[12]: hi" gives priority 46, timestamp "Jan 01 00:00:00",
  // identity "plug", pid 12, message "hi". The identity may be empty, but the pid needs at least
  // one digit.
  SyslogRecord r;
  if (text.empty() || text[0] != '<') return std::nullopt;
  size_t close = text.find('>');
  // close between 2 and 4 allows one to three priority digits.
  if (close == std::string_view::npos || close == 1 || close > 4) return std::nullopt;
  r.priority = 0;
  for (size_t i = 1; i < close; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    r.priority = r.priority * 10 + (text[i] - '0');
  }
  text.remove_prefix(close + 1);
  // "Mmm dd hh:mm:ss "
  static constexpr std::string_view kShape = "Aaa 00 00:00:00 ";
  if (text.size() < kShape.size()) return std::nullopt;
  for (size_t i = 0; i < kShape.size(); ++i) {
    char s = kShape[i], c = text[i];
    // In the shape, '0' stands for a digit, 'A' for an uppercase letter, 'a' for a lowercase
    // letter; every other character must match exactly.
    bool ok = s == '0' ? (c >= '0' && c <= '9') : s == 'A' ? (c >= 'A' && c <= 'Z') : s == 'a' ? (c >= 'a' && c <= 'z') : c == s;
    if (!ok) return std::nullopt;
  }
  r.timestamp = std::string(text.substr(0, kShape.size() - 1));
  text.remove_prefix(kShape.size());
  size_t open = text.find('[');
  if (open == std::string_view::npos) return std::nullopt;
  r.identity = std::string(text.substr(0, open));
  size_t end = text.find("]: ", open);
  if (end == std::string_view::npos || end == open + 1) return std::nullopt;
  r.pid = 0;
  for (size_t i = open + 1; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    r.pid = r.pid * 10 + (text[i] - '0');
  }
  r.message = std::string(text.substr(end + 3));
  return r;
}

// Any stale socket file is unlinked so bind does not fail with EADDRINUSE. The socket is then made
// mode 0666 so processes of other users, such as those after drop_privileges, can write to it. On
// any setup failure no thread starts, and the destructor skips the join.
SyslogSink::SyslogSink(std::string path, Kind kind) : path_(std::move(path)), kind_(kind) {
  auto parent = fs::path(path_).parent_path();
  if (!parent.empty()) make_dirs(parent.string());
  ::unlink(path_.c_str());
  fd_ = ::socket(AF_UNIX, (kind_ == Kind::Datagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      (kind_ == Kind::Stream && ::listen(fd_, 16) != 0)) {
    ADD_FAILURE() << "cannot bind a syslog socket at " << path_ << ": " << std::strerror(errno);
    return;
  }
  ::chmod(path_.c_str(), 0666);
  // The destructor writes one byte to this pipe so that run()'s poll wakes and the thread exits.
  if (::pipe2(wake_, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  thread_ = std::thread([this] { run(); });
}

SyslogSink::~SyslogSink() {
  if (thread_.joinable()) {
    char c = 0;
    while (::write(wake_[1], &c, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  for (int fd : {fd_, wake_[0], wake_[1]})
    if (fd >= 0) ::close(fd);
  ::unlink(path_.c_str());
}

// Stream records end at a NUL byte: "a\0bc" stores record "a" and keeps "bc" in pending until a
// later NUL. Bytes still pending when the connection closes never become a record.
void SyslogSink::add_stream_bytes(std::string& pending, const char* data, size_t n) {
  std::lock_guard lock(mu_);
  for (size_t i = 0; i < n; ++i) {
    if (data[i] == '\0') {
      records_.push_back(std::move(pending));
      pending.clear();
    } else {
      pending.push_back(data[i]);
    }
  }
  cv_.notify_all();
}

// fds[0] is the wake pipe, fds[1] the bound socket, and the rest follow conns in order; the list
// is rebuilt each pass because conns changes. Each datagram is one record, cut at the 1 MiB
// buffer. A stream connection's raw bytes go to connections_ when it closes.
void SyslogSink::run() {
  struct Conn {
    int fd;
    std::string raw;
    std::string pending;
  };
  std::vector<Conn> conns;
  std::vector<char> buf(1 << 20);
  for (;;) {
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {fd_, POLLIN, 0}};
    for (auto& c : conns) fds.push_back({c.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Any event on the wake pipe ends the loop before more input is read.
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      if (kind_ == Kind::Datagram) {
        ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
        if (n >= 0) {
          std::lock_guard lock(mu_);
          records_.emplace_back(buf.data(), static_cast<size_t>(n));
          cv_.notify_all();
        }
      } else {
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) conns.push_back({c, {}, {}});
      }
    }
    // Closed connections are only marked with fd -1 and erased after this loop, so the i - 2
    // mapping to conns stays valid throughout.
    for (size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      Conn& c = conns[i - 2];
      ssize_t n = ::recv(c.fd, buf.data(), buf.size(), 0);
      if (n > 0) {
        c.raw.append(buf.data(), static_cast<size_t>(n));
        add_stream_bytes(c.pending, buf.data(), static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(c.fd);
        std::lock_guard lock(mu_);
        connections_.push_back(std::move(c.raw));
        c.fd = -1;
        cv_.notify_all();
      }
    }
    std::erase_if(conns, [](const Conn& c) { return c.fd < 0; });
  }
  for (auto& c : conns) ::close(c.fd);
}

std::vector<std::string> SyslogSink::records() const {
  std::lock_guard lock(mu_);
  return records_;
}

bool SyslogSink::wait_for(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return records_.size() >= n; });
}

// n is zero-based: this waits until more than n records exist, then returns record n.
std::optional<std::string> SyslogSink::record(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  if (!cv_.wait_for(lock, timeout, [&] { return records_.size() > n; })) return std::nullopt;
  return records_[n];
}

std::vector<std::string> SyslogSink::messages() const {
  std::vector<std::string> out;
  for (const auto& r : records()) {
    auto parsed = parse_syslog_record(r);
    out.push_back(parsed ? parsed->message : "<unparsed> " + r);
  }
  return out;
}

// Every record is parsed again on each wake-up; returns false on timeout.
bool SyslogSink::wait_for_message(std::string_view message, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] {
    for (const auto& r : records_) {
      auto parsed = parse_syslog_record(r);
      if (parsed && parsed->message == message) return true;
    }
    return false;
  });
}

std::vector<std::string> SyslogSink::stream_connections() const {
  std::lock_guard lock(mu_);
  return connections_;
}

bool SyslogSink::wait_for_connections(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return connections_.size() >= n; });
}

// The marker is sent raw, without a syslog header, so it is matched as a whole record. Records
// that arrived after the marker are returned too. The counter makes each call's marker unique, so
// a late marker from an earlier call is never mistaken for this one.
std::vector<std::string> SyslogSink::settled_records() {
  const std::string marker = "e2e-settled-" + std::to_string(++markers_);
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
  if (fd < 0 || ::sendto(fd, marker.data(), marker.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0)
    ADD_FAILURE() << "cannot send a marker to " << path_ << ": " << std::strerror(errno);
  if (fd >= 0) ::close(fd);
  std::unique_lock lock(mu_);
  if (!cv_.wait_for(lock, std::chrono::seconds(20),
                    [&] { return std::find(records_.begin(), records_.end(), marker) != records_.end(); })) {
    ADD_FAILURE() << "the marker sent to " << path_ << " did not arrive";
  }
  std::erase(records_, marker);
  return records_;
}

// Both stored records and the texts of closed connections are dropped.
void SyslogSink::clear() {
  std::lock_guard lock(mu_);
  records_.clear();
  connections_.clear();
}

// ---- processes -------------------------------------------------------------

namespace {

// A function-local static is built on first use, so SubcallRegistrar objects constructed during
// static initialisation in other files can register whatever the initialisation order. std::less<>
// lets find take a string_view.
std::map<std::string, SubcallFn, std::less<>>& subcalls() {
  static std::map<std::string, SubcallFn, std::less<>> registry;
  return registry;
}

}  // namespace

// emplace keeps the first function registered under a name and ignores later duplicates.
SubcallRegistrar::SubcallRegistrar(const char* name, SubcallFn fn) { subcalls().emplace(name, fn); }

SubcallFn find_subcall(std::string_view name) {
  auto it = subcalls().find(name);
  return it == subcalls().end() ? nullptr : it->second;
}

// Empty when the link cannot be read.
std::string self_exe() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

// Supplementary groups go first and the group before the user, because once the uid is dropped the
// process can no longer change its groups or gid.
bool drop_privileges() {
  const gid_t nobody_gid = 65534;
  const uid_t nobody_uid = 65534;
  return ::setgroups(0, nullptr) == 0 && ::setgid(nobody_gid) == 0 && ::setuid(nobody_uid) == 0;
}

// Runs this test binary at program_path with kSubcallEnv set to the sub-call's name, and collects
// stdout, stderr and the exit code or terminating signal. On setup failure it returns a default
// result after a test failure.
SubprocessResult run_subprocess_as(const std::string& program_path, const std::vector<std::string>& args,
                                   const std::string& subcall) {
  SubprocessResult result;
  if (find_subcall(subcall) == nullptr) {
    ADD_FAILURE() << "no sub-call registered as " << subcall;
    return result;
  }
  // The copy makes the child run this same test binary under the path given.
  if (self_exe() != program_path) copy_file("/proc/self/exe", program_path, 0755);

  std::vector<std::string> argv_text{program_path};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string env_entry = std::string(kSubcallEnv) + "=" + subcall;
  std::vector<char*> envp;
  // Only an entry whose name is exactly kSubcallEnv is dropped; a longer name that merely starts
  // with it is kept.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, kSubcallEnv, std::strlen(kSubcallEnv)) != 0 || (*e)[std::strlen(kSubcallEnv)] != '=')
      envp.push_back(*e);
  envp.push_back(env_entry.data());
  envp.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  // O_CLOEXEC keeps the pipe ends out of the executed program; dup2 clears the flag on the copies,
  // so only stdout and stderr survive the exec.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    // Standard input comes from /dev/null, so the child never reads the test's input.
    int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd >= 0) ::dup2(null_fd, STDIN_FILENO);
    ::execve(program_path.c_str(), argv.data(), envp.data());
    // 127 means execve failed.
    _exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return result;
  }
  // Both pipes are drained in one poll loop, so the child cannot block on a full stderr pipe while
  // stdout is read. The loop ends only at end of file on both, which requires the parent's write
  // ends to be closed above.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  char buf[65536];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !fds[i].revents) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Only one of exit_code and signal is set, depending on how the child ended.
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

// ---- fixture ---------------------------------------------------------------

void SandboxTest::SetUp() {
  // ASSERT stops the test before any system path is removed.
  ASSERT_TRUE(in_sandbox()) << "e2e tests run only inside tests/sandbox/run-in-sandbox.sh";
  // Each directory is deleted and then recreated empty, so every test starts without leftovers;
  // /etc/zelvo-scene comes back holding only its scene and policy subdirectories.
  for (const char* dir : {"/etc/zelvo-scene", "/etc/mavu/policy", "/usr/share/zelvo2-control-module/policy",
                          "/sys/kernel/security/mavu"})
    remove_path(dir);
  for (const char* dir : {"/etc/zelvo-scene/scene", "/etc/zelvo-scene/policy", "/etc/mavu/policy",
                          "/usr/share/zelvo2-control-module/policy", "/sys/kernel/security/mavu"})
    make_dirs(dir);
  // Leftover syslog sockets are removed, so a sink created afterwards binds fresh.
  for (const char* path : {"/dev/log", "/var/run/syslog", "/var/run/log"}) ::unlink(path);
  // Baseline state: no product info file, the plug-in manager installed at the Desktop place, and
  // no recorded Standins calls or results.
  set_product_info(false);
  install_pluginmgr(PluginMgrPlace::Desktop);
  Standins::reset();
}

void SandboxTest::set_mavu_status(std::string_view content) { write_file(kMavuStatus, content); }

// "Present" means an empty file exists at kProductInfo; absent means it is unlinked.
void SandboxTest::set_product_info(bool present) {
  if (present) write_file(kProductInfo, "");
  else ::unlink(kProductInfo);
}

}  // namespace zelvo::e2e
