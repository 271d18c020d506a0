// Module status, saving and applying through the child-control library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "kidctl_fixture.h"

namespace zelvo::e2e::kidctl {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Disabled reads as 0 whatever interactive holds; enabled reads as 2 with "authorize" and as 1
// with "notice" or "disabled".
TEST_F(KidctlTest, StatusGetters) {
  const struct {
    bool enabled;
    const char* interactive;
    int status;
  } cases[] = {{false, "authorize", 0}, {true, "notice", 1}, {true, "disabled", 1}, {true, "authorize", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    KidState s;
    s.enabled = c.enabled;
    s.interactive = c.interactive;
    write_document(s);
    // With the status file gone, get_module_status returns 0 before the document's values matter;
    // with it set to "1" both getters report the case's value.
    remove_path(kMavuStatus);
    EXPECT_EQ(lib().get_module_status(), 0);  // kernel module inactive
    set_mavu_status("1");
    EXPECT_EQ(lib().get_module_status(), c.status);
    EXPECT_EQ(lib().get_module_status_from_conf(), c.status);
  }
  EXPECT_THAT(log().take(), IsEmpty());
}

TEST_F(KidctlTest, StatusGetterFailuresReturnTheirCode) {
  // With the kernel module reported as "0", get_module_status returns 0 without reading the
  // document and logs nothing, while get_module_status_from_conf still reads it and fails with 1.
  remove_path(kKidJson);
  set_mavu_status("0");
  EXPECT_EQ(lib().get_module_status(), 0);  // the document is not read
  EXPECT_THAT(log().take(), IsEmpty());
  EXPECT_EQ(lib().get_module_status_from_conf(), 1);
  EXPECT_THAT(log().take(), ElementsAre(info("failed to read plugin policy json from file " + std::string(kKidJson) +
                                             ": No such file or directory (os error 2)")));
  std::string doc = kid_document(KidState{});
  // 8 is the length of "kidctl" with its quotes, so the module key becomes "other" and the library
  // cannot find its module.
  doc.replace(doc.find("\"kidctl\": {"), 8, "\"other\"");
  write_file(kKidJson, doc);
  EXPECT_EQ(lib().get_module_status_from_conf(), 1);
  EXPECT_THAT(log().take(), ElementsAre(info("get module failed")));
}

// A document that is a FIFO fails the change at once with the read failure,
// and the document's lock is free again for the next change.
TEST_F(KidctlTest, FifoDocumentFailsAtOnceAndFreesTheLock) {
  // Reading the FIFO fails at once as not a regular file, with no outside call; the second
  // set_module_status on a regular document must finish within 10 seconds, which requires the lock
  // taken by the failed change to have been freed.
  make_fifo(kKidJson);
  const SceneOption o = option(1);
  EXPECT_EQ(finish_within(std::chrono::seconds(10), {kKidJson}, [&] { return lib().set_module_status(1, &o); }), 1);
  EXPECT_THAT(log().take(), ElementsAre(info("failed to read plugin policy json from file " + std::string(kKidJson) +
                                             ": not a regular file")));
  EXPECT_THAT(Standins::call_lines(), IsEmpty());
  remove_path(kKidJson);
  write_document(KidState{});
  EXPECT_EQ(finish_within(std::chrono::seconds(10), {}, [&] { return lib().set_module_status(1, &o); }), 0);
}

TEST_F(KidctlTest, StatusSetter) {
  const struct {
    uint32_t status;
    bool enabled;
    const char* interactive;
  } cases[] = {{0, false, "disabled"}, {1, true, "notice"}, {2, true, "authorize"}, {3, true, "notice"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    write_document(KidState{});
    Standins::reset();
    const SceneOption o = option(1);
    EXPECT_EQ(lib().set_module_status(c.status, &o), 0);
    KidState s;
    s.enabled = c.enabled;
    s.interactive = c.interactive;
    expect_files(s);
    EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeZyv));
  }
  log().take();
  write_document(KidState{});
  // With the policy text removed, the refused status 4 must not create it again.
  remove_path(kKidText);
  const SceneOption o = option(1);
  EXPECT_EQ(lib().set_module_status(4, &o), 1);
  // Status 4 is refused with 1 and "status invalid" both with an option and with a null one.
  EXPECT_EQ(lib().set_module_status(4, nullptr), 1);
  EXPECT_EQ(content_of(kKidJson), kid_document(KidState{}));
  EXPECT_FALSE(exists(kKidText));
  EXPECT_THAT(log().take(), ElementsAre(info("status invalid"), info("status invalid")));
}

// policy_sync 1 stops after the merge. With the merged policy present, mavu "1" and sync 0 or any
// value other than 1 and 2 (7 here), the apply is incremental. Sync 2 with mavu "1", or a missing
// merged policy, deploys the full policy; an inactive kernel module only compiles it.
TEST_F(KidctlTest, ApplyFollowsPolicySyncAndTheFixedMergedPolicy) {
  const std::vector<std::string> incremental = {"modifyDynamicVariable zyv_corvel kidctl 1",
                                                "compileSectionPolicy zyv_corvel zyv_corvel_kidctl", "deployPolicy"};
  const struct {
    const char* name;
    int32_t sync;
    bool merged;
    std::optional<std::string> mavu;
    std::vector<std::string> calls;
    std::vector<std::string> tail;
  } cases[] = {
      {"1: no apply", 1, true, "1", {}, {}},
      {"2: full, inactive", 2, true, std::nullopt, {"compileInitPolicy"}, {info("only compile policy")}},
      {"2: full, active", 2, false, "1", {"deployPolicy"},
       {info("mavu is active, proceeding to compile and send full policy"), info("deploy policy ok")}},
      {"0: no merged policy", 0, false, "1", {"deployPolicy"},
       {info("mavu is active, proceeding to compile and send full policy"), info("deploy policy ok")}},
      {"0: incremental", 0, true, "1", incremental, {info("deploy policy ok")}},
      {"7: incremental", 7, true, "1", incremental, {info("deploy policy ok")}},
      {"-1: inactive", -1, true, "0", {"compileInitPolicy"}, {info("only compile policy")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_document(KidState{});
    remove_path(kKidText);  // its first save still applies incrementally: tested after writing
    // Whether the merged policy exists and what the kernel module status says select the apply
    // path for each case.
    if (c.merged) write_file(kMergedZyv, "merged"); else remove_path(kMergedZyv);
    if (c.mavu) set_mavu_status(*c.mavu); else remove_path(kMavuStatus);
    Standins::reset();
    log().take();
    const SceneOption o = option(c.sync);
    EXPECT_EQ(lib().set_module_status(1, &o), 0);
    // The merge always comes first, then the case's own calls; the log always begins with the
    // architecture line.
    EXPECT_THAT(Standins::call_lines(), ElementsAreArray(lines({{kMergeZyv}, c.calls})));
    EXPECT_THAT(log().take(), ElementsAreArray(lines({{info("os arch: x86_64 Desktop")}, c.tail})));
  }
}

TEST_F(KidctlTest, FailedInterpreterCallEndsTheApply) {
  const struct {
    const char* name;
    const char* function;
    std::vector<std::string> calls;
    std::string message;
  } cases[] = {
      {"dynamic variable", "modifyDynamicVariable", {"modifyDynamicVariable zyv_corvel kidctl 1"},
       "failed to save dynamic variable value: UpdatedDynamicVariable { scene: \"zyv_corvel\", name: \"kidctl\", "
       "value: true }, ret=-1"},
      {"section", "compileSectionPolicy",
       {"modifyDynamicVariable zyv_corvel kidctl 1", "compileSectionPolicy zyv_corvel zyv_corvel_kidctl"},
       "failed to compile section policy: UpdatedSection { scene: \"zyv_corvel\", name: \"zyv_corvel_kidctl\" }, "
       "ret=-1"},
      {"deploy", "deployPolicy",
       {"modifyDynamicVariable zyv_corvel kidctl 1", "compileSectionPolicy zyv_corvel zyv_corvel_kidctl",
        "deployPolicy"},
       "failed to deploy policy: ret=-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_document(KidState{});
    write_file(kMergedZyv, "merged");
    set_mavu_status("1");
    Standins::reset();
    // The failing function returns -1: the calls stop at it, set_module_status returns 1, and the
    // failure is logged with the step's description.
    Standins::set_result(c.function, -1);
    log().take();
    const SceneOption o = option(0);
    EXPECT_EQ(lib().set_module_status(1, &o), 1);
    EXPECT_THAT(Standins::call_lines(), ElementsAreArray(lines({{kMergeZyv}, c.calls})));
    EXPECT_THAT(log().take(), ElementsAre(info("os arch: x86_64 Desktop"),
                                          info("when updating module status: failed to sync policy: " + c.message)));
    // Setting status 1 on the empty record gives the default enabled "notice" state, so both files
    // match KidState{} after the failed apply.
    expect_files(KidState{});  // both files stay written
  }
  // The full apply's failures are plain messages too.
  write_document(KidState{});
  remove_path(kMavuStatus);
  Standins::reset();
  // With policy_sync 2 and no status file, the full apply only compiles; a compileInitPolicy
  // result of 3 makes add_subject return 1.
  Standins::set_result("compileInitPolicy", 3);
  log().take();
  const SceneOption o = option(2);
  const KidApp x = path_app("/usr/bin/x");
  EXPECT_EQ(lib().add_subject(&x, &o), 1);
  EXPECT_THAT(log().take(), ElementsAre(info("os arch: x86_64 Desktop"),
                                        info("when saving kid policy: failed to sync policy: init policy compile "
                                             "policy failed ret:3")));
}

TEST_F(KidctlTest, PluginManagerFailures) {
  const KidApp x = path_app("/usr/bin/x");
  const SceneOption o = option(1);
  KidState s;
  s.app = {path_entry("/usr/bin/x")};

  // With the plug-in manager missing, add_subject returns -15; a manager without the symbol gives
  // -16, and a merge that returns 1 gives -17.
  remove_pluginmgr();
  set_product_info(true);
  EXPECT_EQ(lib().add_subject(&x, &o), -15);
  // The document and policy text hold the added app, because they are written before the failing
  // merge.
  expect_files(s);  // written before the merge
  EXPECT_THAT(log().take(), ElementsAre(info("os arch: x86_64 Server"), info("libzelvo_scene_pluginmgr.so.0 not exists"),
                                        info("when saving kid policy: failed to dlopen libzelvo_scene_pluginmgr.so.0")));

  install_pluginmgr(PluginMgrPlace::Server, ZELVO_PLUGINMGR_NOSYM_LIB);
  write_document(KidState{});
  EXPECT_EQ(lib().add_subject(&x, &o), -16);
  install_pluginmgr(PluginMgrPlace::Server);
  write_document(KidState{});
  Standins::set_result("zelvo2_scene_plugin_merge_policy", 1);
  EXPECT_EQ(lib().add_subject(&x, &o), -17);
  log().take();
}

// In each case the add and the read both fail, the document stays byte for byte, nothing outside
// is called, and exactly two lines are logged: the add's first, then the read's. They are matched
// by prefix.
TEST_F(KidctlTest, DocumentFaults) {
  const KidApp x = path_app("/usr/bin/x");
  const SceneOption o = option(1);
  std::string no_module = kid_document(KidState{});
  no_module.replace(no_module.find("\"kidctl\": {"), 8, "\"other\"");
  // Both replacement variables are indented with the 10 spaces of pad(5), like a generated
  // variable; the text variable makes the add return -100 rather than 1.
  const std::string text_first = kid_document(KidState{}, "{\n          \"name\": \"t\",\n          \"value\": \"x\"\n        }");
  const std::string malformed = kid_document(
      KidState{}, "{\n          \"name\": \"kid\",\n          \"value\": {\"type\": \"kid\", \"value\": {\"policy\": []}}\n        }");
  const struct {
    const char* name;
    std::string doc;
    int add, get_count;
    std::string add_line, get_line;
  } cases[] = {
      {"no module kidctl", no_module, 1, -100,
       "failed to operate app: module not found in /etc/zelvo-scene/scene/zyv_kidctl.json",
       "failed to get all kid apps: failed to get app: module not found in /etc/zelvo-scene/scene/zyv_kidctl.json"},
      {"first variable not a kid", text_first, -100, -100, "Error: failed to match kid variable",
       "failed to get all kid apps: Error: failed to match kid variable"},
      {"malformed kid", malformed, 1, -100,
       "when deserializing loaded json bytes to policy: data did not match any variant of untagged enum "
       "VariableTypes",
       "failed to get all kid apps: when deserializing loaded json bytes to policy: data did not match any variant "
       "of untagged enum VariableTypes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(kKidJson, c.doc);
    EXPECT_EQ(lib().add_subject(&x, &o), c.add);
    int count = 7;
    EXPECT_EQ(lib().get_subject(&count), nullptr);
    EXPECT_EQ(count, c.get_count);
    EXPECT_EQ(content_of(kKidJson), c.doc);
    EXPECT_THAT(Standins::call_lines(), IsEmpty());
    auto logged = log().take();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_THAT(logged[0], ::testing::StartsWith(info(c.add_line)));
    EXPECT_THAT(logged[1], ::testing::StartsWith(info(c.get_line)));
  }
}

// A scene name holding a NUL byte (a JSON escape) cannot be handed to the
// plug-in manager or the interpreter: the save fails after writing, with
// nothing called.
TEST_F(KidctlTest, SceneNameWithNulByte) {
  std::string doc = kid_document(KidState{});
  doc.replace(doc.find("zyv_corvel"), 10, "zyv\\u0000x");
  write_file(kKidJson, doc);
  write_file(kMergedZyv, "merged");
  set_mavu_status("1");
  const KidApp x = path_app("/usr/bin/x");
  // Sync 0 with the merged policy present and mavu "1" would apply incrementally, and sync 1 would
  // only merge; both fail before any call, and each add and each remove logs its own pair of
  // lines.
  for (int32_t sync : {0, 1}) {
    SCOPED_TRACE(sync);
    const SceneOption o = option(sync);
    EXPECT_EQ(lib().add_subject(&x, &o), 1);
    EXPECT_EQ(lib().remove_subject("/usr/bin/x", 1, &o), 1);
    EXPECT_THAT(Standins::call_lines(), IsEmpty());
    EXPECT_THAT(log().take(), ElementsAre(info("os arch: x86_64 Desktop"),
                                          info("when saving kid policy: scene name contains a NUL byte: zyv"),
                                          info("os arch: x86_64 Desktop"),
                                          info("when saving kid policy: scene name contains a NUL byte: zyv")));
  }
}

}  // namespace
}  // namespace zelvo::e2e::kidctl
