// The locks of a scene document under attack: an unprivileged process that
// locks what it can, a lock file removed while a change is under way, a
// document that is a link, a document replaced on every attempt, a child
// forked during a commit, and a commit lock that cannot be opened.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <future>

#include "filectl/filectl_deliverable.h"
#include "filectl_fixture.h"
#include "harness/lock_holder.h"
#include "policy/base/fs_util.h"
#include "policy/base/scene_lock.h"
#include "policy/ops/list_ops.h"
#include "policy/scene/save_apply.h"
#include "policy/scene/store.h"

namespace zelvo::e2e::filectl {
namespace {

using ::testing::UnorderedElementsAre;
using namespace std::chrono_literals;

constexpr const char* kZyvLock = "/etc/zelvo-scene/scene/.zyv_filectl.json.lock";
constexpr const char* kCommitLock = "/etc/zelvo-scene/scene/.commit.lock";

class LockAttackTest : public FilectlTest {
 protected:
  std::vector<std::string> packages() {
    const SceneOption o = option();
    int count = 0;
    return take_string_array(lib().get_pkg_policy(&count, &o), count);
  }
  // Adds a package to the loaded document as the add export does.
  static Status add_package(Policy& p, const std::string& value) {
    return edit_str_list(p, split_variable_path("filectl.package_protect_list"), value, ListKind::Package,
                         ListOp::Add);
  }
};

// Nobody but root can open a lock file or the commit lock; what "nobody" can
// lock (the directories, the documents, the texts) holds up no call.
TEST_F(LockAttackTest, AnUnprivilegedLockHolderDelaysNoCall) {
  write_file("/srv/data/file", "x");
  const SceneOption first = option();
  ASSERT_EQ(lib().add_by_pkg("pkg-first", &first), 0);  // every lock file exists now
  UnprivilegedLockHolder holder("/etc/zelvo-scene");
  EXPECT_THAT(holder.locked(), ::testing::HasSubstr("/etc/zelvo-scene\n"));
  EXPECT_THAT(holder.locked(), ::testing::HasSubstr("/etc/zelvo-scene/scene\n"));
  EXPECT_THAT(holder.locked(), ::testing::HasSubstr(std::string(kZyvJson) + "\n"));
  EXPECT_THAT(holder.locked(), ::testing::Not(::testing::HasSubstr(".lock\n")));
  const SceneOption o = option();
  EXPECT_EQ(finish_within(30s, {}, [&] { return lib().add_by_pkg("pkg-second", &o); }), 0);
  EXPECT_EQ(finish_within(30s, {}, [&] { return lib().add_by_path("/srv/data/file", &o); }), 0);
  EXPECT_EQ(finish_within(30s, {}, [&] { return lib().set_module_status(0, &o); }), 0);
  EXPECT_THAT(packages(), UnorderedElementsAre("pkg-first", "pkg-second"));
  log().take();
}

// Writer A loads, its lock file is removed, writer B makes a whole change,
// then A commits: A makes its change again on B's document, also when the
// document is a link whose target B replaced.
TEST_F(LockAttackTest, AChangeOverlappedByAnotherWriterIsMadeAgainOnItsDocument) {
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "linked document" : "regular document");
    write_file(kZyvJson, fixture("zyv_filectl.json"));
    if (linked) {
      write_file("/srv/real/zyv_filectl.json", fixture("zyv_filectl.json"));
      remove_path(kZyvJson);
      ASSERT_EQ(::symlink("/srv/real/zyv_filectl.json", kZyvJson), 0);
    }
    int attempts = 0;
    Status s = change_scene(
        zelvo::filectl::filectl_deliverable(), kZyvJson, 1,
        [&](Policy& p) -> Status {
          if (++attempts == 1) {
            ::unlink(kZyvLock);
            const SceneOption o = option();
            EXPECT_EQ(lib().add_by_pkg("pkg-b", &o), 0);
          }
          return add_package(p, "pkg-a");
        },
        "when updating str list data");
    EXPECT_TRUE(s) << (s ? "" : s.error().chain_text());
    EXPECT_EQ(attempts, 2);
    EXPECT_THAT(packages(), UnorderedElementsAre("pkg-a", "pkg-b"));
    EXPECT_EQ(content_of(kZyvText), zyv_policy_text({.packages = {"pkg-b", "pkg-a"}}));
    if (linked) {
      EXPECT_EQ(::access("/srv/real/zyv_filectl.json", F_OK), 0);
      struct stat st {};
      EXPECT_TRUE(::lstat(kZyvJson, &st) == 0 && S_ISLNK(st.st_mode));
    }
    log().take();
  }
}

// A wrote its document; before its policy text is written, B makes a whole
// change. A's text must not replace B's newer one: it is made again from the
// document as it is now.
TEST_F(LockAttackTest, APolicyTextIsNotOverwrittenByAnOlderOne) {
  const Deliverable& d = zelvo::filectl::filectl_deliverable();
  SceneLock lock = SceneLock::acquire(kZyvJson, d.log());
  auto policy = load_scene_document(d, kZyvJson);
  ASSERT_TRUE(policy);
  ASSERT_TRUE(add_package(*policy, "pkg-a"));
  ASSERT_TRUE(save_policy_json(d, kZyvJson, *policy, &lock));

  ::unlink(kZyvLock);
  const SceneOption o = option();
  ASSERT_EQ(lib().add_by_pkg("pkg-b", &o), 0);
  const std::string b_text = content_of(kZyvText);
  ASSERT_EQ(b_text, zyv_policy_text({.packages = {"pkg-a", "pkg-b"}}));

  Standins::reset();
  const SaveRequest req{kZyvJson, kZyvText, 1, &lock, true};
  Status s = render_and_apply(d, req, *policy);
  EXPECT_TRUE(s) << (s ? "" : s.error().chain_text());
  EXPECT_EQ(content_of(kZyvText), b_text);
  EXPECT_EQ(Standins::call_lines(), std::vector<std::string>{kMergeZyv});
  EXPECT_THAT(packages(), UnorderedElementsAre("pkg-a", "pkg-b"));
  log().take();
}

// A change whose document someone else replaces on every attempt stops
// after the bound: one warning naming the lock file, the build's code of a
// failed document write, nothing of the change written, nothing merged.
TEST_F(LockAttackTest, AChangeThatLosesItsLockOnEveryAttemptGivesUp) {
  const Deliverable& d = zelvo::filectl::filectl_deliverable();
  const std::string rival = fixture("zyv_filectl.json") + " ";
  int attempts = 0;
  Status s = change_scene(
      d, kZyvJson, 1,
      [&](Policy& p) -> Status {
        ++attempts;
        if (Status w = write_file_atomic(kZyvJson, rival); !w) return w;
        return add_package(p, "pkg-a");
      },
      "when updating str list data");
  ASSERT_FALSE(s);
  EXPECT_EQ(attempts, kMaxLockAttempts);
  // As any failed write of the document in this build.
  EXPECT_EQ(s.error().code(*d.errors), 1);
  EXPECT_EQ(s.error().root().errnum, ESTALE);
  EXPECT_EQ(content_of(kZyvJson), rival);
  EXPECT_EQ(Standins::call_lines(), std::vector<std::string>{});
  const std::vector<std::string> logged = log().take();
  EXPECT_EQ(std::count(logged.begin(), logged.end(),
                       warning_line("gave up after 100 attempts that lost the lock " + std::string(kZyvLock))),
            1);
  EXPECT_EQ(std::count_if(logged.begin(), logged.end(), [](const std::string& l) { return l.starts_with("<44>"); }),
            1);
}

// A child forked (without exec) while a writer waits for the commit lock
// shares the descriptor the writer then locks through. Closing it alone
// would leave the lock to the child until it exits: the writer's own next
// commit (its policy text) and every other writer's would wait for that.
TEST_F(LockAttackTest, AForkedChildKeepsNoCommitLock) {
  const SceneOption o = option();
  ASSERT_EQ(lib().add_by_pkg("pkg-first", &o), 0);  // the commit lock exists now
  int release[2];
  ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
  const int held = ::open(kCommitLock, O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  auto first = std::async(std::launch::async, [&] { return lib().add_by_pkg("pkg-a", &o); });
  EXPECT_TRUE(waits_for_lock(held, first));

  const pid_t child = ::fork();
  if (child == 0) {  // keeps its copies of the descriptors until released
    ::close(release[1]);
    char c;
    while (::read(release[0], &c, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);
  }
  ::close(release[0]);
  ::flock(held, LOCK_UN);
  ::close(held);
  ASSERT_GT(child, 0);  // only now: the writer must not be left waiting

  // The deadline only catches the wait for the child; the calls take
  // milliseconds.
  const bool first_done = first.wait_for(20s) == std::future_status::ready;
  auto second = std::async(std::launch::async, [&] { return lib().add_by_pkg("pkg-b", &o); });
  const bool second_done = second.wait_for(20s) == std::future_status::ready;
  ::close(release[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(first_done) << "the first writer waited for the forked child";
  EXPECT_TRUE(second_done) << "the second writer waited for the forked child";
  EXPECT_EQ(first.get(), 0);
  EXPECT_EQ(second.get(), 0);
  EXPECT_THAT(packages(), UnorderedElementsAre("pkg-first", "pkg-a", "pkg-b"));
  EXPECT_EQ(content_of(kZyvText), zyv_policy_text({.packages = {"pkg-first", "pkg-a", "pkg-b"}}));
  log().take();
}

// A commit lock that cannot be opened is said in the log, once for each
// file replaced without it (the document, then its policy text); the change
// is still made, with the records and calls of any add.
TEST_F(LockAttackTest, ACommitLockThatCannotBeOpenedIsLogged) {
  struct Case {
    const char* what;
    void (*plant)();
    int error;
  };
  const Case cases[] = {
      {"a directory", [] { ASSERT_EQ(::mkdir(kCommitLock, 0700), 0); }, EISDIR},
      {"a dangling link", [] { ASSERT_EQ(::symlink("/nonexistent/commit.lock", kCommitLock), 0); }, ELOOP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(kZyvJson, fixture("zyv_filectl.json"));
    remove_path(kZyvText);
    remove_path(kCommitLock);
    c.plant();
    forget_calls();
    const SceneOption o = option();
    EXPECT_EQ(lib().add_by_pkg("pkg-a", &o), 0);
    EXPECT_THAT(packages(), UnorderedElementsAre("pkg-a"));
    EXPECT_EQ(content_of(kZyvText), zyv_policy_text({.packages = {"pkg-a"}}));
    EXPECT_EQ(Standins::call_lines(), std::vector<std::string>{kMergeZyv});
    const std::string warning =
        warning_line(std::string("failed to lock ") + kCommitLock + ": " + os_error_text(c.error));
    const std::vector<std::string> save = save_lines();
    EXPECT_EQ(log().take(), (std::vector<std::string>{info("Using policy_sync: 1"), warning, save[0], warning,
                                                      save[1], info("zelvo_scene_add_by_pkg_filectl returning: 0")}));
    remove_path(kCommitLock);
  }
}

}  // namespace
}  // namespace zelvo::e2e::filectl
