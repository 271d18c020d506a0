// Allow-lists of protected programs (the programs that may still kill them),
// by resource path and by pid, their getter, and the task-protection
// allow-lists of the self-protection scene.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <set>

#include "taskctl_fixture.h"

namespace zelvo::e2e::taskctl {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::StartsWith;

// SetUp writes three executable scripts at these paths, so they exist as regular files when paths
// are made canonical.
constexpr const char* kGuarded = "/srv/bin/guarded";
constexpr const char* kKiller = "/srv/bin/killer";
constexpr const char* kReaper = "/srv/bin/reaper";

class ExceptionsTest : public TaskctlTest {
 protected:
  void SetUp() override {
    TaskctlTest::SetUp();
    write_file(kGuarded, "#!/bin/sh\n", 0755);
    write_file(kKiller, "#!/bin/sh\n", 0755);
    write_file(kReaper, "#!/bin/sh\n", 0755);
    // Every test starts with kGuarded as the one protected program and with no allow-lists.
    write_file(kZyvJson, zyv_with_lists({kGuarded}));
    // Draining the log here leaves each test only the records of its own calls.
    log().take();
  }
  void TearDown() override {
    // The scripts' directory is removed before the base teardown, so no program or link carries
    // over into the next test.
    remove_path("/srv/bin");
    TaskctlTest::TearDown();
  }

  // The zyv document with kGuarded protected and the allow-lists given.
  static std::string zyv_with_allow_lists(const std::vector<std::pair<std::string, std::vector<std::string>>>& lists,
                                          const std::vector<std::string>& protect = {kGuarded}) {
    // Starts from the document with the given programs protected, then adds one variable per
    // resource, named by exception_var and of kind path_package, holding the listed items.
    std::string doc = zyv_with_lists(protect);
    for (const auto& [resource, items] : lists) doc = with_variable(doc, exception_var(resource), "path_package", items);
    return doc;
  }

  // Reads the allow-lists back through the getter; exception_get fills count, which tells
  // take_exceptions how many entries r holds.
  std::vector<std::pair<std::string, std::vector<std::string>>> exceptions() {
    const SceneOption o = option();
    int count = 0;
    ExceptionPolicyEntry* r = lib().exception_get(&count, &o);
    return take_exceptions(r, count);
  }

  // Every export logs its start line, then "Using policy_sync: 1" once the caller check has
  // passed; these two lines open each expected log.
  static std::vector<std::string> start(std::string_view name) {
    return {info(std::string(name) + " start"), info("Using policy_sync: 1")};
  }
};

TEST_F(ExceptionsTest, AddingAnAllowedProgram) {
  const SceneOption o = option();
  ASSERT_EQ(lib().exception_add(1, kGuarded, 1, kKiller, &o), 0);
  // The variable name of an allow-list depends only on the resource path and is pinned here to
  // this exact value.
  EXPECT_EQ(exception_var(kGuarded), "taskctl_2f7372762f62696e2f67756172646564");
  EXPECT_EQ(content_of(kZyvJson), zyv_with_allow_lists({{kGuarded, {kKiller}}}));
  EXPECT_EQ(content_of(kZyvText), task_policy_text({.protect = {kGuarded}, .exceptions = {{kGuarded, {kKiller}}}}));
  // A successful change saves the document and makes exactly one merge call, kMergeZyv.
  EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeZyv));
  EXPECT_EQ(log().take(), lines({start("zelvo_scene_exception_add_taskctl"), save_lines()}));

  // The same item again: nothing new.
  Standins::reset();
  // An item already in the list returns -2 and logs which list holds it, but neither saves nor
  // merges.
  EXPECT_EQ(lib().exception_add(1, kGuarded, 1, kKiller, &o), -2);
  EXPECT_THAT(Standins::call_lines(), IsEmpty());
  EXPECT_EQ(log().take(), lines({start("zelvo_scene_exception_add_taskctl"),
                                 {info("value /srv/bin/killer already exists in " + exception_var(kGuarded))}}));

  // A second item is merged in.
  EXPECT_EQ(lib().exception_add(1, kGuarded, 1, kReaper, &o), 0);
  ASSERT_EQ(exceptions().size(), 1u);
  // Items are compared as a set because their order after the merge is not asserted; the size
  // check adds that kKiller was not stored twice.
  const auto items = exceptions()[0].second;
  EXPECT_EQ(std::set<std::string>(items.begin(), items.end()), (std::set<std::string>{kKiller, kReaper}));
  EXPECT_EQ(items.size(), 2u);
}

TEST_F(ExceptionsTest, OnlyProgramsOfTheFirstListCanHaveExceptions) {
  const struct {
    const char* name;
    std::string doc;
    int res_type;
    std::vector<std::string> lines;
  } cases[] = {
      {"in the key-protected list", zyv_with_lists({}, {kGuarded}), 1,
       {info("/srv/bin/guarded not in task_protect_list"),
        info("add p_resource in protect failed.: value /srv/bin/guarded not exists in task_protect_list")}},
      {"in the audit list", zyv_with_lists({}, {}, {kGuarded}), 1,
       {info("/srv/bin/guarded not in task_protect_list"),
        info("add p_resource in protect failed.: value /srv/bin/guarded not exists in task_protect_list")}},
      // A package resource asks for a package list, which the document lacks.
      {"package resource", zyv_with_lists({kGuarded}), 3,
       {info("add p_resource in protect failed.: Variable task_protect_list not found")}},
  };
  const SceneOption o = option();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    write_file(kZyvJson, c.doc);
    // A resource that is not in task_protect_list returns -3 and leaves the document as written.
    EXPECT_EQ(lib().exception_add(c.res_type, kGuarded, 1, kKiller, &o), -3);
    EXPECT_EQ(log().take(), lines({start("zelvo_scene_exception_add_taskctl"), c.lines}));
    EXPECT_EQ(content_of(kZyvJson), c.doc);
    EXPECT_THAT(Standins::call_lines(), IsEmpty());
  }

  // No module "taskctl": -100.
  fresh();
  std::string other = fixture("zyv_taskctl.json");
  // Replacing the 9 characters of "taskctl", quotes included, with "other" keeps the following ":
  // {", so the module survives under another name.
  other.replace(other.find("\"taskctl\": {"), 9, "\"other\"");
  write_file(kZyvJson, other);
  // Without a module named taskctl the call returns -100, and the document is left as written.
  EXPECT_EQ(lib().exception_add(1, kGuarded, 1, kKiller, &o), -100);
  EXPECT_EQ(content_of(kZyvJson), other);
}

TEST_F(ExceptionsTest, HowTheResourceIsNamed) {
  // The link points at kGuarded, so a canonical lookup sees kGuarded while a lookup by text sees
  // /srv/bin/link.
  ASSERT_EQ(::symlink(kGuarded, "/srv/bin/link"), 0);
  const struct {
    const char* name;
    std::string listed;  // in task_protect_list
    int res_type;
    const char* resource;
    int result;
    std::string named;  // the resource of the allow-list made
  } cases[] = {
      // An existing file of type 1 or 2 is looked up canonical...
      {"link, type 1", "/srv/bin/link", 1, "/srv/bin/link", -3, ""},
      {"link to the listed target, type 1", kGuarded, 1, "/srv/bin/link", 0, kGuarded},
      // ...other types take the text as given.
      {"link, type 0", "/srv/bin/link", 0, "/srv/bin/link", 0, "/srv/bin/link"},
      {"link, type 4", "/srv/bin/link", 4, "/srv/bin/link", 0, "/srv/bin/link"},
      // A missing directory gets "/*".
      {"missing directory", "/opt/app/*", 2, "/opt/app", 0, "/opt/app/*"},
      {"missing directory with /*", "/opt/app/*", 2, "/opt/app/*", 0, "/opt/app/*"},
      {"missing file, type 1", "/opt/app", 1, "/opt/app", 0, "/opt/app"},
      // An existing directory is canonical with "/*".
      {"existing directory", "/srv/bin/*", 2, "/srv//bin/", 0, "/srv/bin/*"},
  };
  const SceneOption o = option();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    write_file(kZyvJson, zyv_with_lists({c.listed}));
    EXPECT_EQ(lib().exception_add(c.res_type, c.resource, 1, kKiller, &o), c.result);
    if (c.result == 0) {
      // On success the allow-list is stored under the resolved name, while task_protect_list keeps
      // the listed text, and the policy text follows both.
      EXPECT_EQ(content_of(kZyvJson), zyv_with_allow_lists({{c.named, {kKiller}}}, {c.listed}));
      EXPECT_EQ(content_of(kZyvText),
                task_policy_text({.protect = {c.listed}, .exceptions = {{c.named, {kKiller}}}}));
    } else {
      // A failed add leaves the document exactly as written.
      EXPECT_EQ(content_of(kZyvJson), zyv_with_lists({c.listed}));
    }
  }
}

TEST_F(ExceptionsTest, HowItemsAreTaken) {
  // Items of kind 1 are made canonical too, so this link must be stored as kKiller.
  ASSERT_EQ(::symlink(kKiller, "/srv/bin/killer-link"), 0);
  const struct {
    const char* name;
    int item_kind;
    const char* item;
    int result;
    std::string stored;
  } cases[] = {
      {"kind 1 made canonical", 1, "/srv/bin/killer-link", 0, kKiller},
      {"kind 2 directory", 2, "/srv/bin", 0, "/srv/bin/*"},
      {"kind 0 as given", 0, "/srv/bin/killer-link", 0, "/srv/bin/killer-link"},
      {"kind 3 as given", 3, "some-package", 0, "some-package"},
      {"kind 4 as given", 4, "no/such/thing", 0, "no/such/thing"},
      {"kind 1 missing", 1, "/srv/bin/missing", 1, ""},
  };
  const SceneOption o = option();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    write_file(kZyvJson, zyv_with_lists({kGuarded}));
    // A kind 1 item that does not exist returns 1, not a negative code, and stores nothing.
    EXPECT_EQ(lib().exception_add(1, kGuarded, c.item_kind, c.item, &o), c.result);
    if (c.result == 0) {
      EXPECT_EQ(content_of(kZyvJson), zyv_with_allow_lists({{kGuarded, {c.stored}}}));
    } else {
      EXPECT_EQ(content_of(kZyvJson), zyv_with_lists({kGuarded}));
      const auto records = log().take();
      // The two opening lines plus one failure record make three, and the failure record carries
      // priority 46.
      ASSERT_EQ(records.size(), 3u);
      EXPECT_THAT(records.back(), StartsWith("<46>failed to normalize path"));
    }
  }
}

TEST_F(ExceptionsTest, RemovingAndClearing) {
  write_file(kZyvJson, zyv_with_allow_lists({{kGuarded, {kKiller, kReaper}}}));
  const SceneOption o = option();
  // An item that is not there: saved unchanged.
  EXPECT_EQ(lib().exception_remove(1, kGuarded, 0, "/usr/bin/other", &o), 0);
  EXPECT_EQ(content_of(kZyvJson), zyv_with_allow_lists({{kGuarded, {kKiller, kReaper}}}));
  // Even the unchanged save makes the merge call.
  EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeZyv));

  EXPECT_EQ(lib().exception_remove(1, kGuarded, 1, kKiller, &o), 0);
  EXPECT_EQ(content_of(kZyvJson), zyv_with_allow_lists({{kGuarded, {kReaper}}}));
  // The last item takes the allow-list with it.
  EXPECT_EQ(lib().exception_remove(1, kGuarded, 1, kReaper, &o), 0);
  EXPECT_EQ(content_of(kZyvJson), zyv_with_lists({kGuarded}));
  // The policy text loses the allow-list as well, keeping only the protected program.
  EXPECT_EQ(content_of(kZyvText), task_policy_text({.protect = {kGuarded}}));
  log().take();

  // Nothing left to remove or clear.
  EXPECT_EQ(lib().exception_remove(1, kGuarded, 1, kReaper, &o), -3);
  // Once the variable is gone, remove and clear both return -3, each logging that the variable was
  // not found.
  EXPECT_EQ(lib().exception_clear(kGuarded, &o), -3);
  EXPECT_EQ(log().take(), lines({start("zelvo_scene_exception_remove_taskctl"),
                                 {info("Variable " + exception_var(kGuarded) + " not found")},
                                 start("zelvo_scene_exception_clear_resource_policy_taskctl"),
                                 {info("Variable " + exception_var(kGuarded) + " not found")}}));

  // Clearing drops every variable of the name, whatever its kind.
  std::string doc = zyv_with_allow_lists({{kGuarded, {kKiller}}});
  // A second variable of the same name but of kind path is added, and a single clear removes both.
  doc = with_variable(doc, exception_var(kGuarded), "path", {"/x"});
  write_file(kZyvJson, doc);
  EXPECT_EQ(lib().exception_clear(kGuarded, &o), 0);
  EXPECT_EQ(content_of(kZyvJson), zyv_with_lists({kGuarded}));
}

TEST_F(ExceptionsTest, MultipleItems) {
  const SceneOption o = option();
  // The items include a nullptr and kKiller twice, to show how the list treats each of them.
  const char* programs[] = {kKiller, nullptr, kReaper, kKiller};
  // A new allow-list holds the items of its first request as given.
  ASSERT_EQ(lib().exception_multi_add(1, kGuarded, 1, programs, 4, &o), 0);
  // With count 4 the null entry is skipped and the duplicate kKiller is kept, because a new
  // allow-list stores the request as given.
  EXPECT_EQ(content_of(kZyvJson), zyv_with_allow_lists({{kGuarded, {kKiller, kReaper, kKiller}}}));
  // The first 3 entries hold only items already stored, so nothing is new and the call returns -2.
  EXPECT_EQ(lib().exception_multi_add(1, kGuarded, 1, programs, 3, &o), -2);
  const char* both[] = {kKiller, kReaper};
  EXPECT_EQ(lib().exception_multi_remove(1, kGuarded, 1, both, 2, &o), 0);
  // Removing both distinct items empties the list, and an empty list removes the variable.
  EXPECT_EQ(content_of(kZyvJson), zyv_with_lists({kGuarded}));

  // No items: an empty allow-list, then nothing new.
  EXPECT_EQ(lib().exception_multi_add(1, kGuarded, 1, programs, 0, &o), 0);
  // A count of 0 still creates the variable, empty; repeating the call returns -2 with the
  // all-items message.
  EXPECT_EQ(content_of(kZyvJson), zyv_with_allow_lists({{kGuarded, {}}}));
  log().take();
  EXPECT_EQ(lib().exception_multi_add(1, kGuarded, 1, programs, 0, &o), -2);
  EXPECT_EQ(log().take(),
            lines({start("zelvo_scene_exception_multi_add_taskctl"),
                   {info("value all items exists in list already exists in " + exception_var(kGuarded))}}));
}

TEST_F(ExceptionsTest, ArgumentsTheExportsRefuse) {
  // Index 4 holds 0xc3, a UTF-8 lead byte with no continuation byte before the terminator, which
  // matches index 4 in the expected error text.
  const char bad_utf8[] = {'/', 's', 'r', 'v', '\xc3', 0};
  const char* programs[] = {kKiller};
  const struct {
    const char* name;
    int res_type;
    const char* resource;
    int item_kind;
    const char* program;
    int result;
    bool opened;  // the caller check ran ("Using policy_sync")
  } cases[] = {
      {"NULL resource", 1, nullptr, 1, kKiller, -1, false},
      {"NULL program", 1, kGuarded, 1, nullptr, -1, false},
      {"res_type 5", 5, kGuarded, 1, kKiller, -1, true},
      {"res_type -1", -1, kGuarded, 1, kKiller, -1, true},
      {"item_kind 5", 1, kGuarded, 5, kKiller, -1, true},
      {"item_kind INT_MIN", 1, kGuarded, INT_MIN, kKiller, -1, true},
      {"resource not UTF-8", 1, bad_utf8, 1, kKiller, 1, false},
      {"program not UTF-8", 1, kGuarded, 1, bad_utf8, 1, false},
  };
  const SceneOption o = option();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lib().exception_add(c.res_type, c.resource, c.item_kind, c.program, &o), c.result);
    const auto records = log().take();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0], info("zelvo_scene_exception_add_taskctl start"));
    // opened tells whether the call got past the caller check. Null pointers return -1 before it,
    // out-of-range types return -1 after it, and invalid UTF-8 returns 1 before it.
    EXPECT_EQ(records.size() > 1 && records[1] == info("Using policy_sync: 1"), c.opened);
    if (c.result == 1) {
      EXPECT_EQ(records.back(), info("invalid utf-8 cstr: incomplete utf-8 byte sequence from index 4"));
    }
    // Remove must refuse each argument the same way and log the same number of records as add.
    EXPECT_EQ(lib().exception_remove(c.res_type, c.resource, c.item_kind, c.program, &o), c.result);
    EXPECT_EQ(log().take().size(), records.size());
  }
  EXPECT_EQ(lib().exception_multi_add(1, nullptr, 1, programs, 1, &o), -1);
  EXPECT_EQ(lib().exception_multi_add(1, kGuarded, 1, nullptr, 1, &o), -1);
  // A negative item count is refused just like a null pointer.
  EXPECT_EQ(lib().exception_multi_add(1, kGuarded, 1, programs, -1, &o), -1);
  EXPECT_EQ(lib().exception_multi_remove(1, kGuarded, 1, programs, -1, &o), -1);
  EXPECT_EQ(lib().exception_clear(nullptr, &o), -1);
  EXPECT_EQ(lib().exception_add_by_pid(1, 1, nullptr, &o), -1);
  EXPECT_EQ(lib().exception_multi_add_by_pid(1, 1, programs, -1, &o), -1);
  // The by-pid export refuses item kind 5 as well, even with a live pid.
  EXPECT_EQ(lib().exception_add_by_pid(::getpid(), 5, kKiller, &o), -1);
  EXPECT_EQ(content_of(kZyvJson), zyv_with_lists({kGuarded}));
  // None of the refusals touches the document or makes a merge call.
  EXPECT_THAT(Standins::call_lines(), IsEmpty());
}

TEST_F(ExceptionsTest, ValuesThatWouldRewriteThePolicyTextAreRefused) {
  // The value holds a double quote and a newline followed by text in the policy language, so
  // written into the policy text it would add lines of its own.
  const std::string quoted = "/srv/bin/a\" process {kill}  if (1)\nallow * * \"/";
  write_file(kZyvJson, zyv_with_lists({kGuarded, quoted}));
  const std::string before = content_of(kZyvJson);
  const SceneOption o = option();
  EXPECT_EQ(lib().exception_add(0, quoted.c_str(), 0, kKiller, &o), -1);
  // A backslash in an item here, and a DEL byte (0x7f) in the next call, are both refused with -1.
  EXPECT_EQ(lib().exception_add(1, kGuarded, 0, "/usr/bin/x\\y", &o), -1);
  const char* programs[] = {kKiller, "/usr/bin/\x7f"};
  EXPECT_EQ(lib().exception_multi_add(1, kGuarded, 0, programs, 2, &o), -1);
  EXPECT_EQ(content_of(kZyvJson), before);
  EXPECT_THAT(Standins::call_lines(), IsEmpty());

  // A hand-edited allow-list holding such an item can be cleaned up.
  write_file(kZyvJson, zyv_with_allow_lists({{kGuarded, {"/usr/bin/x\\y", kKiller}}}));
  // Removal does not refuse such a value, so an allow-list holding one can still be emptied of it.
  EXPECT_EQ(lib().exception_remove(1, kGuarded, 0, "/usr/bin/x\\y", &o), 0);
  EXPECT_EQ(content_of(kZyvJson), zyv_with_allow_lists({{kGuarded, {kKiller}}}));
}

TEST_F(ExceptionsTest, ByPidTheResourceIsTheProgramOfTheProcess) {
  // The started process is the resource: the by-pid exports resolve its pid to
  // /srv/bin/guarded-run.
  RunningProgram guarded("/srv/bin/guarded-run");
  write_file(kZyvJson, zyv_with_lists({"/srv/bin/guarded-run"}));
  const SceneOption o = option();
  ASSERT_EQ(lib().exception_add_by_pid(guarded.pid(), 1, kKiller, &o), 0);
  EXPECT_EQ(content_of(kZyvJson), zyv_with_allow_lists({{"/srv/bin/guarded-run", {kKiller}}}, {"/srv/bin/guarded-run"}));
  EXPECT_EQ(log().take(), lines({start("zelvo_scene_exception_add_by_pid_taskctl"), save_lines()}));

  const char* programs[] = {kReaper};
  EXPECT_EQ(lib().exception_multi_add_by_pid(guarded.pid(), 1, programs, 1, &o), 0);
  EXPECT_EQ(lib().exception_multi_remove_by_pid(guarded.pid(), 1, programs, 1, &o), 0);
  // By pid, removing an absent item also returns 0 and leaves the list as it was.
  EXPECT_EQ(lib().exception_remove_by_pid(guarded.pid(), 0, "/usr/bin/absent", &o), 0);
  EXPECT_EQ(content_of(kZyvJson), zyv_with_allow_lists({{"/srv/bin/guarded-run", {kKiller}}}, {"/srv/bin/guarded-run"}));
  EXPECT_EQ(lib().exception_clear_by_pid(guarded.pid(), &o), 0);
  EXPECT_EQ(content_of(kZyvJson), zyv_with_lists({"/srv/bin/guarded-run"}));
  // After the clear no allow-list is left, so a second clear returns -3.
  EXPECT_EQ(lib().exception_clear_by_pid(guarded.pid(), &o), -3);
  log().take();

  // A pid that is gone: -100, nothing logged after the opening lines.
  const int gone = exited_pid();
  Standins::reset();
  EXPECT_EQ(lib().exception_add_by_pid(gone, 1, kKiller, &o), -100);
  EXPECT_EQ(lib().exception_clear_by_pid(gone, &o), -100);
  EXPECT_EQ(log().take(), lines({start("zelvo_scene_exception_add_by_pid_taskctl"),
                                 start("zelvo_scene_exception_clear_resource_policy_by_pid_taskctl")}));
  EXPECT_THAT(Standins::call_lines(), IsEmpty());
}

TEST_F(ExceptionsTest, TheGetterListsEveryAllowList) {
  std::string doc = zyv_with_allow_lists({{kGuarded, {kKiller, kReaper}}, {"/opt/app/*", {}}});
  // Names that do not decode, and an allow-list name of another kind, are
  // passed over.
  doc = with_variable(doc, "taskctl_zz", "path_package", {"/x"});
  doc = with_variable(doc, exception_var("/y"), "path", {"/z"});
  write_file(kZyvJson, doc);
  const SceneOption o = option();
  // count starts at 7 so the test can tell that the getter overwrote it with 2.
  int count = 7;
  ExceptionPolicyEntry* r = lib().exception_get(&count, &o);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(count, 2);
  EXPECT_THAT(take_exceptions(r, count),
              ElementsAre(Pair(kGuarded, ElementsAre(kKiller, kReaper)), Pair("/opt/app/*", IsEmpty())));
  EXPECT_THAT(log().take(), ElementsAre(info("zelvo_scene_exception_get_policy_taskctl start")));

  // Nothing to list: NULL and the count left alone.
  write_file(kZyvJson, zyv_with_lists({kGuarded}));
  count = 7;
  // With no allow-list the getter returns NULL, leaves count at 7 and logs "no exception data".
  EXPECT_EQ(lib().exception_get(&count, &o), nullptr);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(log().take(), lines({{info("zelvo_scene_exception_get_policy_taskctl start"),
                                  info("get exception data error Error: no exception data")}}));
  remove_path(kZyvJson);
  // A missing document and a null count pointer also give NULL.
  EXPECT_EQ(lib().exception_get(&count, &o), nullptr);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(lib().exception_get(nullptr, &o), nullptr);

  // Freeing: NULL, zero and negative counts touch nothing.
  lib().exception_free(nullptr, 3);
  ExceptionPolicyEntry stack_entry{};
  // A stack entry makes any attempt to free it show up as a crash.
  lib().exception_free(&stack_entry, -1);
}

TEST_F(ExceptionsTest, SelfProtectionAllowListsWhateverTheScene) {
  const std::string self = fixture("zelvo_self_protect_taskctl.json");
  // The option names the qarn scene, yet only the self-protection document changes, and qarn's own
  // document stays equal to its fixture.
  const SceneOption qarn = option("qarn");
  ASSERT_EQ(lib().self_protect_add(1, "/usr/bin/monitor", &qarn), 0);
  // Type 1 values go to allow_exception_process_taskctl, appended after the daemon entry already
  // there.
  EXPECT_EQ(content_of(kSelfJson),
            with_list(self, "allow_exception_process_taskctl", {"/usr/sbin/zelvo-daemon", "/usr/bin/monitor"}));
  EXPECT_EQ(content_of(kQarnJson), fixture("qarn_taskctl.json"));
  // The merge call names zelvo_self_protect, not the scene given in the option.
  EXPECT_THAT(Standins::call_lines(), ElementsAre("zelvo2_scene_plugin_merge_policy zelvo_self_protect"));
  EXPECT_EQ(log().take(), lines({start("zelvo_scene_self_protect_exception_add_taskctl"),
                                 save_lines("zelvo_self_protect.json")}));
  EXPECT_THAT(content_of(kSelfText), ::testing::HasSubstr(
      "strlist allow_exception_process_taskctl = \"/usr/sbin/zelvo-daemon\", \"/usr/bin/monitor\"\n"));

  const SceneOption o = option();
  // The value is taken as given, not made canonical.
  EXPECT_EQ(lib().self_protect_add(3, "zelvo-tools", &o), 0);
  EXPECT_EQ(lib().self_protect_remove(1, "/usr/bin/monitor", &o), 0);
  // Type 3 values land in allow_exception_app_taskctl after its existing entry, while removing the
  // type 1 value has restored the process list.
  EXPECT_EQ(content_of(kSelfJson),
            with_list(self, "allow_exception_app_taskctl", {"zelvo2-control-module", "zelvo-tools"}));
  Standins::reset();

  // Types other than 1 and 3, and a null value, give -1. A value with a quote is refused by add
  // with -1, but remove only reports it absent with -3.
  const struct {
    int type;
    const char* value;
    int add, remove;
  } cases[] = {
      {1, "/usr/sbin/zelvo-daemon", -2, 0}, {3, "absent", 0, -3}, {0, "/x", -1, -1}, {2, "/x", -1, -1},
      {4, "/x", -1, -1},  {5, "/x", -1, -1},  {-1, "/x", -1, -1},  {1, nullptr, -1, -1},
      {1, "/bad\"quote", -1, -3},
  };
  // Add runs only in cases whose add result is -2 or -1, and remove runs in every case except the
  // -2 one. After each case the document must still match the reset copy.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    write_file(kSelfJson, self);
    if (c.add == -2) {
      EXPECT_EQ(lib().self_protect_add(c.type, c.value, &o), c.add);
    } else {
      EXPECT_EQ(lib().self_protect_remove(c.type, c.value, &o), c.remove);
    }
    if (c.add == -1) {
      EXPECT_EQ(lib().self_protect_add(c.type, c.value, &o), -1);
    }
    EXPECT_EQ(content_of(kSelfJson), self);
  }
  // None of these refusals or absent-value results makes a merge call.
  EXPECT_THAT(Standins::call_lines(), IsEmpty());
}

TEST_F(ExceptionsTest, ACallerOtherThanTheDaemonIsRefused) {
  write_file(kZyvJson, zyv_with_allow_lists({{kGuarded, {kKiller}}}));
  const std::string before = content_of(kZyvJson);
  // A caller running as /usr/bin/intruder gets -4 from the writing exports, and from the getter
  // NULL with count left at 7.
  expect_outputs_as("/usr/bin/intruder",
                    {
                        {{"exception_add", kGuarded, kReaper}, "-4"},
                        {{"exceptions"}, "count=7 null=1"},
                        {{"self_add", "1", "/usr/bin/monitor"}, "-4"},
                    });
  // The refused calls leave both documents and the merge log untouched.
  EXPECT_EQ(content_of(kZyvJson), before);
  EXPECT_EQ(content_of(kSelfJson), fixture("zelvo_self_protect_taskctl.json"));
  EXPECT_THAT(Standins::call_lines(), IsEmpty());
}

}  // namespace
}  // namespace zelvo::e2e::taskctl
