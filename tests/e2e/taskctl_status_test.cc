// Module status of the task-protection scene, and what this build's save
// sets in motion: its log lines, the plug-in manager merge and the apply
// through the interpreter as chosen by policy_sync.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <optional>

#include "taskctl_fixture.h"

namespace zelvo::e2e::taskctl {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The call line recorded for the incremental compile of the taskctl section of the zyv_corvel
// scene.
const std::string kSection = "compileSectionPolicy zyv_corvel zyv_corvel_taskctl";

// The packaged zyv document with the taskctl module's enabled flag and interactive value replaced.
std::string zyv_with_status(bool enabled, std::string_view interactive) {
  return with_module_status(fixture("zyv_taskctl.json"), "taskctl", enabled, interactive);
}

class StatusTest : public TaskctlTest {};

// Status 0 turns the module off as "disabled", and 1 and 3 turn it on as "notice". Status 2 is
// refused with -100, and any other value gives 1 with "status invalid". A refusal leaves the
// document, writes no policy text and merges nothing.
TEST_F(StatusTest, SettingTheModuleStatus) {
  const struct {
    int status;
    int result;
    std::optional<std::string> doc;  // nullopt: unchanged
    std::string refusal;             // the logged chain of a refusal
  } cases[] = {
      {0, 0, zyv_with_status(false, "disabled"), ""},
      {1, 0, zyv_with_status(true, "notice"), ""},
      {3, 0, zyv_with_status(true, "notice"), ""},
      {2, -100, std::nullopt, "Error: only exectl devctl netctl kidctl can set alarm status"},
      {4, 1, std::nullopt, "status invalid"},
      {-1, 1, std::nullopt, "status invalid"},
      {INT_MIN, 1, std::nullopt, "status invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    fresh();
    // Start from the other state, so that every change shows.
    const std::string start = zyv_with_status(c.status == 0, "authorize");
    write_file(kZyvJson, start);
    const SceneOption o = option();
    EXPECT_EQ(lib().set_module_status(c.status, &o), c.result);
    EXPECT_EQ(content_of(kZyvJson), c.doc.value_or(start));
    const std::vector<std::string> head = {info("zelvo_scene_set_module_status_taskctl start"),
                                           info("Using policy_sync: 1")};
    if (c.doc) {
      // The policy text carries interactive 0 for a disabled module and 2 for "notice".
      EXPECT_EQ(content_of(kZyvText), task_policy_text({.enabled = c.status != 0,
                                                        .module_interactive = c.status == 0 ? 0 : 2}));
      EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeZyv));
      EXPECT_EQ(log().take(), lines({head, save_lines()}));
    } else {
      EXPECT_EQ(content_of(kZyvText), "<missing>");
      EXPECT_THAT(Standins::call_lines(), IsEmpty());
      EXPECT_EQ(log().take(), lines({head, {info(c.refusal)}}));
    }
  }
}

// The value read from the document is 0 for off, 1 for "notice", 2 for "authorize" and -1 without
// a document or a taskctl module. The kernel-checked read gives 0 unless the status file holds
// exactly "1", so "1\n" counts as inactive.
TEST_F(StatusTest, ReadingTheModuleStatus) {
  const struct {
    const char* name;
    std::optional<std::string> doc;
    std::optional<std::string> mavu;
    int from_json;
    int with_kernel_check;
  } cases[] = {
      {"on, kernel module active", zyv_with_status(true, "notice"), "1", 1, 1},
      {"authorize, active", zyv_with_status(true, "authorize"), "1", 2, 2},
      {"off, active", zyv_with_status(false, "notice"), "1", 0, 0},
      {"on, inactive", zyv_with_status(true, "notice"), std::nullopt, 1, 0},
      {"on, status file with a line feed", zyv_with_status(true, "notice"), "1\n", 1, 0},
      {"no document, active", std::nullopt, "1", -1, -1},
      {"no module taskctl, active", std::string(R"({"scene": "zyv_corvel", "modules": {}})"), "1", -1, -1},
  };
  const SceneOption o = option();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.doc) {
      write_file(kZyvJson, *c.doc);
    } else {
      remove_path(kZyvJson);
    }
    if (c.mavu) {
      set_mavu_status(*c.mavu);
    } else {
      remove_path(kMavuStatus);
    }
    // Drops what the setup logged, so that only the two reads are compared.
    log().take();
    EXPECT_EQ(lib().get_module_status_from_json(&o), c.from_json);
    EXPECT_EQ(lib().get_module_status(&o), c.with_kernel_check);
    // Failures are not logged; an inactive kernel module is.
    std::vector<std::string> expected = {info("zelvo_scene_get_module_status_from_json_taskctl start"),
                                         info("zelvo_scene_get_module_status_taskctl start")};
    // The extra line appears only when the kernel check turns a non-zero value into 0. For
    // example, "on, inactive" (1, 0) adds it, while "off, active" (0, 0) and "no document" (-1,
    // -1) do not.
    if (c.with_kernel_check == 0 && c.from_json != 0) expected.push_back(info("mavu is disable or not support mavu"));
    EXPECT_EQ(log().take(), expected);
  }
}

TEST_F(StatusTest, QarnResetRestoresThePackagedDocumentFirst) {
  const std::string packaged = fixture("packaged/qarn_taskctl.json");
  // The packaged copy must differ from the installed fixture, or the reset could not be seen.
  ASSERT_NE(packaged, fixture("qarn_taskctl.json"));
  const SceneOption o = option("qarn", 1, 1);
  // For the qarn scene, the document is first overwritten by the packaged copy, and the status is
  // then applied to that copy.
  ASSERT_EQ(lib().set_module_status(0, &o), 0);
  EXPECT_EQ(content_of(kQarnJson), with_module_status(packaged, "taskctl", false, "disabled"));
  EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeQarn));
  EXPECT_EQ(log().take(), lines({{info("zelvo_scene_set_module_status_taskctl start"),
                                  info("reset qarn pblk json file"), info("Using policy_sync: 1")},
                                 save_lines("qarn_taskctl.json")}));

  // Another caller: the reset still happens, then the call is refused.
  fresh();
  // Another executable gets -4, printed as its output. The qarn document is already the packaged
  // copy, so the reset ran before the refusal, and nothing was merged.
  SubprocessResult r = run_as("/usr/bin/intruder", {"set_status", "0", "qarn", "1"});
  EXPECT_EQ(r.out, "-4");
  EXPECT_EQ(content_of(kQarnJson), packaged);
  EXPECT_THAT(Standins::call_lines(), IsEmpty());

  // A packaged default that cannot be read: -8 at once.
  fresh();
  // Without a readable packaged copy, the call returns -8 and the qarn document keeps its fixture
  // content.
  remove_path(kPackagedQarn);
  EXPECT_EQ(lib().set_module_status(0, &o), -8);
  EXPECT_EQ(content_of(kQarnJson), fixture("qarn_taskctl.json"));
}

// Sync 1 only merges. Sync 2 compiles when the kernel module is inactive and deploys fully
// otherwise. Sync 0 (and 7 and -1) deploys fully when the merged policy or the old text is
// missing, and compiles when inactive. Otherwise it compiles the section and then deploys.
TEST_F(StatusTest, PolicySyncChoosesTheApply) {
  const struct {
    const char* name;
    int32_t sync;
    bool merged;                      // "/etc/mavu/policy/zyv_corvel.policy" exists
    bool text;                        // the old policy text exists
    std::optional<std::string> mavu;  // kernel module status file
    std::vector<std::string> calls;   // after the merge
    std::vector<std::string> tail;    // log lines after the merge
  } cases[] = {
      {"1: no apply", 1, true, true, std::string("1"), {}, {}},
      {"2: full, inactive", 2, true, true, std::nullopt, {"compileInitPolicy"}, {info("only compile policy")}},
      {"2: full, active", 2, false, false, std::string("1"), {"deployPolicy"}, {info("deploy policy ok")}},
      {"0: first save, active", 0, true, false, std::string("1"), {"deployPolicy"}, {info("deploy policy ok")}},
      {"0: no merged policy", 0, false, true, std::string("1"), {"deployPolicy"}, {info("deploy policy ok")}},
      {"0: inactive", 0, true, true, std::nullopt, {"compileInitPolicy"}, {info("only compile policy")}},
      {"0: incremental", 0, true, true, std::string("1"), {kSection, "deployPolicy"}, {info("deploy policy ok")}},
      {"7: incremental", 7, true, true, std::string("1"), {kSection, "deployPolicy"}, {info("deploy policy ok")}},
      {"-1: incremental", -1, true, true, std::string("1"), {kSection, "deployPolicy"}, {info("deploy policy ok")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    // Cleared so that only cases with merged set have a merged policy.
    remove_path(kMergedZyv);
    if (c.merged) write_file(kMergedZyv, "merged\n");
    if (c.text) write_file(kZyvText, "old text\n");
    if (c.mavu) {
      set_mavu_status(*c.mavu);
    } else {
      remove_path(kMavuStatus);
    }
    const SceneOption o = option(nullptr, c.sync);
    ASSERT_EQ(lib().add_by_path(1, "/usr/bin/a", &o), 0);
    EXPECT_EQ(content_of(kZyvText), task_policy_text({.protect = {"/usr/bin/a"}}));
    // Every case starts with the scene merge, followed by that case's apply calls.
    EXPECT_THAT(Standins::call_lines(), ElementsAreArray(lines({{kMergeZyv}, c.calls})));
    const auto records = log().take();
    const std::vector<std::string> save_and_tail = lines({save_lines(), c.tail});
    ASSERT_GE(records.size(), save_and_tail.size());
    // Only the log's tail is compared: the save lines and then the apply line of the case.
    EXPECT_EQ(std::vector<std::string>(records.end() - static_cast<std::ptrdiff_t>(save_and_tail.size()),
                                       records.end()),
              save_and_tail);
  }
}

TEST_F(StatusTest, SwitchingTheModuleChangesItsSwitchAndSection) {
  // With the merged policy and the old text in place, sync 0 takes the incremental path. A status
  // change also sets the module's dynamic variable, 0 for status 0 and 1 for status 3, before the
  // section is compiled.
  ready_for_incremental(kMergedZyv, kZyvText);
  const SceneOption o = option(nullptr, 0);
  EXPECT_EQ(lib().set_module_status(0, &o), 0);
  EXPECT_THAT(Standins::call_lines(),
              ElementsAre(kMergeZyv, "modifyDynamicVariable zyv_corvel taskctl 0", kSection, "deployPolicy"));
  Standins::reset();
  EXPECT_EQ(lib().set_module_status(3, &o), 0);
  EXPECT_THAT(Standins::call_lines(),
              ElementsAre(kMergeZyv, "modifyDynamicVariable zyv_corvel taskctl 1", kSection, "deployPolicy"));
}

TEST_F(StatusTest, FailuresOfTheApply) {
  const struct {
    const char* name;
    int32_t sync;
    std::vector<std::pair<std::string, int>> results;
    int code;
    std::vector<std::string> tail;
  } cases[] = {
      {"deploy of the full apply", 2, {{"deployPolicy", 3}}, -10, {info("deploy policy ret:3")}},
      {"merge", 2, {{"zelvo2_scene_plugin_merge_policy", 1}}, -17, {}},
  };
  // A deploy returning 3 gives -10 and logs "ret:3". A merge returning 1 gives -17, with no apply
  // line.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    set_mavu_status("1");
    for (const auto& [function, result] : c.results) Standins::set_result(function, result);
    const SceneOption o = option(nullptr, c.sync);
    EXPECT_EQ(lib().add_by_path(1, "/usr/bin/a", &o), c.code);
    // What was written stays.
    EXPECT_EQ(content_of(kZyvJson), zyv_with_lists({"/usr/bin/a"}));
    EXPECT_EQ(content_of(kZyvText), task_policy_text({.protect = {"/usr/bin/a"}}));
    const auto records = log().take();
    const auto tail = lines({save_lines(), c.tail});
    ASSERT_GE(records.size(), tail.size() + 1);
    // The final log record is left out, and the save lines and the case's tail must come just
    // before it.
    EXPECT_EQ(std::vector<std::string>(records.end() - static_cast<std::ptrdiff_t>(tail.size()) - 1,
                                       records.end() - 1),
              tail);
  }
}

TEST_F(StatusTest, SavingNeverStartsSelfProtection) {
  // The self-protection policy text is missing, and stays so; only this
  // scene is merged.
  const SceneOption o = option();
  // A save of this scene merges only this scene, and the self-protection text stays absent.
  ASSERT_EQ(lib().add_by_path(1, "/usr/bin/a", &o), 0);
  EXPECT_EQ(content_of(kSelfText), "<missing>");
  EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeZyv));

  // The self-protection document itself is saved like any other.
  ASSERT_EQ(lib().self_protect_add(1, "/usr/bin/monitor", &o), 0);
  EXPECT_NE(content_of(kSelfText), "<missing>");
  EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeZyv, "zelvo2_scene_plugin_merge_policy zelvo_self_protect"));
}

}  // namespace
}  // namespace zelvo::e2e::taskctl
