// One RFC 3164 record per message to the local syslog socket.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelvo {

// Severity of a level: 1 info, 2 notice, 3 warning, 4 err, anything else debug.
int syslog_priority(uint8_t level);

// "<pri>Mmm dd hh:mm:ss identity[pid]: message", UTC, no host name.
std::string format_syslog_record(uint8_t level, std::string_view identity, int pid,
                                 std::string_view message, int64_t unix_seconds);

// Opens a new connection for every message ("/dev/log", then "/var/run/syslog",
// then "/var/run/log", moving on only on ENOENT). Never fails; without a
// connection it writes "err: ..." to standard error and drops the message.
void write_syslog(std::string_view identity, uint8_t level, std::string_view message);

// The logger of one deliverable instance.
class Logger {
 public:
  explicit constexpr Logger(std::string_view identity) : identity_(identity) {}
  void log(uint8_t level, std::string_view message) const { write_syslog(identity_, level, message); }
  void info(std::string_view message) const { log(1, message); }
  std::string_view identity() const { return identity_; }

 private:
  std::string_view identity_;
};

}  // namespace zelvo
