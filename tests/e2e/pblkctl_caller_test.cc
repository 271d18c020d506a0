// Calls from a process that is not the daemon: refused first, before any
// argument is looked at, with this build's warning line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "pblkctl_fixture.h"

namespace zelvo::e2e::pblkctl {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Runs one export in the process it is copied into and prints its result:
// the code, or "count=<n> null=<0|1>" for the getter. Operations after "--":
// add_null, add PATH, get, status, status_conf, set_reset (status 0, reset 1,
// "qarn", policy_sync 1).
ZELVO_E2E_SUBCALL_FN(pblkctl_op) {
  const std::vector<std::string> words = subcall_operation(argc, argv);
  if (words.empty()) return 2;
  const std::string& op = words[0];
  const Api& a = api();
  if (op == "add_null") {
    std::printf("%d", a.add_by_path(nullptr, option("", 3)));
  } else if (op == "add" && words.size() > 1) {
    std::printf("%d", a.add_by_path(words[1].c_str(), option("", 1)));
  } else if (op == "get") {
    int count = 7;
    char** r = a.get_policy(&count, option());
    std::printf("count=%d null=%d", count, r == nullptr);
    take_string_array(r, r ? count : 0);
  } else if (op == "status") {
    std::printf("%d", a.get_status(option("", 3)));
  } else if (op == "status_conf") {
    std::printf("%d", a.get_status_from_conf(option()));
  } else if (op == "set_reset") {
    std::printf("%d", a.set_status(0, option("qarn", 1, 1)));
  } else {
    return 2;
  }
  return 0;
}

SubprocessResult run_as(const std::string& program, std::vector<std::string> args, const std::vector<std::string>& op) {
  args.push_back("--");
  args.insert(args.end(), op.begin(), op.end());
  return run_subprocess_as(program, args, "pblkctl_op");
}

class CallerTest : public PblkctlTest {};

TEST_F(CallerTest, AnotherProgramIsRefusedFirst) {
  const std::string warning = warning_line("caller auth failed: \"/usr/bin/other-tool\"");
  const struct {
    std::vector<std::string> op;
    const char* out;
  } cases[] = {
      // -4, not -1 for the NULL path nor -14 for the apply mode.
      {{"add_null"}, "-4"},
      {{"add", "/usr/bin/a"}, "-4"},
      {{"get"}, "count=7 null=1"},
      {{"status"}, "-4"},
      {{"status_conf"}, "-4"},
      // The reset comes after the caller check: nothing is copied.
      {{"set_reset"}, "-4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op.front());
    SubprocessResult r = run_as("/usr/bin/other-tool", {}, c.op);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_THAT(log().take(-1), ElementsAre(warning));
  }
  EXPECT_EQ(content_of(kZyvJson), zyv_doc());
  EXPECT_EQ(content_of(kQarnJson), fixture("qarn_pblkctl.json"));
  EXPECT_THAT(Standins::call_lines(), IsEmpty());
}

// The script of one of this build's interpreters is the caller.
TEST_F(CallerTest, Interpreters) {
  const struct {
    const char* program;
    std::vector<std::string> args;
    const char* out;
    std::vector<std::string> log;
  } cases[] = {
      {"/usr/bin/tmux", {"/usr/sbin/zelvo-daemon"}, "0", {info("os arch: x86_64 Desktop")}},
      {"/usr/bin/zsh", {"/usr/sbin/zelvo-daemon"}, "-2",
       {error_line("value /usr/bin/a already exists in pblk_list")}},
      // Not an interpreter of this build.
      {"/usr/bin/python3.12", {"/usr/sbin/zelvo-daemon"}, "-4",
       {warning_line("caller auth failed: \"/usr/bin/python3.12\"")}},
      // Whatever comes first after the interpreter counts as its script.
      {"/bin/zsh", {}, "-4", {warning_line("caller auth failed: \"--\"")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    SubprocessResult r = run_as(c.program, c.args, {"add", "/usr/bin/a"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(log().take(-1), c.log);
  }
}

}  // namespace
}  // namespace zelvo::e2e::pblkctl
