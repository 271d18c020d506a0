// The protection lists by the process id of a running program: real child
// processes started from known paths, and pids of processes that are gone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>

#include "taskctl_fixture.h"

namespace zelvo::e2e::taskctl {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Both paths lie under /srv/bin, which SetUp creates and TearDown removes, so RunningProgram can
// start programs from them.
constexpr const char* kWorker = "/srv/bin/worker";
constexpr const char* kHelper = "/srv/bin/helper";

// Builds the info line that a removal logs for a list that does not hold the value. For example,
// not_in(kWorker, kKeyProtect) gives info("value /srv/bin/worker not exists in ") followed by the
// key list's name.
std::string not_in(std::string_view value, std::string_view list) {
  return info("value " + std::string(value) + " not exists in " + std::string(list));
}

// The base fixture is set up before /srv/bin is made, and /srv/bin is removed before the base is
// torn down, so the directory lives inside the fixture's lifetime.
class PidsTest : public TaskctlTest {
 protected:
  void SetUp() override {
    TaskctlTest::SetUp();
    make_dirs("/srv/bin");
  }
  void TearDown() override {
    remove_path("/srv/bin");
    TaskctlTest::TearDown();
  }
};

// An add by pid moves the program's path from the other lists into the target list. Here it is
// taken out of list 1 (a save), is found missing from list 2 (only a log line), and is put into
// list 3 (a second save). Each save is followed by one merge.
TEST_F(PidsTest, AddingTheProgramOfARunningProcess) {
  RunningProgram worker(kWorker);
  write_file(kZyvJson, zyv_with_lists({kWorker}));
  const SceneOption o = option();
  ASSERT_EQ(lib().add_by_pid(3, worker.pid(), &o), 0);
  EXPECT_EQ(content_of(kZyvJson), zyv_with_lists({}, {}, {kWorker}));
  EXPECT_EQ(content_of(kZyvText), task_policy_text({.audit = {kWorker}}));
  EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeZyv, kMergeZyv));
  EXPECT_EQ(log().take(), lines({{info("zelvo_scene_add_by_pid_taskctl start")},
                                 using_lines(),
                                 save_lines(),
                                 {not_in(kWorker, kKeyProtect)},
                                 save_lines()}));

  // Again: already there.
  Standins::reset();
  // An add of a path that is already in the target list returns -2 and writes nothing, so no merge
  // is recorded.
  EXPECT_EQ(lib().add_by_pid(3, worker.pid(), &o), -2);
  EXPECT_THAT(Standins::call_lines(), IsEmpty());
}

// The program of a pid started as "/bin/sh script" is the script's path, not the shell. The script
// is written with mode 0755.
TEST_F(PidsTest, TheProgramOfAPidIsItsPathOrTheScriptOfAShell) {
  write_file("/srv/bin/job.sh", "while :; do sleep 1; done\n", 0755);
  RunningProgram script(std::vector<std::string>{"/bin/sh", "/srv/bin/job.sh"});
  const SceneOption o = option();
  ASSERT_EQ(lib().add_by_pid(1, script.pid(), &o), 0);
  EXPECT_EQ(content_of(kZyvJson), zyv_with_lists({"/srv/bin/job.sh"}));
}

TEST_F(PidsTest, APidWithoutProgramChangesNothing) {
  write_file(kZyvJson, zyv_with_lists({"/usr/bin/a"}));
  const std::string before = content_of(kZyvJson);
  const SceneOption o = option();
  // None of these pids maps to a program: one that has exited, 0, a negative pid and INT_MAX. Each
  // is tried in its own fresh state, with the same document.
  for (int pid : {exited_pid(), 0, -1, INT_MAX}) {
    SCOPED_TRACE(pid);
    fresh();
    write_file(kZyvJson, before);
    // Only the two removal steps log a warning, each with -100. This shows that each step resolves
    // the pid itself instead of stopping after the first failure.
    EXPECT_EQ(lib().add_by_pid(2, pid, &o), -100);
    // Each of the three steps looks the pid up again.
    EXPECT_EQ(log().take(), lines({{info("zelvo_scene_add_by_pid_taskctl start")},
                                   using_lines(),
                                   {warning_line("Failed to remove from taskctl.task_protect_list: -100"),
                                    warning_line("Failed to remove from taskctl.task_audit_protect_list: -100")}}));
    // A removal goes through all three lists, so it logs three warnings.
    EXPECT_EQ(lib().remove_by_pid(pid, &o), -100);
    EXPECT_EQ(log().take(), lines({{info("zelvo_scene_remove_by_pid_taskctl start")},
                                   using_lines(),
                                   {warning_line("Failed to remove from taskctl.task_protect_list: -100"),
                                    warning_line("Failed to remove from taskctl.task_key_protect_list: -100"),
                                    warning_line("Failed to remove from taskctl.task_audit_protect_list: -100")}}));
    const int pids[] = {pid};
    // The multiple add into list 1 takes the pid out of lists 2 and 3 first. Its warnings use the
    // "remove pid" wording.
    EXPECT_EQ(lib().multi_add_by_pid(1, pids, 1, &o), -100);
    EXPECT_EQ(log().take(),
              lines({{info("zelvo_scene_multi_add_by_pid_taskctl start")},
                     using_lines(),
                     {warning_line("Failed to remove pid from taskctl.task_key_protect_list: -100"),
                      warning_line("Failed to remove pid from taskctl.task_audit_protect_list: -100")}}));
    // After all three failed calls, the document is byte for byte what it was, and nothing was
    // merged.
    EXPECT_EQ(content_of(kZyvJson), before);
    EXPECT_THAT(Standins::call_lines(), IsEmpty());
  }
}

// The worker is only in list 3. Lists 1 and 2 each log not_in, and only the removal from list 3
// saves and merges.
TEST_F(PidsTest, RemovingByPid) {
  RunningProgram worker(kWorker);
  write_file(kZyvJson, zyv_with_lists({"/usr/bin/a"}, {}, {kWorker}));
  const SceneOption o = option();
  ASSERT_EQ(lib().remove_by_pid(worker.pid(), &o), 0);
  EXPECT_EQ(content_of(kZyvJson), zyv_with_lists({"/usr/bin/a"}));
  EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeZyv));
  EXPECT_EQ(log().take(), lines({{info("zelvo_scene_remove_by_pid_taskctl start")},
                                 using_lines(),
                                 {not_in(kWorker, kProtect), not_in(kWorker, kKeyProtect)},
                                 save_lines()}));
  // In no list: 0, nothing written.
  Standins::reset();
  // Unlike an add of a listed path (-2), removing a path that is in no list returns 0 and still
  // writes nothing.
  EXPECT_EQ(lib().remove_by_pid(worker.pid(), &o), 0);
  EXPECT_THAT(Standins::call_lines(), IsEmpty());
}

TEST_F(PidsTest, MultipleAddAndRemoveByPid) {
  RunningProgram worker(kWorker);
  RunningProgram helper(kHelper);
  write_file(kZyvJson, zyv_with_lists({kHelper}, {"/usr/bin/k"}));
  const int pids[] = {worker.pid(), helper.pid(), worker.pid()};
  const SceneOption o = option();
  // The worker pid appears twice, but its path is added to list 2 only once. Helper leaves list 1,
  // and both paths follow "/usr/bin/k" in pid order. The call makes three saves, each merged once.
  ASSERT_EQ(lib().multi_add_by_pid(2, pids, 3, &o), 0);
  EXPECT_EQ(content_of(kZyvJson), zyv_with_lists({}, {"/usr/bin/k", kWorker, kHelper}));
  EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeZyv, kMergeZyv, kMergeZyv));
  EXPECT_EQ(log().take(), lines({{info("zelvo_scene_multi_add_by_pid_taskctl start")},
                                 using_lines(),
                                 save_lines(),
                                 save_lines(),
                                 save_lines()}));

  Standins::reset();
  // With count 2, only the first two pids (worker, helper) are used. Their paths leave list 2, and
  // "/usr/bin/k" stays.
  ASSERT_EQ(lib().multi_remove_by_pid(pids, 2, &o), 0);
  EXPECT_EQ(content_of(kZyvJson), zyv_with_lists({}, {"/usr/bin/k"}));
  EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeZyv, kMergeZyv, kMergeZyv));
}

// A gone pid in the middle makes the whole multiple call fail with -100 before anything is
// written, even for the running pids around it. The same holds for the multiple remove.
TEST_F(PidsTest, OneGonePidInAMultipleAddChangesNothing) {
  RunningProgram worker(kWorker);
  RunningProgram helper(kHelper);
  write_file(kZyvJson, zyv_with_lists({kWorker}));
  const std::string before = content_of(kZyvJson);
  const int pids[] = {worker.pid(), exited_pid(), helper.pid()};
  const SceneOption o = option();
  EXPECT_EQ(lib().multi_add_by_pid(3, pids, 3, &o), -100);
  EXPECT_EQ(content_of(kZyvJson), before);
  EXPECT_THAT(Standins::call_lines(), IsEmpty());
  EXPECT_EQ(lib().multi_remove_by_pid(pids, 3, &o), -100);
  EXPECT_EQ(content_of(kZyvJson), before);
  EXPECT_THAT(Standins::call_lines(), IsEmpty());
}

// Each case returns -1 and logs only its start line. List must be 1 to 3, pids must not be null
// and count must be positive.
TEST_F(PidsTest, ArgumentsTheExportsRefuse) {
  const int pids[] = {1};
  const struct {
    const char* name;
    int list;
    const int* pids;
    int count;
  } cases[] = {
      {"list 0", 0, pids, 1},     {"list 4", 4, pids, 1},        {"list -1", -1, pids, 1},
      {"NULL pids", 1, nullptr, 1}, {"count 0", 1, pids, 0}, {"count -1", 1, pids, -1},
  };
  const SceneOption o = option();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lib().multi_add_by_pid(c.list, c.pids, c.count, &o), -1);
    EXPECT_THAT(log().take(), ElementsAre(info("zelvo_scene_multi_add_by_pid_taskctl start")));
    // The multiple remove takes no list, so it is only tried in the cases whose fault is in pids
    // or count, all of which use list 1. The other cases try the single add, with pid 1, against
    // the bad list.
    if (c.list == 1) {
      EXPECT_EQ(lib().multi_remove_by_pid(c.pids, c.count, &o), -1);
      EXPECT_THAT(log().take(), ElementsAre(info("zelvo_scene_multi_remove_by_pid_taskctl start")));
    } else {
      // The single add logs its start line before it looks at the list.
      EXPECT_EQ(lib().add_by_pid(c.list, 1, &o), -1);
      EXPECT_THAT(log().take(), ElementsAre(info("zelvo_scene_add_by_pid_taskctl start")));
    }
  }
  // Nothing was written: the document is still the fixture, and no merge happened.
  EXPECT_EQ(content_of(kZyvJson), fixture("zyv_taskctl.json"));
  EXPECT_THAT(Standins::call_lines(), IsEmpty());
}

TEST_F(PidsTest, AProgramWhosePathWouldRewriteThePolicyTextIsRefused) {
  // Anyone can start a program from such a path.
  const std::string odd = "/srv/bin/we\"ird\ndynamic bool taskctl = false\n#";
  RunningProgram odd_program(odd);
  RunningProgram worker(kWorker);
  // Listed by hand in list 1: a refused move leaves it there.
  write_file(kZyvJson, zyv_with_lists({odd}));
  const std::string before = content_of(kZyvJson);
  const SceneOption o = option();
  // Both adds are refused with -1, the multiple one even though its first pid is an ordinary
  // program. The policy text is never created.
  EXPECT_EQ(lib().add_by_pid(2, odd_program.pid(), &o), -1);
  const int pids[] = {worker.pid(), odd_program.pid()};
  EXPECT_EQ(lib().multi_add_by_pid(3, pids, 2, &o), -1);
  EXPECT_EQ(content_of(kZyvJson), before);
  EXPECT_EQ(content_of(kZyvText), "<missing>");
  EXPECT_THAT(Standins::call_lines(), IsEmpty());

  // Taking it out works.
  EXPECT_EQ(lib().remove_by_pid(odd_program.pid(), &o), 0);
  EXPECT_EQ(content_of(kZyvJson), zyv_with_lists({}));
}

}  // namespace
}  // namespace zelvo::e2e::taskctl
