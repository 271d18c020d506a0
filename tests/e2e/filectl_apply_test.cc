// What a successful edit sets in motion after the document is written: the
// self-protection start-up, the plug-in manager merge and the apply through
// the interpreter, as chosen by policy_sync.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "filectl_fixture.h"

namespace zelvo::e2e::filectl {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Call line expected when a save first merges the self-protection policy, ahead of the scene's own
// merge.
const std::string kMergeSelf = "zelvo2_scene_plugin_merge_policy zelvo_self_protect";
// Call line of the incremental apply; in these cases deployPolicy follows it.
const std::string kSection = "compileSectionPolicy zyv_corvel zyv_corvel_filectl";
// Log prefix of a failed save while editing a list; the failure's own text follows it.
const std::string kChainHead = "when updating str list data: failed to save policy: ";

class ApplyTest : public FilectlTest {
 protected:
  // Resets the document to the fixture, removes its text, merged file and kernel module status,
  // and forgets recorded calls, so every loop case starts alike.
  void fresh() {
    write_file(kZyvJson, fixture("zyv_filectl.json"));
    remove_path(kZyvText);
    remove_path(kMergedZyv);
    remove_path(kMavuStatus);
    forget_calls();
  }

  // Adds the package "nginx" to the zyv document.
  int add_package(int32_t policy_sync) {
    // The sync value travels in the option; the log echoes it as "Using policy_sync: N".
    const SceneOption o = option(nullptr, policy_sync);
    return lib().add_by_pkg("nginx", &o);
  }

  // The fixture with "nginx" added to package_protect_list.
  static std::string zyv_with_nginx() {
    return with_list(fixture("zyv_filectl.json"), "package_protect_list", {"nginx"});
  }
};

// In these cases sync 1 applies nothing after the merge, and sync 2 takes the full path. Any other
// value, including 7 and -1, goes incremental unless the merged file or the old text is missing,
// which falls back to the full path. The full path deploys only when the status reads exactly "1".
TEST_F(ApplyTest, PolicySyncChoosesTheApply) {
  // Log tail of the full path with an inactive kernel module: it compiles and does not deploy.
  const std::vector<std::string> full_inactive = {info("sync_policies called, checking mavu status..."),
                                                  info("only compile policy")};
  // Log tail of the full path with status "1": it compiles and deploys the whole policy.
  const std::vector<std::string> full_active = {
      info("sync_policies called, checking mavu status..."),
      info("mavu is active, proceeding to compile and send full policy"), info("deploy policy ok")};
  const struct {
    const char* name;
    int32_t sync;
    bool merged;                       // "/etc/mavu/policy/zyv_corvel.policy" exists
    bool text;                         // the old policy text exists
    std::optional<std::string> mavu;   // kernel module status file
    std::vector<std::string> calls;    // after the merge
    std::vector<std::string> tail;     // log lines after the merge
  } cases[] = {
      {"1: no apply", 1, true, true, std::string("1"), {}, {}},
      {"2: full, inactive", 2, true, true, std::nullopt, {"compileInitPolicy"}, full_inactive},
      {"2: full, active", 2, false, false, std::string("1"), {"deployPolicy"}, full_active},
      {"0: incremental", 0, true, true, std::string("1"), {kSection, "deployPolicy"}, {info("deploy policy ok")}},
      {"7: incremental", 7, true, true, std::string("1"), {kSection, "deployPolicy"}, {info("deploy policy ok")}},
      {"-1: incremental", -1, true, true, std::string("1"), {kSection, "deployPolicy"}, {info("deploy policy ok")}},
      // The first save of the scene: no old text.
      {"0: first save", 0, true, false, std::string("1"), {"deployPolicy"}, full_active},
      {"0: scene not merged yet", 0, false, true, std::string("1"), {"deployPolicy"}, full_active},
      // The status is read whole: a newline makes it inactive.
      {"0: status with newline", 0, true, true, std::string("1\n"), {"compileInitPolicy"}, full_inactive},
      {"0: status 0", 0, true, true, std::string("0"), {"compileInitPolicy"}, full_inactive},
      {"0: no status", 0, true, true, std::nullopt, {"compileInitPolicy"}, full_inactive},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the fixture, so the expected document and text do not depend on
    // earlier cases.
    fresh();
    if (c.merged) write_file(kMergedZyv, "merged\n");
    if (c.text) write_file(kZyvText, "old text\n");
    if (c.mavu) set_mavu_status(*c.mavu);
    // Every case returns 0, including sync 1 where nothing is applied.
    EXPECT_EQ(add_package(c.sync), 0);
    // The document and its text come out the same whichever apply path follows.
    EXPECT_EQ(content_of(kZyvJson), zyv_with_nginx());
    EXPECT_EQ(content_of(kZyvText), zyv_policy_text({.packages = {"nginx"}}));
    // The scene merge comes first in each case, and c.calls holds what follows it.
    EXPECT_THAT(Standins::call_lines(), ElementsAreArray(lines({{kMergeZyv}, c.calls})));
    // The expected log is the sync echo, the save lines for the two file states, the case's tail,
    // then the return line.
    EXPECT_EQ(log().take(),
              lines({{info("Using policy_sync: " + std::to_string(c.sync))},
                     save_lines({.merged_exists = c.merged, .text_exists = c.text}), c.tail,
                     {info("zelvo_scene_add_by_pkg_filectl returning: 0")}}));
  }
}

// The module status is written as a dynamic variable before the incremental apply: status 0 is
// sent as 0, and status 3 as 1, like status 1 in a later test.
TEST_F(ApplyTest, SwitchingTheModuleSetsItsDynamicVariable) {
  // With the merged scene and old text in place, sync 0 takes the incremental path, as the
  // expected calls show.
  ready_for_incremental(kMergedZyv, kZyvText);
  const SceneOption o = option(nullptr, 0);
  EXPECT_EQ(lib().set_module_status(0, &o), 0);
  EXPECT_THAT(Standins::call_lines(),
              ElementsAre(kMergeZyv, "modifyDynamicVariable zyv_corvel filectl 0", kSection, "deployPolicy"));
  // Clears recorded calls so the second check sees only the second call.
  Standins::reset();
  EXPECT_EQ(lib().set_module_status(3, &o), 0);
  EXPECT_THAT(Standins::call_lines(),
              ElementsAre(kMergeZyv, "modifyDynamicVariable zyv_corvel filectl 1", kSection, "deployPolicy"));
}

// A nonzero interpreter result fails the call with a code per step. A failed section or deploy on
// the incremental path gives 1, a failed full deploy -10, and a failed full compile -13.
TEST_F(ApplyTest, InterpreterFailures) {
  // The section failure's text appears both alone and after kChainHead in the tail.
  const std::string section_failed =
      "failed to compile section policy: SectionChanged { scene: \"zyv_corvel\", name: \"zyv_corvel_filectl\" }, ret=5";
  const struct {
    const char* name;
    int32_t sync;
    std::string mavu;
    std::vector<std::pair<std::string, int>> results;
    int code;
    std::vector<std::string> calls;  // after the merge
    std::vector<std::string> tail;   // log lines after the merge
  } cases[] = {
      // A failed section still lets the deploy run, then fails the call.
      {"section fails", 0, "1", {{"compileSectionPolicy", 5}}, 1, {kSection, "deployPolicy"},
       {info(section_failed), info("deploy policy ok"), info(kChainHead + section_failed)}},
      {"section and deploy fail", 0, "1", {{"compileSectionPolicy", 5}, {"deployPolicy", 3}}, 1,
       {kSection, "deployPolicy"}, {info(section_failed), info(kChainHead + "failed to deploy policy: ret=3")}},
      {"full deploy fails", 2, "1", {{"deployPolicy", 4}}, -10, {"deployPolicy"},
       {info("sync_policies called, checking mavu status..."),
        info("mavu is active, proceeding to compile and send full policy"), info("deploy policy ret:4"),
        info(kChainHead + "failed to sync policy")}},
      {"full compile fails", 2, "0", {{"compileInitPolicy", 6}}, -13, {"compileInitPolicy"},
       {info("sync_policies called, checking mavu status..."), info("init policy compile policy failed ret:6"),
        info(kChainHead + "failed to compile policy")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    write_file(kMergedZyv, "merged\n");
    write_file(kZyvText, "old text\n");
    set_mavu_status(c.mavu);
    // Each listed interpreter function returns the given code instead of success.
    for (const auto& [function, result] : c.results) Standins::set_result(function, result);
    const SceneOption o = option(nullptr, c.sync);
    EXPECT_EQ(lib().add_by_path(kData, &o), c.code);
    // Both files stay written whatever the apply did.
    EXPECT_EQ(content_of(kZyvJson), with_list(fixture("zyv_filectl.json"), "file_protect_list", {"/srv/data/*"}));
    EXPECT_EQ(content_of(kZyvText), zyv_policy_text({.paths = {"/srv/data/*"}}));
    EXPECT_THAT(Standins::call_lines(), ElementsAreArray(lines({{kMergeZyv}, c.calls})));
    std::vector<std::string> logged = log().take();
    // Eight fixed lines come before the tail and the return line closes the log; the case "section
    // fails", for example, expects 8 + 3 + 1 = 12 lines.
    ASSERT_EQ(logged.size(), 8 + c.tail.size() + 1);
    EXPECT_EQ(std::vector<std::string>(logged.begin() + 8, logged.end() - 1), c.tail);
    EXPECT_EQ(logged.back(), info("zelvo_scene_add_by_path_filectl returning: " + std::to_string(c.code)));
  }
}

// A failed dynamic variable does not stop the apply: the deploy still runs, then the call returns
// 1 and logs the failure under the module-status chain head.
TEST_F(ApplyTest, DynamicVariableFailureFailsTheCallAfterTheDeploy) {
  ready_for_incremental(kMergedZyv, kZyvText);
  // The ret=2 in the failure text below comes from this result.
  Standins::set_result("modifyDynamicVariable", 2);
  const SceneOption o = option(nullptr, 0);
  EXPECT_EQ(lib().set_module_status(1, &o), 1);
  EXPECT_THAT(Standins::call_lines(),
              ElementsAre(kMergeZyv, "modifyDynamicVariable zyv_corvel filectl 1", kSection, "deployPolicy"));
  const std::string failed =
      "failed to save dynamic variable value: DynVar { scene: \"zyv_corvel\", name: \"filectl\", value: true }, ret=2";
  EXPECT_EQ(log().take(),
            lines({{info("Using policy_sync: 0")}, save_lines({.merged_exists = true, .text_exists = true}),
                   {info(failed), info("deploy policy ok"),
                    info("when updating module status: failed to save policy: " + failed)}}));
}

// Plug-in manager failures during a full save: a missing library gives -15, a missing merge symbol
// -16, and a merge returning nonzero -17. A server finds the library only at the server place.
TEST_F(ApplyTest, PluginManagerFailures) {
  const struct {
    const char* name;
    bool product_info;
    std::optional<std::pair<PluginMgrPlace, std::string>> library;
    int merge_result;
    int code;
    std::vector<std::string> tail;  // log lines after the check line
  } cases[] = {
      {"missing", false, std::nullopt, 0, -15,
       {info("os arch: x86_64 Desktop"), info("libzelvo_scene_pluginmgr.so.0 not exists"),
        info(kChainHead + "failed to dlopen libzelvo_scene_pluginmgr.so.0")}},
      // A server looks in /usr/lib64 only.
      {"server, desktop library", true, std::make_pair(PluginMgrPlace::Desktop, std::string(ZELVO_PLUGINMGR_LIB)), 0,
       -15,
       {info("os arch: x86_64 Server"), info("libzelvo_scene_pluginmgr.so.0 not exists"),
        info(kChainHead + "failed to dlopen libzelvo_scene_pluginmgr.so.0")}},
      {"server", true, std::make_pair(PluginMgrPlace::Server, std::string(ZELVO_PLUGINMGR_LIB)), 0, 0,
       {info("os arch: x86_64 Server"), info("sync_policies called, checking mavu status..."),
        info("only compile policy")}},
      {"no merge function", false, std::make_pair(PluginMgrPlace::Desktop, std::string(ZELVO_PLUGINMGR_NOSYM_LIB)),
       0, -16,
       {info("os arch: x86_64 Desktop"), info("zelvo2_scene_plugin_merge_policy symbol not exists"),
        info(kChainHead + "failed to dlsym zelvo2_scene_plugin_merge_policy from libzelvo_scene_pluginmgr.so.0")}},
      {"merge refused", false, std::make_pair(PluginMgrPlace::Desktop, std::string(ZELVO_PLUGINMGR_LIB)), 1, -17,
       {info("os arch: x86_64 Desktop"), info(kChainHead + "failed to merge policy")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    // true makes the "os arch" line report Server instead of Desktop.
    set_product_info(c.product_info);
    // Installs the given library build at the given place, or removes it for the missing case.
    if (c.library) install_pluginmgr(c.library->first, c.library->second);
    else remove_pluginmgr();
    Standins::set_result("zelvo2_scene_plugin_merge_policy", c.merge_result);
    // With sync 2 and no status file, a successful merge is followed only by compileInitPolicy.
    const SceneOption o = option(nullptr, 2);
    EXPECT_EQ(lib().add_by_path(kData, &o), c.code);
    // The document and its text are written before the merge.
    EXPECT_EQ(content_of(kZyvJson), with_list(fixture("zyv_filectl.json"), "file_protect_list", {"/srv/data/*"}));
    EXPECT_EQ(content_of(kZyvText), zyv_policy_text({.paths = {"/srv/data/*"}}));
    std::vector<std::string> logged = log().take();
    ASSERT_GE(logged.size(), 7u);
    // The seventh line is the first save line, and the tail starts right after it.
    EXPECT_EQ(logged[6], save_lines()[0]);
    // The tail leaves out the return line at the end.
    const std::vector<std::string> tail(logged.begin() + 7, logged.end() - 1);
    // On failure only the absence of compileInitPolicy is checked.
    if (c.code == 0) {
      EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeZyv, "compileInitPolicy"));
    } else {
      // Nothing is applied after a failed merge.
      EXPECT_THAT(Standins::functions(), ::testing::Each(::testing::Ne("compileInitPolicy")));
    }
    EXPECT_EQ(tail, c.tail);
    EXPECT_EQ(logged.back(), info("zelvo_scene_add_by_path_filectl returning: " + std::to_string(c.code)));
  }
  // Restores Desktop product info for later tests.
  set_product_info(false);
}

// With no self-protection text, the first save merges that policy, writes its text, then saves the
// scene. The default option gives sync 1, so nothing is applied after the merges.
TEST_F(ApplyTest, FirstSaveStartsSelfProtection) {
  remove_path(kSelfText);
  const SceneOption o = option();
  const char* path = kData;
  ASSERT_EQ(lib().add_by_path(path, &o), 0);
  EXPECT_EQ(content_of(kSelfText), self_protect_policy_text());
  EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeSelf, kMergeZyv));
  std::vector<std::string> logged = log().take();
  // Five lines before the sync line, then the sync, arch, save and return lines, make ten.
  ASSERT_EQ(logged.size(), 10u);
  // The self-protection merge comes after the argument lines, before the scene's own save.
  EXPECT_EQ(logged[5], info("Using policy_sync: 1"));
  EXPECT_EQ(std::vector<std::string>(logged.begin() + 6, logged.end()),
            lines({{info("os arch: x86_64 Desktop")}, save_lines(),
                   {info("zelvo_scene_add_by_path_filectl returning: 0")}}));

  // Once its text exists the start-up is done.
  Standins::reset();
  // With its text present, the next save merges the scene only.
  ASSERT_EQ(lib().add_by_pkg("nginx", &o), 0);
  EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeZyv));
}

TEST_F(ApplyTest, SelfProtectionStartUpFailures) {
  // No self-protection document: only logged, and tried again on the next save.
  remove_path(kSelfText);
  // With no document, the start-up only logs "failed to init self protect policy"; the scene save
  // goes on and returns 0.
  remove_path(kSelfJson);
  const SceneOption o = option();
  ASSERT_EQ(lib().add_by_pkg("nginx", &o), 0);
  // No text is written, so the next save tries the start-up again.
  EXPECT_EQ(content_of(kSelfText), "<missing>");
  EXPECT_EQ(content_of(kZyvJson), zyv_with_nginx());
  EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeSelf, kMergeZyv));
  EXPECT_EQ(log().take(), lines({{info("Using policy_sync: 1"), info("failed to init self protect policy"),
                                  info("os arch: x86_64 Desktop")},
                                 save_lines(),
                                 {info("zelvo_scene_add_by_pkg_filectl returning: 0")}}));

  // A failed self-protection merge ends the call before the scene is written.
  write_file(kSelfJson, fixture("zelvo_self_protect.json"));
  // Removing the text again makes the next save attempt the start-up.
  remove_path(kSelfText);
  write_file(kZyvJson, fixture("zyv_filectl.json"));
  remove_path(kZyvText);
  Standins::reset();
  // The refused merge is the self-protection one, the first merge of this call.
  Standins::set_result("zelvo2_scene_plugin_merge_policy", 1);
  EXPECT_EQ(lib().add_by_pkg("nginx", &o), -17);
  // The document is still the fixture and no scene text exists, so the call ended before the
  // scene's save.
  EXPECT_EQ(content_of(kZyvJson), fixture("zyv_filectl.json"));
  EXPECT_EQ(content_of(kZyvText), "<missing>");
  // The self-protection text is written even though its merge failed.
  EXPECT_EQ(content_of(kSelfText), self_protect_policy_text());
  EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeSelf));
  EXPECT_EQ(log().take(), (std::vector<std::string>{info("Using policy_sync: 1"), info("os arch: x86_64 Desktop"),
                                                     info(kChainHead + "failed to merge policy"),
                                                     info("zelvo_scene_add_by_pkg_filectl returning: -17")}));

  // So does a missing plug-in manager.
  remove_path(kSelfText);
  // With the text removed and no library, the start-up fails at the library load with -15, before
  // the scene is written.
  remove_pluginmgr();
  Standins::reset();
  EXPECT_EQ(lib().add_by_pkg("nginx", &o), -15);
  EXPECT_EQ(content_of(kZyvJson), fixture("zyv_filectl.json"));
  EXPECT_EQ(log().take(), (std::vector<std::string>{
                              info("Using policy_sync: 1"), info("os arch: x86_64 Desktop"),
                              info("libzelvo_scene_pluginmgr.so.0 not exists"),
                              info(kChainHead + "failed to dlopen libzelvo_scene_pluginmgr.so.0"),
                              info("zelvo_scene_add_by_pkg_filectl returning: -15")}));
}

}  // namespace
}  // namespace zelvo::e2e::filectl
