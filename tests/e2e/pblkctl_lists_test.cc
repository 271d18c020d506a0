// Blocked programs and packages: the edits, the documents and policy texts
// they leave, the getters, and the refusals in their fixed order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pblkctl_fixture.h"

namespace zelvo::e2e::pblkctl {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each test here starts from the fixture's sample zyv and qarn documents, with no policy text on
// disk.
class ListsTest : public PblkctlTest {};

TEST_F(ListsTest, AddAndRemoveWriteDocumentAndPolicyText) {
  const SceneOptionInline o = option("", 1);
  EXPECT_EQ(lib().add_by_path("/usr/bin/a", o), 0);
  EXPECT_EQ(lib().add_by_package("nginx", o), 0);
  // Stored as given: no normalisation of paths.
  EXPECT_EQ(lib().add_by_path("relative/../b", o), 0);
  EXPECT_EQ(content_of(kZyvJson),
            with_list(with_list(zyv_doc(), "pblk_list", {"/usr/bin/a", "relative/../b"}), "pblk_package_list",
                      {"nginx"}));
  EXPECT_EQ(content_of(kZyvText), policy_text({.paths = {"/usr/bin/a", "relative/../b"}, .packages = {"nginx"}}));
  // With policy_sync 1, every successful edit runs only the plug-in manager merge: three edits
  // make three merge calls. There is no section compile and no deploy, and each call logs the
  // desktop line once.
  EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeZyv, kMergeZyv, kMergeZyv));
  EXPECT_THAT(log().take(), ElementsAre(kDesktop, kDesktop, kDesktop));

  EXPECT_EQ(lib().remove_by_path("/usr/bin/a", o), 0);
  EXPECT_EQ(lib().remove_by_package("nginx", o), 0);
  // Once nginx is removed, the package list is back to the sample's, so only the path list differs
  // from zyv_doc().
  EXPECT_EQ(content_of(kZyvJson), with_list(zyv_doc(), "pblk_list", {"relative/../b"}));
  EXPECT_EQ(content_of(kZyvText), policy_text({.paths = {"relative/../b"}}));
}

TEST_F(ListsTest, PresentAndAbsentValues) {
  const SceneOptionInline o = option("", 1);
  ASSERT_EQ(lib().add_by_path("/usr/bin/a", o), 0);
  const std::string doc = content_of(kZyvJson);
  const std::string text = content_of(kZyvText);
  // Clear the first add's merge call and log lines, so the checks below see only what the refusals
  // leave.
  Standins::reset();
  log().take();
  EXPECT_EQ(lib().add_by_path("/usr/bin/a", o), -2);
  EXPECT_EQ(lib().remove_by_path("/usr/bin/b", o), -3);
  EXPECT_EQ(lib().remove_by_package("nginx", o), -3);
  // No desktop line comes before these errors, so a duplicate (-2) or an absent value (-3) is
  // refused before the step that logs the architecture.
  EXPECT_THAT(log().take(), ElementsAre(error_line("value /usr/bin/a already exists in pblk_list"),
                                        error_line("value /usr/bin/b not exists in pblk_list"),
                                        error_line("value nginx not exists in pblk_package_list")));
  EXPECT_EQ(content_of(kZyvJson), doc);
  EXPECT_EQ(content_of(kZyvText), text);
  // The refused edits leave the document and the policy text byte for byte as they were, and call
  // no merge.
  EXPECT_THAT(Standins::call_lines(), IsEmpty());
}

// The scene word picks the files: exactly "qarn" the qarn ones, anything else
// the zyv ones without a word on standard error.
TEST_F(ListsTest, SceneWordSelectsTheFiles) {
  // The word is matched exactly: "QARN", a trailing space and a non-UTF-8 byte all fall back to
  // the zyv files.
  const struct {
    std::string word;
    const char* json;
    const char* text;
    std::string merge;
  } cases[] = {
      {"qarn", kQarnJson, kQarnText, kMergeQarn},
      {"", kZyvJson, kZyvText, kMergeZyv},
      {"zyv_corvel", kZyvJson, kZyvText, kMergeZyv},
      {"QARN", kZyvJson, kZyvText, kMergeZyv},
      {"qarn ", kZyvJson, kZyvText, kMergeZyv},
      {"x\xff", kZyvJson, kZyvText, kMergeZyv},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    reset_files();
    const std::string before = content_of(c.json);
    // Captures standard error so the check below can show that an unknown or malformed word is
    // taken silently.
    StderrCapture err;
    EXPECT_EQ(lib().add_by_package("nginx", option(c.word)), 0);
    EXPECT_EQ(err.finish(), "");
    EXPECT_EQ(content_of(c.json), with_list(before, "pblk_package_list", {"nginx"}));
    // content_of gives "<missing>" for an absent file, so this shows the chosen scene's policy
    // text was written.
    EXPECT_NE(content_of(c.text), "<missing>");
    // Only the chosen scene's text appears; the other scene's policy text is never created.
    EXPECT_EQ(exists(c.json == kZyvJson ? kQarnText : kZyvText), false);
    EXPECT_THAT(Standins::call_lines(), ElementsAre(c.merge));
  }
}

// 64 bytes of scene word and no NUL: the word is those 64 bytes.
TEST_F(ListsTest, SceneWordFillingTheWholeField) {
  SceneOptionInline o = option("", 1);
  // The field is overwritten with 'q' up to its last byte, leaving no terminating NUL. Those 64
  // bytes are not "qarn", so the zyv document is edited.
  std::memset(o.scene, 'q', sizeof o.scene);
  StderrCapture err;
  EXPECT_EQ(lib().add_by_path("/usr/bin/a", o), 0);
  EXPECT_EQ(err.finish(), "");
  EXPECT_EQ(content_of(kZyvJson), with_list(zyv_doc(), "pblk_list", {"/usr/bin/a"}));
}

// Caller check, NULL, UTF-8, apply mode, value check: each refusal comes
// before anything is read or written.
TEST_F(ListsTest, RefusedArguments) {
  const struct {
    const char* name;
    const char* value;
    int32_t sync;
    bool package;
    int code;
    std::vector<std::string> log;
  } cases[] = {
      {"NULL path", nullptr, 1, false, -1, {}},
      {"NULL package", nullptr, 1, true, -1, {}},
      // NULL comes before the apply mode.
      {"NULL and bad sync", nullptr, 3, false, -1, {}},
      {"not UTF-8", "/usr/bin/\xff", 1, false, 1,
       {error_line("invalid utf-8 cstr: invalid utf-8 sequence of 1 bytes from index 9")}},
      {"not UTF-8 and bad sync", "\xc3", 7, true, 1,
       {error_line("invalid utf-8 cstr: incomplete utf-8 byte sequence from index 0")}},
      {"sync 3", "/usr/bin/a", 3, false, -14, {}},
      {"sync 7", "nginx", 7, true, -14, {}},
      {"sync -1", "/usr/bin/a", -1, false, -14, {}},
      {"quote and line feed", "/usr/bin/a\"\ndynamic bool pblkctl = false", 1, false, -1,
       {error_line("invalid parameter value \"/usr/bin/a\\\"\\ndynamic bool pblkctl = false\" holds a double quote, "
                   "which the policy text cannot carry")}},
      {"backslash", "ng\\inx", 1, true, -1,
       {error_line("invalid parameter value \"ng\\\\inx\" holds a backslash, which the policy text cannot carry")}},
  };
  // The pairs of bad arguments show the order. A NULL value gives -1 even with sync 3, and bad
  // UTF-8 gives 1 even with sync 7. Only then are sync values outside 0 to 2 refused with -14.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SceneOptionInline o = option("", c.sync);
    const int code = c.package ? lib().add_by_package(c.value, o) : lib().add_by_path(c.value, o);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(log().take(), c.log);
    // Whatever the refusal, the document is unchanged, no policy text exists and no interpreter
    // call was made.
    EXPECT_EQ(content_of(kZyvJson), zyv_doc());
    EXPECT_FALSE(exists(kZyvText));
    EXPECT_THAT(Standins::call_lines(), IsEmpty());
  }
  // Removal of such a value still works, so a hand-edited document can be cleaned.
  write_file(kZyvJson, with_list(zyv_doc(), "pblk_list", {"/a\"b"}));
  EXPECT_EQ(lib().remove_by_path("/a\"b", option("", 1)), 0);
  EXPECT_EQ(content_of(kZyvJson), zyv_doc());
}

TEST_F(ListsTest, DocumentWithoutTheModuleOrTheVariable) {
  // Renaming the "pblkctl" key leaves a valid document with no module of that name.
  const std::string no_module = [] {
    std::string d = zyv_doc();
    const std::string from = "\"pblkctl\": {";
    d.replace(d.find(from), from.size(), "\"other\": {");
    return d;
  }();
  // Renaming the list variable keeps the module but removes pblk_list.
  const std::string no_variable = [] {
    std::string d = zyv_doc();
    const std::string from = "\"name\": \"pblk_list\"";
    d.replace(d.find(from), from.size(), "\"name\": \"other_list\"");
    return d;
  }();
  const struct {
    const char* name;
    std::string doc;
    int code;
    std::string line;
    bool getter_logs;  // the getter logs only a document it cannot load
  } cases[] = {
      {"no module", no_module, -100, "Error: root module not found", false},
      {"no variable", no_variable, -3, "Variable pblk_list not found", false},
      {"unreadable", "", -100,
       "failed to load json from /etc/zelvo-scene/scene/zyv_pblkctl.json: No such file or directory (os error 2)",
       true},
      {"not a document", "{", 1,
       "when deserializing loaded json bytes to policy: EOF while parsing an object at line 1 column 1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty doc in a case stands for a deleted document, so the load fails with ENOENT.
    if (c.doc.empty()) remove_path(kZyvJson);
    else write_file(kZyvJson, c.doc);
    EXPECT_EQ(lib().add_by_path("/usr/bin/a", option("", 1)), c.code);
    EXPECT_THAT(log().take(), ElementsAre(error_line(c.line)));
    EXPECT_EQ(content_of(kZyvJson), c.doc.empty() ? "<missing>" : c.doc);
    EXPECT_FALSE(exists(kZyvText));
    // Every broken document makes get_policy return NULL with the count left at 7. Per
    // getter_logs, it logs only when the file cannot be read or parsed.
    int count = 7;
    EXPECT_EQ(lib().get_policy(&count, option()), nullptr);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(log().take(), c.getter_logs ? std::vector<std::string>{error_line(c.line)} : std::vector<std::string>{});
  }
}

TEST_F(ListsTest, Getters) {
  int count = 7;
  // Empty lists: NULL, the count as it was.
  EXPECT_EQ(lib().get_policy(&count, option()), nullptr);
  EXPECT_EQ(lib().get_package_policy(&count, option()), nullptr);
  EXPECT_EQ(count, 7);
  ASSERT_EQ(lib().add_by_path("/usr/bin/a", option()), 0);
  ASSERT_EQ(lib().add_by_path("/usr/bin/b", option()), 0);
  // nginx goes to the qarn document only, so the zyv package getter below still returns NULL.
  ASSERT_EQ(lib().add_by_package("nginx", option("qarn")), 0);
  log().take();
  // The apply mode is not looked at by the getters.
  char** paths = lib().get_policy(&count, option("", 7));
  EXPECT_EQ(count, 2);
  // take_string_array takes the returned array, so each result is taken once.
  EXPECT_THAT(take_string_array(paths, count), ElementsAre("/usr/bin/a", "/usr/bin/b"));
  count = 7;
  EXPECT_EQ(lib().get_package_policy(&count, option()), nullptr);
  EXPECT_EQ(count, 7);
  // The "qarn" word sends the getter to the qarn document, where nginx was added; the -1 sync is
  // again ignored.
  char** packages = lib().get_package_policy(&count, option("qarn", -1));
  EXPECT_EQ(count, 1);
  EXPECT_THAT(take_string_array(packages, count), ElementsAre("nginx"));
  EXPECT_THAT(log().take(), IsEmpty());

  // Without the document, get_policy fails as it did for an unreadable file: NULL, the count kept,
  // one load error logged.
  remove_path(kZyvJson);
  count = 7;
  EXPECT_EQ(lib().get_policy(&count, option()), nullptr);
  EXPECT_EQ(count, 7);
  EXPECT_THAT(log().take(), ElementsAre(error_line("failed to load json from /etc/zelvo-scene/scene/zyv_pblkctl.json: "
                                                   "No such file or directory (os error 2)")));
}

}  // namespace
}  // namespace zelvo::e2e::pblkctl
