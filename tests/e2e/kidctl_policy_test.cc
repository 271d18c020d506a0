// Access policies through the child-control library: the user derived from
// the object, the permission bits, and the policy read that crosses apps,
// login users and resources.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kidctl_fixture.h"

namespace zelvo::e2e::kidctl {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The stored user is the path segment right after /home/ (empty for "/home//x"), or "root" under
// /root/; an object with nothing below that directory, or one outside /home and /root, is refused
// with -100.
TEST_F(KidctlTest, PolicyObjectsGiveTheirUser) {
  const struct {
    const char* object;
    int code;
    const char* user;  // stored user when added
  } cases[] = {
      {"/home/u/Documents", 0, "u"}, {"/root/x", 0, "root"}, {"/home//x", 0, ""},
      {"/home/u", -100, nullptr},    {"/home/u/", -100, nullptr}, {"/tmp/x", -100, nullptr},
      {"/root", -100, nullptr},
  };
  const KidApp x = path_app("/usr/bin/x");
  const SceneOption o = option(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.object);
    write_document(KidState{});
    // EXPECT_FALSE(exists) below confirms the refused calls did not write a new document.
    if (c.code != 0) remove_path(kKidJson);  // refused before the document is read
    Standins::reset();
    log().take();
    // 0x11111 grants all five permissions, so the expected entry lists every word and
    // kid_policy_text writes no rule line for it.
    EXPECT_EQ(lib().add_policy(&x, c.object, 0x11111, &o), c.code);
    if (c.code != 0) {
      // Removing on the same object is refused the same way, so two identical lines are expected.
      EXPECT_EQ(lib().remove_policy(&x, c.object, &o), c.code);
      EXPECT_THAT(log().take(), ElementsAre(info("Error: invalid resource format"),
                                            info("Error: invalid resource format")));
      EXPECT_FALSE(exists(kKidJson));
      continue;
    }
    KidState s;
    // Stored in the order the bits are tested.
    s.policy = {{"/usr/bin/x", c.user, c.object, {"read", "write", "rename", "delete", "execute"}}};
    // Adding a policy also lists its app and its object as a resource.
    s.app = {path_entry("/usr/bin/x")};
    s.resource = {c.object};
    expect_files(s);
  }
}

TEST_F(KidctlTest, PolicyAddStoresBitsAndMovesARepeatedPolicyToTheEnd) {
  const KidApp x = path_app("/usr/bin/x");
  const KidApp pkg = package_app("a.b", "Game");
  const SceneOption o = option(1);
  // 0x11 stores read and write; below, 0x11110 | 0x2 stores write, rename, delete and execute, so
  // the 0x2 bit adds nothing.
  EXPECT_EQ(lib().add_policy(&x, "/home/u/Documents", 0x11, &o), 0);
  EXPECT_EQ(lib().add_policy(&pkg, "/home/u/Music", 0x11110 | 0x2, &o), 0);
  KidState s;
  s.policy = {{"/usr/bin/x", "u", "/home/u/Documents", {"read", "write"}},
              {"a.b", "u", "/home/u/Music", {"write", "rename", "delete", "execute"}}};
  s.app = {path_entry("/usr/bin/x"), package_entry("a.b", "Game")};
  s.resource = {"/home/u/Documents", "/home/u/Music"};
  expect_files(s);

  // Adding a policy again for the same app and object replaces its permissions and moves it after
  // the others: Music, then Documents, then the new Pictures entry.
  EXPECT_EQ(lib().add_policy(&x, "/home/u/Documents", 0x1, &o), 0);
  EXPECT_EQ(lib().add_policy(&pkg, "/home/u/Pictures", 0x2, &o), 0);  // no known bit: nothing permitted
  s.policy = {{"a.b", "u", "/home/u/Music", {"write", "rename", "delete", "execute"}},
              {"/usr/bin/x", "u", "/home/u/Documents", {"read"}},
              {"a.b", "u", "/home/u/Pictures", {}}};
  // Documents is already a resource and is not listed twice; only Pictures is appended.
  s.resource.push_back("/home/u/Pictures");
  expect_files(s);
  // Each of the four adds with policy_sync 1 makes exactly one merge call and nothing more.
  EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeZyv, kMergeZyv, kMergeZyv, kMergeZyv));
}

TEST_F(KidctlTest, PolicyRemove) {
  KidState s;
  // The document holds policies but no apps and no resources.
  s.policy = {{"/usr/bin/x", "u", "/home/u/Documents", {"read"}}, {"a.b", "u", "/home/u/Music", {}}};
  write_document(s);
  const SceneOption o = option(1);
  const KidApp x = path_app("/usr/bin/x");
  // Removing lists the app and the object when they were missing.
  EXPECT_EQ(lib().remove_policy(&x, "/home/u/Documents", &o), 0);
  s.policy = {{"a.b", "u", "/home/u/Music", {}}};
  s.app = {path_entry("/usr/bin/x")};
  s.resource = {"/home/u/Documents"};
  expect_files(s);
  log().take();
  // A second removal finds nothing and returns -3; the log shows the policy looked for, with an
  // empty permission list.
  EXPECT_EQ(lib().remove_policy(&x, "/home/u/Documents", &o), -3);
  EXPECT_THAT(log().take(),
              ElementsAre(info("failed to remove kid policy: value Policy { subject: \"/usr/bin/x\", user: \"u\", "
                               "object: \"/home/u/Documents\", permission: [] } not exists in kid_policy")));
}

TEST_F(KidctlTest, BadPolicyArguments) {
  const SceneOption o = option(1);
  const KidApp x = path_app("/usr/bin/x");
  // A path app whose type is set to 3 no longer matches its subject; "a\xff" is invalid UTF-8 at
  // index 1.
  KidApp type3 = x;
  type3.type = 3;
  KidApp bad_name = package_app("a\xff", "A");
  // NULL arguments return -1 without a log line, while an object that is not UTF-8 returns 1;
  // index 8 is where \xff follows the 8 characters of "/home/u/".
  const RefusedCall cases[] = {
      {"add NULL subject", -1, {}, [&] { return lib().add_policy(nullptr, "/home/u/D", 1, &o); }},
      {"add NULL object", -1, {}, [&] { return lib().add_policy(&x, nullptr, 1, &o); }},
      {"add object not UTF-8",
       1,
       {info("invalid utf-8 cstr: invalid utf-8 sequence of 1 bytes from index 8")},
       [&] { return lib().add_policy(&x, "/home/u/\xff", 1, &o); }},
      {"add type 3",
       -1,
       {info("failed to add kid policy: subject and subject_type mismatch")},
       [&] { return lib().add_policy(&type3, "/home/u/D", 1, &o); }},
      {"remove NULL subject", -1, {}, [&] { return lib().remove_policy(nullptr, "/home/u/D", &o); }},
      {"remove name not UTF-8",
       -1,
       {info("invalid kid policy subject name: invalid utf-8 sequence of 1 bytes from index 1")},
       [&] { return lib().remove_policy(&bad_name, "/home/u/D", &o); }},
      {"remove type 3",
       -1,
       {info("failed to remove kid policy: subject and subject_type mismatch: subject=/usr/bin/x, subject_type=3")},
       [&] { return lib().remove_policy(&type3, "/home/u/D", &o); }},
      // Texts the rule lines would carry between double quotes.
      {"quote in the subject",
       -1,
       {info("invalid parameter value \"/bin/a\\\"b\" holds a double quote, which the policy text cannot carry")},
       [&] {
         // The backslash case passes the object "/home/u\\/D", so the user derived from it, "u\",
         // is checked as well.
         const KidApp q = path_app("/bin/a\"b");
         return lib().add_policy(&q, "/home/u/D", 1, &o);
       }},
      {"line feed in the object",
       -1,
       {info("invalid parameter value \"/home/u/D\\n#\" holds a control character, which the policy text cannot "
             "carry")},
       [&] { return lib().add_policy(&x, "/home/u/D\n#", 1, &o); }},
      {"backslash in the user",
       -1,
       {info("invalid parameter value \"u\\\\\" holds a backslash, which the policy text cannot carry")},
       [&] { return lib().add_policy(&x, "/home/u\\/D", 1, &o); }},
  };
  // Every case must also leave the document as the empty record with no outside call.
  expect_refused(cases);
}

// Rows run per app, then per login user, then per resource; a pair with a stored policy reports
// its bits and any other pair reports 0x11111. 2 apps × 2 users × 3 resources gives 12.
TEST_F(KidctlTest, PolicyReadCrossesAppsUsersAndResources) {
  KidState s;
  s.app = {path_entry("/usr/bin/x"), package_entry("a.b", "Game")};
  s.resource = {"/home/alice/Documents", "/home/bob/Music", "/root/y"};
  // Stored for user alice; reported for every login user.
  s.policy = {{"/usr/bin/x", "alice", "/home/alice/Documents", {"execute", "read", "delete"}},
              {"a.b", "bob", "/home/bob/Music", {}}};
  write_document(s);
  int count = 0;
  const std::vector<std::string> x_rows = {"1|/usr/bin/x|/home/alice/Documents|0x10101",
                                           "1|/usr/bin/x|/home/bob/Music|0x11111", "1|/usr/bin/x|/root/y|0x11111"};
  const std::vector<std::string> pkg_rows = {"2|a.b|/home/alice/Documents|0x11111", "2|a.b|/home/bob/Music|0x0",
                                             "2|a.b|/root/y|0x11111"};
  // Two login users (alice, bob): every row twice per app.
  EXPECT_THAT(take_policies(lib().get_policy(&count), count),
              ElementsAreArray(lines({x_rows, x_rows, pkg_rows, pkg_rows})));
  EXPECT_EQ(count, 12);

  // The match ignores readable_name and package_type: "whatever" and 2 differ from the stored
  // package and still select its rows, 1 × 2 × 3 = 6.
  const KidApp pkg = package_app("a.b", "whatever", 2);
  EXPECT_THAT(take_policies(lib().get_policy_by_subject(&pkg, &count), count),
              ElementsAreArray(lines({pkg_rows, pkg_rows})));
  EXPECT_EQ(count, 6);
  EXPECT_THAT(log().take(), IsEmpty());
}

// With one app and one resource, the row count equals the number of login users. A nologin shell,
// the bare /home and /var/lib/x exclude the user; /rootx, /root with /bin/false, an empty shell
// and a trailing slash in the home are still counted.
TEST_F(KidctlTest, LoginUsersOfThePasswordDatabase) {
  KidState s;
  s.app = {path_entry("/usr/bin/x")};
  s.resource = {"/home/a/D"};
  write_document(s);
  const struct {
    const char* name;
    std::string passwd;
    int rows;
  } cases[] = {
      {"nologin shell", passwd_line("a", 1, "/home/a", "/usr/sbin/nologin"), 0},
      {"home /home", passwd_line("a", 1, "/home", "/bin/sh"), 0},
      {"home /var/lib/x", passwd_line("a", 1, "/var/lib/x", "/bin/sh"), 0},
      {"home /rootx", passwd_line("a", 1, "/rootx", "/bin/sh"), 1},
      {"home /root", passwd_line("a", 1, "/root", "/bin/false"), 1},
      {"empty shell", passwd_line("a", 1, "/home/a", ""), 1},
      {"three users", passwd_line("a", 1, "/home/a", "/bin/sh") + passwd_line("b", 2, "/home/b/", "/bin/sh") +
                          passwd_line("c", 3, "/root/c", "/bin/zsh"), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_passwd(c.passwd);
    // Set to 7 so a call that leaves count untouched fails the check.
    int count = 7;
    // Only the count matters here; the rows are read and freed.
    take_policies(lib().get_policy(&count), count);
    EXPECT_EQ(count, c.rows);
  }
}

TEST_F(KidctlTest, PolicyReadWithoutResourcesOrAppsIsEmpty) {
  KidState s;
  s.app = {path_entry("/usr/bin/x")};
  s.policy = {{"/usr/bin/x", "alice", "/home/alice/D", {}}};
  write_document(s);
  int count = 7;
  // With no resources the product is empty: NULL, count 0 and no log line, unlike the failures
  // below.
  EXPECT_EQ(lib().get_policy(&count), nullptr);
  EXPECT_EQ(count, 0);
  const KidApp type0 = [] {
    KidApp a = path_app("/x");
    a.type = 0;
    return a;
  }();
  count = 7;
  // A type-0 app is refused with -100 and the only log line. A NULL subject or a NULL count also
  // returns NULL, but neither adds a line.
  EXPECT_EQ(lib().get_policy_by_subject(&type0, &count), nullptr);
  EXPECT_EQ(count, -100);
  EXPECT_EQ(lib().get_policy_by_subject(nullptr, &count), nullptr);
  EXPECT_EQ(lib().get_policy(nullptr), nullptr);
  EXPECT_THAT(log().take(), ElementsAre(info("failed to get kid policy: invalid app")));
}

}  // namespace
}  // namespace zelvo::e2e::kidctl
