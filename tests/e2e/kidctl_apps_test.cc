// Child apps and resources through the child-control library: codes,
// documents and policy text, records read back, log lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kidctl_fixture.h"

namespace zelvo::e2e::kidctl {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each successful add_subject with option(1) makes one merge call (kMergeZyv). The log lines of
// the adds are taken and dropped before the listing.
TEST_F(KidctlTest, AppsAreAddedListedAndRemoved) {
  const SceneOption o = option(1);
  const KidApp x = path_app("/usr/bin/x");
  const KidApp pkg = package_app("a.b", "Game");
  EXPECT_EQ(lib().add_subject(&x, &o), 0);
  EXPECT_EQ(lib().add_subject(&pkg, &o), 0);
  // A package named like a listed path is another app.
  const KidApp pkg_named_like_path = package_app("/usr/bin/x", "X", 2);
  EXPECT_EQ(lib().add_subject(&pkg_named_like_path, &o), 0);
  KidState s;
  // Entries keep the order they were added in. The package added with package type 2 is written as
  // "system".
  s.app = {path_entry("/usr/bin/x"), package_entry("a.b", "Game"), package_entry("/usr/bin/x", "X", "system")};
  expect_files(s);
  EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeZyv, kMergeZyv, kMergeZyv));
  log().take();

  // count starts at 7 to show that get_subject overwrites it. Records read type|name|readable
  // name|package type, so the path record has an empty readable name and type 0, and a package
  // added without a package type reads 3.
  int count = 7;
  EXPECT_THAT(take_apps(lib().get_subject(&count), count),
              ElementsAre("1|/usr/bin/x||0", "2|a.b|Game|3", "2|/usr/bin/x|X|2"));
  EXPECT_EQ(count, 3);

  EXPECT_EQ(lib().remove_subject("a.b", 2, &o), 0);
  // Removal matches the kind as well as the name: type 1 removes only the path /usr/bin/x and
  // leaves the package of that name.
  EXPECT_EQ(lib().remove_subject("/usr/bin/x", 1, &o), 0);
  s.app = {package_entry("/usr/bin/x", "X", "system")};
  expect_files(s);
  // Only the two successful removals log, with one os arch line each.
  EXPECT_THAT(log().take(), ElementsAre(info("os arch: x86_64 Desktop"), info("os arch: x86_64 Desktop")));
}

TEST_F(KidctlTest, PathRecordHasZeroReadableNameAndType) {
  const SceneOption o = option(1);
  const KidApp x = path_app("/usr/bin/x");
  ASSERT_EQ(lib().add_subject(&x, &o), 0);
  int count = 0;
  KidApp* apps = lib().get_subject(&count);
  ASSERT_NE(apps, nullptr);
  ASSERT_EQ(count, 1);
  const char zeros[128] = {};
  // A path app's readable name comes back as all 128 zero bytes, not only a leading NUL.
  EXPECT_EQ(std::memcmp(apps[0].readable_name, zeros, sizeof zeros), 0);
  EXPECT_EQ(apps[0].package_type, 0);
  std::free(apps);
}

TEST_F(KidctlTest, DuplicateAndMissingAppsAreRefused) {
  KidState s;
  s.app = {package_entry("a.b", "Game"), path_entry("/usr/bin/x")};
  write_document(s);
  const SceneOption o = option(1);
  // Listed with another readable name: still the same app.
  const KidApp again = package_app("a.b", "Other", 2);
  // An app is identified by its name and kind: the same package name with another readable name
  // and package type gives -2.
  EXPECT_EQ(lib().add_subject(&again, &o), -2);
  EXPECT_EQ(lib().remove_subject("/usr/bin/y", 1, &o), -3);
  // Type 1 looks for a path named a.b, so the listed package a.b does not match and the result is
  // -3.
  EXPECT_EQ(lib().remove_subject("a.b", 1, &o), -3);  // a path a.b is not listed
  // Refused calls leave the document unchanged byte for byte, write no policy text and make no
  // merge call.
  EXPECT_EQ(content_of(kKidJson), kid_document(s));
  EXPECT_EQ(content_of(kKidText), "<missing>");
  EXPECT_THAT(Standins::call_lines(), IsEmpty());
  EXPECT_THAT(log().take(),
              ElementsAre(info("failed to add kid app: value Package { name: \"a.b\", readable_name: \"Other\", "
                               "package_type: System } already exists in kid_app"),
                          info("failed to remove kid app: value Path(\"/usr/bin/y\") not exists in kid_app"),
                          info("failed to remove kid app: value Path(\"a.b\") not exists in kid_app")));
}

TEST_F(KidctlTest, BadAppArgumentsNeverReachTheDocument) {
  const SceneOption o = option(1);
  const KidApp x = path_app("/usr/bin/x");
  KidApp type0 = x;
  type0.type = 0;
  KidApp type3 = path_app("/usr/bin/x");
  type3.type = 3;
  // Each case gives the expected code, the expected log lines and the call. Bad pointers or types
  // give -1 with no log. Text that is not UTF-8 gives 1 and names the byte index, e.g. \xff at
  // index 4 of "/bin\xff", or a lone lead byte \xc3 at index 5 at the end of "/home\xc3".
  const RefusedCall cases[] = {
      {"NULL app", -1, {}, [&] { return lib().add_subject(nullptr, &o); }},
      {"type 0", -1, {}, [&] { return lib().add_subject(&type0, &o); }},
      {"type 3", -1, {}, [&] { return lib().add_subject(&type3, &o); }},
      {"NULL name", -1, {}, [&] { return lib().remove_subject(nullptr, 1, &o); }},
      {"remove type 3", -1, {}, [&] { return lib().remove_subject("/usr/bin/x", 3, &o); }},
      {"remove name not UTF-8",
       1,
       {info("invalid utf-8 cstr: invalid utf-8 sequence of 1 bytes from index 4")},
       [&] { return lib().remove_subject("/bin\xff", 1, &o); }},
      {"NULL options", -1, {}, [&] { return lib().add_subject(&x, nullptr); }},
      {"NULL resource", -1, {}, [&] { return lib().add_resource(nullptr, &o); }},
      {"resource not UTF-8",
       1,
       {info("invalid utf-8 cstr: incomplete utf-8 byte sequence from index 5")},
       [&] { return lib().remove_resource("/home\xc3", &o); }},
  };
  expect_refused(cases);
}

TEST_F(KidctlTest, InvalidUtf8InAppRecordsIsReplaced) {
  const SceneOption o = option(1);
  // The name is replaced; a readable name that is not UTF-8 gives way to the name.
  const KidApp pkg = package_app("a\xff", "b\xfe");
  // \xff becomes U+FFFD (EF BF BD in UTF-8). The readable name b\xfe is dropped in favour of that
  // replaced name.
  ASSERT_EQ(lib().add_subject(&pkg, &o), 0);
  KidState s;
  s.app = {package_entry("a\xef\xbf\xbd", "a\xef\xbf\xbd")};
  expect_files(s);
}

TEST_F(KidctlTest, LongTextsAreCutInRecords) {
  KidState s;
  const std::string name(5000, 'n');
  const std::string readable(200, 'r');
  s.app = {package_entry(name, readable)};
  write_document(s);
  int count = 0;
  KidApp* apps = lib().get_subject(&count);
  ASSERT_EQ(count, 1);
  ASSERT_NE(apps, nullptr);
  // name holds 4096 bytes and readable_name holds 128, so 5000 n's come back as 4095 plus a NUL,
  // and 200 r's as 127 plus a NUL.
  EXPECT_EQ(std::string(apps[0].name, sizeof apps[0].name), std::string(4095, 'n') + '\0');
  EXPECT_EQ(std::string(apps[0].readable_name, sizeof apps[0].readable_name), std::string(127, 'r') + '\0');
  std::free(apps);
}

TEST_F(KidctlTest, AppRecordWithoutNulIsReadWithinItsArrays) {
  KidApp full;
  // Every byte is 'z' and there is no NUL. The stored name is exactly 4096 z's and the readable
  // name exactly 128, so neither text runs on into the next field.
  std::memset(&full, 'z', sizeof full);
  full.type = 2;
  full.package_type = 3;
  const SceneOption o = option(1);
  ASSERT_EQ(lib().add_subject(&full, &o), 0);
  KidState s;
  s.app = {package_entry(std::string(4096, 'z'), std::string(128, 'z'))};
  expect_files(s);
}

TEST_F(KidctlTest, GettersWithNullCountOrNothingListed) {
  EXPECT_EQ(lib().get_subject(nullptr), nullptr);
  EXPECT_EQ(lib().get_resource(nullptr), nullptr);
  remove_path(kKidJson);  // nothing is read for a NULL count
  EXPECT_THAT(log().take(), IsEmpty());
  write_document(KidState{});
  // With an empty document both getters return nullptr and set the count from 7 to 0.
  int count = 7;
  EXPECT_EQ(lib().get_subject(&count), nullptr);
  EXPECT_EQ(count, 0);
  count = 7;
  EXPECT_EQ(lib().get_resource(&count), nullptr);
  EXPECT_EQ(count, 0);
}

TEST_F(KidctlTest, ResourcesAreAddedListedAndRemovedWithTheirPolicies) {
  KidState s;
  s.app = {path_entry("/usr/bin/x")};
  s.resource = {"/home/u/Documents", "/home/u/Music"};
  s.policy = {{"/usr/bin/x", "u", "/home/u/Documents", {"read"}},
              {"/usr/bin/x", "u", "/home/u/Music", {"read"}},
              {"a.b", "u", "/home/u/Documents", {}}};
  write_document(s);
  const SceneOption o = option(1);
  EXPECT_EQ(lib().add_resource("/home/u/Pictures", &o), 0);
  // A resource that is already listed gives -2 and leaves the list as it was.
  EXPECT_EQ(lib().add_resource("/home/u/Music", &o), -2);
  // Removing a resource drops every policy on it, including the one for a.b, which is not a listed
  // app. The Music policy stays.
  EXPECT_EQ(lib().remove_resource("/home/u/Documents", &o), 0);
  EXPECT_EQ(lib().remove_resource("/home/u/Videos", &o), -3);
  s.resource = {"/home/u/Music", "/home/u/Pictures"};
  s.policy = {{"/usr/bin/x", "u", "/home/u/Music", {"read"}}};
  expect_files(s);
  // Each successful change logs one os arch line, and each refused one logs its reason.
  EXPECT_THAT(log().take(),
              ElementsAre(info("os arch: x86_64 Desktop"),
                          info("failed to add kid resource: value /home/u/Music already exists in kid_resource"),
                          info("os arch: x86_64 Desktop"),
                          info("failed to remove kid resource: value /home/u/Videos not exists in kid_resource")));
  int count = 0;
  EXPECT_THAT(take_string_array(lib().get_resource(&count), count),
              ElementsAre("/home/u/Music", "/home/u/Pictures"));
  EXPECT_EQ(count, 2);
}

TEST_F(KidctlTest, ResourceWithNulByteComesOutUpToIt) {
  std::string doc = kid_document(KidState{.resource = {"/home/u/aXb", "/home/u/c"}});
  doc.replace(doc.find("aXb"), 3, "a\\u0000b");
  write_file(kKidJson, doc);
  int count = 0;
  char** out = lib().get_resource(&count);
  ASSERT_EQ(count, 2);
  EXPECT_THAT(take_string_array(out, count), ElementsAre("/home/u/a", "/home/u/c"));
}

}  // namespace
}  // namespace zelvo::e2e::kidctl
