// The syslog client against real sockets at the system's socket paths.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "harness/sandbox_env.h"
#include "policy/base/syslog.h"

namespace zelvo::e2e {
namespace {

// argv: level message [nobody]. Prints "returned" once write_syslog is back.
ZELVO_E2E_SUBCALL_FN(log_one) {
  // Exit codes 100 and 101 separate a short argument list from a failed privilege drop. The level
  // arrives as text and is cut down to a byte.
  if (argc < 3) return 100;
  if (argc > 3 && std::string(argv[3]) == "nobody" && !drop_privileges()) return 101;
  write_syslog("zelvo-filectl", static_cast<uint8_t>(std::atoi(argv[1])), argv[2]);
  // This is printed only after write_syslog returns, so seeing it in stdout shows the call came
  // back instead of blocking or ending the process.
  std::fputs("returned", stdout);
  return 0;
}

// argv: size. Sends one record of that many bytes.
ZELVO_E2E_SUBCALL_FN(log_big) {
  if (argc < 2) return 100;
  // One message of argv[1] bytes of 'q' lets the caller pick a record far larger than the socket
  // buffers.
  write_syslog("zelvo-filectl", 1, std::string(std::strtoul(argv[1], nullptr, 10), 'q'));
  std::fputs("returned", stdout);
  return 0;
}

// Formats the RFC 3164 timestamp (month abbreviation, day and time) from gmtime_r, so the expected
// lines are in UTC whatever TZ holds.
std::string utc_stamp(time_t t) {
  struct tm tm {};
  gmtime_r(&t, &tm);
  char buf[32];
  strftime(buf, sizeof buf, "%b %d %H:%M:%S", &tm);
  return buf;
}

class SyslogTest : public SandboxTest {
 protected:
  void SetUp() override {
    // The base setup runs first so the TZ change sits on top of the sandbox. TearDown clears TZ
    // and calls tzset again so later tests see the default zone.
    SandboxTest::SetUp();
    // Far from UTC, so a record in local time would show.
    setenv("TZ", "XYZ-5:45", 1);
    tzset();
  }
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }
};

TEST_F(SyslogTest, DatagramRecordIsTheExactRfc3164Line) {
  SyslogSink sink("/dev/log");
  // before and after bracket the write, so the stamp may be any second between them: with before
  // 100 and after 101, both stamps are allowed.
  time_t before = time(nullptr);
  write_syslog("zelvo-filectl", 1, "deploy policy ok");
  time_t after = time(nullptr);

  auto record = sink.record(0);
  ASSERT_TRUE(record.has_value());
  const std::string tail = " zelvo-filectl[" + std::to_string(getpid()) + "]: deploy policy ok";
  std::vector<std::string> allowed;
  for (time_t t = before; t <= after; ++t) allowed.push_back("<46>" + utc_stamp(t) + tail);
  EXPECT_NE(std::find(allowed.begin(), allowed.end(), *record), allowed.end()) << *record;
  // Exactly one settled record shows the message went out as a single datagram with nothing after
  // it.
  EXPECT_EQ(sink.settled_records().size(), 1u);
}

TEST_F(SyslogTest, PriorityFollowsTheLevel) {
  SyslogSink sink("/dev/log");
  // Each pair is a level and its expected priority: levels 1 to 4 give 46 down to 43, and both
  // level 0 and the out-of-range 9 give 47. An RFC 3164 priority is facility times eight plus
  // severity, so all of these share one facility.
  const std::pair<uint8_t, int> cases[] = {{1, 46}, {2, 45}, {3, 44}, {4, 43}, {0, 47}, {9, 47}};
  for (auto [level, priority] : cases) write_syslog("zelvo-taskctl", level, "level " + std::to_string(level));
  ASSERT_TRUE(sink.wait_for(std::size(cases)));
  auto records = sink.records();
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Records are taken in send order, so records[i] belongs to cases[i].
    auto parsed = parse_syslog_record(records[i]);
    ASSERT_TRUE(parsed.has_value()) << records[i];
    EXPECT_EQ(parsed->priority, cases[i].second) << records[i];
    EXPECT_EQ(parsed->message, "level " + std::to_string(cases[i].first));
    EXPECT_EQ(parsed->identity, "zelvo-taskctl");
    EXPECT_EQ(parsed->pid, getpid());
  }
}

TEST_F(SyslogTest, EmptyMessageStillGivesAFullRecord) {
  SyslogSink sink("/dev/log");
  write_syslog("zelvo-scene", 1, "");
  auto record = sink.record(0);
  ASSERT_TRUE(record.has_value());
  // Even with no text, the record keeps its full header, ending in the identity, the pid and ": ".
  EXPECT_TRUE(record->ends_with("zelvo-scene[" + std::to_string(getpid()) + "]: ")) << *record;
  auto parsed = parse_syslog_record(*record);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->message, "");
}

TEST_F(SyslogTest, LongDatagramRecordArrivesWhole) {
  SyslogSink sink("/dev/log");
  for (size_t size : {1025u, 5000u, 60000u}) {
    // Clearing between sizes makes record(0) the record of the current size.
    sink.clear();
    // The last byte differs, so a record cut short anywhere would lose it and fail the comparison.
    // Sizes run from just over 1024 bytes up to 60000.
    std::string message(size, 'x');
    message.back() = 'E';
    write_syslog("zelvo-filectl", 1, message);
    auto record = sink.record(0);
    ASSERT_TRUE(record.has_value()) << size;
    auto parsed = parse_syslog_record(*record);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->message, message) << size;
    EXPECT_EQ(sink.settled_records().size(), 1u) << size;
  }
}

TEST_F(SyslogTest, StreamSocketGetsRecordAndOneNulPerConnection) {
  // With a stream socket, each write_syslog call makes its own connection, which carries the
  // record followed by one NUL byte.
  SyslogSink sink("/dev/log", SyslogSink::Kind::Stream);
  const std::string long_message(3000, 'y');
  write_syslog("zelvo-kmodctl", 4, "on a stream");
  write_syslog("zelvo-kmodctl", 1, long_message);

  ASSERT_TRUE(sink.wait_for(2));
  ASSERT_TRUE(sink.wait_for_connections(2));
  auto connections = sink.stream_connections();
  ASSERT_EQ(connections.size(), 2u);
  auto records = sink.records();
  ASSERT_EQ(records.size(), 2u);
  // The bytes of each connection are exactly one record plus its NUL terminator, with no length
  // prefix and no second record.
  EXPECT_EQ(connections[0], records[0] + std::string(1, '\0'));
  EXPECT_EQ(connections[1], records[1] + std::string(1, '\0'));
  auto first = parse_syslog_record(records[0]);
  auto second = parse_syslog_record(records[1]);
  ASSERT_TRUE(first && second);
  // Level 4 gives priority 43, as in the level table above.
  EXPECT_EQ(first->priority, 43);
  EXPECT_EQ(first->message, "on a stream");
  EXPECT_EQ(second->message, long_message);
}

TEST_F(SyslogTest, MissingPathsMoveOnInOrder) {
  struct Case {
    std::vector<std::string> present;
    std::string receiver;
  };
  // Each case drops the preferred path, so the search order is /dev/log, then /var/run/syslog,
  // then /var/run/log, and only the first present socket receives the record.
  const Case cases[] = {
      {{"/dev/log", "/var/run/syslog", "/var/run/log"}, "/dev/log"},
      {{"/var/run/syslog", "/var/run/log"}, "/var/run/syslog"},
      {{"/var/run/log"}, "/var/run/log"},
  };
  for (const Case& c : cases) {
    std::vector<std::unique_ptr<SyslogSink>> sinks;
    for (const auto& path : c.present) sinks.push_back(std::make_unique<SyslogSink>(path));
    write_syslog("zelvo-kmodblk", 1, "where to");
    for (const auto& sink : sinks) {
      const std::vector<std::string> records = sink->settled_records();
      if (sink->path() == c.receiver) {
        EXPECT_EQ(sink->messages(), std::vector<std::string>{"where to"});
      } else {
        // Every other present socket must stay empty, which shows the client stops after the first
        // delivery.
        EXPECT_TRUE(records.empty()) << sink->path() << " got a record meant for " << c.receiver;
      }
    }
  }
}

TEST_F(SyslogTest, NoSocketAnywhereWritesErrLineAndReturns) {
  // No sink exists, so there is no socket at any path. Running in a child captures stderr and
  // shows the process survives.
  auto result = run_subprocess_as("/usr/bin/other-tool", {"1", "dropped"}, "log_one");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "returned");
  EXPECT_TRUE(result.err.starts_with("err: ")) << result.err;
  EXPECT_TRUE(result.err.ends_with("\n")) << result.err;
  // More than one newline shows the err line carries a multi-line description, not just its first
  // line.
  EXPECT_GT(std::count(result.err.begin(), result.err.end(), '\n'), 1) << "a multi-line description";
  EXPECT_EQ(result.err.find("dropped"), std::string::npos) << "the message itself is dropped";
}

// Root passes every permission check, so the caller drops to nobody.
TEST_F(SyslogTest, PermissionDeniedOnDevLogStopsTheSearch) {
  SyslogSink dev_log("/dev/log");
  SyslogSink fallback("/var/run/syslog");
  // Mode 0600 on the socket leaves the unprivileged child without write permission, so its connect
  // fails with EACCES.
  ASSERT_EQ(chmod("/dev/log", 0600), 0);

  auto denied = run_subprocess_as("/usr/bin/other-tool", {"1", "denied", "nobody"}, "log_one");
  EXPECT_EQ(denied.exit_code, 0);
  EXPECT_EQ(denied.out, "returned");
  EXPECT_TRUE(denied.err.starts_with("err: ")) << denied.err;
  EXPECT_TRUE(denied.err.ends_with("\n")) << denied.err;
  EXPECT_NE(denied.err.find("Permission denied"), std::string::npos) << denied.err;
  EXPECT_TRUE(dev_log.settled_records().empty());
  // EACCES ends the search, so the fallback socket gets nothing even though it is present.
  EXPECT_TRUE(fallback.settled_records().empty()) << "the search went on after EACCES";

  // The same unprivileged caller gets through once the socket is writable.
  ASSERT_EQ(chmod("/dev/log", 0666), 0);
  auto allowed = run_subprocess_as("/usr/bin/other-tool", {"1", "allowed", "nobody"}, "log_one");
  EXPECT_EQ(allowed.exit_code, 0);
  EXPECT_EQ(allowed.err, "");
  ASSERT_TRUE(dev_log.wait_for(1));
  EXPECT_EQ(dev_log.messages(), std::vector<std::string>{"allowed"});
}

TEST_F(SyslogTest, PathThatIsNoSocketStopsTheSearch) {
  // A regular file at /dev/log is not a socket; the client treats this as final and does not fall
  // through to /var/run/syslog.
  write_file("/dev/log", "not a socket");
  SyslogSink fallback("/var/run/syslog");
  auto result = run_subprocess_as("/usr/bin/other-tool", {"1", "refused"}, "log_one");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(result.err.starts_with("err: ")) << result.err;
  EXPECT_TRUE(fallback.settled_records().empty());
}

// A stream peer that goes away while a record is being written must not end
// the caller with SIGPIPE.
TEST_F(SyslogTest, StreamPeerClosingMidRecordDoesNotKillTheCaller) {
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, "/dev/log");
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // A hand-built listener sits at /dev/log instead of a SyslogSink, so the peer can close after a
  // partial read.
  ASSERT_EQ(listen(listener, 4), 0);
  // Accept, read a little, then close: the record is far larger than the
  // socket buffers hold, so the writer is still writing it whenever the
  // close comes.
  std::thread peer([listener] {
    int c = accept(listener, nullptr, nullptr);
    if (c >= 0) {
      char buf[4096];
      [[maybe_unused]] auto n = read(c, buf, sizeof buf);
      close(c);
    }
  });
  // 8000000 bytes is far more than the 4096 the peer reads before closing, so the child's writes
  // are still pending when the connection drops.
  auto result = run_subprocess_as("/usr/bin/other-tool", {"8000000"}, "log_big");
  peer.join();
  close(listener);
  // Closing a Unix socket leaves its file behind, so /dev/log is unlinked for the next test.
  unlink("/dev/log");
  // A nonzero signal would mean the child died on SIGPIPE instead of getting an error back from
  // the write.
  EXPECT_EQ(result.signal, 0) << "ended by signal " << result.signal;
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "returned");
}

}  // namespace
}  // namespace zelvo::e2e
