// Saving and applying through the framework, as the plug-ins do, with the
// stand-in interpreter and plug-in manager recording what they are asked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <thread>

#include "filectl/filectl_deliverable.h"
#include "policy/scene/error_codes.h"
#include "policy/ops/list_ops.h"
#include "policy/scene/save_apply.h"
#include "tests/e2e/harness/sandbox_env.h"

namespace zelvo::e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string kZyv = "/etc/zelvo-scene/scene/zyv_filectl.json";
const std::string kZyvText = "/etc/zelvo-scene/policy/zyv_filectl.json.policy";
const std::string kMerged = "/etc/mavu/policy/zyv_corvel.policy";
const std::string kSelfJson = "/etc/zelvo-scene/scene/zelvo_self_protect.json";
const std::string kSelfText = "/etc/zelvo-scene/policy/zelvo_self_protect.json.policy";

std::string scene_doc(std::string_view scene, std::string_view paths) {
  return fmt::format(R"({{
  "scene": "{}", "enabled": true, "addon": "", "priority": 5, "audit": false,
  "interactive": "notice", "third_party": false, "version": 1,
  "modules": {{
    "filectl": {{
      "type": "filectl", "enabled": true, "interactive": "notice", "modules": {{}},
      "rules": [], "addon": "",
      "variables": [
        {{"name": "file_protect_list", "value": {{"type": "path", "value": [{}]}}}},
        {{"name": "package_protect_list", "value": {{"type": "package", "value": []}}}}
      ]
    }}
  }}
}})",
                     scene, paths);
}

class SaveApplyTest : public SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    write_file(kZyv, scene_doc("zyv_corvel", ""));
    write_file(kSelfJson, scene_doc("zelvo_self_protect", ""));
  }
  // The self-protection text exists and the scene was saved before: the
  // state in which a save may apply incrementally.
  void make_incremental_ready() {
    write_file(kSelfText, "old");
    write_file(kZyvText, "old");
    write_file(kMerged, "merged");
    set_mavu_status("1");
    Standins::reset();
  }
  const Deliverable& d = filectl::filectl_deliverable();
};

int add_path(const Deliverable& d, const std::string& value, int32_t sync) {
  return error_to_code(
      d, update_str_list_variable(d, kZyv, "filectl.file_protect_list", value, ListKind::Path, ListOp::Add, sync));
}

TEST_F(SaveApplyTest, ModeOneWritesAndMergesWithoutInterpreter) {
  write_file(kSelfText, "old");
  ASSERT_EQ(add_path(d, "/a", 1), 0);
  EXPECT_THAT(Standins::call_lines(), ElementsAre("zelvo2_scene_plugin_merge_policy zyv_corvel"));
  EXPECT_THAT(*read_file(kZyv), HasSubstr("\"value\": [\n              \"/a\"\n            ]"));
  EXPECT_THAT(*read_file(kZyvText), HasSubstr("strlist file_protect_list = \"/a\""));
}

TEST_F(SaveApplyTest, FirstSaveRendersAndMergesSelfProtectionFirst) {
  SyslogSink sink;
  ASSERT_EQ(add_path(d, "/a", 1), 0);
  EXPECT_THAT(Standins::call_lines(), ElementsAre("zelvo2_scene_plugin_merge_policy zelvo_self_protect",
                                                  "zelvo2_scene_plugin_merge_policy zyv_corvel"));
  ASSERT_TRUE(exists(kSelfText));
  EXPECT_THAT(*read_file(kSelfText), HasSubstr("string name = zelvo_self_protect\n"));
  Standins::reset();
  ASSERT_EQ(add_path(d, "/b", 1), 0);  // the text exists now: no start-up
  EXPECT_THAT(Standins::call_lines(), ElementsAre("zelvo2_scene_plugin_merge_policy zyv_corvel"));
}

TEST_F(SaveApplyTest, SavingSelfProtectionSceneNeverRunsStartUp) {
  auto s = update_str_list_variable(d, kSelfJson, "filectl.file_protect_list", "/x", ListKind::Path, ListOp::Add, 1);
  ASSERT_TRUE(s.ok());
  EXPECT_THAT(Standins::call_lines(), ElementsAre("zelvo2_scene_plugin_merge_policy zelvo_self_protect"));
}

TEST_F(SaveApplyTest, ApplyModes) {
  struct Case {
    const char* name;
    int32_t sync;
    bool text_existed;
    bool merged_exists;
    const char* status;  // nullptr: no status file
    std::vector<std::string> interpreter_calls;
  };
  const std::vector<Case> cases = {
      {"full, module active", 2, true, true, "1", {"deployPolicy"}},
      {"full, module inactive", 2, true, true, nullptr, {"compileInitPolicy"}},
      {"incremental on first save falls back to full", 0, false, true, "1", {"deployPolicy"}},
      {"incremental without merged policy falls back", 0, true, false, "1", {"deployPolicy"}},
      {"status with newline reads inactive", 0, true, true, "1\n", {"compileInitPolicy"}},
      {"incremental recompiles the section", 0, true, true, "1",
       {"compileSectionPolicy zyv_corvel zyv_corvel_filectl", "deployPolicy"}},
      {"7 is incremental", 7, true, true, "1", {"compileSectionPolicy zyv_corvel zyv_corvel_filectl", "deployPolicy"}},
      {"-1 is incremental", -1, true, true, "-2",
       {"compileSectionPolicy zyv_corvel zyv_corvel_filectl", "deployPolicy"}},
      {"save only", 1, true, true, "1", {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(kSelfText, "old");
    if (c.text_existed) write_file(kZyvText, "old"); else remove_path(kZyvText);
    if (c.merged_exists) write_file(kMerged, "m"); else remove_path(kMerged);
    if (c.status) set_mavu_status(c.status); else remove_path(kMavuStatus);
    Standins::reset();
    ASSERT_EQ(add_path(d, fmt::format("/p{}", n++), c.sync), 0);
    std::vector<std::string> calls = Standins::call_lines();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "zelvo2_scene_plugin_merge_policy zyv_corvel");
    calls.erase(calls.begin());
    EXPECT_EQ(calls, c.interpreter_calls);
  }
}

TEST_F(SaveApplyTest, FullApplyFailuresGiveTheirCodes) {
  write_file(kSelfText, "old");
  set_mavu_status("1");
  Standins::set_result("deployPolicy", 3);
  EXPECT_EQ(add_path(d, "/a", 2), -10);
  remove_path(kMavuStatus);
  Standins::set_result("compileInitPolicy", 4);
  EXPECT_EQ(add_path(d, "/b", 2), -13);
}

// Every step of the incremental apply runs whatever failed before it; the
// call then fails with the deploy failure, or else with the first failed step.
TEST_F(SaveApplyTest, IncrementalApplyReportsFailedSteps) {
  const std::string dyn_failed =
      "failed to save dynamic variable value: DynVar { scene: \"zyv_corvel\", name: \"filectl\", value: false }, "
      "ret=9";
  const std::string section_failed =
      "failed to compile section policy: SectionChanged { scene: \"zyv_corvel\", name: \"zyv_corvel_filectl\" }, "
      "ret=-7";
  const std::string deploy_failed = "failed to deploy policy: ret=-3";
  const struct {
    const char* name;
    std::vector<std::pair<std::string, int>> results;
    int code;
    std::string error;                // root message of the returned error; empty: success
    std::vector<std::string> logged;  // failure lines and the deploy line, in order
  } cases[] = {
      {"all succeed", {}, 0, "", {"deploy policy ok"}},
      {"section fails, deploy succeeds", {{"compileSectionPolicy", -7}}, 1, section_failed,
       {section_failed, "deploy policy ok"}},
      {"dynamic variable fails, deploy succeeds", {{"modifyDynamicVariable", 9}}, 1, dyn_failed,
       {dyn_failed, "deploy policy ok"}},
      {"both fail: the first one is reported", {{"modifyDynamicVariable", 9}, {"compileSectionPolicy", -7}}, 1,
       dyn_failed, {dyn_failed, section_failed, "deploy policy ok"}},
      {"deploy failure comes first", {{"modifyDynamicVariable", 9}, {"deployPolicy", -3}}, 1, deploy_failed,
       {dyn_failed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(kZyv, scene_doc("zyv_corvel", ""));
    make_incremental_ready();
    for (const auto& [function, result] : c.results) Standins::set_result(function, result);
    SyslogSink sink;
    Status s = set_module_status(d, kZyv, 0, 0);
    // The same calls whatever failed.
    EXPECT_THAT(Standins::call_lines(),
                ElementsAre("zelvo2_scene_plugin_merge_policy zyv_corvel", "modifyDynamicVariable zyv_corvel filectl 0",
                            "compileSectionPolicy zyv_corvel zyv_corvel_filectl", "deployPolicy"));
    EXPECT_THAT(*read_file(kZyv), HasSubstr("\"interactive\": \"disabled\""));
    if (c.error.empty()) {
      EXPECT_TRUE(s.ok()) << s.error().chain_text();
    } else {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error().root().kind, Error::LinkKind::Message);
      EXPECT_EQ(s.error().root().text, c.error);
    }
    EXPECT_EQ(error_to_code(d, std::move(s)), c.code);
    for (const std::string& line : c.logged) EXPECT_TRUE(sink.wait_for_message(line)) << line;
    std::vector<std::string> apply_lines;
    for (const std::string& m : sink.messages()) {
      if (m.starts_with("failed to") || m == "deploy policy ok") apply_lines.push_back(m);
    }
    EXPECT_EQ(apply_lines, c.logged);
  }
}

// Through a list change: the deploy failure is reported with its chain.
TEST_F(SaveApplyTest, IncrementalDeployFailureChain) {
  make_incremental_ready();
  SyslogSink sink;
  Standins::set_result("compileSectionPolicy", -7);
  Standins::set_result("deployPolicy", -3);
  EXPECT_EQ(add_path(d, "/b", 0), 1);
  EXPECT_TRUE(sink.wait_for_message(
      "when updating str list data: failed to save policy: failed to deploy policy: ret=-3"));
}

TEST_F(SaveApplyTest, MissingPluginManager) {
  SyslogSink sink;
  remove_pluginmgr();
  // Self-protection text missing: the call ends in the start-up, before the scene is written.
  const std::string before = *read_file(kZyv);
  EXPECT_EQ(add_path(d, "/a", 0), -15);
  EXPECT_EQ(*read_file(kZyv), before);
  EXPECT_FALSE(exists(kZyvText));
  EXPECT_TRUE(exists(kSelfText));  // rendered before the merge failed

  // With the self-protection text present, both files are written first.
  sink.clear();
  EXPECT_EQ(add_path(d, "/a", 0), -15);
  EXPECT_THAT(*read_file(kZyv), HasSubstr("\"/a\""));
  EXPECT_TRUE(exists(kZyvText));
  EXPECT_TRUE(sink.wait_for_message("os arch: x86_64 Desktop"));
  EXPECT_TRUE(sink.wait_for_message("libzelvo_scene_pluginmgr.so.0 not exists"));
  EXPECT_TRUE(sink.wait_for_message(
      "when updating str list data: failed to save policy: failed to dlopen libzelvo_scene_pluginmgr.so.0"));
}

TEST_F(SaveApplyTest, ServerLibraryPathWithProductInfo) {
  SyslogSink sink;
  write_file(kSelfText, "old");
  set_product_info(true);
  install_pluginmgr(PluginMgrPlace::Server);
  remove_path(kPluginMgrDesktop);
  EXPECT_EQ(add_path(d, "/a", 1), 0);
  EXPECT_TRUE(sink.wait_for_message("os arch: x86_64 Server"));
}

TEST_F(SaveApplyTest, MergeFailureLeavesBothFilesWritten) {
  write_file(kSelfText, "old");
  Standins::set_result("zelvo2_scene_plugin_merge_policy", 1);
  EXPECT_EQ(add_path(d, "/a", 2), -17);
  EXPECT_THAT(*read_file(kZyv), HasSubstr("\"/a\""));
  EXPECT_THAT(*read_file(kZyvText), HasSubstr("\"/a\""));
  EXPECT_THAT(Standins::functions(), ElementsAre("zelvo2_scene_plugin_merge_policy"));
}

TEST_F(SaveApplyTest, PolicyTextWriteFailure) {
  SyslogSink sink;
  write_file(kSelfText, "old");
  make_dirs(kZyvText);  // a directory where the text goes
  EXPECT_EQ(add_path(d, "/a", 1), -8);
  EXPECT_TRUE(sink.wait_for_message(
      "when updating str list data: failed to save policy: failed to write json to " + kZyvText +
      ": write failed"));
  EXPECT_THAT(*read_file(kZyv), HasSubstr("\"/a\""));  // the JSON went first
  EXPECT_TRUE(Standins::call_lines().empty());
}

TEST_F(SaveApplyTest, ReadMavuStatusTakesTheWholeContent) {
  const std::vector<std::pair<std::optional<std::string>, int32_t>> cases = {
      {std::nullopt, 0}, {"1", 1}, {"1\n", 0}, {"+5", 5}, {"-3", -3}, {"", 0}, {" 1", 0},
      {"abc", 0}, {"2147483647", 2147483647}, {"2147483648", 0}, {"+-1", 0}, {"-", 0},
  };
  for (const auto& [content, expected] : cases) {
    SCOPED_TRACE(content.value_or("<missing>"));
    if (content) set_mavu_status(*content); else remove_path(kMavuStatus);
    EXPECT_EQ(read_mavu_status(), expected);
  }
}

TEST_F(SaveApplyTest, ConcurrentChangesLoseNoUpdate) {
  write_file(kSelfText, "old");
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i)
        if (add_path(d, fmt::format("/t{}/v{}", t, i), 1) != 0) ++failures;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  const std::string json = *read_file(kZyv);
  for (int t = 0; t < 8; ++t)
    for (int i = 0; i < 50; ++i) EXPECT_THAT(json, HasSubstr(fmt::format("\"/t{}/v{}\"", t, i)));
}

TEST_F(SaveApplyTest, SyncSceneRegeneratesText) {
  write_file(kZyv, scene_doc("zyv_corvel", "\"/srv/*\""));
  SceneRecord rec{"zyv_corvel", kZyv, kZyvText};
  ASSERT_TRUE(sync_scene(d, rec).ok());
  EXPECT_EQ(*read_file(kZyvText),
            "#@NAMESPACE\nstring name = zyv_corvel\nint priority = 5\nbool audit = false\nint interactive = 2\n"
            "string module_name = zyv_corvel\n#@VARIABLES\ndynamic bool filectl = true\n"
            "strlist file_protect_list = \"/srv/*\"\nstrlist package_protect_list = NULL\n#@RULES\n"
            "\n# rules start: filectl\n\n%SECTION zyv_corvel_filectl\nmodule_name = zyv_corvel\n\n%ENDSEC\n"
            "# rules end: filectl\n");
  EXPECT_TRUE(Standins::call_lines().empty());
}

TEST_F(SaveApplyTest, SaveKeepsPermissionsAndFollowsLinks) {
  write_file(kSelfText, "old");
  const std::string real = "/etc/zelvo-scene/scene/real_filectl.json";
  write_file(real, scene_doc("zyv_corvel", ""), 0640);
  remove_path(kZyv);
  ASSERT_EQ(::symlink(real.c_str(), kZyv.c_str()), 0);
  ASSERT_EQ(add_path(d, "/a", 1), 0);
  struct stat st;
  ASSERT_EQ(::lstat(kZyv.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_THAT(*read_file(real), HasSubstr("\"/a\""));
}

}  // namespace
}  // namespace zelvo::e2e

namespace zelvo::e2e {
namespace {

// The options by which later builds differ, all switched the other way.
Deliverable variant_build() {
  Deliverable v = filectl::filectl_deliverable();
  v.identity = "zelvo-variant";
  v.save.self_protect_startup = false;
  v.save_voice.check_line = {};
  v.save.text_existence = TextExistenceTest::WhenMergedExists;
  v.save_voice.sync_called_line = {};
  v.save_voice.sync_active_line = {};
  v.save.encode_change_lists = false;
  return v;
}

TEST_F(SaveApplyTest, BuildOptionsOfOtherDeliverables) {
  const Deliverable v = variant_build();
  SyslogSink sink;
  set_mavu_status("1");
  // No self-protection start-up, and without the merged policy the text's
  // existence is not even looked at: full apply, without progress lines.
  ASSERT_EQ(add_path(v, "/a", 0), 0);
  EXPECT_FALSE(exists(kSelfText));
  EXPECT_THAT(Standins::call_lines(), ElementsAre("zelvo2_scene_plugin_merge_policy zyv_corvel", "deployPolicy"));
  ASSERT_TRUE(sink.wait_for_message("deploy policy ok"));
  for (const std::string& m : sink.messages()) {
    EXPECT_EQ(m.find("checking incremental sync"), std::string::npos);
    EXPECT_EQ(m.find("sync_policies called"), std::string::npos);
    EXPECT_EQ(m.find("mavu is active"), std::string::npos);
  }
  // With the merged policy present, the in-memory change lists drive the
  // incremental apply.
  write_file(kMerged, "m");
  Standins::reset();
  ASSERT_EQ(error_to_code(v, set_module_status(v, kZyv, 1, 0)), 0);
  EXPECT_THAT(Standins::call_lines(),
              ElementsAre("zelvo2_scene_plugin_merge_policy zyv_corvel", "modifyDynamicVariable zyv_corvel filectl 1",
                          "compileSectionPolicy zyv_corvel zyv_corvel_filectl", "deployPolicy"));
}

}  // namespace
}  // namespace zelvo::e2e

namespace zelvo::e2e {
namespace {

// A full disk while the document is written leaves the previous document
// whole: the new text goes to a new file first.
TEST_F(SaveApplyTest, FullDiskLeavesThePreviousDocumentWhole) {
  write_file(kSelfText, "old");
  const std::string dir = "/etc/zelvo-scene/scene";
  const std::string before = scene_doc("zyv_corvel", "\"/kept\"");
  ASSERT_EQ(::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
  struct Unmount {
    std::string dir;
    ~Unmount() { ::umount2(dir.c_str(), MNT_DETACH); }
  } unmount{dir};
  write_file(kZyv, before);
  // Fill what is left of the file system.
  {
    std::string chunk(4096, 'x');
    FILE* f = std::fopen((dir + "/filler").c_str(), "w");
    ASSERT_NE(f, nullptr);
    while (std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);
  }
  SyslogSink sink;
  EXPECT_EQ(add_path(d, std::string(2000, 'p'), 1), 1);
  EXPECT_EQ(read_file(kZyv), before);
  EXPECT_TRUE(sink.wait_for_message(
      "when updating str list data: failed to save policy: when calling dbus method: No space left on device (os "
      "error 28)"));
}

}  // namespace
}  // namespace zelvo::e2e

namespace zelvo::e2e {
namespace {

// A writer that died before its rename left a temporary file of the
// document or of its policy text; the next change of that document removes
// them, and nothing else.
TEST_F(SaveApplyTest, NextChangeRemovesLeftoverTemporaryFiles) {
  write_file(kSelfText, "old");
  const std::string dir = "/etc/zelvo-scene/scene/";
  const std::string text_dir = "/etc/zelvo-scene/policy/";
  const struct {
    std::string path;
    bool removed;
  } planted[] = {
      {dir + "zyv_filectl.json.tmp.a1b2c3d4e5", true},
      {dir + "zyv_filectl.json.tmp.zzzzzzzzzz", true},
      {dir + "zyv_filectl.json.tmp.a1b2c3d4e", false},    // suffix too short
      {dir + "zyv_filectl.json.tmp.a1b2c3d4e5f", false},  // too long
      {dir + "zyv_filectl.json.tmp.A1B2C3D4E5", false},   // not the name's alphabet
      {dir + "zyv_filectl.json.tmp.a1b2c3d4e-", false},
      {dir + "zyv_filectl.json.bak", false},
      {dir + "qarn_filectl.json.tmp.a1b2c3d4e5", false},  // another document's
      {dir + "xzyv_filectl.json.tmp.a1b2c3d4e5", false},
      {text_dir + "zyv_filectl.json.policy.tmp.a1b2c3d4e5", true},
      {text_dir + "zyv_filectl.json.policy.tmp.a1b2c3d4e", false},
      {text_dir + "zyv_filectl.json.policy.bak", false},
      {text_dir + "qarn_filectl.json.policy.tmp.a1b2c3d4e5", false},
      {text_dir + "zelvo_self_protect.json.policy.tmp.a1b2c3d4e5", false},
  };
  for (const auto& p : planted) write_file(p.path, "partial");
  // Only regular files are removed.
  const std::string planted_dir = dir + "zyv_filectl.json.tmp.0000000000";
  make_dirs(planted_dir);
  const std::string planted_link = text_dir + "zyv_filectl.json.policy.tmp.1111111111";
  ASSERT_EQ(::symlink("/srv/absent", planted_link.c_str()), 0);
  ASSERT_EQ(add_path(d, "/a", 1), 0);
  for (const auto& p : planted) EXPECT_EQ(exists(p.path), !p.removed) << p.path;
  EXPECT_TRUE(exists(planted_dir));
  EXPECT_TRUE(exists(planted_link));
  EXPECT_THAT(*read_file(kZyv), HasSubstr("\"/a\""));

  // A linked document: its temporary files sit beside the link's target.
  const std::string real = dir + "real_filectl.json";
  write_file(real, scene_doc("zyv_corvel", ""));
  remove_path(kZyv);
  ASSERT_EQ(::symlink(real.c_str(), kZyv.c_str()), 0);
  write_file(real + ".tmp.0123456789", "partial");
  ASSERT_EQ(add_path(d, "/b", 1), 0);
  EXPECT_FALSE(exists(real + ".tmp.0123456789"));
  EXPECT_THAT(*read_file(real), HasSubstr("\"/b\""));
}

// A temporary file whose writer is alive (it holds a lock on it until its
// rename) is not swept, even by a holder of the document's lock: a lock file
// removed meanwhile can let two writers believe they hold it. Once the
// writer is gone, the next change removes it.
TEST_F(SaveApplyTest, TemporaryOfALiveWriterIsKept) {
  const std::string live = "/etc/zelvo-scene/scene/zyv_filectl.json.tmp.l1vewr1ter";
  write_file(live, "partial");
  const int writer = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);
  ASSERT_EQ(add_path(d, "/a", 1), 0);
  EXPECT_TRUE(exists(live));
  ::close(writer);
  ASSERT_EQ(add_path(d, "/b", 1), 0);
  EXPECT_FALSE(exists(live));
  EXPECT_THAT(*read_file(kZyv), HasSubstr("\"/b\""));
}

}  // namespace
}  // namespace zelvo::e2e

namespace zelvo::e2e {
namespace {

const std::string kZyvLock = "/etc/zelvo-scene/scene/.zyv_filectl.json.lock";

int lock_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  EXPECT_GE(fd, 0) << std::strerror(errno);
  EXPECT_EQ(::flock(fd, LOCK_EX), 0) << std::strerror(errno);
  return fd;
}

// A change waiting for the lock while the lock file is removed and made
// anew (a clean-up of hidden files, then another writer) must wait for the
// holder of the new file too, not go on with the lock of the removed one.
TEST_F(SaveApplyTest, ChangeWaitsForTheLockFileThePathNamesNow) {
  write_file(kSelfText, "old");
  const std::string before = *read_file(kZyv);
  const int old_fd = lock_file(kZyvLock);
  auto change = std::async(std::launch::async, [&] { return add_path(d, "/a", 1); });
  EXPECT_TRUE(waits_for_lock(old_fd, change)) << "did not wait for the lock";
  EXPECT_EQ(::unlink(kZyvLock.c_str()), 0);
  const int new_fd = lock_file(kZyvLock);
  ::close(old_fd);
  // Now it either waits for the new file, or wrongly goes on and returns.
  EXPECT_TRUE(waits_for_lock(new_fd, change)) << "went on while the new lock file was held";
  EXPECT_EQ(*read_file(kZyv), before);
  ::close(new_fd);
  EXPECT_EQ(change.get(), 0);
  EXPECT_THAT(*read_file(kZyv), HasSubstr("\"/a\""));
}

// A lock file that cannot be opened (here a dangling link) is logged as a
// warning naming it, and the change goes on unlocked as before.
TEST_F(SaveApplyTest, LockThatCannotBeOpenedIsLoggedAndTheChangeGoesOn) {
  write_file(kSelfText, "old");
  ASSERT_EQ(::symlink("/srv/absent", kZyvLock.c_str()), 0);
  SyslogSink sink;
  EXPECT_EQ(add_path(d, "/a", 1), 0);
  EXPECT_THAT(*read_file(kZyv), HasSubstr("\"/a\""));
  ASSERT_TRUE(sink.wait_for_message(
      "failed to lock /etc/zelvo-scene/scene/.zyv_filectl.json.lock: Too many levels of symbolic links (os error 40)"));
  const auto records = sink.records();
  const auto warning = std::find_if(records.begin(), records.end(),
                                    [](const std::string& r) { return r.find("failed to lock") != std::string::npos; });
  ASSERT_NE(warning, records.end());
  EXPECT_EQ(parse_syslog_record(*warning)->priority, 44) << "a warning";
}

}  // namespace
}  // namespace zelvo::e2e
