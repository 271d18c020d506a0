/*
 * Sends one log record per call to the local syslog daemon. Each write_syslog opens a fresh Unix
 * socket to the first existing path of three, sends one "<priority>Mon dd hh:mm:ss identity[pid]:
 * message" record, and closes the socket when the connection goes out of scope. When no socket can
 * be reached, a structured description of the failed step and its error goes to standard error
 * instead. Failures while sending drop the record, and nothing is thrown to the caller.
 */
#include "policy/base/syslog.h"

#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "policy/base/debug_text.h"

namespace zelvo {
namespace {

// Facility 5 shifted left by three, so a level-3 record carries priority 40 + 4 = 44.
constexpr int kFacilitySyslog = 5 << 3;  // LOG_SYSLOG
// Tried in this order; connect_syslog moves to the next path only when one is missing.
constexpr const char* kSocketPaths[] = {"/dev/log", "/var/run/syslog", "/var/run/log"};

// Why no connection could be made: the step and the operating system's error.
struct ConnectFailure {
  // The failing call, "socket" or "connect".
  const char* step;
  const char* path;
  int errnum;
};

// Error kind names for the few errors a connect can give; the rest read
// "Uncategorized".
const char* error_kind_name(int errnum) {
  switch (errnum) {
    case ENOENT: return "NotFound";
    case EACCES:
    case EPERM: return "PermissionDenied";
    case ECONNREFUSED: return "ConnectionRefused";
    case ECONNRESET: return "ConnectionReset";
    case EADDRNOTAVAIL: return "AddrNotAvailable";
    case ENOTDIR: return "NotADirectory";
    case ELOOP: return "FilesystemLoop";
    case ENAMETOOLONG: return "InvalidFilename";
    case EAGAIN: return "WouldBlock";
    case EINVAL: return "InvalidInput";
    case ENOMEM: return "OutOfMemory";
    default: return "Uncategorized";
  }
}

std::string describe(const ConnectFailure& f) {
  char buf[256];
  // The GNU strerror_r used here returns the text pointer, which need not point into buf.
  const char* text = strerror_r(f.errnum, buf, sizeof buf);
  // Doubled braces are literal braces; the result is a block giving the quoted step and path, the
  // error number, its kind name (for example 2 with NotFound) and the quoted system message.
  return fmt::format(
      "Initialization {{\n"
      "    step: {},\n"
      "    path: {},\n"
      "    source: Os {{\n"
      "        code: {},\n"
      "        kind: {},\n"
      "        message: {},\n"
      "    }},\n"
      "}}",
      debug_quoted(f.step), debug_quoted(f.path), f.errnum, error_kind_name(f.errnum), debug_quoted(text));
}

// Owns one descriptor and closes it on destruction or reset; a move hands it over and leaves the
// source at -1 so it is closed once.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() { reset(); }
  Socket(Socket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Socket& operator=(Socket&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Connection {
  Socket socket;
  // Tells send_record whether the record needs a terminating NUL and a loop over partial sends.
  bool stream = false;
};

// Returns 0 or the errno value rather than -1, retrying after a signal interrupt; a path that does
// not fit sun_path with its NUL gives ENAMETOOLONG without a connect.
int connect_to(int fd, const char* path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  size_t len = std::strlen(path);
  if (len >= sizeof addr.sun_path) return ENAMETOOLONG;
  std::memcpy(addr.sun_path, path, len + 1);
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// One path: a datagram socket, or a stream socket when the path takes no
// datagrams. Returns 0 with the connection set, or the failure.
int try_path(const char* path, Connection& out, ConnectFailure& failure) {
  Socket dgram(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (dgram.get() < 0) {
    failure = {"socket", path, errno};
    return failure.errnum;
  }
  int err = connect_to(dgram.get(), path);
  if (err == 0) {
    out = {std::move(dgram), false};
    return 0;
  }
  // EPROTOTYPE means the listener is a stream socket; only then is a second, stream socket tried
  // on the same path.
  if (err != EPROTOTYPE) {
    failure = {"connect", path, err};
    return err;
  }
  dgram.reset();
  Socket stream(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (stream.get() < 0) {
    failure = {"socket", path, errno};
    return failure.errnum;
  }
  err = connect_to(stream.get(), path);
  if (err != 0) {
    failure = {"connect", path, err};
    return err;
  }
  out = {std::move(stream), true};
  return 0;
}

// Only a missing path moves on to the next one.
bool connect_syslog(Connection& out, ConnectFailure& failure) {
  // Each attempt overwrites failure, so when all three paths are missing it holds the last path's
  // ENOENT.
  for (const char* path : kSocketPaths) {
    int err = try_path(path, out, failure);
    if (err == 0) return true;
    if (err != ENOENT) return false;
  }
  return false;
}

// A failed send drops the record; MSG_NOSIGNAL keeps a closed peer from
// ending the process.
void send_record(const Connection& c, const std::string& record) {
  // A datagram is sent whole or not at all, so only an interrupted send is retried and any other
  // error drops the record.
  if (!c.stream) {
    while (::send(c.socket.get(), record.data(), record.size(), MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
    return;
  }
  // Reading one byte past size() is in range because std::string keeps a NUL after its data; over
  // a stream, that NUL marks the record's end.
  std::string_view rest(record.data(), record.size() + 1);  // the terminating NUL
  while (!rest.empty()) {
    ssize_t n = ::send(c.socket.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

void write_stderr(const std::string& text) {
  std::string_view rest = text;
  while (!rest.empty()) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A write that makes no progress would loop forever, so it ends the output.
    if (n == 0) return;
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

// Levels 1 to 4 map to info, notice, warning and err; 0 and any level above 4 become debug.
int syslog_priority(uint8_t level) {
  switch (level) {
    case 1: return 6;  // info
    case 2: return 5;  // notice
    case 3: return 4;  // warning
    case 4: return 3;  // err
    default: return 7; // debug
  }
}

std::string format_syslog_record(uint8_t level, std::string_view identity, int pid, std::string_view message,
                                 int64_t unix_seconds) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t t = static_cast<time_t>(unix_seconds);
  struct tm tm {};
  // A time gmtime_r cannot convert leaves an all-zero tm, which prints as "Jan 00 00:00:00".
  if (::gmtime_r(&t, &tm) == nullptr) tm = {};
  // For example, level 1, identity "tool", pid 42 and time 0 give "<46>Jan 01 00:00:00 tool[42]: "
  // before the message; the time is UTC and the day is zero-padded.
  std::string out = fmt::format("<{}>{} {:02} {:02}:{:02}:{:02} {}[{}]: ", kFacilitySyslog + syslog_priority(level),
                                kMonths[tm.tm_mon >= 0 && tm.tm_mon < 12 ? tm.tm_mon : 0], tm.tm_mday, tm.tm_hour,
                                tm.tm_min, tm.tm_sec, identity, pid);
  out.append(message);
  return out;
}

void write_syslog(std::string_view identity, uint8_t level, std::string_view message) {
  try {
    int pid = static_cast<int>(::getpid());
    Connection conn;
    // Each connection attempt overwrites this value, so the report names the last step that
    // failed.
    ConnectFailure failure{"connect", kSocketPaths[2], ENOENT};
    if (!connect_syslog(conn, failure)) {
      write_stderr("err: " + describe(failure) + "\n");
      return;
    }
    // The current time is passed as whole seconds and printed in UTC.
    send_record(conn, format_syslog_record(level, identity, pid, message, static_cast<int64_t>(::time(nullptr))));
  } catch (...) {
    // Out of memory while formatting: the message is dropped.
  }
}

}  // namespace zelvo
