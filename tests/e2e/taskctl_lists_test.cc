// The three exclusive protection lists by program path, and the getters,
// through the library's exports as the daemon calls them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <functional>

#include "taskctl_fixture.h"

namespace zelvo::e2e::taskctl {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// This is the info record the library logs for each list that lacks the value while it tries every
// list. It is not a warning.
std::string not_in(std::string_view value, std::string_view list) {
  return info("value " + std::string(value) + " not exists in " + std::string(list));
}

class ListsTest : public TaskctlTest {};

// /usr/bin/a starts in list 1 only. Adding it to list 2 removes it from list 1, finds nothing in
// list 3, then appends it to list 2: two saves, so two merges.
TEST_F(ListsTest, AddingMovesAProgramOutOfTheOtherLists) {
  write_file(kZyvJson, zyv_with_lists({"/usr/bin/a", "/usr/bin/x"}));
  const SceneOption o = option();
  ASSERT_EQ(lib().add_by_path(2, "/usr/bin/a", &o), 0);

  EXPECT_EQ(content_of(kZyvJson), zyv_with_lists({"/usr/bin/x"}, {"/usr/bin/a"}));
  EXPECT_EQ(content_of(kZyvText), task_policy_text({.protect = {"/usr/bin/x"}, .key = {"/usr/bin/a"}}));
  // One cycle for the removal from list 1, none for list 3 (not there, no
  // warning), one for the addition.
  EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeZyv, kMergeZyv));
  // The records come in call order: the path, the scene and calling lines, the save for the list 1
  // removal, the list 3 miss, then the save for the addition.
  EXPECT_EQ(log().take(), lines({{info("zelvo_scene_add_by_path_taskctl path: /usr/bin/a")},
                                 using_lines("zelvo_scene_add_by_path_taskctl"),
                                 save_lines(),
                                 {not_in("/usr/bin/a", kAuditProtect)},
                                 save_lines()}));
}

// Each row adds /usr/bin/a to one list. The expected lists show it appended at the end of the
// target and gone from the other list that held it, while /usr/bin/b and /usr/bin/c stay in place.
TEST_F(ListsTest, EveryListTakesTheProgramFromTheOthers) {
  const struct {
    int list;
    std::vector<std::string> protect, key, audit;  // afterwards
  } cases[] = {
      {1, {"/usr/bin/a"}, {}, {"/usr/bin/c"}},
      {2, {}, {"/usr/bin/b", "/usr/bin/a"}, {"/usr/bin/c"}},
      {3, {}, {"/usr/bin/b"}, {"/usr/bin/c", "/usr/bin/a"}},
  };
  const SceneOption o = option();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    // fresh() restores the documents and forgets earlier rows' merges and records, so each row's
    // two merges are counted on their own.
    fresh();
    // /usr/bin/a starts in list 1 for lists 2 and 3, and in list 2 for list 1.
    if (c.list == 1) {
      write_file(kZyvJson, zyv_with_lists({}, {"/usr/bin/a", "/usr/bin/b"}, {"/usr/bin/c"}));
    } else {
      write_file(kZyvJson, zyv_with_lists({"/usr/bin/a"}, {"/usr/bin/b"}, {"/usr/bin/c"}));
    }
    EXPECT_EQ(lib().add_by_path(c.list, "/usr/bin/a", &o), 0);
    if (c.list == 1) {
      // For list 1 the key list is checked as just /usr/bin/b, because /usr/bin/a started there;
      // the row's key field is not consulted.
      EXPECT_EQ(content_of(kZyvJson), zyv_with_lists(c.protect, {"/usr/bin/b"}, c.audit));
    } else {
      EXPECT_EQ(content_of(kZyvJson), zyv_with_lists(c.protect, c.key, c.audit));
    }
    EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeZyv, kMergeZyv));
  }
}

TEST_F(ListsTest, AddingAPathAlreadyThereStillTriesTheOtherLists) {
  write_file(kZyvJson, zyv_with_lists({}, {"/usr/bin/a"}));
  const std::string before = content_of(kZyvJson);
  const SceneOption o = option();
  // -2 means the path is already in the target list. Per the records, lists 1 and 3 are still
  // searched first, yet nothing is written or merged and no policy text appears.
  EXPECT_EQ(lib().add_by_path(2, "/usr/bin/a", &o), -2);
  EXPECT_EQ(content_of(kZyvJson), before);
  EXPECT_EQ(content_of(kZyvText), "<missing>");
  EXPECT_THAT(Standins::call_lines(), IsEmpty());
  EXPECT_EQ(log().take(), lines({{info("zelvo_scene_add_by_path_taskctl path: /usr/bin/a")},
                                 using_lines("zelvo_scene_add_by_path_taskctl"),
                                 {not_in("/usr/bin/a", kProtect), not_in("/usr/bin/a", kAuditProtect),
                                  info("value /usr/bin/a already exists in task_key_protect_list")}}));
}

TEST_F(ListsTest, PathsAreKeptAsGiven) {
  ASSERT_EQ(::symlink("/bin/sleep", "/srv/sleep-link"), 0);
  const SceneOption o = option();
  // Each path is stored byte for byte. The symlink is not resolved, "//" and ".." are not
  // collapsed, and a missing program, a relative path or the empty string are all accepted.
  for (const char* path : {"/srv/sleep-link", "/usr//bin/../bin/a", "/no/such/program", "relative/prog", ""}) {
    SCOPED_TRACE(path);
    fresh();
    EXPECT_EQ(lib().add_by_path(1, path, &o), 0);
    EXPECT_EQ(content_of(kZyvJson), zyv_with_lists({path}));
  }
  // fresh() restores only the sample documents, so the link is removed here.
  remove_path("/srv/sleep-link");
}

// A "qarn" scene option sends the change to the qarn document and its policy text, with the qarn
// header and a module interactive of 1. The zyv document stays exactly as the fixture.
TEST_F(ListsTest, TheQarnSceneHasItsOwnDocument) {
  const SceneOption o = option("qarn");
  ASSERT_EQ(lib().add_by_path(3, "/usr/bin/ledgerd", &o), 0);
  std::string qarn = fixture("qarn_taskctl.json");
  // The expected qarn document is the fixture with list 1 empty and list 3 holding only the new
  // path.
  qarn = with_list(qarn, kProtect, {});
  qarn = with_list(qarn, kAuditProtect, {"/usr/bin/ledgerd"});
  EXPECT_EQ(content_of(kQarnJson), qarn);
  EXPECT_EQ(content_of(kQarnText),
            task_policy_text({.audit = {"/usr/bin/ledgerd"}, .module_interactive = 1, .qarn = true}));
  EXPECT_EQ(content_of(kZyvJson), fixture("zyv_taskctl.json"));
  EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeQarn, kMergeQarn));
}

// Removal by path tries all three lists, and each list that held the path costs one save and one
// merge. A path in two lists gives two merges, an absent one none, and the result is 0 in every
// row.
TEST_F(ListsTest, RemovingByPathTakesItOutOfEveryList) {
  const struct {
    const char* name;
    std::string doc;
    int result;
    std::string after;
    size_t merges;
  } cases[] = {
      {"list 1", zyv_with_lists({"/usr/bin/a", "/usr/bin/b"}), 0, zyv_with_lists({"/usr/bin/b"}), 1},
      {"list 3", zyv_with_lists({}, {}, {"/usr/bin/a"}), 0, zyv_with_lists({}), 1},
      // A hand-edited document may hold it twice.
      {"lists 1 and 2", zyv_with_lists({"/usr/bin/a"}, {"/usr/bin/a"}), 0, zyv_with_lists({}), 2},
      {"no list", zyv_with_lists({"/usr/bin/b"}), 0, zyv_with_lists({"/usr/bin/b"}), 0},
  };
  const SceneOption o = option();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    write_file(kZyvJson, c.doc);
    EXPECT_EQ(lib().remove_by_path("/usr/bin/a", &o), c.result);
    EXPECT_EQ(content_of(kZyvJson), c.after);
    EXPECT_EQ(Standins::call_lines(), std::vector<std::string>(c.merges, kMergeZyv));
  }

  // The lines of the last row: every list tried, -3 is no warning.
  fresh();
  // All lists are empty, so each of the three lookups logs a miss and nothing is saved.
  write_file(kZyvJson, zyv_with_lists({}, {}, {}));
  EXPECT_EQ(lib().remove_by_path("/usr/bin/a", &o), 0);
  EXPECT_EQ(log().take(), lines({{info("zelvo_scene_remove_by_path_taskctl path: /usr/bin/a")},
                                 using_lines("zelvo_scene_remove_by_path_taskctl"),
                                 {not_in("/usr/bin/a", kProtect), not_in("/usr/bin/a", kKeyProtect),
                                  not_in("/usr/bin/a", kAuditProtect)}}));
}

TEST_F(ListsTest, ARemovalThatFailsIsAWarningAndTheResult) {
  // No plug-in manager: every save fails after writing (-15).
  remove_pluginmgr();
  write_file(kZyvJson, zyv_with_lists({"/usr/bin/a"}, {"/usr/bin/a"}));
  const SceneOption o = option();
  // Both removals fail with -15, yet the path is already gone from lists 1 and 2 in the JSON,
  // because each save writes before it fails. The failure code is what the call returns.
  EXPECT_EQ(lib().remove_by_path("/usr/bin/a", &o), -15);
  EXPECT_EQ(content_of(kZyvJson), zyv_with_lists({}));
  // These are the four records of one save that cannot open the plug-in manager.
  const std::vector<std::string> failed_save = {
      info("dbus before policy_path: /etc/zelvo-scene/policy/zyv_taskctl.json.policy"),
      info("os arch: x86_64 Desktop"), info("libzelvo_scene_pluginmgr.so.0 not exists"),
      info("when updating str list data: failed to save policy: failed to dlopen libzelvo_scene_pluginmgr.so.0")};
  const auto records = log().take();
  // Each failed removal logs its save records, then a warning naming the list and the code. List 3
  // gives only the miss record.
  EXPECT_EQ(records, lines({{info("zelvo_scene_remove_by_path_taskctl path: /usr/bin/a")},
                            using_lines("zelvo_scene_remove_by_path_taskctl"),
                            failed_save,
                            {warning_line("Failed to remove from taskctl.task_protect_list: -15")},
                            failed_save,
                            {warning_line("Failed to remove from taskctl.task_key_protect_list: -15"),
                             not_in("/usr/bin/a", kAuditProtect)}}));

  // An add goes on after failed removals; its own result counts.
  fresh();
  remove_pluginmgr();
  write_file(kZyvJson, zyv_with_lists({"/usr/bin/a"}));
  // The removal from list 1 fails, the add to list 3 still runs, and its own -15 is returned. The
  // JSON shows both changes written.
  EXPECT_EQ(lib().add_by_path(3, "/usr/bin/a", &o), -15);
  EXPECT_EQ(content_of(kZyvJson), zyv_with_lists({}, {}, {"/usr/bin/a"}));
}

// Out-of-range list numbers and a NULL path give -1 with no record. Invalid UTF-8 gives 1 and one
// record; the index 5 it names is the position of '\xff' in the array.
TEST_F(ListsTest, SingleArgumentsTheExportsRefuse) {
  const char bad_utf8[] = {'/', 'u', 's', 'r', '/', '\xff', 'a', 0};
  const struct {
    const char* name;
    int list;
    const char* path;
    int add;                        // add_by_path's result
    std::vector<std::string> logs;  // add_by_path's records
  } cases[] = {
      {"list 0", 0, "/usr/bin/a", -1, {}},
      {"list 4", 4, "/usr/bin/a", -1, {}},
      {"list -1", -1, "/usr/bin/a", -1, {}},
      {"list 7", 7, "/usr/bin/a", -1, {}},
      {"list INT_MIN", INT_MIN, "/usr/bin/a", -1, {}},
      {"NULL path", 1, nullptr, -1, {}},
      {"invalid UTF-8", 1, bad_utf8, 1,
       {info("invalid utf-8 cstr: invalid utf-8 sequence of 1 bytes from index 5")}},
  };
  const SceneOption o = option();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    EXPECT_EQ(lib().add_by_path(c.list, c.path, &o), c.add);
    EXPECT_EQ(log().take(), c.logs);
    // remove_by_path takes no list number, so it is checked only on the list 1 rows, where it must
    // match the add's result and records.
    if (c.list == 1) {
      EXPECT_EQ(lib().remove_by_path(c.path, &o), c.add);
      EXPECT_EQ(log().take(), c.logs);
    }
    // No row may change the document or reach the plug-in manager.
    EXPECT_EQ(content_of(kZyvJson), fixture("zyv_taskctl.json"));
    EXPECT_THAT(Standins::call_lines(), IsEmpty());
  }
}

// The quoted value also holds a newline and text shaped like a variable line, so written unescaped
// into the policy text it would add a line there.
TEST_F(ListsTest, ValuesThatWouldRewriteThePolicyTextAreRefusedWhole) {
  // A program in list 1 whose path holds a quote (a hand-edited document):
  // moving it is refused before it leaves list 1, removing it works.
  const std::string quoted = "/srv/in\"\ndynamic bool taskctl = false\n#";
  write_file(kZyvJson, zyv_with_lists({quoted, "/usr/bin/b"}));
  const std::string before = content_of(kZyvJson);
  const SceneOption o = option();
  // The refusal comes before the removal from list 1 that a move starts with, so the document is
  // byte-identical and no merge runs.
  EXPECT_EQ(lib().add_by_path(2, quoted.c_str(), &o), -1);
  EXPECT_EQ(content_of(kZyvJson), before);
  EXPECT_THAT(Standins::call_lines(), IsEmpty());
  const auto records = log().take();
  // Five records are expected, and only the last, the refusal with its quote and newline escaped,
  // is checked.
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records.back(),
            info("invalid parameter value \"/srv/in\\\"\\ndynamic bool taskctl = false\\n#\" holds a double quote, which the policy "
                 "text cannot carry"));

  // A backslash in one entry refuses the whole batch with -1 before any list changes, the plain
  // entries included.
  const char* batch[] = {"/usr/bin/c", "/usr/bin/d\\e", "/usr/bin/f"};
  EXPECT_EQ(lib().multi_add_by_path(3, batch, 3, &o), -1);
  EXPECT_EQ(content_of(kZyvJson), before);
  EXPECT_THAT(Standins::call_lines(), IsEmpty());

  // Removing the quoted value still works, and the policy text is rebuilt from the remaining
  // /usr/bin/b.
  EXPECT_EQ(lib().remove_by_path(quoted.c_str(), &o), 0);
  EXPECT_EQ(content_of(kZyvJson), zyv_with_lists({"/usr/bin/b"}));
  EXPECT_EQ(content_of(kZyvText), task_policy_text({.protect = {"/usr/bin/b"}}));
}

TEST_F(ListsTest, MultipleAddMovesEveryProgramAndSkipsWhatIsThere) {
  write_file(kZyvJson, zyv_with_lists({"/usr/bin/a"}, {"/usr/bin/b", "/usr/bin/k"}, {"/usr/bin/c"}));
  // The NULL entry is skipped and the second /usr/bin/a is not added twice. /usr/bin/b and
  // /usr/bin/c move in from lists 2 and 3, /usr/bin/d is new, and /usr/bin/k stays in list 2.
  const char* paths[] = {"/usr/bin/a", nullptr, "/usr/bin/b", "/usr/bin/c", "/usr/bin/a", "/usr/bin/d"};
  const SceneOption o = option();
  ASSERT_EQ(lib().multi_add_by_path(1, paths, 6, &o), 0);
  EXPECT_EQ(content_of(kZyvJson), zyv_with_lists({"/usr/bin/a", "/usr/bin/b", "/usr/bin/c", "/usr/bin/d"},
                                                 {"/usr/bin/k"}, {}));
  // A multiple change saves even when nothing changes in a list.
  EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeZyv, kMergeZyv, kMergeZyv));
  // A multiple add logs "start" and a using block without a Calling line, then one save per list.
  EXPECT_EQ(log().take(), lines({{info("zelvo_scene_multi_add_by_path_taskctl start")},
                                 using_lines(),
                                 save_lines(),
                                 save_lines(),
                                 save_lines()}));

  // Invalid UTF-8 in an array entry is replaced, not refused.
  fresh();
  const char bad[] = {'/', 'o', 'p', 't', '/', '\xff', 0};
  const char* one[] = {bad};
  EXPECT_EQ(lib().multi_add_by_path(2, one, 1, &o), 0);
  // The 0xff byte is stored as EF BF BD, the UTF-8 encoding of the replacement character U+FFFD.
  EXPECT_EQ(content_of(kZyvJson), zyv_with_lists({}, {"/opt/\xEF\xBF\xBD"}));
}

// Each cycle of a move is applied on its own, on the document as the cycle
// before left it, also when a cycle works on the document the one before it
// read or wrote instead of reading it again.
TEST_F(ListsTest, EveryCycleOfAMoveIsAppliedIncrementally) {
  // In this mode each save is expected to issue this compile call for the taskctl section.
  const std::string section = "compileSectionPolicy zyv_corvel zyv_corvel_taskctl";
  const struct {
    const char* name;
    std::function<int(const SceneOption&)> call;
    int saves;
    std::string json;
    std::string text;
  } cases[] = {
      {"add: out of list 1, not in list 3, into list 2",
       [this](const SceneOption& o) { return lib().add_by_path(2, "/usr/bin/a", &o); }, 2,
       zyv_with_lists({"/usr/bin/x"}, {"/usr/bin/b", "/usr/bin/a"}, {"/usr/bin/c"}),
       task_policy_text({.protect = {"/usr/bin/x"}, .key = {"/usr/bin/b", "/usr/bin/a"}, .audit = {"/usr/bin/c"}})},
      {"add: in no other list",
       [this](const SceneOption& o) { return lib().add_by_path(3, "/usr/bin/new", &o); }, 1,
       zyv_with_lists({"/usr/bin/a", "/usr/bin/x"}, {"/usr/bin/b"}, {"/usr/bin/c", "/usr/bin/new"}),
       task_policy_text(
           {.protect = {"/usr/bin/a", "/usr/bin/x"}, .key = {"/usr/bin/b"}, .audit = {"/usr/bin/c", "/usr/bin/new"}})},
      {"multiple add: three saving cycles",
       [this](const SceneOption& o) {
         const char* paths[] = {"/usr/bin/a", "/usr/bin/c", "/usr/bin/d"};
         return lib().multi_add_by_path(2, paths, 3, &o);
       },
       3, zyv_with_lists({"/usr/bin/x"}, {"/usr/bin/b", "/usr/bin/a", "/usr/bin/c", "/usr/bin/d"}, {}),
       task_policy_text({.protect = {"/usr/bin/x"}, .key = {"/usr/bin/b", "/usr/bin/a", "/usr/bin/c", "/usr/bin/d"}})},
      {"remove: found in the last list only",
       [this](const SceneOption& o) { return lib().remove_by_path("/usr/bin/c", &o); }, 1,
       zyv_with_lists({"/usr/bin/a", "/usr/bin/x"}, {"/usr/bin/b"}, {}),
       task_policy_text({.protect = {"/usr/bin/a", "/usr/bin/x"}, .key = {"/usr/bin/b"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(kZyvJson, zyv_with_lists({"/usr/bin/a", "/usr/bin/x"}, {"/usr/bin/b"}, {"/usr/bin/c"}));
    ready_for_incremental(kMergedZyv, kZyvText);
    // Calls made while preparing are forgotten, so call_lines holds only the export's own calls.
    forget_calls();
    // policy_sync 0 selects saves that go on past the merge to the section compile and
    // deployPolicy, unlike policy_sync 1 elsewhere.
    EXPECT_EQ(c.call(option(nullptr, 0)), 0);
    EXPECT_EQ(content_of(kZyvJson), c.json);
    EXPECT_EQ(content_of(kZyvText), c.text);
    std::vector<std::string> calls;
    // Each save adds merge, compile and deploy in that order. The first row's two saves, for
    // example, give six call lines.
    for (int i = 0; i < c.saves; ++i) calls.insert(calls.end(), {kMergeZyv, section, "deployPolicy"});
    EXPECT_EQ(Standins::call_lines(), calls);
  }
}

TEST_F(ListsTest, MultipleRemoveTakesThemOutOfEveryList) {
  // /usr/bin/a is in lists 1 and 3 and /usr/bin/b in list 2, while /usr/bin/none is nowhere. Three
  // saves follow, and only /usr/bin/x remains.
  write_file(kZyvJson, zyv_with_lists({"/usr/bin/a", "/usr/bin/x"}, {"/usr/bin/b"}, {"/usr/bin/a"}));
  const char* paths[] = {"/usr/bin/a", "/usr/bin/b", "/usr/bin/none"};
  const SceneOption o = option();
  ASSERT_EQ(lib().multi_remove_by_path(paths, 3, &o), 0);
  EXPECT_EQ(content_of(kZyvJson), zyv_with_lists({"/usr/bin/x"}));
  EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeZyv, kMergeZyv, kMergeZyv));
  EXPECT_EQ(log().take(), lines({{info("zelvo_scene_multi_remove_by_path_taskctl start")},
                                 using_lines(),
                                 save_lines(),
                                 save_lines(),
                                 save_lines()}));
}

// Every row returns -1 after only the start record: a NULL array, a count of zero or less, an
// array of NULL entries only, or a list outside 1 to 3.
TEST_F(ListsTest, ArraysTheMultipleExportsRefuse) {
  const char* paths[] = {"/usr/bin/a"};
  const char* nulls[] = {nullptr, nullptr};
  const struct {
    const char* name;
    int list;
    const char** paths;
    int count;
  } cases[] = {
      {"NULL array", 1, nullptr, 1},   {"count 0", 1, paths, 0},   {"count -1", 1, paths, -1},
      {"count INT_MIN", 1, paths, INT_MIN}, {"only NULL entries", 1, nulls, 2}, {"list 0", 0, paths, 1},
      {"list 4", 4, paths, 1},         {"list -1", -1, paths, 1},
  };
  const SceneOption o = option();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    EXPECT_EQ(lib().multi_add_by_path(c.list, c.paths, c.count, &o), -1);
    EXPECT_THAT(log().take(), ElementsAre(info("zelvo_scene_multi_add_by_path_taskctl start")));
    // multi_remove_by_path takes no list number, so it runs only on the list 1 rows.
    if (c.list == 1) {
      EXPECT_EQ(lib().multi_remove_by_path(c.paths, c.count, &o), -1);
      EXPECT_THAT(log().take(), ElementsAre(info("zelvo_scene_multi_remove_by_path_taskctl start")));
    }
    EXPECT_EQ(content_of(kZyvJson), fixture("zyv_taskctl.json"));
    EXPECT_THAT(Standins::call_lines(), IsEmpty());
  }
}

TEST_F(ListsTest, GettingOneList) {
  write_file(kZyvJson, zyv_with_lists({"/usr/bin/a", "/usr/bin/b"}, {}, {"/usr/bin/c"}));
  const SceneOption o = option();
  const struct {
    int list;
    bool null;
    int count;  // afterwards, from 7
    std::vector<std::string> values;
  } cases[] = {
      {1, false, 2, {"/usr/bin/a", "/usr/bin/b"}},
      {2, true, 7, {}},  // empty: the count is left alone
      {3, false, 1, {"/usr/bin/c"}},
      {0, true, 0, {}},
      {4, true, 0, {}},
      {-1, true, 0, {}},
      {7, true, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    int count = 7;
    // count becomes the list's size when the list has values. An empty list returns NULL and
    // leaves count at 7, while an invalid list number returns NULL and sets count to 0.
    char** r = lib().get_policy_by_type(c.list, &count, &o);
    EXPECT_EQ(r == nullptr, c.null);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(take_string_array(r, count), c.values);
  }
  const auto records = log().take();
  // Only the first three records are compared, the start line and the two using lines; later rows
  // add their own.
  EXPECT_EQ(std::vector<std::string>(records.begin(), records.begin() + 3),
            lines({{info("zelvo_scene_get_policy_by_type_taskctl start")}, using_lines()}));

  // No count pointer: nothing to report into, whatever the list.
  EXPECT_EQ(lib().get_policy_by_type(1, nullptr, &o), nullptr);
  // A NULL count pointer gives NULL even for the invalid list number 7.
  EXPECT_EQ(lib().get_policy_by_type(7, nullptr, &o), nullptr);

  // A missing document: NULL, the count left, the load error logged.
  remove_path(kZyvJson);
  // Records of the earlier calls are dropped so that only the missing-document call's records are
  // counted.
  log().take();
  int count = 7;
  EXPECT_EQ(lib().get_policy_by_type(1, &count, &o), nullptr);
  EXPECT_EQ(count, 7);
  const auto missing = log().take();
  ASSERT_EQ(missing.size(), 4u);
  EXPECT_THAT(missing.back(), ::testing::StartsWith("<46>when loading policy: "));
}

TEST_F(ListsTest, GettingAllLists) {
  write_file(kZyvJson, zyv_with_lists({"/a", "/b"}, {}, {"/c"}));
  const SceneOption o = option();
  int count = 7;
  // The entries come in list order, each paired with its list number 1 to 3, and count becomes
  // their total. The log holds one record per list, the empty list included.
  TaskPolicyEntry* r = lib().get_all_policy(&count, &o);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(count, 3);
  EXPECT_THAT(take_entries(r, count), ElementsAre(Pair("/a", 1), Pair("/b", 1), Pair("/c", 3)));
  EXPECT_EQ(log().take(), lines({{info("zelvo_scene_get_all_policy_taskctl start"),
                                  info("get_policy_by_variable_name: [\"/a\", \"/b\"]"),
                                  info("get_policy_by_variable_name: []"),
                                  info("get_policy_by_variable_name: [\"/c\"]")}}));

  // A value in two lists of a hand-edited document is listed twice; quotes
  // and control characters are escaped in the log line, plain values before
  // and after them are not.
  write_file(kZyvJson, zyv_with_lists({"/a"}, {"/p", "/q\"\t", "/r"}, {"/a"}));
  // count still holds 3 from before, and the call overwrites it with 5.
  r = lib().get_all_policy(&count, &o);
  EXPECT_EQ(count, 5);
  EXPECT_THAT(take_entries(r, count),
              ElementsAre(Pair("/a", 1), Pair("/p", 2), Pair("/q\"\t", 2), Pair("/r", 2), Pair("/a", 3)));
  // Record 2 is list 2's line, after the start record and list 1's line.
  EXPECT_EQ(log().take()[2], info("get_policy_by_variable_name: [\"/p\", \"/q\\\"\\t\", \"/r\"]"));
}

TEST_F(ListsTest, GettingAllListsWhenThereIsNothingToHandOut) {
  std::string no_module = fixture("zyv_taskctl.json");
  // The first `"taskctl"` key (9 characters) is renamed to `"other"`, so the document has no
  // taskctl module.
  no_module.replace(no_module.find("\"taskctl\": {"), 9, "\"other\"");
  std::string list_of_other_kind = zyv_with_lists({"/a"});
  // The first `"type": "path"` (14 characters) becomes package, so that list is of another kind.
  list_of_other_kind.replace(list_of_other_kind.find("\"type\": \"path\""), 14, "\"type\": \"package\"");
  const struct {
    const char* name;
    std::optional<std::string> doc;
  } cases[] = {
      {"empty lists", fixture("zyv_taskctl.json")},
      {"no lists", std::string(R"({"scene": "zyv_corvel", "modules": {"taskctl": {"type": "taskctl"}}})")},
      {"no module taskctl", no_module},
      {"list of another kind", list_of_other_kind},
      {"a NUL byte in a value", zyv_with_lists({}, {std::string("/a\0b", 4)})},
      {"not JSON", std::string("{")},
      {"no document", std::nullopt},
  };
  const SceneOption o = option();
  // In every row the getter returns NULL and leaves count at 7, whether the lists are empty or
  // absent, the module is missing, a list has another type, a value holds a NUL byte, or the
  // document is unparsable or gone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    if (c.doc) {
      write_file(kZyvJson, *c.doc);
    } else {
      remove_path(kZyvJson);
    }
    int count = 7;
    EXPECT_EQ(lib().get_all_policy(&count, &o), nullptr);
    EXPECT_EQ(count, 7);
  }
  // A NULL count pointer gives NULL as well.
  EXPECT_EQ(lib().get_all_policy(nullptr, &o), nullptr);
}

TEST_F(ListsTest, ACallerOtherThanTheDaemonIsRefused) {
  write_file(kZyvJson, zyv_with_lists({"/a"}));
  const std::string before = content_of(kZyvJson);
  // Each call runs in a child whose program is /usr/bin/intruder. The add returns -4, the
  // single-list getter reports -4 through count with NULL, and the all-lists getter returns NULL
  // and leaves count at 7.
  expect_outputs_as("/usr/bin/intruder",
                    {
                        {{"add_path", "1", "/usr/bin/a"}, "-4"},
                        {{"by_type", "1"}, "count=-4 null=1"},
                        {{"all"}, "count=7 null=1"},
                    });
  // No refused call may touch the document or reach the plug-in manager.
  EXPECT_EQ(content_of(kZyvJson), before);
  EXPECT_THAT(Standins::call_lines(), IsEmpty());
}

}  // namespace
}  // namespace zelvo::e2e::taskctl
