// Only the daemon's program may use the child-control data exports: other
// programs, interpreters judged by their script, and argument checks that
// come before the caller check. The module-status exports check nobody.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kidctl_fixture.h"

namespace zelvo::e2e::kidctl {
namespace {

using ::testing::ElementsAre;

// Any program path other than the daemon's.
constexpr const char* kOtherProgram = "/usr/local/bin/backup-agent";

// Runs one export and prints its result: the code, or "count=<n> null=<0|1>".
ZELVO_E2E_SUBCALL_FN(kidctl_op) {
  // The operation is the first word that subcall_operation gives back; run_as places it after
  // "--".
  const std::vector<std::string> words = subcall_operation(argc, argv);
  const std::string op = words.empty() ? "" : words[0];
  const Api& a = api();
  const SceneOption o = option(1);
  const KidApp x = path_app("/usr/bin/x");
  // count starts at 7, so a printed -4 shows that the refused getters write the error code into
  // the count.
  int count = 7;
  if (op == "add_subject") {
    std::printf("%d", a.add_subject(&x, &o));
  } else if (op == "add_policy") {
    std::printf("%d", a.add_policy(&x, "/home/u/D", 1, &o));
  } else if (op == "add_device_object_3") {
    std::printf("%d", a.add_device(&x, 3, 0, &o));
  } else if (op == "add_resource_not_utf8") {
    std::printf("%d", a.add_resource("/home/\xff", &o));
  } else if (op == "remove_device") {
    std::printf("%d", a.remove_device(&x, 1, 0, &o));
  } else if (op == "set_status") {
    std::printf("%d", a.set_module_status(0, &o));
  } else if (op == "get_status") {
    std::printf("%d", a.get_module_status_from_conf());
  } else if (op == "get_subject") {
    KidApp* r = a.get_subject(&count);
    std::printf("count=%d null=%d", count, r == nullptr);
    std::free(r);
  } else if (op == "get_policy") {
    KidPolicyRecord* r = a.get_policy(&count);
    std::printf("count=%d null=%d", count, r == nullptr);
    std::free(r);
  } else if (op == "get_resource") {
    char** r = a.get_resource(&count);
    std::printf("count=%d null=%d", count, r == nullptr);
    std::free(r);
  } else if (op == "get_device") {
    KidDeviceBlacklistRecord* r = a.get_device_by_uid(0, &count);
    std::printf("count=%d null=%d", count, r == nullptr);
    std::free(r);
  } else {
    // An unknown operation exits with 2, which fails the exit-code check in the tests.
    return 2;
  }
  return 0;
}

SubprocessResult run_as(const std::string& program, std::vector<std::string> args, const std::string& op) {
  // Arguments given before "--" become the program's own arguments, such as the script an
  // interpreter runs.
  args.push_back("--");
  args.push_back(op);
  return run_subprocess_as(program, args, "kidctl_op");
}

TEST_F(KidctlTest, OtherProgramsAreRefused) {
  const std::string denied = info("not authorized, permission denied");
  // Refused data exports return -4, or a count of -4 with nullptr for getters, and log one denial.
  // Argument errors are reported before the caller check, and the module-status exports run for
  // any caller.
  const struct {
    const char* op;
    std::string printed;
    std::vector<std::string> log;
  } cases[] = {
      {"add_subject", "-4", {denied}},
      {"add_policy", "-4", {denied}},
      {"remove_device", "-4", {denied}},
      {"get_subject", "count=-4 null=1", {denied}},
      {"get_policy", "count=-4 null=1", {denied}},
      {"get_resource", "count=-4 null=1", {denied}},
      {"get_device", "count=-4 null=1", {denied}},
      // Argument checks come first.
      {"add_device_object_3", "-1", {info("failed to add device blacklist: invalid resource type")}},
      {"add_resource_not_utf8", "1", {info("invalid utf-8 cstr: invalid utf-8 sequence of 1 bytes from index 6")}},
      // No caller check for the module status.
      {"get_status", "1", {}},
      {"set_status", "0", {info("os arch: x86_64 Desktop")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    // Each case starts from an empty document with no recorded calls. set_status may change files,
    // so only the other cases are checked for no change.
    write_document(KidState{});
    Standins::reset();
    SubprocessResult r = run_as(kOtherProgram, {}, c.op);
    // A nonzero exit means either the sub-call did not know the operation or it was ended by a
    // signal (-1); the error stream is shown.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.printed);
    EXPECT_EQ(log().take(-1), c.log);
    if (std::string(c.op) != "set_status") expect_no_change();
  }
}

// The script decides. With the daemon path as python3's script the call is accepted (0). A file
// that exists but is not the daemon gives -4. A script that is missing, not given, or in a missing
// directory gives -100, and only the identity failure is logged.
TEST_F(KidctlTest, InterpretersAreJudgedByTheirScript) {
  const std::string missing = "/opt/missing-script.py";
  const struct {
    const char* program;
    std::vector<std::string> args;
    std::string printed;
    std::vector<std::string> log;
  } cases[] = {
      {"/usr/bin/python3", {kDaemonPath}, "0",
       {info("get exec path from /sys/cmdline"), info("os arch: x86_64 Desktop")}},
      {"/bin/sh", {"/opt/none/zelvo-daemon"}, "-100",
       {info("failed to check caller identity: Error: get exec path failed from /proc")}},
      {"/usr/bin/python3", {missing}, "-100",
       {info("failed to check caller identity: Error: get exec path failed from /proc")}},
      {"/usr/bin/python3", {}, "-100",
       {info("failed to check caller identity: Error: get exec path failed from /proc")}},
      {"/usr/bin/bash", {"/etc/passwd"}, "-4",
       {info("get exec path from /sys/cmdline"), info("not authorized, permission denied")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + (c.args.empty() ? "" : c.args.front()));
    write_document(KidState{});
    // Every case runs add_subject, so an accepted caller also logs the os arch line.
    SubprocessResult r = run_as(c.program, c.args, "add_subject");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.printed);
    EXPECT_EQ(log().take(-1), c.log);
  }
}

}  // namespace
}  // namespace zelvo::e2e::kidctl
