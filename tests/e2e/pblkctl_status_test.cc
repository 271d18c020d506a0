// Module status of the program-blocking scene: the setter's values and
// refusals, the qarn reset, and the two getters.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pblkctl_fixture.h"

namespace zelvo::e2e::pblkctl {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class StatusTest : public PblkctlTest {};

TEST_F(StatusTest, SetStatusValues) {
  const struct {
    int status;
    int code;
    bool enabled;            // stored
    const char* interactive; // stored
    int read_back;
    std::vector<std::string> log;
  } cases[] = {
      {0, 0, false, "disabled", 0, {kDesktop}},
      // On without asking: "disabled", unlike the other builds.
      {1, 0, true, "disabled", 1, {kDesktop}},
      {3, 0, true, "notice", 1, {kDesktop}},
      // Only exectl, netctl and devctl may ask the user.
      {2, -100, true, "notice", 1, {error_line("Error: only exectl devctl netctl can set alarm status")}},
      {4, 1, true, "notice", 1, {error_line("status invalid")}},
      {-1, 1, true, "notice", 1, {error_line("status invalid")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    reset_files();
    EXPECT_EQ(lib().set_status(c.status, option("", 1)), c.code);
    EXPECT_EQ(log().take(), c.log);
    if (c.code == 0) {
      EXPECT_EQ(content_of(kZyvJson), with_module_status(zyv_doc(), "pblkctl", c.enabled, c.interactive));
      EXPECT_EQ(content_of(kZyvText), policy_text({.enabled = c.enabled,
                                                   .module_interactive = std::string(c.interactive) == "notice" ? 2 : 0}));
    } else {
      EXPECT_EQ(content_of(kZyvJson), zyv_doc());
      EXPECT_FALSE(exists(kZyvText));
      EXPECT_THAT(Standins::call_lines(), IsEmpty());
    }
    EXPECT_EQ(lib().get_status_from_conf(option("", 1)), c.read_back);
  }
}

// The module is looked up after loading; its absence is a plain message
// with a final blank, and nothing is written.
TEST_F(StatusTest, SetStatusWithoutTheModule) {
  std::string doc = zyv_doc();
  doc.replace(doc.find("\"pblkctl\": {"), 12, "\"other\": {");
  write_file(kZyvJson, doc);
  EXPECT_EQ(lib().set_status(1, option("", 1)), 1);
  EXPECT_THAT(log().take(), ElementsAre(error_line("error when get module ")));
  EXPECT_EQ(content_of(kZyvJson), doc);
  EXPECT_FALSE(exists(kZyvText));
}

TEST_F(StatusTest, Getters) {
  write_file(kZyvJson, with_module_status(zyv_doc(), "pblkctl", true, "authorize"));
  // Kernel module inactive: 0 before the apply mode is looked at.
  EXPECT_EQ(lib().get_status(option("", 7)), 0);
  EXPECT_THAT(log().take(), ElementsAre(info("mavu is disable or not support mavu")));
  EXPECT_EQ(lib().get_status_from_conf(option("", 1)), 2);
  set_mavu_status("1");
  EXPECT_EQ(lib().get_status(option("", 1)), 2);
  const struct {
    const char* name;
    int32_t sync;
    std::string doc;  // empty: no document
    int code;
  } cases[] = {
      {"sync 3", 3, zyv_doc(), -14},
      {"sync -1", -1, zyv_doc(), -14},
      {"no document", 1, "", -1},
      {"no module", 1, "{\"scene\": \"zyv_corvel\"}", -1},
      {"qarn off", 1, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.doc.empty()) remove_path(kZyvJson);
    else write_file(kZyvJson, c.doc);
    const SceneOptionInline o = option(std::string(c.name) == "qarn off" ? "qarn" : "", c.sync);
    EXPECT_EQ(lib().get_status(o), c.code);
    EXPECT_EQ(lib().get_status_from_conf(o), c.code);
    // Failures of the read are not logged.
    EXPECT_THAT(log().take(), IsEmpty());
  }
}

TEST_F(StatusTest, QarnReset) {
  // Status 0, reset 1 and "qarn": the packaged document first, then switched off.
  EXPECT_EQ(lib().set_status(0, option("qarn", 1, 1)), 0);
  EXPECT_EQ(content_of(kQarnJson),
            with_module_status(fixture("packaged/qarn_pblkctl.json"), "pblkctl", false, "disabled"));
  EXPECT_THAT(log().take(), ElementsAre(info("reset qarn pblk json file"), kDesktop));
  EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeQarn));

  const std::string qarn = fixture("qarn_pblkctl.json");
  const struct {
    const char* name;
    int status;
    SceneOptionInline option;
  } no_reset[] = {
      {"status 1", 1, option("qarn", 1, 1)},
      {"reset 0", 0, option("qarn", 1, 0)},
      {"zyv", 0, option("", 1, 1)},
  };
  for (const auto& c : no_reset) {
    SCOPED_TRACE(c.name);
    write_file(kQarnJson, qarn);
    EXPECT_EQ(lib().set_status(c.status, c.option), 0);
    EXPECT_THAT(log().take(), ElementsAre(kDesktop));
  }

  // The apply mode is refused before the reset.
  write_file(kQarnJson, qarn);
  EXPECT_EQ(lib().set_status(0, option("qarn", 3, 1)), -14);
  EXPECT_EQ(content_of(kQarnJson), qarn);

  remove_path(kPackagedQarn);
  EXPECT_EQ(lib().set_status(0, option("qarn", 1, 1)), -8);
  EXPECT_EQ(content_of(kQarnJson), qarn);
  EXPECT_THAT(log().take(),
              ElementsAre(error_line("failed to reset qarn pblk json file No such file or directory (os error 2)")));
}

}  // namespace
}  // namespace zelvo::e2e::pblkctl
