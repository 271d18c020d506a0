// The harness itself: the stand-ins' record and results, the plug-in manager
// placement, running as the daemon and sub-calls under other program paths.
#include <dlfcn.h>

#include <cstdio>

#include "harness/sandbox_env.h"
#include "mavuinterpreter.h"

namespace zelvo::e2e {
namespace {

// Prints the program path and the command line, exits with argv[2] when given.
ZELVO_E2E_SUBCALL_FN(show_process) {
  // The first line is the program path the copy runs under. /proc/self/cmdline ends each argument
  // with a NUL, so turning the NULs into spaces leaves a trailing space and merges an argument
  // that holds a space with its neighbours: {"/usr/bin/other-tool", "a b", "7"} prints
  // "/usr/bin/other-tool a b 7 ".
  std::fputs((self_exe() + "\n").c_str(), stdout);
  auto cmdline = read_file("/proc/self/cmdline").value_or("");
  for (char& c : cmdline)
    if (c == '\0') c = ' ';
  std::fputs(cmdline.c_str(), stdout);
  std::fputs("to stderr", stderr);
  // argv[0] is the program path, so argv[2] is the second given argument: with {"a b", "7"} the
  // exit code is 7.
  return argc > 2 ? std::atoi(argv[2]) : 0;
}

using HarnessTest = SandboxTest;

TEST_F(HarnessTest, TestsRunAsTheDaemon) { EXPECT_EQ(self_exe(), "/usr/sbin/zelvo-daemon"); }

TEST_F(HarnessTest, StandinsRecordCallsAndAnswerChosenResults) {
  // The calls of deployPolicy answer 3, -1 and 0, and the fourth repeats the last 0.
  // compileInitPolicy is never given a result, so it answers the default 0.
  Standins::set_results("deployPolicy", {3, -1, 0});
  Standins::set_result("compileSectionPolicy", 5);
  EXPECT_EQ(compileSectionPolicy("zyv corvel", "a\\b\n\xC3\xA9"), 5);
  EXPECT_EQ(compileSectionPolicy("", nullptr), 5);
  EXPECT_EQ(modifyDynamicVariable("zyv_corvel", "filectl", 1), 0);
  EXPECT_EQ(deployPolicy(), 3);
  EXPECT_EQ(deployPolicy(), -1);
  EXPECT_EQ(deployPolicy(), 0);
  EXPECT_EQ(deployPolicy(), 0);
  EXPECT_EQ(compileInitPolicy(), 0);

  void* lib = dlopen(kPluginMgrDesktop, RTLD_LAZY);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto merge = reinterpret_cast<int (*)(const char*)>(dlsym(lib, "zelvo2_scene_plugin_merge_policy"));
  ASSERT_NE(merge, nullptr);
  Standins::set_result("zelvo2_scene_plugin_merge_policy", -2);
  EXPECT_EQ(merge("zyv_corvel"), -2);
  dlclose(lib);

  // Arguments are escaped so that a line splits on single spaces. A space, a backslash, a newline
  // and the bytes of é become lowercase \xHH. An empty argument leaves two spaces after the name,
  // and a NULL pointer is written \N.
  EXPECT_EQ(Standins::call_lines(), (std::vector<std::string>{
                                        "compileSectionPolicy zyv\\x20corvel a\\x5cb\\x0a\\xc3\\xa9",
                                        "compileSectionPolicy  \\N",
                                        "modifyDynamicVariable zyv_corvel filectl 1",
                                        "deployPolicy",
                                        "deployPolicy",
                                        "deployPolicy",
                                        "deployPolicy",
                                        "compileInitPolicy",
                                        "zelvo2_scene_plugin_merge_policy zyv_corvel",
                                    }));
  auto calls = Standins::calls();
  // Nine calls: two compileSectionPolicy, one modifyDynamicVariable, four deployPolicy, one
  // compileInitPolicy, and the merge call made through the dlopen'ed plug-in manager, which lands
  // in the same record.
  ASSERT_EQ(calls.size(), 9u);
  EXPECT_EQ(calls[0], (StandinCall{"compileSectionPolicy", {"zyv corvel", "a\\b\n\xC3\xA9"}}));
  EXPECT_EQ(calls[1], (StandinCall{"compileSectionPolicy", {"", "<null>"}}));
  EXPECT_EQ(calls[3], (StandinCall{"deployPolicy", {}}));

  Standins::reset();
  EXPECT_TRUE(Standins::call_lines().empty());
  EXPECT_EQ(deployPolicy(), 0);
}

TEST_F(HarnessTest, PluginManagerPlacement) {
  EXPECT_TRUE(exists(kPluginMgrDesktop));
  EXPECT_FALSE(exists(kPluginMgrServer));
  install_pluginmgr(PluginMgrPlace::Server);
  EXPECT_FALSE(exists(kPluginMgrDesktop));
  EXPECT_TRUE(exists(kPluginMgrServer));
  remove_pluginmgr();
  EXPECT_FALSE(exists(kPluginMgrServer));

  // This library loads but lacks the merge export, for tests of a plug-in manager without it.
  install_pluginmgr(PluginMgrPlace::Desktop, ZELVO_PLUGINMGR_NOSYM_LIB);
  void* lib = dlopen(kPluginMgrDesktop, RTLD_LAZY);
  ASSERT_NE(lib, nullptr) << dlerror();
  EXPECT_EQ(dlsym(lib, "zelvo2_scene_plugin_merge_policy"), nullptr);
  dlclose(lib);
}

TEST_F(HarnessTest, SubprocessRunsUnderTheGivenProgramPath) {
  auto tool = run_subprocess_as("/usr/bin/other-tool", {"a b", "7"}, "show_process");
  EXPECT_EQ(tool.exit_code, 7);
  EXPECT_EQ(tool.out, "/usr/bin/other-tool\n/usr/bin/other-tool a b 7 ");
  EXPECT_EQ(tool.err, "to stderr");

  // Passing the daemon path as an argument leaves the program path as the interpreter's.
  auto python = run_subprocess_as("/usr/bin/python3", {"/usr/sbin/zelvo-daemon"}, "show_process");
  EXPECT_EQ(python.exit_code, 0);
  EXPECT_EQ(python.out, "/usr/bin/python3\n/usr/bin/python3 /usr/sbin/zelvo-daemon ");
  // The test process itself is still the daemon.
  EXPECT_EQ(self_exe(), "/usr/sbin/zelvo-daemon");
}

TEST_F(HarnessTest, FixtureLaysOutTheFixedDirectories) {
  for (const char* dir : {"/etc/zelvo-scene/scene", "/etc/zelvo-scene/policy", "/etc/mavu/policy",
                          "/usr/share/zelvo2-control-module/policy", "/sys/kernel/security/mavu"})
    EXPECT_TRUE(exists(dir)) << dir;
  EXPECT_FALSE(exists(kProductInfo));
  EXPECT_FALSE(exists(kMavuStatus));
  set_mavu_status("1");
  EXPECT_EQ(read_file(kMavuStatus), "1");
}

TEST(SyslogRecordParse, SplitsTheFields) {
  // The message keeps its own "]: ", because only the first one after the identity ends the pid.
  // The bad cases lack the "<", write the day without its leading zero, leave the pid empty or
  // drop the colon.
  auto r = parse_syslog_record("<46>Mar 07 09:05:02 zelvo-filectl[42]: a]: b");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->priority, 46);
  EXPECT_EQ(r->timestamp, "Mar 07 09:05:02");
  EXPECT_EQ(r->identity, "zelvo-filectl");
  EXPECT_EQ(r->pid, 42);
  EXPECT_EQ(r->message, "a]: b");
  for (const char* bad : {"", "46>Mar 07 09:05:02 x[1]: m", "<46>Mar 7 09:05:02 x[1]: m", "<46>Mar 07 09:05:02 x[]: m",
                          "<46>Mar 07 09:05:02 x[1] m"})
    EXPECT_FALSE(parse_syslog_record(bad).has_value()) << bad;
}

}  // namespace
}  // namespace zelvo::e2e
