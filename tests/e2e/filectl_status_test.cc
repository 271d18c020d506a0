// Module status of the file-protection scene through the library's exports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "filectl_fixture.h"

namespace zelvo::e2e::filectl {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Fixture for tests that loop over many cases inside one test body, where the framework's per-test
// reset does not run between cases.
class StatusTest : public FilectlTest {
 protected:
  void fresh() {
    write_file(kZyvJson, fixture("zyv_filectl.json"));
    write_file(kQarnJson, fixture("qarn_filectl.json"));
    write_file(kPackagedQarn, fixture("packaged/qarn_filectl.json"));
    remove_path(kZyvText);
    remove_path(kQarnText);
    // Clearing the record here means Standins::call_lines() later shows only the calls made by the
    // case under test.
    forget_calls();
  }
};

TEST_F(StatusTest, SettingTheStatus) {
  // One row per status value, giving the expected return, the enabled flag and interactive string
  // the document should hold, and the module_interactive value in the rendered text. Status 0
  // disables the module. Statuses 1 and 3 enable it with "notice". Status 2 is refused with -100.
  // Statuses 4, 7 and UINT32_MAX are refused with 1.
  const struct {
    uint32_t status;
    int result;
    bool enabled;
    const char* interactive;
    int module_interactive;
    std::string refusal;  // the logged chain when refused
  } cases[] = {
      {0, 0, false, "disabled", 0, ""},
      {1, 0, true, "notice", 2, ""},
      {3, 0, true, "notice", 2, ""},
      {2, -100, true, "notice", 2, "Error: only exectl devctl netctl kidctl can set alarm status"},
      {4, 1, true, "notice", 2, "status invalid"},
      {7, 1, true, "notice", 2, "status invalid"},
      {UINT32_MAX, 1, true, "notice", 2, "status invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    fresh();
    // Start from the other state, so that every accepted status changes the document.
    write_file(kZyvJson, with_module_status(fixture("zyv_filectl.json"), !c.enabled, c.enabled ? "disabled" : "notice"));
    // Kept so that a refused status can be shown to leave the document byte for byte as it was.
    const std::string before = content_of(kZyvJson);
    const SceneOption o = option();
    EXPECT_EQ(lib().set_module_status(c.status, &o), c.result);
    // On success the document holds the new state, the text is rendered from it, and exactly one
    // merge call for zyv_corvel is recorded. The log holds the policy_sync line followed by the
    // save lines.
    if (c.result == 0) {
      EXPECT_EQ(content_of(kZyvJson), with_module_status(fixture("zyv_filectl.json"), c.enabled, c.interactive));
      EXPECT_EQ(content_of(kZyvText),
                zyv_policy_text({.enabled = c.enabled, .module_interactive = c.module_interactive}));
      EXPECT_THAT(Standins::call_lines(), ElementsAre("zelvo2_scene_plugin_merge_policy zyv_corvel"));
      EXPECT_EQ(log().take(), lines({{info("Using policy_sync: 1")}, save_lines()}));
      // Reading back from the document gives 1 when enabled and 0 when disabled. For example,
      // status 3 reads back as 1.
      EXPECT_EQ(lib().get_module_status_from_json(&o), c.enabled ? 1 : 0);
    } else {
      EXPECT_EQ(content_of(kZyvJson), before);
      EXPECT_EQ(content_of(kZyvText), "<missing>");
      EXPECT_THAT(Standins::call_lines(), IsEmpty());
      EXPECT_EQ(log().take(), (std::vector<std::string>{info("Using policy_sync: 1"), info(c.refusal)}));
    }
  }
}

// The zyv document has an empty "modules" object. Setting a status returns 1, leaves the file as
// written and logs the lookup error.
TEST_F(StatusTest, SettingTheStatusOfADocumentWithoutTheModule) {
  const std::string no_module = R"({"scene": "zyv_corvel", "enabled": true, "addon": "", "priority": 10,
    "audit": true, "interactive": "notice", "third_party": false, "version": 2, "modules": {}})";
  write_file(kZyvJson, no_module);
  const SceneOption o = option();
  EXPECT_EQ(lib().set_module_status(1, &o), 1);
  EXPECT_EQ(content_of(kZyvJson), no_module);
  EXPECT_EQ(log().take(), (std::vector<std::string>{info("Using policy_sync: 1"), info("error when get foo module ")}));
}

// Reads the qarn status from the document alone, and again with the kernel-module status file
// consulted.
TEST_F(StatusTest, ReadingTheStatus) {
  const std::string no_module = R"({"scene": "qarn", "enabled": true, "addon": "", "priority": 10,
    "audit": true, "interactive": "notice", "third_party": false, "version": 2, "modules": {}})";
  const struct {
    const char* name;
    std::optional<std::string> qarn_doc;  // nullopt: no file
    std::optional<std::string> mavu;      // kernel module status file, nullopt: none
    // 2 for "authorize", 1 for "notice", 0 when disabled, and -1 when the document or its module
    // entry is missing.
    int from_json;
    // Equals from_json when the status file reads "1" or "-3". It is 0 when the file is absent or
    // reads "1\n" or "0", even with no document, as the last row shows.
    int with_kernel_check;
  } cases[] = {
      // The qarn sample runs with "authorize".
      {"authorize, inactive", fixture("qarn_filectl.json"), std::nullopt, 2, 0},
      {"authorize, active", fixture("qarn_filectl.json"), std::string("1"), 2, 2},
      {"authorize, status with newline", fixture("qarn_filectl.json"), std::string("1\n"), 2, 0},
      {"authorize, negative status", fixture("qarn_filectl.json"), std::string("-3"), 2, 2},
      {"notice", with_module_status(fixture("qarn_filectl.json"), true, "notice"), std::string("1"), 1, 1},
      {"off", with_module_status(fixture("qarn_filectl.json"), false, "authorize"), std::string("1"), 0, 0},
      {"no module", no_module, std::string("1"), -1, -1},
      {"no document", std::nullopt, std::string("1"), -1, -1},
      {"no document, inactive", std::nullopt, std::string("0"), -1, 0},
  };
  // One option is reused for every row. Each row rewrites or removes both files first, so the rows
  // do not depend on their order.
  const SceneOption o = option("qarn");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.qarn_doc) write_file(kQarnJson, *c.qarn_doc);
    else remove_path(kQarnJson);
    if (c.mavu) set_mavu_status(*c.mavu);
    else remove_path(kMavuStatus);
    // Drains the log so that only the records of the two reads below are compared.
    log().take();
    EXPECT_EQ(lib().get_module_status_from_json(&o), c.from_json);
    EXPECT_EQ(lib().get_module_status(&o), c.with_kernel_check);
    // Failures are not logged; an inactive kernel module is.
    const bool inactive = c.with_kernel_check == 0 && c.from_json != 0;
    EXPECT_EQ(log().take(), inactive ? std::vector<std::string>{info("mavu is disable or not support mavu")}
                                     : std::vector<std::string>{});
  }
}

// Status 0 with reset 1 on qarn first replaces the document with the packaged one and logs that
// before policy_sync. Status 1 with reset 1, and status 0 with reset 2, keep the installed
// document.
TEST_F(StatusTest, QarnResetRestoresThePackagedDocumentFirst) {
  const std::string packaged = fixture("packaged/qarn_filectl.json");
  // If the two samples were equal, the first row could not tell a restore from no restore.
  ASSERT_NE(packaged, fixture("qarn_filectl.json"));
  const struct {
    const char* name;
    uint32_t status;
    const char* scene;
    int32_t reset;
    std::string qarn_after;
    std::vector<std::string> log;
  } cases[] = {
      {"reset", 0, "qarn", 1, with_module_status(packaged, false, "disabled"),
       lines({{info("reset qarn pblk json file"), info("Using policy_sync: 1")},
              save_lines({.scene = "qarn", .document = "qarn_filectl.json"})})},
      {"status 1", 1, "qarn", 1, with_module_status(fixture("qarn_filectl.json"), true, "notice"),
       lines({{info("Using policy_sync: 1")}, save_lines({.scene = "qarn", .document = "qarn_filectl.json"})})},
      {"reset 2", 0, "qarn", 2, with_module_status(fixture("qarn_filectl.json"), false, "disabled"),
       lines({{info("Using policy_sync: 1")}, save_lines({.scene = "qarn", .document = "qarn_filectl.json"})})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    const SceneOption o = option(c.scene, 1, c.reset);
    EXPECT_EQ(lib().set_module_status(c.status, &o), 0);
    EXPECT_EQ(content_of(kQarnJson), c.qarn_after);
    // Calls for qarn never touch the zyv document.
    EXPECT_EQ(content_of(kZyvJson), fixture("zyv_filectl.json"));
    EXPECT_EQ(log().take(), c.log);
  }

  // The zyv scene has no reset.
  fresh();
  // On zyv, reset 1 with status 0 only disables the module and leaves qarn as it was.
  const SceneOption zyv = option("zyv_corvel", 1, 1);
  EXPECT_EQ(lib().set_module_status(0, &zyv), 0);
  EXPECT_EQ(content_of(kQarnJson), fixture("qarn_filectl.json"));
  EXPECT_EQ(content_of(kZyvJson), with_module_status(fixture("zyv_filectl.json"), false, "disabled"));
}

TEST_F(StatusTest, FailedResetEndsTheCall) {
  remove_path(kPackagedQarn);
  const SceneOption o = option("qarn", 1, 1);
  EXPECT_EQ(lib().set_module_status(0, &o), -8);
  EXPECT_EQ(content_of(kQarnJson), fixture("qarn_filectl.json"));
  EXPECT_THAT(Standins::call_lines(), IsEmpty());
  EXPECT_EQ(log().take(), (std::vector<std::string>{
                              error_line("failed to reset qarn pblk json file No such file or directory (os error 2)")}));
}

}  // namespace
}  // namespace zelvo::e2e::filectl
