// Protected paths and packages through the library's exports, as the daemon
// calls them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "filectl_fixture.h"

namespace zelvo::e2e::filectl {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;


// Tests of protected paths and packages. Several tests loop over a table inside one test, so
// fresh() restores the documents and clears the record between rows.
class PathsTest : public FilectlTest {
 protected:
  // Puts the sample documents back and forgets calls and records, for the
  // next row of a table.
  void fresh() {
    // Both documents are rewritten because a row may target either scene. Deleting the policy
    // texts lets a failing row check that no text was rendered, which content_of reports as
    // "<missing>".
    write_file(kZyvJson, fixture("zyv_filectl.json"));
    write_file(kQarnJson, fixture("qarn_filectl.json"));
    remove_path(kZyvText);
    remove_path(kQarnText);
    // Clears the earlier rows' calls, so that call_lines() and log().take() in the next row see
    // only that row's effects.
    forget_calls();
  }

  // The expected JSON is the sample document with file_protect_list holding exactly these values,
  // in this order. An empty vector gives the document with an empty list, as expected after the
  // removals in MultipleAddAndRemoveByPath.
  std::string zyv_with_paths(const std::vector<std::string>& paths) {
    return with_list(fixture("zyv_filectl.json"), "file_protect_list", paths);
  }
  // The same as zyv_with_paths, for package_protect_list.
  std::string zyv_with_packages(const std::vector<std::string>& pkgs) {
    return with_list(fixture("zyv_filectl.json"), "package_protect_list", pkgs);
  }

  // The argument lines of a successful single add by path.
  std::vector<std::string> add_path_head(const char* path, std::string_view scene = "",
                                         std::string_view document = "zyv_filectl.json", int sync = 1) {
    // These are the six lines an add by path logs before the path is checked: the entry with the
    // pointer value, the parsed text, the scene word (empty when none is given), the chosen
    // document, the JSON path of the list and the policy_sync of the option. Failing rows expect
    // their refusal and result lines after these.
    return {info("zelvo_scene_add_by_path_filectl called with path pointer: " + pointer_text(path)),
            info("Parsed path: " + std::string(path)),
            info("Using scene: " + std::string(scene)),
            info("Using policy_path: /etc/zelvo-scene/scene/" + std::string(document)),
            info("Using json_path: filectl.file_protect_list"),
            info("Using policy_sync: " + std::to_string(sync))};
  }
};

TEST_F(PathsTest, AddingADirectoryProtectsEverythingInIt) {
  const SceneOption o = option();
  const char* path = "/srv/data";
  ASSERT_EQ(lib().add_by_path(path, &o), 0);

  EXPECT_EQ(content_of(kZyvJson), zyv_with_paths({"/srv/data/*"}));
  EXPECT_EQ(content_of(kZyvText), zyv_policy_text({.paths = {"/srv/data/*"}}));
  EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeZyv));
  // The expected log runs: the head lines, then the two save lines with both existence flags false
  // because neither the merged scene policy nor the module text existed yet, then the result.
  EXPECT_EQ(log().take(), lines({add_path_head(path), save_lines(),
                                 {info("zelvo_scene_add_by_path_filectl returning: 0")}}));

  // The same directory again: refused, nothing written or merged.
  Standins::reset();
  const std::string before = content_of(kZyvJson);
  EXPECT_EQ(lib().add_by_path(path, &o), -2);
  EXPECT_EQ(content_of(kZyvJson), before);
  EXPECT_THAT(Standins::call_lines(), IsEmpty());
  EXPECT_EQ(log().take(), lines({add_path_head(path),
                                 {info("value /srv/data/* already exists in file_protect_list"),
                                  info("zelvo_scene_add_by_path_filectl returning: -2")}}));
}

TEST_F(PathsTest, PathsAreStoredInTheirCanonicalForm) {
  write_file("/srv/data/report.txt", "q3\n");
  // The links live in /srv, outside kData, which TearDown removes, so they are removed by hand at
  // the end of the test.
  ASSERT_EQ(::symlink("/srv/data", "/srv/link-to-data"), 0);
  ASSERT_EQ(::symlink("data/report.txt", "/srv/link-to-report"), 0);
  const struct {
    const char* given;
    const char* stored;
  } cases[] = {
      {"/srv/data", "/srv/data/*"},
      {"/srv/data/", "/srv/data/*"},
      {"/srv//data/../data/.", "/srv/data/*"},
      {"/srv/data/report.txt", "/srv/data/report.txt"},
      {"/srv/link-to-data", "/srv/data/*"},
      {"/srv/link-to-data/", "/srv/data/*"},
      {"/srv/link-to-report", "/srv/data/report.txt"},
      {"/", "/*"},
  };
  const SceneOption o = option();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    // Each row starts from the sample document, so each one expects a list holding only its own
    // stored value.
    fresh();
    EXPECT_EQ(lib().add_by_path(c.given, &o), 0);
    EXPECT_EQ(content_of(kZyvJson), zyv_with_paths({c.stored}));
    EXPECT_EQ(content_of(kZyvText), zyv_policy_text({.paths = {c.stored}}));
  }
  remove_path("/srv/link-to-data");
  remove_path("/srv/link-to-report");
}

// A missing path, a link whose target is gone, and a path under a missing directory all fail to
// resolve. Each returns -1, and nothing is written, rendered or merged.
TEST_F(PathsTest, AddingAPathThatCannotBeResolvedChangesNothing) {
  ASSERT_EQ(::symlink("/srv/gone", "/srv/dangling"), 0);
  const SceneOption o = option();
  for (const char* path : {"/srv/missing", "/srv/dangling", "/srv/data/missing/"}) {
    SCOPED_TRACE(path);
    fresh();
    EXPECT_EQ(lib().add_by_path(path, &o), -1);
    EXPECT_EQ(content_of(kZyvJson), fixture("zyv_filectl.json"));
    EXPECT_EQ(content_of(kZyvText), "<missing>");
    EXPECT_THAT(Standins::call_lines(), IsEmpty());
    // Only the outermost message of the failure, then the result line.
    EXPECT_EQ(log().take(), lines({add_path_head(path),
                                   {info("failed to normalize path"),
                                    info("zelvo_scene_add_by_path_filectl returning: -1")}}));
  }
  remove_path("/srv/dangling");
}

TEST_F(PathsTest, RemovingByPath) {
  write_file("/srv/data/report.txt", "q3\n");
  write_file("/srv/data/old.log", "x\n");
  ASSERT_EQ(::symlink("/srv/data", "/srv/link-to-data"), 0);
  // old.log is created so that the listed set can be built, then deleted from disk. The list keeps
  // an entry that has no file behind it.
  const std::vector<std::string> listed = {"/srv/data/*", "/srv/data/report.txt", "/srv/data/old.log"};
  ::unlink("/srv/data/old.log");
  const struct {
    const char* given;
    int result;
    std::vector<std::string> left;
    std::string message;  // the chain of a refusal
  } cases[] = {
      // While the link exists it stands for its target.
      {"/srv/link-to-data", 0, {"/srv/data/report.txt", "/srv/data/old.log"}, ""},
      {"/srv/data/", 0, {"/srv/data/report.txt", "/srv/data/old.log"}, ""},
      // A deleted file is removed by its stored text.
      {"/srv/data/old.log", 0, {"/srv/data/*", "/srv/data/report.txt"}, ""},
      {"/srv/other", -3, listed, "value /srv/other not exists in file_protect_list"},
      // No metadata to read: taken as it stands.
      {"/srv/data/report.txt/..", -3, listed, "value /srv/data/report.txt/.. not exists in file_protect_list"},
  };
  const SceneOption o = option();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    fresh();
    // The full list is written before each call, so every row removes from the same three entries.
    write_file(kZyvJson, zyv_with_paths(listed));
    EXPECT_EQ(lib().remove_by_path(c.given, &o), c.result);
    EXPECT_EQ(content_of(kZyvJson), zyv_with_paths(c.left));
    // Only a successful removal renders the text and merges. The expected text is rendered from
    // the values that are left.
    if (c.result == 0) {
      EXPECT_EQ(content_of(kZyvText), zyv_policy_text({.paths = c.left}));
      EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeZyv));
      // A single remove by path logs only its policy_sync line and then the save lines; unlike the
      // single add, it logs no entry or result line.
      EXPECT_EQ(log().take(), lines({{info("Using policy_sync: 1")}, save_lines()}));
    } else {
      EXPECT_EQ(content_of(kZyvText), "<missing>");
      EXPECT_THAT(Standins::call_lines(), IsEmpty());
      // A refusal logs the policy_sync line and then only the "not exists" message, returning -3
      // with the document untouched.
      EXPECT_EQ(log().take(), lines({{info("Using policy_sync: 1")}, {info(c.message)}}));
    }
  }
  remove_path("/srv/link-to-data");
}

TEST_F(PathsTest, MultipleAddAndRemoveByPath) {
  write_file("/srv/data/report.txt", "q3\n");
  const SceneOption o = option();
  const char* add[] = {"/srv/data", nullptr, "/srv/data/report.txt", "/srv/data/"};
  ASSERT_EQ(lib().multi_add_by_path(add, 4, &o), 0);
  // Each value once, in the order given.
  EXPECT_EQ(content_of(kZyvJson), zyv_with_paths({"/srv/data/*", "/srv/data/report.txt"}));
  EXPECT_EQ(content_of(kZyvText), zyv_policy_text({.paths = {"/srv/data/*", "/srv/data/report.txt"}}));
  // The "Processing 3 names" count is taken after the NULL entries are dropped and before
  // duplicates are.
  EXPECT_EQ(log().take(), lines({{info("zelvo_scene_multi_add_by_path_filectl called with count: 4"),
                                  info("Processing 3 names for addition"),
                                  info("Using json_path: filectl.file_protect_list"), info("Using scene_str: "),
                                  info("Using policy_path: /etc/zelvo-scene/scene/zyv_filectl.json"),
                                  info("Using policy_sync: 1")},
                                 save_lines(),
                                 {info("zelvo_scene_multi_add_by_path_filectl returning: 0")}}));

  // Values already listed are skipped without complaint, and the document is saved again.
  Standins::reset();
  const char* again[] = {"/srv/data/report.txt"};
  // The single add refuses a listed value with -2. The multi add instead returns 0 and still saves
  // and merges, as the call record shows.
  EXPECT_EQ(lib().multi_add_by_path(again, 1, &o), 0);
  EXPECT_EQ(content_of(kZyvJson), zyv_with_paths({"/srv/data/*", "/srv/data/report.txt"}));
  EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeZyv));
  log().take();

  const char* remove[] = {"/srv/data/", "/srv/data/report.txt"};
  EXPECT_EQ(lib().multi_remove_by_path(remove, 2, &o), 0);
  EXPECT_EQ(content_of(kZyvJson), zyv_with_paths({}));
  EXPECT_EQ(content_of(kZyvText), zyv_policy_text({}));
  // text_exists is true here because the earlier saves left the policy text in place. The multi
  // remove logs under its own entry name, zelvo_scene_filectl_remove_by_path.
  EXPECT_EQ(log().take(), lines({{info("zelvo_scene_filectl_remove_by_path called with count: 2"),
                                  info("Processing 2 names for addition"),
                                  info("Using json_path: filectl.file_protect_list"), info("Using scene_str: "),
                                  info("Using policy_path: /etc/zelvo-scene/scene/zyv_filectl.json"),
                                  info("Using policy_sync: 1")},
                                 save_lines({.text_exists = true}),
                                 {info("zelvo_scene_filectl_remove_by_path returning: 0")}}));
}

// The multi exports are all or nothing. One path that cannot be resolved refuses the whole batch
// with -1. A batch left empty after NULLs are dropped, a count of 0 or below, and a NULL array are
// refused the same way.
TEST_F(PathsTest, MultiplePathExportsAreAllOrNothing) {
  // deleted.txt never exists on disk. It is only listed, so the multi remove, which must resolve
  // every entry, cannot name it.
  const std::vector<std::string> listed = {"/srv/data/*", "/srv/data/deleted.txt"};
  const char* with_missing[] = {"/srv/data", "/srv/missing"};
  const char* deleted[] = {"/srv/data/deleted.txt"};
  const char* nulls[] = {nullptr, nullptr};
  const struct {
    const char* name;
    bool remove;
    const char** values;
    int count;
    std::vector<std::string> tail;  // the lines after the entry line
  } cases[] = {
      {"one missing path", false, with_missing, 2,
       {info("Processing 2 names for addition"), info("Using json_path: filectl.file_protect_list"),
        info("Using scene_str: "), info("Using policy_path: /etc/zelvo-scene/scene/zyv_filectl.json"),
        info("Using policy_sync: 1"), error_line("failed to normalize path"),
        info("zelvo_scene_multi_add_by_path_filectl returning: -1")}},
      // Unlike the single remove, a deleted file cannot be named.
      {"deleted file", true, deleted, 1,
       {info("Processing 1 names for addition"), info("Using json_path: filectl.file_protect_list"),
        info("Using scene_str: "), info("Using policy_path: /etc/zelvo-scene/scene/zyv_filectl.json"),
        info("Using policy_sync: 1"), error_line("failed to normalize path"),
        info("zelvo_scene_filectl_remove_by_path returning: -1")}},
      {"only NULL entries", false, nulls, 2, {info("Processing 0 names for addition")}},
      {"count 0", true, with_missing, 0, {info("Processing 0 names for addition")}},
      {"negative count", false, with_missing, -2, {info("Processing 0 names for addition")}},
      {"NULL array", false, nullptr, 3, {}},
      {"NULL array (remove)", true, nullptr, 1, {}},
  };
  const SceneOption o = option();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    write_file(kZyvJson, zyv_with_paths(listed));
    // The remove flag picks the export. Both kinds of row expect the same outcome: -1, with the
    // documents, texts and call record unchanged.
    const int r = c.remove ? lib().multi_remove_by_path(c.values, c.count, &o)
                           : lib().multi_add_by_path(c.values, c.count, &o);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(content_of(kZyvJson), zyv_with_paths(listed));
    EXPECT_EQ(content_of(kZyvText), "<missing>");
    EXPECT_THAT(Standins::call_lines(), IsEmpty());
    const std::string entry = c.remove ? "zelvo_scene_filectl_remove_by_path called with count: "
                                       : "zelvo_scene_multi_add_by_path_filectl called with count: ";
    // The entry line echoes the count as it was given, including 0 and -2. A NULL array stops
    // right after the entry line, so its tail is empty.
    EXPECT_EQ(log().take(), lines({{info(entry + std::to_string(c.count))}, c.tail}));
  }
}

// Invalid UTF-8 inside array entries is not refused. Each bad sequence becomes U+FFFD (bytes EF BF
// BD) and the converted value is used from then on: a path must still resolve, and a package is
// stored with the replacement.
TEST_F(PathsTest, ArrayEntriesWithInvalidUtf8AreReplacedNotRefused) {
  // The replacement character names an existing file, so the lossy name resolves.
  write_file("/srv/data/caf\xEF\xBF\xBD.txt", "x");
  const char* paths[] = {"/srv/data/caf\xE9.txt"};
  // Only the first package carries a bad byte. Both are stored, in the order given.
  const char* pkgs[] = {"pkg-\xFF", "pkg-ok"};
  const SceneOption o = option();
  EXPECT_EQ(lib().multi_add_by_path(paths, 1, &o), 0);
  EXPECT_EQ(lib().multi_add_by_pkg(pkgs, 2, &o), 0);
  EXPECT_EQ(content_of(kZyvJson), with_list(zyv_with_paths({"/srv/data/caf\xEF\xBF\xBD.txt"}), "package_protect_list",
                                            {"pkg-\xEF\xBF\xBD", "pkg-ok"}));
}

// The single-string exports treat NULL and invalid UTF-8 differently. NULL returns -1, while bad
// UTF-8 returns 1 and logs the conversion error with the index of the first bad byte. Examples:
// "/srv/" is 5 bytes, so the stray 0xFF sits at index 5; "pkg-" is 4 bytes, so the cut sequence
// starts at index 4.
TEST_F(PathsTest, SingleStringArgumentsMustBeUtf8OrPresent) {
  const char* bad = "/srv/\xFF";
  const std::string utf8_error = "invalid utf-8 cstr: invalid utf-8 sequence of 1 bytes from index 5";
  const std::string cut_error = "invalid utf-8 cstr: incomplete utf-8 byte sequence from index 4";
  const SceneOption o = option();
  const struct {
    const char* name;
    std::function<int()> call;
    int result;
    std::vector<std::string> logged;
  } cases[] = {
      {"add path NULL", [&] { return lib().add_by_path(nullptr, &o); }, -1,
       {info("zelvo_scene_add_by_path_filectl called with path pointer: 0x0")}},
      {"add path bad", [&] { return lib().add_by_path(bad, &o); }, 1,
       {info("zelvo_scene_add_by_path_filectl called with path pointer: " + pointer_text(bad)), info(utf8_error)}},
      {"remove path NULL", [&] { return lib().remove_by_path(nullptr, &o); }, -1, {}},
      {"remove path bad", [&] { return lib().remove_by_path(bad, &o); }, 1, {info(utf8_error)}},
      {"add package NULL", [&] { return lib().add_by_pkg(nullptr, &o); }, -1, {}},
      {"add package bad", [&] { return lib().add_by_pkg("pkg-\xC3", &o); }, 1, {info(cut_error)}},
      {"remove package NULL", [&] { return lib().remove_by_pkg(nullptr, &o); }, -1, {}},
      {"remove package bad", [&] { return lib().remove_by_pkg("pkg-\xC3", &o); }, 1, {info(cut_error)}},
      {"multi add package NULL", [&] { return lib().multi_add_by_pkg(nullptr, 2, &o); }, -1,
       {info("zelvo_scene_multi_add_by_pkg_filectl called with count: 2")}},
      {"multi remove package NULL", [&] { return lib().multi_remove_by_pkg(nullptr, 2, &o); }, -1,
       {info("zelvo_scene_multi_remove_by_pkg_filectl called with count: 2")}},
  };
  // For every row the document, the call record and the whole log are compared. Only the add by
  // path logs its entry line before the argument check; the single removes and package adds log
  // nothing before it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(content_of(kZyvJson), fixture("zyv_filectl.json"));
    EXPECT_THAT(Standins::call_lines(), IsEmpty());
    EXPECT_EQ(log().take(), c.logged);
  }
}

// The single package exports. The add returns 0, then -2 for the same name. The remove returns -3
// for a name that is not listed, and 0 when it removes one.
TEST_F(PathsTest, Packages) {
  const SceneOption o = option();
  ASSERT_EQ(lib().add_by_pkg("openssh-server", &o), 0);
  EXPECT_EQ(content_of(kZyvJson), zyv_with_packages({"openssh-server"}));
  EXPECT_EQ(content_of(kZyvText), zyv_policy_text({.packages = {"openssh-server"}}));
  EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeZyv));
  EXPECT_EQ(log().take(), lines({{info("Using policy_sync: 1")}, save_lines(),
                                 {info("zelvo_scene_add_by_pkg_filectl returning: 0")}}));

  // The duplicate add logs the policy_sync line, the "already exists" message and the result line.
  EXPECT_EQ(lib().add_by_pkg("openssh-server", &o), -2);
  EXPECT_EQ(log().take(), (std::vector<std::string>{info("Using policy_sync: 1"),
                                                     info("value openssh-server already exists in package_protect_list"),
                                                     info("zelvo_scene_add_by_pkg_filectl returning: -2")}));

  // Removal logs no result line.
  EXPECT_EQ(lib().remove_by_pkg("absent", &o), -3);
  EXPECT_EQ(log().take(), (std::vector<std::string>{info("Using policy_sync: 1"),
                                                     info("value absent not exists in package_protect_list")}));
  // A successful removal saves with text_exists true, because the first add rendered the text, and
  // logs no result line.
  EXPECT_EQ(lib().remove_by_pkg("openssh-server", &o), 0);
  EXPECT_EQ(content_of(kZyvJson), zyv_with_packages({}));
  EXPECT_EQ(log().take(), lines({{info("Using policy_sync: 1")}, save_lines({.text_exists = true})}));
}

// The multi package add keeps the first copy of each non-NULL name. {"nginx", NULL, "nginx",
// "postgresql"} gives 3 names processed and 2 stored.
TEST_F(PathsTest, MultiplePackages) {
  const SceneOption o = option();
  const char* add[] = {"nginx", nullptr, "nginx", "postgresql"};
  ASSERT_EQ(lib().multi_add_by_pkg(add, 4, &o), 0);
  EXPECT_EQ(content_of(kZyvJson), zyv_with_packages({"nginx", "postgresql"}));
  EXPECT_EQ(content_of(kZyvText), zyv_policy_text({.packages = {"nginx", "postgresql"}}));
  EXPECT_EQ(log().take(), lines({{info("zelvo_scene_multi_add_by_pkg_filectl called with count: 4"),
                                  info("Processing 3 pkgs for addition"),
                                  info("Using json_path: filectl.package_protect_list"), info("Using scene_str: "),
                                  info("Using policy_path: /etc/zelvo-scene/scene/zyv_filectl.json"),
                                  info("Using policy_sync: 1")},
                                 save_lines(),
                                 {info("zelvo_scene_multi_add_by_pkg_filectl returning: 0")}}));

  // Adding the same package twice stores it once; the second call saves again.
  Standins::reset();
  const char* nginx[] = {"nginx"};
  EXPECT_EQ(lib().multi_add_by_pkg(nginx, 1, &o), 0);
  EXPECT_EQ(content_of(kZyvJson), zyv_with_packages({"nginx", "postgresql"}));
  EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeZyv));
  log().take();

  const char* remove[] = {"nginx", "not-listed"};
  // The multi remove skips "not-listed" and still returns 0, whereas the single remove returns -3
  // for an unlisted name.
  EXPECT_EQ(lib().multi_remove_by_pkg(remove, 2, &o), 0);
  EXPECT_EQ(content_of(kZyvJson), zyv_with_packages({"postgresql"}));
  EXPECT_EQ(log().take(), lines({{info("zelvo_scene_multi_remove_by_pkg_filectl called with count: 2"),
                                  info("Processing 2 pkgs for addition"),
                                  info("Using json_path: filectl.package_protect_list"), info("Using scene_str: "),
                                  info("Using policy_path: /etc/zelvo-scene/scene/zyv_filectl.json"),
                                  info("Using policy_sync: 1")},
                                 save_lines({.text_exists = true}),
                                 {info("zelvo_scene_multi_remove_by_pkg_filectl returning: 0")}}));

  // Nothing left after conversion: refused before anything is read.
  Standins::reset();
  const char* nulls[] = {nullptr};
  // A count of 1 over a single NULL entry, a count of 0 and a count of -1 all leave no name. Each
  // logs "Processing 0 pkgs" and returns -1 with "failed to convert data" before the document is
  // read.
  for (int count : {1, 0, -1}) {
    SCOPED_TRACE(count);
    EXPECT_EQ(lib().multi_remove_by_pkg(nulls, count, &o), -1);
    EXPECT_EQ(log().take(),
              (std::vector<std::string>{info("zelvo_scene_multi_remove_by_pkg_filectl called with count: " +
                                             std::to_string(count)),
                                        info("Processing 0 pkgs for addition"), info("failed to convert data")}));
  }
  EXPECT_EQ(content_of(kZyvJson), zyv_with_packages({"postgresql"}));
  EXPECT_THAT(Standins::call_lines(), IsEmpty());
}

// The scene word in the option picks both the JSON document and the scene that is merged. NULL, ""
// and "zyv_corvel" select zyv, and only the exact word "qarn" selects qarn. Any other word,
// whether a different case, a trailing space or an invalid byte, falls back to zyv and prints
// "Unknown scene" to standard error.
TEST_F(PathsTest, SceneWordChoosesTheDocument) {
  const struct {
    const char* scene;
    const char* document;
    const char* policy_scene;
    const char* stderr_text;
  } cases[] = {
      {nullptr, "zyv_filectl.json", "zyv_corvel", ""},
      {"", "zyv_filectl.json", "zyv_corvel", ""},
      {"zyv_corvel", "zyv_filectl.json", "zyv_corvel", ""},
      {"qarn", "qarn_filectl.json", "qarn", ""},
      {"QARN", "zyv_filectl.json", "zyv_corvel", "Unknown scene: QARN\n"},
      {"qarn ", "zyv_filectl.json", "zyv_corvel", "Unknown scene: qarn \n"},
      // Not refused: read with the replacement character.
      {"qarn\xFF", "zyv_filectl.json", "zyv_corvel", "Unknown scene: qarn\xEF\xBF\xBD\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scene ? c.scene : "NULL");
    fresh();
    const SceneOption o = option(c.scene);
    const std::string json = std::string("/etc/zelvo-scene/scene/") + c.document;
    // The document that was not chosen must stay byte for byte the same, which shows that only one
    // document is written.
    const std::string other = json == kZyvJson ? kQarnJson : kZyvJson;
    const std::string other_before = content_of(other);
    const std::string before = content_of(json);
    StderrCapture err;
    EXPECT_EQ(lib().add_by_path(kData, &o), 0);
    EXPECT_EQ(err.finish(), c.stderr_text);
    EXPECT_EQ(content_of(json), with_list(before, "file_protect_list",
                                          json == kQarnJson ? std::vector<std::string>{"/opt/ledger/*", "/srv/data/*"}
                                                            : std::vector<std::string>{"/srv/data/*"}));
    EXPECT_EQ(content_of(other), other_before);
    // The merge names the scene that was actually used, so an unknown word merges zyv_corvel.
    EXPECT_THAT(Standins::call_lines(), ElementsAre(std::string("zelvo2_scene_plugin_merge_policy ") + c.policy_scene));
    // The log shows the scene word after lossy conversion, so the invalid byte appears as U+FFFD,
    // while NULL appears as an empty word.
    const std::string word = c.scene == nullptr ? "" : c.scene == std::string("qarn\xFF") ? "qarn\xEF\xBF\xBD" : c.scene;
    EXPECT_EQ(log().take(), lines({add_path_head(kData, word, c.document),
                                   save_lines({.scene = c.policy_scene, .document = c.document}),
                                   {info("zelvo_scene_add_by_path_filectl returning: 0")}}));
  }
}

// The getters return NULL and leave the count alone for an empty list, a document without the
// module, or a document that cannot be read. Only the unreadable document logs anything.
TEST_F(PathsTest, Getters) {
  const SceneOption zyv = option();
  const SceneOption qarn = option("qarn");
  int count = 7;
  // An empty list: NULL, the count untouched, nothing logged.
  EXPECT_EQ(lib().get_policy(&count, &zyv), nullptr);
  EXPECT_EQ(lib().get_pkg_policy(&count, &zyv), nullptr);
  EXPECT_EQ(count, 7);

  write_file("/srv/data/report.txt", "q3\n");
  const char* add[] = {"/srv/data/report.txt", "/srv/data"};
  ASSERT_EQ(lib().multi_add_by_path(add, 2, &zyv), 0);
  log().take();
  char** paths = lib().get_policy(&count, &zyv);
  ASSERT_NE(paths, nullptr);
  EXPECT_THAT(take_string_array(paths, count), ElementsAre("/srv/data/report.txt", "/srv/data/*"));
  EXPECT_EQ(count, 2);

  count = 7;
  // The qarn sample holds one path and one package.
  EXPECT_THAT(take_string_array(lib().get_policy(&count, &qarn), count), ElementsAre("/opt/ledger/*"));
  EXPECT_EQ(count, 1);
  EXPECT_THAT(take_string_array(lib().get_pkg_policy(&count, &qarn), count), ElementsAre("ledger-client"));
  EXPECT_EQ(count, 1);
  EXPECT_THAT(log().take(), IsEmpty());

  // A document that cannot be read: the chain is logged, the count untouched.
  remove_path(kZyvJson);
  count = 7;
  EXPECT_EQ(lib().get_policy(&count, &zyv), nullptr);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(log().take(),
            (std::vector<std::string>{info("when loading policy: failed to load json from "
                                           "/etc/zelvo-scene/scene/zyv_filectl.json: No such file or directory "
                                           "(os error 2)")}));

  // No module "filectl": NULL, nothing logged.
  write_file(kZyvJson, R"({"scene": "zyv_corvel", "enabled": true, "addon": "", "priority": 10, "audit": true,
    "interactive": "notice", "third_party": false, "version": 2, "modules": {}})");
  // A document whose "modules" object is empty is read without error but has no list, so NULL
  // comes back without a log line.
  EXPECT_EQ(lib().get_pkg_policy(&count, &zyv), nullptr);
  EXPECT_EQ(count, 7);
  EXPECT_THAT(log().take(), IsEmpty());
}

// Each row gives a document that cannot take the change, or no document at all, and expects its
// own result with nothing written. The log always has eight lines: the six head lines, the error
// chain at index 6 and the result line at index 7.
TEST_F(PathsTest, DocumentsThatCannotTakeTheChange) {
  const std::string no_module = R"({"scene": "zyv_corvel", "enabled": true, "addon": "", "priority": 10,
    "audit": true, "interactive": "notice", "third_party": false, "version": 2, "modules": {}})";
  std::string no_lists = fixture("zyv_filectl.json");
  {
    // Replaces the whole variables array with an empty one. The span runs from its opening to the
    // first closing line at that indent; close + 8 covers the newline, six spaces and "]".
    const size_t open = no_lists.find("\"variables\": [");
    const size_t close = no_lists.find("\n      ]", open);
    no_lists.replace(open, close + 8 - open, "\"variables\": []");
  }
  std::string wrong_kind = fixture("zyv_filectl.json");
  // 14 is the length of "\"type\": \"path\"". The first variable typed path is retyped as package,
  // and the lookup of file_protect_list then fails with -3, as it does when the variables array is
  // empty.
  wrong_kind.replace(wrong_kind.find("\"type\": \"path\""), 14, "\"type\": \"package\"");
  const std::string missing_file = "when loading policy: failed to load json from "
                                   "/etc/zelvo-scene/scene/zyv_filectl.json: No such file or directory (os error 2)";
  const struct {
    const char* name;
    std::optional<std::string> document;  // nullopt: no file
    int result;
    std::string logged;  // the chain, or its beginning for parser errors
  } cases[] = {
      {"no module", no_module, -100, "Error: root module not found"},
      {"no lists", no_lists, -3, "Variable file_protect_list not found"},
      {"list of another kind", wrong_kind, -3, "Variable file_protect_list not found"},
      {"no document", std::nullopt, -100, missing_file},
      {"not a document", std::string("{\"scene\": "), 1, "when deserializing loaded json bytes to policy: "},
  };
  const SceneOption o = option();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    if (c.document) write_file(kZyvJson, *c.document);
    else remove_path(kZyvJson);
    EXPECT_EQ(lib().add_by_path(kData, &o), c.result);
    EXPECT_EQ(content_of(kZyvJson), c.document.value_or("<missing>"));
    EXPECT_EQ(content_of(kZyvText), "<missing>");
    EXPECT_THAT(Standins::call_lines(), IsEmpty());
    const std::vector<std::string> logged = log().take();
    ASSERT_EQ(logged.size(), 8u);
    EXPECT_THAT(logged[6], StartsWith(info(c.logged)));
    // Parser errors carry detail after the prefix, so for result 1 only the beginning of the
    // message is checked; every other row must match exactly.
    if (c.result != 1) {
      EXPECT_EQ(logged[6], info(c.logged));
    }
    EXPECT_EQ(logged[7], info("zelvo_scene_add_by_path_filectl returning: " + std::to_string(c.result)));
  }
}

}  // namespace
}  // namespace zelvo::e2e::filectl
