// What an edit sets in motion once the scene JSON is written: the policy
// text, the plug-in manager merge and the apply chosen by policy_sync, with
// this build's log lines, and the failures of each step.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <optional>

#include "pblkctl_fixture.h"

namespace zelvo::e2e::pblkctl {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

const std::string kChangeSection = info("change section: scene:zyv_corvel name:zyv_corvel_pblkctl");
const std::string kListContext = "when updating str list data: ";

class ApplyTest : public PblkctlTest {
 protected:
  void fresh() {
    write_file(kZyvJson, zyv_doc());
    remove_path(kZyvText);
    remove_path(kMergedZyv);
    remove_path(kMavuStatus);
    forget_calls();
  }
  static std::string doc_with_a() { return with_list(zyv_doc(), "pblk_list", {"/usr/bin/a"}); }
};

TEST_F(ApplyTest, PolicySyncChoosesTheApply) {
  const struct {
    const char* name;
    int32_t sync;
    bool merged;                      // the merged scene policy exists
    bool text;                        // the old policy text exists
    std::optional<std::string> mavu;  // kernel module status file
    std::vector<std::string> calls;   // after the merge
    std::vector<std::string> tail;    // log lines after the merge's
  } cases[] = {
      {"1: no apply", 1, true, true, std::string("1"), {}, {}},
      // The full apply has no opening lines in this build.
      {"2: full, inactive", 2, true, true, std::nullopt, {"compileInitPolicy"}, {info("only compile policy")}},
      {"2: full, active", 2, false, false, std::string("1"), {"deployPolicy"}, {info("deploy policy ok")}},
      // Incremental: each section announced; a good deploy logs nothing.
      {"0: incremental", 0, true, true, std::string("1"), {kSectionZyv, "deployPolicy"}, {kChangeSection}},
      {"0: first save", 0, true, false, std::string("1"), {"deployPolicy"}, {info("deploy policy ok")}},
      {"0: scene not merged yet", 0, false, true, std::string("1"), {"deployPolicy"}, {info("deploy policy ok")}},
      {"0: status with newline", 0, true, true, std::string("1\n"), {"compileInitPolicy"},
       {info("only compile policy")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    if (c.merged) write_file(kMergedZyv, "merged\n");
    if (c.text) write_file(kZyvText, "old text\n");
    if (c.mavu) set_mavu_status(*c.mavu);
    EXPECT_EQ(lib().add_by_path("/usr/bin/a", option("", c.sync)), 0);
    EXPECT_EQ(content_of(kZyvJson), doc_with_a());
    EXPECT_EQ(content_of(kZyvText), policy_text({.paths = {"/usr/bin/a"}}));
    EXPECT_THAT(Standins::call_lines(), ElementsAreArray(lines({{kMergeZyv}, c.calls})));
    EXPECT_EQ(log().take(), lines({{kDesktop}, c.tail}));
  }
}

// Every interpreter call still runs and every line is logged; a failed step
// then fails the call (the deploy failure first).
TEST_F(ApplyTest, InterpreterFailures) {
  const std::string section_failed = "failed to compile section policy: SectionChanged { scene: \"zyv_corvel\", "
                                     "name: \"zyv_corvel_pblkctl\" }, ret=5";
  const std::string deploy_failed = "failed to deploy  policy, ret=-3";
  const struct {
    const char* name;
    int32_t sync;
    std::string mavu;
    std::vector<std::pair<std::string, int>> results;
    int code;
    std::vector<std::string> calls;  // after the merge
    std::vector<std::string> tail;   // log lines after the merge's
  } cases[] = {
      {"deploy fails", 0, "1", {{"deployPolicy", -3}}, 1, {kSectionZyv, "deployPolicy"},
       {kChangeSection, error_line(deploy_failed), error_line(kListContext + deploy_failed)}},
      {"section fails", 0, "1", {{"compileSectionPolicy", 5}}, 1, {kSectionZyv, "deployPolicy"},
       {kChangeSection, error_line(section_failed), error_line(kListContext + section_failed)}},
      {"section and deploy fail", 0, "1", {{"compileSectionPolicy", 5}, {"deployPolicy", -3}}, 1,
       {kSectionZyv, "deployPolicy"},
       {kChangeSection, error_line(section_failed), error_line(deploy_failed),
        error_line(kListContext + deploy_failed)}},
      {"full deploy fails", 2, "1", {{"deployPolicy", 4}}, -10, {"deployPolicy"},
       {info("deploy policy ret:4"), error_line(kListContext + "failed to sync policy")}},
      {"full compile fails", 2, "0", {{"compileInitPolicy", 6}}, -13, {"compileInitPolicy"},
       {error_line("init policy compile policy failed ret:6"), error_line(kListContext + "failed to compile policy")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    ready_for_incremental();
    set_mavu_status(c.mavu);
    for (const auto& [function, result] : c.results) Standins::set_result(function, result);
    EXPECT_EQ(lib().add_by_path("/usr/bin/a", option("", c.sync)), c.code);
    // Both files stay written whatever the apply did.
    EXPECT_EQ(content_of(kZyvJson), doc_with_a());
    EXPECT_EQ(content_of(kZyvText), policy_text({.paths = {"/usr/bin/a"}}));
    EXPECT_THAT(Standins::call_lines(), ElementsAreArray(lines({{kMergeZyv}, c.calls})));
    EXPECT_EQ(log().take(), lines({{kDesktop}, c.tail}));
  }
}

// A status change marks only the module's switch: one dynamic variable, no
// section, no deploy.
TEST_F(ApplyTest, StatusChangeSwitchesTheDynamicVariableOnly) {
  const std::string dyn_failed =
      "failed to save dynamic variable value: DynVar { scene: \"zyv_corvel\", name: \"pblkctl\", value: false }, ret=2";
  const struct {
    const char* name;
    int modify_result;
    int code;
    std::vector<std::string> tail;
  } cases[] = {
      {"switched", 0, 0, {info("change dyn_var: zyv_corvel pblkctl 0")}},
      {"switch fails", 2, 1,
       {info("change dyn_var: zyv_corvel pblkctl 0"), error_line(dyn_failed),
        error_line("when updating module status: " + dyn_failed)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    ready_for_incremental();
    Standins::set_result("modifyDynamicVariable", c.modify_result);
    EXPECT_EQ(lib().set_status(0, option("", 0)), c.code);
    EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeZyv, "modifyDynamicVariable zyv_corvel pblkctl 0"));
    EXPECT_EQ(log().take(), lines({{kDesktop}, c.tail}));
    EXPECT_EQ(content_of(kZyvText), policy_text({.enabled = false, .module_interactive = 0}));
  }
}

// A scene directory that cannot be written: the lock is not taken (a
// warning), the change goes on unlocked and fails with -8, no policy text.
TEST_F(ApplyTest, SceneJsonCannotBeWritten) {
  const std::string dir = "/etc/zelvo-scene/scene";
  ASSERT_EQ(::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
  struct Unmount {
    std::string dir;
    ~Unmount() { ::umount2(dir.c_str(), MNT_DETACH); }
  } unmount{dir};
  write_file(kZyvJson, zyv_doc());
  ASSERT_EQ(::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
  EXPECT_EQ(lib().add_by_path("/usr/bin/a", option("", 1)), -8);
  EXPECT_EQ(content_of(kZyvJson), zyv_doc());
  EXPECT_FALSE(exists(kZyvText));
  EXPECT_THAT(Standins::call_lines(), IsEmpty());
  EXPECT_THAT(log().take(),
              ElementsAre(warning_line("failed to lock /etc/zelvo-scene/scene/.zyv_pblkctl.json.lock: "
                                       "Read-only file system (os error 30)"),
                          error_line("failed to write json to /etc/zelvo-scene/scene/zyv_pblkctl.json: "
                                     "Read-only file system (os error 30)")));
}

TEST_F(ApplyTest, PolicyTextOrMergeFails) {
  // A directory where the policy text belongs cannot be replaced.
  make_dirs(kZyvText);
  EXPECT_EQ(lib().add_by_path("/usr/bin/a", option("", 1)), -8);
  EXPECT_EQ(content_of(kZyvJson), doc_with_a());
  EXPECT_THAT(Standins::call_lines(), IsEmpty());
  const auto records = log().take();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(records[0].starts_with(error_line("failed to save converted policy: "))) << records[0];
  EXPECT_EQ(records[1], error_line(kListContext +
                                   "failed to write json to /etc/zelvo-scene/policy/zyv_pblkctl.policy: write failed"));
  remove_path(kZyvText);

  remove_pluginmgr();
  EXPECT_EQ(lib().add_by_path("/usr/bin/b", option("", 1)), -15);
  EXPECT_EQ(content_of(kZyvJson), with_list(zyv_doc(), "pblk_list", {"/usr/bin/a", "/usr/bin/b"}));
  EXPECT_EQ(content_of(kZyvText), policy_text({.paths = {"/usr/bin/a", "/usr/bin/b"}}));
  EXPECT_THAT(log().take(),
              ElementsAre(kDesktop, info("libzelvo_scene_pluginmgr.so.0 not exists"),
                          error_line(kListContext + "failed to dlopen libzelvo_scene_pluginmgr.so.0")));
}

}  // namespace
}  // namespace zelvo::e2e::pblkctl
