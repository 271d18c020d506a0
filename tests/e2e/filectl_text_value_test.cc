// Values that would break out of their double quotes in the policy text:
// every add refuses them before anything is read or written, and a
// hand-edited document that holds them can still be cleaned up.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "filectl_fixture.h"

namespace zelvo::e2e::filectl {
namespace {

using ::testing::IsEmpty;

// A directory name that, written unquoted, would switch file protection off.
const std::string kInjectingDir = "/srv/in\"\ndynamic bool filectl = false\n#";
// Made as a directory in SetUp, so the adds name a path that exists on disk.
const std::string kBackslashDir = "/srv/back\\slash";
// Written as an executable script in SetUp.
const std::string kQuoteProgram = "/opt/tools/qu\"ote";

// Creates every directory and program the cases name and removes them afterwards. Removing
// /opt/tools also removes both scripts.
class TextValueTest : public FilectlTest {
 protected:
  // The base SetUp runs first and the base TearDown runs last, so these paths are made after the
  // base fixture's own work and removed before it.
  void SetUp() override {
    FilectlTest::SetUp();
    make_dirs(kInjectingDir);
    make_dirs(kBackslashDir);
    make_dirs("/srv/www");
    write_file(kQuoteProgram, "#!/bin/sh\n", 0755);
    write_file("/opt/tools/backup", "#!/bin/sh\n", 0755);
  }
  void TearDown() override {
    remove_path(kInjectingDir);
    remove_path(kBackslashDir);
    remove_path("/srv/www");
    remove_path("/opt/tools");
    FilectlTest::TearDown();
  }

  // Protected resources, one of them (hand-edited) holding a backslash, so
  // that an exception for it would otherwise be accepted.
  static std::string protected_doc() {
    return with_list(with_list(fixture("zyv_filectl.json"), "file_protect_list", {"/etc/passwd", kBackslashDir + "/*"}),
                     "package_protect_list", {"openssh-server"});
  }

  // The files a refused call must leave as they are.
  std::vector<std::string> snapshot() {
    // Reads the zyv, qarn and self-protection documents and texts in a fixed order, so two
    // snapshots compare element by element.
    std::vector<std::string> out;
    for (const char* path : {kZyvJson, kZyvText, kQarnJson, kQarnText, kSelfJson, kSelfText})
      out.push_back(content_of(path));
    return out;
  }
};

// The refusal's message for a value as it would be stored.
std::string refusal(std::string_view stored, std::string_view reason) {
  // The {:?} specifier writes the value quoted and escaped, so the line feeds in kInjectingDir
  // appear as escapes rather than raw newlines.
  return fmt::format("value {:?} holds {}, which the policy text cannot carry", stored, reason);
}

TEST_F(TextValueTest, AddsRefuseValuesThePolicyTextCannotCarry) {
  const SceneOption o = option();
  // The bad value sits between two good ones, so a refusal must also keep the valid neighbours
  // from being written.
  const char* mixed_paths[] = {"/srv/data", kInjectingDir.c_str(), "/srv/www"};
  const char* mixed_packages[] = {"nginx", "bad\\pkg", "curl"};
  const char* mixed_items[] = {"tool-a", "to\"ol", "tool-b"};
  const std::string quote = "a double quote";
  const std::string backslash = "a backslash";
  const std::string control = "a control character";
  const struct {
    const char* name;
    std::function<int()> call;
    std::string stored;  // the offending value after canonicalisation
    std::string reason;
  } cases[] = {
      {"directory with a quote and line feeds", [&] { return lib().add_by_path(kInjectingDir.c_str(), &o); },
       kInjectingDir + "/*", quote},
      {"package with a quote", [&] { return lib().add_by_pkg("nginx\"x", &o); }, "nginx\"x", quote},
      {"package with a tab", [&] { return lib().add_by_pkg("nginx\tx", &o); }, "nginx\tx", control},
      {"one bad path among good ones", [&] { return lib().multi_add_by_path(mixed_paths, 3, &o); },
       kInjectingDir + "/*", quote},
      {"one bad package among good ones", [&] { return lib().multi_add_by_pkg(mixed_packages, 3, &o); }, "bad\\pkg",
       backslash},
      {"exception resource with a backslash",
       [&] { return lib().exception_add(2, kBackslashDir.c_str(), 0, "tool-a", &o); }, kBackslashDir + "/*",
       backslash},
      {"exception item with a backslash", [&] { return lib().exception_add(1, "/etc/passwd", 0, "tool\\a", &o); },
       "tool\\a", backslash},
      {"exception program with a quote",
       [&] { return lib().exception_add(1, "/etc/passwd", 1, kQuoteProgram.c_str(), &o); }, kQuoteProgram, quote},
      {"one bad exception item among good ones",
       [&] { return lib().exception_multi_add(1, "/etc/passwd", 0, mixed_items, 3, &o); }, "to\"ol", quote},
      {"self-protection program with a quote", [&] { return lib().self_protect_add(1, "/opt/a\"b", &o); },
       "/opt/a\"b", quote},
      {"self-protection package with DEL", [&] { return lib().self_protect_add(3, "pkg\x7F", &o); }, "pkg\x7F",
       control},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(kZyvJson, protected_doc());
    remove_path(kZyvText);
    Standins::reset();
    log().take();
    const std::vector<std::string> before = snapshot();

    EXPECT_EQ(c.call(), -1);
    EXPECT_EQ(snapshot(), before);
    EXPECT_THAT(Standins::call_lines(), IsEmpty());
    const std::string expected = refusal(c.stored, c.reason);
    const std::vector<std::string> logged = log().take();
    // Any record ending with the message passes, so a prefix on that line and other records around
    // it do not matter.
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const std::string& l) { return l.ends_with(expected); }))
        << "no record ends with: " << expected << "\nlogged:\n" << ::testing::PrintToString(logged);
  }
}

// A document edited by hand may hold such values; removing them works, and
// the text rendered afterwards is clean.
TEST_F(TextValueTest, RemovalCleansUpAHandEditedDocument) {
  const SceneOption o = option();
  const std::string inject = kInjectingDir + "/*";
  // The directory is deleted, so the removal must match the stored string and cannot resolve the
  // path on disk.
  remove_path(kInjectingDir);  // gone: removed by the name as stored
  std::string doc =
      with_list(with_list(fixture("zyv_filectl.json"), "file_protect_list", {"/etc/passwd", inject, "/srv/data/*"}),
                "package_protect_list", {"nginx\"x", "bad\\pkg", "curl"});
  // The exception for /etc/passwd holds a backslash item next to a good one, and a second
  // exception is keyed by a directory with a backslash that does not exist.
  doc = with_variable(doc, exception_var("/etc/passwd"), "path_package", {"tool\\a", "ok"});
  doc = with_variable(doc, exception_var("/srv/gone\\d/*"), "path_package", {"tool-b"});
  write_file(kZyvJson, doc);
  write_file(kSelfJson, with_list(fixture("zelvo_self_protect.json"), "allow_exception_process_filectl",
                                  {"/usr/sbin/zelvo-daemon", "/opt/a\"b"}));

  // Each removal of a bad value returns 0 even though an add of the same value would be refused.
  EXPECT_EQ(lib().remove_by_path(inject.c_str(), &o), 0);
  EXPECT_EQ(lib().remove_by_pkg("nginx\"x", &o), 0);
  const char* packages[] = {"bad\\pkg"};
  EXPECT_EQ(lib().multi_remove_by_pkg(packages, 1, &o), 0);
  EXPECT_EQ(lib().exception_remove(1, "/etc/passwd", 0, "tool\\a", &o), 0);
  EXPECT_EQ(lib().exception_clear(2, "/srv/gone\\d", &o), 0);
  EXPECT_EQ(lib().self_protect_remove(1, "/opt/a\"b", &o), 0);

  // Only the good values remain, and the /etc/passwd exception keeps "ok". The variable for the
  // gone directory is removed entirely.
  std::string clean = with_list(with_list(fixture("zyv_filectl.json"), "file_protect_list", {"/etc/passwd", "/srv/data/*"}),
                                "package_protect_list", {"curl"});
  clean = with_variable(clean, exception_var("/etc/passwd"), "path_package", {"ok"});
  EXPECT_EQ(content_of(kZyvJson), clean);
  // The text is re-rendered from the cleaned document.
  EXPECT_EQ(content_of(kZyvText), zyv_policy_text({.paths = {"/etc/passwd", "/srv/data/*"},
                                                   .packages = {"curl"},
                                                   .exceptions = {{"/etc/passwd", {"ok"}}}}));
  // The self-protection document returns exactly to its sample, and its text is rendered from it.
  EXPECT_EQ(content_of(kSelfJson), fixture("zelvo_self_protect.json"));
  EXPECT_EQ(content_of(kSelfText), self_protect_policy_text());
}

}  // namespace
}  // namespace zelvo::e2e::filectl
