// Only the daemon's program may use the library: calls from other programs,
// from an interpreter running the daemon, and the order of the caller check
// among the other checks of an export.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "filectl_fixture.h"

namespace zelvo::e2e::filectl {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kOtherProgram = "/usr/local/bin/backup-agent";

class CallerTest : public FilectlTest {
 protected:
  // Every file a call could touch, with its content.
  static std::vector<std::pair<std::string, std::string>> snapshot() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const char* path : {kZyvJson, kQarnJson, kSelfJson, kZyvText, kQarnText, kSelfText})
      out.emplace_back(path, content_of(path));
    return out;
  }
};

TEST_F(CallerTest, OtherProgramsAreRefusedBeforeTheSceneWordIsLookedAt) {
  const struct {
    std::vector<std::string> op;
    std::string printed;
  } cases[] = {
      {{"add_path", kData, "QARN"}, "-4"},
      {{"get_paths", "QARN"}, "count=-4 null=1"},
      // The allow-list getter leaves the count alone.
      {{"get_exceptions", "QARN"}, "count=7 null=1"},
      {{"get_status", "QARN"}, "-4"},
      {{"set_status", "1", "QARN", "0"}, "-4"},
      {{"self_add", "3", "agent-pkg", "QARN"}, "-4"},
      // The caller check comes before the range checks of the allow-list exports ...
      {{"exception_add", "9", "/etc/passwd", "0", "tool", "QARN"}, "-4"},
      // ... but after the range check of the self-protection exports, whose
      // in-range types without a list are refused after it.
      {{"self_add", "5", "agent-pkg", "QARN"}, "-1"},
      {{"self_add", "2", "agent-pkg", "QARN"}, "-4"},
  };
  const auto before = snapshot();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op.front());
    SubprocessResult r = run_as(kOtherProgram, {}, c.op);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.printed);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(snapshot(), before);
    EXPECT_THAT(Standins::call_lines(), IsEmpty());
    std::vector<std::string> logged = log().take(-1);
    if (c.printed == "-1") {
      EXPECT_THAT(logged, IsEmpty());
    } else if (c.op.front() == "add_path") {
      // The argument lines before the check are still written.
      ASSERT_EQ(logged.size(), 4u);
      EXPECT_EQ(logged[1], info("Parsed path: /srv/data"));
      EXPECT_EQ(logged[2], info("Using scene: QARN"));
      EXPECT_EQ(logged[3], info("not authorized, permission denied"));
    } else {
      EXPECT_THAT(logged, ElementsAre(info("not authorized, permission denied")));
    }
  }
}

TEST_F(CallerTest, TheDaemonItselfSeesTheUnknownSceneWord) {
  StderrCapture err;
  const SceneOption o = option("QARN");
  EXPECT_EQ(lib().add_by_path(kData, &o), 0);
  EXPECT_EQ(err.finish(), "Unknown scene: QARN\n");
  EXPECT_EQ(content_of(kZyvJson), with_list(fixture("zyv_filectl.json"), "file_protect_list", {"/srv/data/*"}));
}

TEST_F(CallerTest, AnInterpreterCountsAsTheScriptItRuns) {
  const struct {
    const char* program;
    std::vector<std::string> args;
    std::string printed;
  } cases[] = {
      {"/usr/bin/python3", {"/usr/sbin/zelvo-daemon"}, "0"},
      {"/sbin/zelvo-daemon", {}, "0"},
      // An option before the script: the option is taken for the script.
      {"/usr/bin/python3", {"-u", "/usr/sbin/zelvo-daemon"}, "-4"},
      {"/usr/bin/python3", {}, "-4"},
      {"/usr/bin/perl", {"/usr/sbin/zelvo-daemon"}, "-4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + (c.args.empty() ? "" : " " + c.args.front()));
    write_file(kZyvJson, fixture("zyv_filectl.json"));
    Standins::reset();
    SubprocessResult r = run_as(c.program, c.args, {"add_path", kData, "-"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.printed);
    if (c.printed == "0") {
      EXPECT_EQ(content_of(kZyvJson), with_list(fixture("zyv_filectl.json"), "file_protect_list", {"/srv/data/*"}));
      EXPECT_THAT(Standins::call_lines(), ElementsAre("zelvo2_scene_plugin_merge_policy zyv_corvel"));
    } else {
      EXPECT_EQ(content_of(kZyvJson), fixture("zyv_filectl.json"));
      EXPECT_THAT(Standins::call_lines(), IsEmpty());
    }
    log().take(-1);
  }
}

TEST_F(CallerTest, QarnResetHappensEvenForARefusedCaller) {
  SubprocessResult r = run_as(kOtherProgram, {}, {"set_status", "0", "qarn", "1"});
  EXPECT_EQ(r.out, "-4");
  // Restored, but not switched off.
  EXPECT_EQ(content_of(kQarnJson), fixture("packaged/qarn_filectl.json"));
  EXPECT_EQ(content_of(kQarnText), "<missing>");
  EXPECT_THAT(Standins::call_lines(), IsEmpty());
  EXPECT_THAT(log().take(-1),
              ElementsAre(info("reset qarn pblk json file"), info("not authorized, permission denied")));

  // Without the reset flag nothing is restored.
  write_file(kQarnJson, fixture("qarn_filectl.json"));
  r = run_as(kOtherProgram, {}, {"set_status", "0", "qarn", "0"});
  EXPECT_EQ(r.out, "-4");
  EXPECT_EQ(content_of(kQarnJson), fixture("qarn_filectl.json"));
  EXPECT_THAT(log().take(-1), ElementsAre(info("not authorized, permission denied")));
}

}  // namespace
}  // namespace zelvo::e2e::filectl
