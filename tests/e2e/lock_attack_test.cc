// The locks of a scene document under attack: an unprivileged process that
// locks what it can, a lock file removed while a change is under way, a
// document that is a link, and a document replaced on every attempt.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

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

}  // namespace
}  // namespace zelvo::e2e::filectl
