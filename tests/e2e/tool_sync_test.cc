// sync all and sync path over the scene table.
#include "filectl_fixture.h"
#include "tool_fixture.h"

namespace zelvo::e2e::tool {
namespace {

using SyncTest = ToolTest;

// A document without modules: every instance reads and renders it.
std::string bare(std::string_view scene) {
  // Priority 1, with an empty modules object.
  return std::string("{\"scene\": \"") + std::string(scene) +
         "\", \"enabled\": true, \"addon\": \"\", \"priority\": 1, \"audit\": false, \"interactive\": \"disabled\", "
         "\"third_party\": false, \"version\": 1, \"modules\": {}}";
}

// One table entry: the scene name its document carries, the document's name under kScene, and its
// policy text's name under kPolicy. The pblkctl and kidctl texts drop ".json"; the others append
// ".policy" to it.
struct Row {
  std::string scene;
  std::string json;
  std::string policy;
};

// The twelve rows in their order.
const std::vector<Row>& rows() {
  static const std::vector<Row> r = {
      {"zyv_corvel_pblkctl", "zyv_pblkctl.json", "zyv_pblkctl.policy"},
      {"qarn_pblkctl", "qarn_pblkctl.json", "qarn_pblkctl.policy"},
      {"zyv_kmodblk", "zyv_kmodblk.json", "zyv_kmodblk.json.policy"},
      {"zyv_corvel", "zyv_kmodctl.json", "zyv_kmodctl.json.policy"},
      {"zyv_corvel", "zyv_netctl.json", "zyv_netctl.json.policy"},
      {"zyv_corvel", "zyv_filectl.json", "zyv_filectl.json.policy"},
      {"zelvo_self_protect", "zelvo_self_protect.json", "zelvo_self_protect.json.policy"},
      {"zyv_corvel", "zyv_taskctl.json", "zyv_taskctl.json.policy"},
      {"qarn", "qarn_kmodctl.json", "qarn_kmodctl.json.policy"},
      {"qarn", "qarn_filectl.json", "qarn_filectl.json.policy"},
      {"qarn", "qarn_taskctl.json", "qarn_taskctl.json.policy"},
      {"zyv_corvel_kid", "zyv_kidctl.json", "zyv_kidctl.policy"},
  };
  return r;
}

// Both helpers index rows(), so row must be below 12.
std::string json_of(size_t row) { return kScene + rows()[row].json; }
std::string text_of(size_t row) { return kPolicy + rows()[row].policy; }

// The call record expected for the plug-in manager's merge of one scene name. kApply is the single
// compile call with no arguments.
StandinCall merge_call(std::string scene) { return {"zelvo2_scene_plugin_merge_policy", {std::move(scene)}}; }
const StandinCall kApply{"compileInitPolicy", {}};

TEST_F(SyncTest, AllWithNoSceneFileDoesNothing) {
  expect_run({"sync", "all"}, 0, "", "");
  for (size_t i = 0; i < rows().size(); ++i) EXPECT_FALSE(exists(text_of(i)));
  EXPECT_EQ(Standins::calls(), std::vector<StandinCall>{});
  EXPECT_EQ(log().take(), std::vector<std::string>{});
}

// Rows 5 and 9 carry two distinct scenes, giving one merge each in table order and then a single
// apply. The log holds one "os arch" line per merge and one line for the apply.
TEST_F(SyncTest, AllRendersEachFileInItsInstanceThenMergesNamesOnceAndAppliesOnce) {
  write_file(json_of(5), fixture("zyv_filectl.json"));
  write_file(json_of(9), fixture("qarn_filectl.json"));
  expect_run({"sync", "all"}, 0, "", "");
  EXPECT_EQ(content_of(text_of(5)), filectl::zyv_policy_text({}));
  EXPECT_TRUE(exists(text_of(9)));
  EXPECT_EQ(Standins::calls(), (std::vector<StandinCall>{merge_call("zyv_corvel"), merge_call("qarn"), kApply}));
  // The plug-in manager and the apply run in the program-blocking instance.
  EXPECT_EQ(log().take(), (std::vector<std::string>{tool_info("os arch: x86_64 Desktop"),
                                                    tool_info("os arch: x86_64 Desktop"),
                                                    tool_info("only compile policy")}));
}

// A sync that died before renaming a policy text left a temporary file
// beside it; the next sync of that scene removes it, and nothing else.
TEST_F(SyncTest, SyncRemovesLeftoverTemporariesOfThePolicyText) {
  write_file(json_of(5), bare("zyv_corvel"));
  // The stale name has a ten-character suffix after ".tmp.". unlike has nine, so only the
  // exact-length suffix of the synced scene's text is removed; other is the same suffix on a scene
  // that is not synced.
  const std::string stale = text_of(5) + ".tmp.a1b2c3d4e5";
  const std::string other = text_of(9) + ".tmp.a1b2c3d4e5";  // a scene not synced
  const std::string unlike = text_of(5) + ".tmp.a1b2c3d4e";
  for (const std::string& p : {stale, other, unlike}) write_file(p, "partial");
  // stale is rewritten before each run, so both sync path and sync all are shown to remove it.
  for (const auto& args : {std::vector<std::string>{"sync", "path", json_of(5)}, {"sync", "all"}}) {
    SCOPED_TRACE(args[1]);
    write_file(stale, "partial");
    expect_run(args, 0, "", "");
    EXPECT_FALSE(exists(stale));
    EXPECT_TRUE(exists(other));
    EXPECT_TRUE(exists(unlike));
    EXPECT_TRUE(exists(text_of(5)));
  }
}

// A nonzero compile result (3 here) makes the command exit 1 after logging that value.
TEST_F(SyncTest, FailedApplyIsTheCommandsError) {
  write_file(json_of(5), bare("zyv_corvel"));
  Standins::set_result("compileInitPolicy", 3);
  expect_run({"sync", "all"}, 1, "", "failed to compile policy\n");
  EXPECT_EQ(log().take(), (std::vector<std::string>{tool_info("os arch: x86_64 Desktop"),
                                                    tool_error("init policy compile policy failed ret:3"),
                                                    tool_error("failed to run command: failed to compile policy")}));
}

// Every row is present, so each distinct scene name is merged exactly once: zyv_corvel at row 3's
// place, qarn at row 8's, after zelvo_self_protect.
TEST_F(SyncTest, AllHandsEveryNameOverOnceInFirstSeenOrder) {
  for (size_t i = 0; i < rows().size(); ++i) write_file(json_of(i), bare(rows()[i].scene));
  expect_run({"sync", "all"}, 0, "", "");
  for (size_t i = 0; i < rows().size(); ++i) EXPECT_TRUE(exists(text_of(i))) << text_of(i);
  EXPECT_EQ(Standins::calls(),
            (std::vector<StandinCall>{merge_call("zyv_corvel_pblkctl"), merge_call("qarn_pblkctl"),
                                      merge_call("zyv_kmodblk"), merge_call("zyv_corvel"),
                                      merge_call("zelvo_self_protect"), merge_call("qarn"),
                                      merge_call("zyv_corvel_kid"), kApply}));
  for (const std::string& line : log().take())
    EXPECT_NE(line.find("scene-exectl-plugin: "), std::string::npos) << line;
}

// The truncated document is 10 characters long, hence column 10. Rows 0 to 4 are rendered before
// the failure; row 5 and later are not, and no merge or apply runs.
TEST_F(SyncTest, AllStopsAtAnInvalidFileKeepingTheRowsBefore) {
  for (size_t i = 0; i < rows().size(); ++i) write_file(json_of(i), bare(rows()[i].scene));
  write_file(json_of(5), "{\"scene\": ");
  expect_run({"sync", "all"}, 1, "", "EOF while parsing a value at line 1 column 10\n");
  for (size_t i = 0; i < 5; ++i) EXPECT_TRUE(exists(text_of(i))) << text_of(i);
  for (size_t i = 5; i < rows().size(); ++i) EXPECT_FALSE(exists(text_of(i))) << text_of(i);
  EXPECT_EQ(Standins::calls(), std::vector<StandinCall>{});
  EXPECT_EQ(log().take(), std::vector<std::string>{tool_error(
                              "failed to run command: EOF while parsing a value at line 1 column 10")});
}

// Unlike sync path, sync all merges with or without kMarker. reset() clears the first pass's calls
// before the second.
TEST_F(SyncTest, AllMergesWhetherOrNotTheMarkerExists) {
  write_file(json_of(7), bare("zyv_corvel"));
  for (bool marker : {false, true}) {
    if (marker) write_file(kMarker, "");
    Standins::reset();
    expect_run({"sync", "all"}, 0, "", "");
    EXPECT_EQ(Standins::calls(), (std::vector<StandinCall>{merge_call("zyv_corvel"), kApply})) << marker;
  }
}

struct PathCase {
  std::string path;
  size_t row;
  bool marker;
  std::vector<StandinCall> calls;
};

// For most rows, a merge happens only with the marker. Row 0 always merges. Row 1 merges without
// the marker when named by its document but not by its text. Row 11 with the marker merges and
// skips the apply.
TEST_F(SyncTest, PathSyncsTheRowAndCallsByTheMarker) {
  const std::vector<PathCase> cases = {
      {json_of(0), 0, false, {merge_call("zyv_corvel_pblkctl"), kApply}},
      {json_of(0), 0, true, {merge_call("zyv_corvel_pblkctl"), kApply}},
      {text_of(0), 0, false, {merge_call("zyv_corvel_pblkctl"), kApply}},
      {json_of(1), 1, false, {merge_call("qarn_pblkctl"), kApply}},
      {text_of(1), 1, false, {kApply}},
      {text_of(1), 1, true, {merge_call("qarn_pblkctl"), kApply}},
      {json_of(2), 2, false, {kApply}},
      {json_of(2), 2, true, {merge_call("zyv_kmodblk"), kApply}},
      {json_of(3), 3, true, {merge_call("zyv_corvel"), kApply}},
      {json_of(4), 4, true, {merge_call("zyv_corvel"), kApply}},
      {json_of(5), 5, false, {kApply}},
      {json_of(5), 5, true, {merge_call("zyv_corvel"), kApply}},
      {json_of(6), 6, true, {merge_call("zelvo_self_protect"), kApply}},
      {json_of(7), 7, true, {merge_call("zyv_corvel"), kApply}},
      {json_of(8), 8, true, {merge_call("qarn"), kApply}},
      {json_of(9), 9, true, {merge_call("qarn"), kApply}},
      {json_of(10), 10, false, {kApply}},
      {json_of(10), 10, true, {merge_call("qarn"), kApply}},
      {json_of(11), 11, true, {merge_call("zyv_corvel_kid")}},
      {json_of(11), 11, false, {kApply}},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.path + (c.marker ? " with marker" : " without marker"));
    // Each case starts from empty scene and policy directories, with no marker and no recorded
    // calls.
    for (const char* dir : {kScene, kPolicy}) {
      remove_path(dir);
      make_dirs(dir);
    }
    remove_path(kMarker);
    Standins::reset();
    for (size_t i = 0; i < rows().size(); ++i) write_file(json_of(i), bare(rows()[i].scene));
    // The program-blocking files are tested by their policy text.
    for (size_t i : {0, 1}) write_file(text_of(i), "old");
    if (c.marker) write_file(kMarker, "");
    expect_run({"sync", "path", c.path}, 0, "", "");
    for (size_t i = 0; i < rows().size(); ++i) {
      const bool synced = exists(text_of(i)) && content_of(text_of(i)) != "old";
      EXPECT_EQ(synced, i == c.row) << text_of(i);
    }
    EXPECT_EQ(Standins::calls(), c.calls);
  }
}

// Each spelling is refused on standard output with exit 0: a malformed path, a non-pblkctl policy
// text, a pblkctl document without its text, or an empty path.
TEST_F(SyncTest, PathOutsideTheTableOrWithoutItsFileIsNotAPolicyFile) {
  for (size_t i = 0; i < rows().size(); ++i) write_file(json_of(i), bare(rows()[i].scene));
  const std::vector<std::string> paths = {
      "/etc/zelvo-scene//scene/zyv_filectl.json",
      "etc/zelvo-scene/scene/zyv_filectl.json",
      "/etc/zelvo-scene/scene/zyv_filectl.json/",
      "/etc/zelvo-scene/scene/./zyv_filectl.json",
      text_of(5),
      text_of(11),
      text_of(2),
      json_of(0),  // its policy text is missing
      "",
  };
  for (const std::string& path : paths) expect_run({"sync", "path", path}, 0, "not policy file:" + path + "\n", "");
  // Once its document is gone, a table row is no longer a policy file either.
  remove_path(json_of(5));
  expect_run({"sync", "path", json_of(5)}, 0, "not policy file:" + json_of(5) + "\n", "");
  for (size_t i = 0; i < rows().size(); ++i) EXPECT_FALSE(exists(text_of(i))) << text_of(i);
  EXPECT_EQ(Standins::calls(), std::vector<StandinCall>{});
}

// The row-1 text makes the path a policy file. Reading the missing document then fails with the
// bare OS error and leaves the text untouched.
TEST_F(SyncTest, ProgramBlockingTextWithoutItsDocumentFailsOnReading) {
  write_file(text_of(1), "old");
  expect_run({"sync", "path", text_of(1)}, 1, "", "No such file or directory (os error 2)\n");
  EXPECT_EQ(content_of(text_of(1)), "old");
  EXPECT_EQ(Standins::calls(), std::vector<StandinCall>{});
}

// With the marker, row 7 merges. The library is gone, so rendering has already happened, the merge
// fails and the apply is skipped.
TEST_F(SyncTest, PluginManagerFailureKeepsTheTextAndSkipsTheApply) {
  write_file(json_of(7), bare("zyv_corvel"));
  write_file(kMarker, "");
  remove_pluginmgr();
  expect_run({"sync", "path", json_of(7)}, 1, "", "failed to dlopen libzelvo_scene_pluginmgr.so.0\n");
  EXPECT_TRUE(exists(text_of(7)));
  EXPECT_EQ(Standins::calls(), std::vector<StandinCall>{});
  const auto lines = log().take();
  ASSERT_FALSE(lines.empty());
  // The plug-in manager step ran in the task-protection instance.
  EXPECT_NE(lines.front().find("zelvo-taskctl: "), std::string::npos) << lines.front();
  EXPECT_EQ(lines.back(), tool_error("failed to run command: failed to dlopen libzelvo_scene_pluginmgr.so.0"));
}

// Writing the text fails with exit 1 before any merge or apply call.
TEST_F(SyncTest, UnwritablePolicyTextFailsWithTheFileSystemError) {
  write_file(json_of(5), bare("zyv_corvel"));
  make_read_only(text_of(5), "old");
  expect_run({"sync", "path", json_of(5)}, 1, "", "Read-only file system (os error 30)\n");
  EXPECT_EQ(content_of(text_of(5)), "old");
  EXPECT_EQ(Standins::calls(), std::vector<StandinCall>{});
}

}  // namespace
}  // namespace zelvo::e2e::tool
