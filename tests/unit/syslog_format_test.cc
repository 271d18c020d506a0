/*
 * Checks format_syslog_record, which builds one syslog line from a level, an identity, a process
 * id, a message and Unix seconds. The line is the priority in angle brackets, a UTC timestamp with
 * a month abbreviation and zero-padded fields, then the identity with the pid in brackets, a
 * colon, and the message unchanged.
 */
#include <gtest/gtest.h>

#include "policy/base/syslog.h"

namespace zelvo {
namespace {

// 2024-03-07 09:05:02 UTC
constexpr int64_t kMar7 = 1709802302;

TEST(SyslogFormat, RecordHasPriorityUtcTimestampIdentityPidAndMessage) {
  EXPECT_EQ(format_syslog_record(1, "zelvo-filectl", 4242, "deploy policy ok", kMar7),
            "<46>Mar 07 09:05:02 zelvo-filectl[4242]: deploy policy ok");
}

TEST(SyslogFormat, PriorityIsFortyPlusSeverity) {
  // Levels 1 to 4 give 46 to 43, that is 40 plus a severity of 7 minus the level. Level 0 and any
  // level above 4 fall back to severity 7, giving 47.
  const std::pair<uint8_t, int> cases[] = {{1, 46}, {2, 45}, {3, 44}, {4, 43}, {0, 47}, {5, 47}, {9, 47}, {255, 47}};
  for (auto [level, priority] : cases) {
    std::string record = format_syslog_record(level, "x", 1, "m", kMar7);
    EXPECT_EQ(record.substr(0, record.find('>') + 1), "<" + std::to_string(priority) + ">") << int(level);
  }
}

TEST(SyslogFormat, TimestampFieldsArePaddedOnA24HourClock) {
  struct Case {
    int64_t seconds;
    const char* stamp;
  };
  const Case cases[] = {
      {0, "Jan 01 00:00:00"},
      {1709802302, "Mar 07 09:05:02"},
      {1735689599, "Dec 31 23:59:59"},   // 2024-12-31
      {1709164800, "Feb 29 00:00:00"},   // leap day
      {1719791999, "Jun 30 23:59:59"},
  };
  // The empty message still leaves the space after "]:". A zero second count gives the epoch's
  // stamp, which shows that UTC is used.
  for (const Case& c : cases) EXPECT_EQ(format_syslog_record(1, "i", 7, "", c.seconds), std::string("<46>") + c.stamp + " i[7]: ");
}

TEST(SyslogFormat, MessageIsKeptVerbatim) {
  const char raw[] = "a\nb\0c %s ]: \xff";
  // sizeof raw - 1 keeps the embedded NUL and drops only the terminator, so the newline, NUL, %s,
  // "]: " and 0xFF all reach the record unchanged.
  const std::string message(raw, sizeof raw - 1);
  EXPECT_EQ(format_syslog_record(4, "zelvo-scene", 1, message, kMar7), "<43>Mar 07 09:05:02 zelvo-scene[1]: " + message);
}

}  // namespace
}  // namespace zelvo
