// The tool's command tree: help, usage errors, the missing subcommand, the
// root check and how a failed command is reported.
#include "tool_fixture.h"

namespace zelvo::e2e::tool {
namespace {

using CommandLineTest = ToolTest;

// Expected standard error, matched exactly, for any command that a non-root user runs; such a run
// exits with status 1.
constexpr const char* kNotRoot = "zelvo2-control-module-tool: this command must be run as root\n";

// With no arguments the tool exits 0, prints nothing on either stream and writes no syslog record,
// whether run as root or as nobody. So a missing subcommand is neither a usage error nor a failed
// command.
TEST_F(CommandLineTest, NoSubcommandIsSilentForEveryUser) {
  for (As as : {As::Root, As::Nobody}) expect_run({}, 0, "", "", as);
  EXPECT_EQ(log().take(), std::vector<std::string>{});
}

// One help invocation: its arguments, and the substrings that must appear on standard output.
// Matching is by substring, so the order of the texts and any other help text do not matter.
struct HelpCase {
  std::vector<std::string> args;
  std::vector<std::string> texts;  // each must appear in the help
};

// Each case runs as root and as nobody and must exit 0 with an empty standard error, so printing
// help never reaches the root check.
TEST_F(CommandLineTest, HelpGoesToStandardOutputForEveryUser) {
  const std::vector<HelpCase> cases = {
      {{"--help"}, {"config", "获取或更改设置项", "merge", "合并json策略", "sync", "同步策略", "help"}},
      {{"-h"}, {"获取或更改设置项", "合并json策略", "同步策略"}},
      {{"help"}, {"获取或更改设置项", "合并json策略", "同步策略"}},
      {{"config", "--help"}, {"get", "获取设置", "set", "更改设置"}},
      {{"config", "get", "-h"},
       {"--initialized", "设置策略是否初始化过", "--sync-zelvo-utils", "是否需要在下次开机时同步zelvo-utils的默认策略",
        "--box-enabled", "记录box状态是否已开启"}},
      {{"config", "set", "--help"},
       {"--initialized", "INITIALIZED", "设置策略是否初始化过", "SYNC_ZELVO_UTILS",
        "是否需要在下次开机时同步zelvo-utils的默认策略", "BOX_ENABLED", "记录box状态是否已开启"}},
      {{"config", "help", "set"}, {"更改设置", "BOX_ENABLED"}},
      {{"merge", "--help"},
       {"-b", "--base-on", "BASE_ON", "基于哪个策略", "-a", "--add", "TO_ADD", "需要叠加的策略", "-o", "--output",
        "OUTPUT", "合并后保存到哪里"}},
      {{"sync", "-h"}, {"all", "同步所有策略", "path", "同步指定策略"}},
      {{"help", "sync", "path"}, {"FILE_PATH", "策略文件路径"}},
      {{"sync", "-p", "--help"}, {"FILE_PATH", "策略文件路径"}},
      // Help wins over a missing required option.
      {{"merge", "-b", "x", "--help"}, {"合并后保存到哪里"}},
  };
  for (const HelpCase& c : cases) {
    for (As as : {As::Root, As::Nobody}) {
      // The 12 cases times 2 users make 24 runs of the same assertions, so each failure is
      // labelled with its arguments and user.
      SCOPED_TRACE(testing::PrintToString(c.args) + (as == As::Root ? " as root" : " as nobody"));
      SubprocessResult r = run_tool(c.args, as);
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.err, "");
      for (const std::string& text : c.texts) EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    }
  }
}

// The parser must reject each argument list: status 2, nothing on standard output, and both an
// "error: " line and the usage line on standard error. The cases cover unknown words and flags,
// missing or repeated options and values, get given a value, set values such as yes, TRUE or 1,
// and extra positional arguments.
TEST_F(CommandLineTest, UsageErrorsGoToStandardErrorWithStatusTwo) {
  // The file exists so that a case wrongly accepted as a get or set would print or rewrite it; the
  // check after the loop requires the same bytes.
  write_file(kConfig, R"({"initialized": true})");
  const std::vector<std::vector<std::string>> cases = {
      {"bogus"},
      {"--version"},
      {"--bogus"},
      {"config", "bogus"},
      {"config", "get"},
      {"config", "get", "--initialized", "--box-enabled"},
      {"config", "get", "--initialized", "--initialized"},
      {"config", "get", "--initialized", "true"},
      {"config", "get", "--initialized=true"},
      {"config", "get", "--sync-zelvo-utils=false"},
      {"config", "set", "--initialized", "yes"},
      {"config", "set", "--initialized", "TRUE"},
      {"config", "set", "--box-enabled", "1"},
      {"config", "set", "--initialized"},
      {"config", "set", "--initialized", "true", "--initialized", "false"},
      {"config", "set", "--unknown", "true"},
      {"merge", "-b", "/b"},
      {"merge", "-o", "/o"},
      {"merge", "-b", "/b", "-o"},
      {"merge", "-b", "/b", "-a", "/a1", "/a2", "-o", "/o"},
      {"merge", "-b", "/b", "-b", "/c", "-o", "/o"},
      {"merge", "-b", "/b", "-o", "/o", "-a"},
      {"sync", "bogus"},
      {"sync", "path"},
      {"sync", "-p"},
      {"sync", "all", "extra"},
      {"sync", "path", "/a", "/b"},
      {"help", "bogus"},
  };
  for (const auto& args : cases) {
    // Root and nobody get the same status 2, so arguments are parsed before the root check.
    for (As as : {As::Root, As::Nobody}) {
      SCOPED_TRACE(testing::PrintToString(args) + (as == As::Root ? " as root" : " as nobody"));
      SubprocessResult r = run_tool(args, as);
      EXPECT_EQ(r.exit_code, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find("error: "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("Usage: zelvo2-control-module-tool"), std::string::npos) << r.err;
    }
  }
  EXPECT_EQ(content_of(kConfig), R"({"initialized": true})");
  EXPECT_EQ(Standins::calls(), std::vector<StandinCall>{});
  EXPECT_EQ(log().take(), std::vector<std::string>{});
}

// A command word given alone, config or sync, is a usage error with status 2. Its standard error
// includes that command's own help, seen through one of its subcommand descriptions, and standard
// output stays empty.
TEST_F(CommandLineTest, CommandWithoutItsSubcommandShowsItsHelpAsUsageError) {
  for (const auto& [word, text] : {std::pair{"config", "获取设置"}, std::pair{"sync", "同步所有策略"}}) {
    SubprocessResult r = run_tool({word});
    EXPECT_EQ(r.exit_code, 2) << word;
    EXPECT_EQ(r.out, "") << word;
    EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
  }
}

// sync -p and sync -a act as sync path and sync all. other.json is reported on standard output as
// not a policy file, yet the status is 0. sync -a then writes the policy text for the planted
// document.
TEST_F(CommandLineTest, ShortFlagsStandForTheSyncWords) {
  write_file(std::string(kScene) + "zyv_filectl.json", fixture("zyv_filectl.json"));
  expect_run({"sync", "-p", "/etc/zelvo-scene/scene/other.json"}, 0,
             "not policy file:/etc/zelvo-scene/scene/other.json\n", "");
  expect_run({"sync", "-a"}, 0, "", "");
  EXPECT_TRUE(exists(std::string(kPolicy) + "zyv_filectl.json.policy"));
}

TEST_F(CommandLineTest, AnotherUserIsToldAndNothingIsTouched) {
  const std::string config = R"({"initialized": false})";
  write_file(kConfig, config);
  write_file(std::string(kScene) + "zyv_filectl.json", fixture("zyv_filectl.json"));
  const std::vector<std::vector<std::string>> cases = {
      {"sync", "all"},
      {"sync", "path", "/etc/zelvo-scene/scene/zyv_filectl.json"},
      {"config", "set", "--initialized", "true"},
      {"config", "get", "--initialized"},
      {"merge", "-b", "/etc/zelvo-scene/scene/zyv_filectl.json", "-a", "/etc/zelvo-scene/scene/zyv_filectl.json",
       "-o", "/etc/zelvo-scene/scene/qarn_filectl.json"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    expect_run(args, 1, "", kNotRoot, As::Nobody);
  }
  EXPECT_EQ(content_of(kConfig), config);
  EXPECT_FALSE(exists(std::string(kPolicy) + "zyv_filectl.json.policy"));
  EXPECT_FALSE(exists(std::string(kScene) + "qarn_filectl.json"));
  EXPECT_EQ(Standins::calls(), std::vector<StandinCall>{});
  EXPECT_EQ(log().take(), std::vector<std::string>{});
}

// A command that fails after parsing exits 1. It prints its error chain on one line of standard
// error, joined by ": ", and logs an error record at priority 43. That record holds the top
// message and a "Caused by:" list, which is unnumbered for one cause and numbered from 0 for two
// or more.
TEST_F(CommandLineTest, FailedCommandIsLoggedAndPrintedAsItsChain) {
  expect_run({"config", "get", "--initialized"}, 1, "",
             "failed to load config from file: No such file or directory (os error 2)\n");
  EXPECT_EQ(log().take(), std::vector<std::string>{tool_error(
                              "failed to run command: failed to load config from file\n\nCaused by:\n"
                              "    No such file or directory (os error 2)")});

  const std::string base = "/srv/base.json";
  write_file(base, "{");
  expect_run({"merge", "-b", base, "-a", base, "-o", "/etc/zelvo-scene/scene/zyv_filectl.json"}, 1, "",
             "failed to load base_on policy from /srv/base.json: failed to deserialize policy: "
             "EOF while parsing an object at line 1 column 1\n");
  // Merge logs an info record at priority 46 naming its inputs and output before it loads
  // anything, so this failure leaves two records in that order.
  EXPECT_EQ(log().take(),
            (std::vector<std::string>{
                tool_info("running merge command: /srv/base.json + [\"/srv/base.json\"] => "
                          "/etc/zelvo-scene/scene/zyv_filectl.json"),
                tool_error("failed to run command: failed to load base_on policy from /srv/base.json\n\nCaused by:\n"
                           "    0: failed to deserialize policy\n"
                           "    1: EOF while parsing an object at line 1 column 1")}));
}

}  // namespace
}  // namespace zelvo::e2e::tool
