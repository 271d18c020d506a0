// Allow-lists of protected resources and of the self-protection scene,
// through the library's exports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>

#include "filectl_fixture.h"

namespace zelvo::e2e::filectl {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// filectl_ and the bytes of /etc/passwd.
const std::string kPasswdVar = "filectl_2f6574632f706173737764";

// The zyv document with these protected resources.
const std::vector<std::string> kProtectedPaths = {"/etc/passwd", "/srv/www/*", "/data/old/*"};
const std::vector<std::string> kProtectedPackages = {"openssh-server"};

// Each test starts from protected_doc on disk, with no policy text, no recorded merge calls and an
// empty log, while /srv/www and the two programs under /opt/tools exist so that paths given for
// them can be resolved.
class ExceptionsTest : public FilectlTest {
 protected:
  void SetUp() override {
    FilectlTest::SetUp();
    make_dirs("/srv/www");
    // The programs must exist because item kinds 1 and 2 resolve their path and refuse one that is
    // missing, before any document is read.
    write_file("/opt/tools/backup", "#!/bin/sh\n", 0755);
    write_file("/opt/tools/indexer", "#!/bin/sh\n", 0755);
    // Runs after the base SetUp and after the directories exist, so the document it writes is the
    // baseline every refused call must leave byte for byte unchanged.
    fresh();
  }
  void TearDown() override {
    // Removes what SetUp created before the base TearDown runs, undoing the set-up in reverse
    // order.
    remove_path("/srv/www");
    remove_path("/opt/tools");
    FilectlTest::TearDown();
  }

  // The zyv fixture with both protection lists filled in and no allow-list yet.
  static std::string protected_doc() {
    return with_list(with_list(fixture("zyv_filectl.json"), "file_protect_list", kProtectedPaths),
                     "package_protect_list", kProtectedPackages);
  }
  // The document with allow-lists (resource, items) after the two lists.
  static std::string doc_with(const std::vector<std::pair<std::string, std::vector<std::string>>>& lists) {
    // Allow-lists are appended in the given order as "path_package" variables named by
    // exception_var(resource); documents are compared as whole strings, so callers must list them
    // in the order they were created.
    std::string doc = protected_doc();
    for (const auto& [resource, items] : lists) doc = with_variable(doc, exception_var(resource), "path_package", items);
    return doc;
  }
  static std::string text_with(const std::vector<std::pair<std::string, std::vector<std::string>>>& lists) {
    // The policy text expected after a save of doc_with(lists); an empty argument gives the text
    // of the protection lists alone, as after the last allow-list is cleared.
    return zyv_policy_text({.paths = kProtectedPaths, .packages = kProtectedPackages, .exceptions = lists});
  }

  // Removing the policy text means the next successful save has to create it, which is why the
  // default save_lines() without text_exists matches here.
  void fresh(const std::string& doc = protected_doc()) {
    write_file(kZyvJson, doc);
    remove_path(kZyvText);
    Standins::reset();
    log().take();
  }

  // The allow-lists as the getter reports them, freed through the export.
  std::vector<std::pair<std::string, std::vector<std::string>>> listed(const SceneOption& o) {
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    // Starts negative so that if records came back without the count being set, the loop below
    // runs zero times instead of reading past them.
    int count = -7;
    ExceptionPolicyEntry* entries = lib().exception_get(&count, &o);
    // A null result covers both "nothing to list" and a failure; ListingAllowLists shows the count
    // is then left untouched.
    if (entries == nullptr) return out;
    for (int i = 0; i < count; ++i) {
      std::vector<std::string> items;
      // Items are copied into owned strings before the records are freed; entries[i].count is
      // unsigned, hence the uint64_t index.
      for (uint64_t k = 0; k < entries[i].count; ++k) items.emplace_back(entries[i].items[k]);
      out.emplace_back(entries[i].resource, items);
    }
    // Freed with the same count the getter returned; ListingAllowLists shows a negative count
    // would free nothing.
    lib().exception_free(entries, count);
    return out;
  }
};

// A kind-1 item is stored in canonical form, adding it again is refused with -2 without a save,
// and another program is appended after the first.
TEST_F(ExceptionsTest, AllowingAProgramForAProtectedFile) {
  const SceneOption o = option();
  // Item kind 1 resolves the path, so "/opt/tools/../tools/backup" is stored as
  // "/opt/tools/backup".
  ASSERT_EQ(lib().exception_add(1, "/etc/passwd", 1, "/opt/tools/../tools/backup", &o), 0);
  // Ties the literal used in the log lines below to the helper that names the variable.
  ASSERT_EQ(exception_var("/etc/passwd"), kPasswdVar);
  EXPECT_EQ(content_of(kZyvJson), doc_with({{"/etc/passwd", {"/opt/tools/backup"}}}));
  EXPECT_EQ(content_of(kZyvText), text_with({{"/etc/passwd", {"/opt/tools/backup"}}}));
  EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeZyv));
  // A successful add logs the policy_sync line and then the lines of one save, matching the single
  // merge call above.
  EXPECT_EQ(log().take(), lines({{info("Using policy_sync: 1")}, save_lines()}));

  // The same program again.
  EXPECT_EQ(lib().exception_add(1, "/etc/passwd", 1, "/opt/tools/backup", &o), -2);
  // A duplicate logs only the policy_sync line and the "already exists" line naming the variable:
  // no save lines and no merge.
  EXPECT_EQ(log().take(), (std::vector<std::string>{
                              info("Using policy_sync: 1"),
                              info("value /opt/tools/backup already exists in " + kPasswdVar)}));

  // A second program joins the list.
  EXPECT_EQ(lib().exception_add(1, "/etc/passwd", 1, "/opt/tools/indexer", &o), 0);
  // The getter keeps insertion order within an allow-list: backup first, indexer second.
  EXPECT_THAT(listed(o), ElementsAre(std::pair<std::string, std::vector<std::string>>{
                             "/etc/passwd", {"/opt/tools/backup", "/opt/tools/indexer"}}));
}

// Type 1 checks file_protect_list, type 2 resolves the resource as a directory, type 3 checks
// package_protect_list, and types 0 and 4 are outside the range.
TEST_F(ExceptionsTest, ResourceFormsAndTypes) {
  // The error chain of a refused add is logged behind this prefix.
  const std::string refused_context = "add p_resource in protect failed.: ";
  const struct {
    uint32_t res_type;
    const char* resource;
    int result;
    const char* stored;            // resource of the new allow-list
    // Empty for accepted cases, whose log is checked against save_lines() instead.
    std::vector<std::string> log;  // lines after "Using policy_sync: 1"
  } cases[] = {
      {2, "/srv/www", 0, "/srv/www/*", {}},
      {1, "/srv/www", 0, "/srv/www/*", {}},  // an existing directory ends in "/*" whatever the type
      {2, "/srv/www/", 0, "/srv/www/*", {}},
      {2, "/srv/www/*", 0, "/srv/www/*", {}},
      {2, "/data/old", 0, "/data/old/*", {}},  // a directory that is gone
      {3, "openssh-server", 0, "openssh-server", {}},
      {1, "/data/old", -3, nullptr,
       {info("/data/old not in file_protect_list"),
        info(refused_context + "value /data/old not exists in file_protect_list")}},
      {3, "/srv/www", -3, nullptr,
       {info("/srv/www not in package_protect_list"),
        info(refused_context + "value /srv/www not exists in package_protect_list")}},
      {0, "/srv/www", -1, nullptr, {info(refused_context + "invalid parameter invalid resource type")}},
      {4, "openssh-server", -1, nullptr, {info(refused_context + "invalid parameter invalid resource type")}},
  };
  // fresh() runs per case, so every accepted case creates a new allow-list rather than adding to
  // one from the case before.
  const SceneOption o = option();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.res_type) + " " + c.resource);
    fresh();
    // Item kind 0 keeps "backup-tool" as given, so only the resource form varies between cases.
    EXPECT_EQ(lib().exception_add(c.res_type, c.resource, 0, "backup-tool", &o), c.result);
    if (c.stored) {
      EXPECT_EQ(content_of(kZyvJson), doc_with({{c.stored, {"backup-tool"}}}));
      EXPECT_EQ(content_of(kZyvText), text_with({{c.stored, {"backup-tool"}}}));
      EXPECT_EQ(log().take(), lines({{info("Using policy_sync: 1")}, save_lines()}));
    } else {
      // A refused add leaves the document as it was, writes no policy text and calls no merge.
      EXPECT_EQ(content_of(kZyvJson), protected_doc());
      EXPECT_EQ(content_of(kZyvText), "<missing>");
      EXPECT_THAT(Standins::call_lines(), IsEmpty());
      EXPECT_EQ(log().take(), lines({{info("Using policy_sync: 1")}, c.log}));
    }
  }
}

// The document is removed before every call, so a refusal that needed to read it would fail with a
// load error instead of the codes listed here.
TEST_F(ExceptionsTest, ArgumentsRefusedBeforeTheDocumentIsRead) {
  const SceneOption o = option();
  // One valid item, so in the multi cases only the argument under test is wrong.
  const char* items[] = {"a"};
  // Index 4 is where "\xFF" sits in both "/etc\xFF" and "tool\xFF", since each prefix is four
  // bytes long.
  const std::string bad_utf8 = "invalid utf-8 cstr: invalid utf-8 sequence of 1 bytes from index 4";
  const struct {
    const char* name;
    std::function<int()> call;
    int result;
    std::vector<std::string> log;
  } cases[] = {
      {"NULL resource", [&] { return lib().exception_add(1, nullptr, 0, "a", &o); }, -1, {}},
      {"NULL item", [&] { return lib().exception_remove(1, "/etc/passwd", 0, nullptr, &o); }, -1, {}},
      {"NULL items", [&] { return lib().exception_multi_add(1, "/etc/passwd", 0, nullptr, 1, &o); }, -1, {}},
      {"NULL resource (multi)", [&] { return lib().exception_multi_remove(1, nullptr, 0, items, 1, &o); }, -1, {}},
      {"NULL resource (clear)", [&] { return lib().exception_clear(1, nullptr, &o); }, -1, {}},
      {"resource not UTF-8", [&] { return lib().exception_add(1, "/etc\xFF", 0, "a", &o); }, 1, {info(bad_utf8)}},
      {"item not UTF-8", [&] { return lib().exception_add(1, "/etc/passwd", 0, "tool\xFF", &o); }, 1,
       {info(bad_utf8)}},
      {"resource not UTF-8 (clear)", [&] { return lib().exception_clear(1, "/etc\xFF", &o); }, 1, {info(bad_utf8)}},
      {"type 5", [&] { return lib().exception_add(5, "/etc/passwd", 0, "a", &o); }, -1, {}},
      {"type max", [&] { return lib().exception_multi_add(UINT32_MAX, "/etc/passwd", 0, items, 1, &o); }, -1, {}},
      {"type 5 (clear)", [&] { return lib().exception_clear(5, "/etc/passwd", &o); }, -1, {}},
      {"item kind 5", [&] { return lib().exception_add(1, "/etc/passwd", 5, "a", &o); }, -1, {}},
      {"item kind -1", [&] { return lib().exception_remove(1, "/etc/passwd", -1, "a", &o); }, -1, {}},
      {"item kind INT_MIN", [&] { return lib().exception_multi_add(1, "/etc/passwd", INT_MIN, items, 1, &o); }, -1,
       {}},
      // Item kinds 1 and 2 must name existing paths; checked before anything is read.
      {"missing program", [&] { return lib().exception_add(1, "/etc/passwd", 1, "/opt/tools/none", &o); }, 1,
       {info("Using policy_sync: 1"), info("failed to normalize path: No such file or directory (os error 2)")}},
      {"missing program (kind 2)", [&] { return lib().exception_remove(1, "/etc/passwd", 2, "/opt/none", &o); }, 1,
       {info("Using policy_sync: 1"), info("failed to normalize path: No such file or directory (os error 2)")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No document at all: whatever read it would fail otherwise.
    remove_path(kZyvJson);
    Standins::reset();
    log().take();
    // Null arguments and out-of-range types or kinds return -1 and log nothing, so they are
    // refused even before the policy_sync line; UTF-8 failures return 1 and log only the
    // conversion error; a missing program returns 1 after the policy_sync line.
    EXPECT_EQ(c.call(), c.result);
    // No export creates the document while refusing.
    EXPECT_FALSE(exists(kZyvJson));
    EXPECT_THAT(Standins::call_lines(), IsEmpty());
    EXPECT_EQ(log().take(), c.log);
  }
}

TEST_F(ExceptionsTest, ItemKindsDecideWhetherItemsAreMadeCanonical) {
  const SceneOption o = option();
  const struct {
    int kind;
    const char* item;
    const char* stored;
  } cases[] = {
      {0, "/opt/tools/../tools/backup", "/opt/tools/../tools/backup"},
      {1, "/opt/tools/../tools/backup", "/opt/tools/backup"},
      {2, "/opt/tools/", "/opt/tools/*"},
      {3, "tools-pkg", "tools-pkg"},
      {4, "relative/name", "relative/name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    fresh();
    // Type 1 on "/etc/passwd" is in the protection list, so every case creates a fresh allow-list
    // holding one item.
    EXPECT_EQ(lib().exception_add(1, "/etc/passwd", c.kind, c.item, &o), 0);
    EXPECT_EQ(content_of(kZyvJson), doc_with({{"/etc/passwd", {c.stored}}}));
  }
}

TEST_F(ExceptionsTest, MultipleItems) {
  const SceneOption o = option();
  // No items at all still creates the (empty) allow-list.
  const char* none[] = {nullptr};
  // The only entry is null and is skipped, so the list is created empty, and a save and merge
  // still happen.
  ASSERT_EQ(lib().exception_multi_add(3, "openssh-server", 3, none, 1, &o), 0);
  EXPECT_EQ(content_of(kZyvJson), doc_with({{"openssh-server", {}}}));
  EXPECT_EQ(content_of(kZyvText), text_with({{"openssh-server", {}}}));
  log().take();
  // ... but not twice.
  EXPECT_EQ(lib().exception_multi_add(3, "openssh-server", 3, none, -5, &o), -2);
  const std::string var = exception_var("openssh-server");
  EXPECT_EQ(log().take(), (std::vector<std::string>{info("Using policy_sync: 1"),
                                                     info("value all items exists in list already exists in " + var)}));

  // A new allow-list keeps the items as given, duplicates included.
  const char* first[] = {"/opt/tools/backup", "/opt/tools/backup", nullptr, "/opt/tools/indexer"};
  // Kind 1 resolves each program; the null entry is skipped but the duplicate stays, because a new
  // allow-list stores the items without merging them.
  ASSERT_EQ(lib().exception_multi_add(2, "/srv/www", 1, first, 4, &o), 0);
  EXPECT_EQ(content_of(kZyvJson),
            doc_with({{"openssh-server", {}},
                      {"/srv/www/*", {"/opt/tools/backup", "/opt/tools/backup", "/opt/tools/indexer"}}}));
  // Adding to it merges: every value once, in no particular order.
  const char* more[] = {"pkg-a", "/opt/tools/backup"};
  // Adding to an existing list merges: "/opt/tools/backup" is already there, so the three distinct
  // values remain, in any order.
  ASSERT_EQ(lib().exception_multi_add(2, "/srv/www", 0, more, 2, &o), 0);
  auto lists = listed(o);
  ASSERT_EQ(lists.size(), 2u);
  // Index 1 because the "openssh-server" list was created first.
  EXPECT_EQ(lists[1].first, "/srv/www/*");
  EXPECT_THAT(lists[1].second, UnorderedElementsAre("/opt/tools/backup", "/opt/tools/indexer", "pkg-a"));
  log().take();
  const char* known[] = {"pkg-a", "/opt/tools/indexer"};
  // Every item is listed already, so -2 and no save.
  EXPECT_EQ(lib().exception_multi_add(2, "/srv/www", 0, known, 2, &o), -2);
  EXPECT_EQ(log().take(), (std::vector<std::string>{
                              info("Using policy_sync: 1"),
                              info("value all items exists in list already exists in " + exception_var("/srv/www/*"))}));

  // Removing what is not listed is no error, and saves again.
  Standins::reset();
  const char* unknown[] = {"nothing-like-it"};
  // Removing an absent item still returns 0 and saves, unlike adding a present one.
  EXPECT_EQ(lib().exception_multi_remove(2, "/srv/www", 0, unknown, 1, &o), 0);
  EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeZyv));
  const char* all[] = {"pkg-a", "/opt/tools/backup", "/opt/tools/indexer"};
  EXPECT_EQ(lib().exception_multi_remove(2, "/srv/www/", 0, all, 3, &o), 0);
  EXPECT_EQ(content_of(kZyvJson), doc_with({{"openssh-server", {}}}));
}

TEST_F(ExceptionsTest, RemovingAndClearing) {
  const SceneOption o = option();
  const std::string old_var = exception_var("/data/old/*");
  // Starts from two allow-lists so that removing from one can be seen to leave the other intact.
  fresh(doc_with({{"/data/old/*", {"tool-a", "tool-b"}}, {"/etc/passwd", {"tool-a"}}}));

  // The directory is gone: type 2 still finds its allow-list, type 1 does not.
  EXPECT_EQ(lib().exception_remove(1, "/data/old", 0, "tool-a", &o), -3);
  EXPECT_EQ(log().take(), (std::vector<std::string>{info("Using policy_sync: 1"),
                                                     info("Variable " + exception_var("/data/old") + " not found")}));
  EXPECT_EQ(lib().exception_remove(2, "/data/old", 0, "tool-a", &o), 0);
  EXPECT_EQ(content_of(kZyvJson), doc_with({{"/data/old/*", {"tool-b"}}, {"/etc/passwd", {"tool-a"}}}));
  EXPECT_EQ(content_of(kZyvText), text_with({{"/data/old/*", {"tool-b"}}, {"/etc/passwd", {"tool-a"}}}));
  // A removal that finds its item logs the same save lines as an add.
  EXPECT_EQ(log().take(), lines({{info("Using policy_sync: 1")}, save_lines()}));

  // The last item takes the allow-list with it.
  EXPECT_EQ(lib().exception_remove(2, "/data/old/*", 0, "tool-b", &o), 0);
  // The "/etc/passwd" list is untouched when the other list disappears.
  EXPECT_EQ(content_of(kZyvJson), doc_with({{"/etc/passwd", {"tool-a"}}}));
  // With the list gone the same removal finds no variable and returns -3.
  EXPECT_EQ(lib().exception_remove(2, "/data/old/*", 0, "tool-b", &o), -3);
  log().take();

  // Clearing drops the whole allow-list; a second clear finds nothing.
  EXPECT_EQ(lib().exception_clear(1, "/etc/passwd", &o), 0);
  EXPECT_EQ(content_of(kZyvJson), protected_doc());
  EXPECT_EQ(content_of(kZyvText), text_with({}));
  // The policy text exists now from the earlier saves, hence text_exists in the expected lines.
  EXPECT_EQ(log().take(), lines({{info("Using policy_sync: 1")}, save_lines({.text_exists = true})}));
  EXPECT_EQ(lib().exception_clear(1, "/etc/passwd", &o), -3);
  EXPECT_EQ(log().take(), (std::vector<std::string>{info("Using policy_sync: 1"),
                                                     info("Variable " + kPasswdVar + " not found")}));
  // A variable of that name but another kind is no allow-list to remove from.
  fresh(with_variable(protected_doc(), kPasswdVar, "path", {"tool-a"}));
  EXPECT_EQ(lib().exception_remove(1, "/etc/passwd", 0, "tool-a", &o), -3);
  EXPECT_EQ(lib().exception_add(1, "/etc/passwd", 0, "tool-b", &o), -3);
  // Both refusals leave the document exactly as written.
  EXPECT_EQ(content_of(kZyvJson), with_variable(protected_doc(), kPasswdVar, "path", {"tool-a"}));
}

TEST_F(ExceptionsTest, AddingNeedsTheProtectionList) {
  std::string no_lists = fixture("zyv_filectl.json");
  // Replaces the whole "variables" array with an empty one, from its opening up to its closing
  // line.
  const size_t open = no_lists.find("\"variables\": [");
  // The added 8 is the length of "\n      ]": newline, six spaces and the bracket, so the closing
  // bracket is cut too.
  no_lists.replace(open, no_lists.find("\n      ]", open) + 8 - open, "\"variables\": []");
  // A document that parses but whose "modules" object is empty.
  const std::string no_module = R"({"scene": "zyv_corvel", "enabled": true, "addon": "", "priority": 10,
    "audit": true, "interactive": "notice", "third_party": false, "version": 2, "modules": {}})";
  const struct {
    const char* name;
    std::string doc;
    int result;
    std::string chain;
  } cases[] = {
      {"no protection list", no_lists, -3,
       "add p_resource in protect failed.: Variable file_protect_list not found"},
      {"no module", no_module, -100, "Error: root module not found"},
      {"not a document", "[]", 1, ""},
  };
  const SceneOption o = option();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh(c.doc);
    // Three failures with three codes: a missing protection list -3, a missing module -100, and a
    // body that is not a policy 1.
    EXPECT_EQ(lib().exception_add(1, "/etc/passwd", 0, "tool", &o), c.result);
    EXPECT_EQ(content_of(kZyvJson), c.doc);
    const auto logged = log().take();
    // The policy_sync line and one error line, in every case.
    ASSERT_EQ(logged.size(), 2u);
    if (c.result == 1) {
      EXPECT_THAT(logged[1], ::testing::StartsWith(info("laod json data failed: when deserializing loaded json "
                                                        "bytes to policy: ")));
    } else {
      EXPECT_EQ(logged[1], info(c.chain));
    }
  }
  remove_path(kZyvJson);
  // A missing document is -100 with the load error, unlike the unparsable body above, which is 1.
  EXPECT_EQ(lib().exception_add(1, "/etc/passwd", 0, "tool", &o), -100);
  EXPECT_EQ(log().take(), (std::vector<std::string>{
                              info("Using policy_sync: 1"),
                              info("laod json data failed: when loading policy: failed to load json from "
                                   "/etc/zelvo-scene/scene/zyv_filectl.json: No such file or directory (os error 2)")}));
}

TEST_F(ExceptionsTest, ListingAllowLists) {
  const SceneOption o = option();
  // A sentinel: the getter must leave it untouched whenever it returns null.
  int count = 7;
  // Nothing to list.
  EXPECT_EQ(lib().exception_get(&count, &o), nullptr);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(log().take(), (std::vector<std::string>{info("get exception data error Error: no exception data")}));

  // Variables that only look like allow-lists are left out.
  std::string doc = doc_with({{"/etc/passwd", {"tool-a", "tool-b"}}, {"openssh-server", {}}});
  // These three names are left out of the listing; only "path_package" variables whose name the
  // getter can turn back into a resource are reported.
  doc = with_variable(doc, "filectl_2f61", "path", {"x"});
  doc = with_variable(doc, "filectl_zz", "path_package", {"x"});
  doc = with_variable(doc, "filectl_2f62_63", "path_package", {"x"});
  doc = with_variable(doc, "notes_2f6e6f746573", "path_package", {"y"});  // the prefix is not examined
  fresh(doc);
  ExceptionPolicyEntry* entries = lib().exception_get(&count, &o);
  ASSERT_NE(entries, nullptr);
  // Three: the two real allow-lists and the one under another prefix.
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(entries[0].resource, "/etc/passwd");
  ASSERT_EQ(entries[0].count, 2u);
  EXPECT_STREQ(entries[0].items[0], "tool-a");
  EXPECT_STREQ(entries[0].items[1], "tool-b");
  EXPECT_STREQ(entries[1].resource, "openssh-server");
  EXPECT_EQ(entries[1].count, 0u);
  // An empty allow-list still comes with a non-null items array.
  EXPECT_NE(entries[1].items, nullptr);
  EXPECT_STREQ(entries[2].resource, "/notes");
  EXPECT_THAT(log().take(), IsEmpty());

  // A negative count frees nothing: the records are still whole afterwards.
  lib().exception_free(entries, -1);
  EXPECT_STREQ(entries[2].items[0], "y");
  lib().exception_free(entries, count);
  // A null array is accepted and frees nothing.
  lib().exception_free(nullptr, 3);

  const struct {
    const char* name;
    std::optional<std::string> doc;
    std::string logged;
  } failures[] = {
      {"no document", std::nullopt, "get exception data error load json data failed"},
      {"not a document", std::string("{"), "get exception data error load json data failed"},
      {"no module", std::string(R"({"scene": "zyv_corvel", "enabled": true, "addon": "", "priority": 10,
        "audit": true, "interactive": "notice", "third_party": false, "version": 2, "modules": {}})"),
       "get exception data error Error: root module not found"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    if (f.doc) write_file(kZyvJson, *f.doc);
    else remove_path(kZyvJson);
    // Reset because the successful call above set it to 3.
    count = 7;
    EXPECT_EQ(lib().exception_get(&count, &o), nullptr);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(log().take(), (std::vector<std::string>{info(f.logged)}));
  }
  // A null count pointer returns null and logs nothing, before any document is read.
  EXPECT_EQ(lib().exception_get(nullptr, &o), nullptr);
  EXPECT_THAT(log().take(), IsEmpty());
}

TEST_F(ExceptionsTest, QarnSceneHasItsOwnAllowLists) {
  const SceneOption qarn = option("qarn");
  // Type 3 and kind 3 keep both values as given; the qarn option sends the change to the qarn
  // document only.
  ASSERT_EQ(lib().exception_add(3, "ledger-client", 3, "ledger-updater", &qarn), 0);
  EXPECT_EQ(content_of(kZyvJson), protected_doc());
  EXPECT_EQ(content_of(kQarnJson),
            with_variable(fixture("qarn_filectl.json"), exception_var("ledger-client"), "path_package",
                          {"ledger-updater"}));
  // The merge names the qarn scene, not zyv_corvel.
  EXPECT_THAT(Standins::call_lines(), ElementsAre("zelvo2_scene_plugin_merge_policy qarn"));
  EXPECT_THAT(listed(qarn), ElementsAre(std::pair<std::string, std::vector<std::string>>{
                                "ledger-client", {"ledger-updater"}}));
  // The zyv scene lists nothing, so each scene's allow-lists are read from its own document.
  EXPECT_THAT(listed(option()), IsEmpty());
}

// ---- self-protection ------------------------------------------------------

class SelfProtectTest : public FilectlTest {
 protected:
  // The self-protection fixture with its two allow lists replaced by the given values.
  static std::string self_doc(const std::vector<std::string>& processes, const std::vector<std::string>& apps) {
    return with_list(with_list(fixture("zelvo_self_protect.json"), "allow_exception_process_filectl", processes),
                     "allow_exception_app_filectl", apps);
  }
  // The packaged self-protection text with the two strlist lines rewritten, so it matches self_doc
  // with the same values.
  static std::string self_text(const std::vector<std::string>& processes, const std::vector<std::string>& apps) {
    std::string text = self_protect_policy_text();
    auto swap_line = [&](std::string_view name, const std::vector<std::string>& values) {
      const size_t at = text.find("strlist " + std::string(name) + " = ");
      // Replaces up to but not including the newline, so the line keeps its end.
      text.replace(at, text.find('\n', at) - at, strlist_line(name, values));
    };
    swap_line("allow_exception_process_filectl", processes);
    swap_line("allow_exception_app_filectl", apps);
    return text;
  }
  std::vector<std::string> self_save_lines() {
    // text_exists is true because the fixture set-up leaves the self-protection text in place.
    return save_lines({.text_exists = true, .scene = "zelvo_self_protect", .document = "zelvo_self_protect.json"});
  }
};

// Type 1 goes to the process list and type 3 to the app list; the scene option is ignored, and
// removing the value restores both files exactly.
TEST_F(SelfProtectTest, AllowListsLiveInTheSelfProtectionScene) {
  const struct {
    const char* scene;
    uint32_t type;
    const char* value;
    std::vector<std::string> processes;
    std::vector<std::string> apps;
  } cases[] = {
      // Stored as given: not made canonical.
      {nullptr, 1, "/opt/agent/../agent/bin/agentd", {"/usr/sbin/zelvo-daemon", "/opt/agent/../agent/bin/agentd"},
       {"zelvo2-control-module"}},
      // Whatever the scene word.
      {"qarn", 3, "agent-pkg", {"/usr/sbin/zelvo-daemon"}, {"zelvo2-control-module", "agent-pkg"}},
      {"zyv_corvel", 3, "agent-pkg", {"/usr/sbin/zelvo-daemon"}, {"zelvo2-control-module", "agent-pkg"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Rewritten per case so each starts from the packaged lists, whatever the previous case left.
    write_file(kSelfJson, fixture("zelvo_self_protect.json"));
    Standins::reset();
    log().take();
    const SceneOption o = option(c.scene);
    EXPECT_EQ(lib().self_protect_add(c.type, c.value, &o), 0);
    EXPECT_EQ(content_of(kSelfJson), self_doc(c.processes, c.apps));
    EXPECT_EQ(content_of(kSelfText), self_text(c.processes, c.apps));
    // The scene documents are never touched by the self-protection exports.
    EXPECT_EQ(content_of(kZyvJson), fixture("zyv_filectl.json"));
    EXPECT_EQ(content_of(kQarnJson), fixture("qarn_filectl.json"));
    EXPECT_THAT(Standins::call_lines(), ElementsAre("zelvo2_scene_plugin_merge_policy zelvo_self_protect"));
    EXPECT_EQ(log().take(), lines({{info("Using policy_sync: 1")}, self_save_lines()}));

    EXPECT_EQ(lib().self_protect_remove(c.type, c.value, &o), 0);
    EXPECT_EQ(content_of(kSelfJson), fixture("zelvo_self_protect.json"));
    EXPECT_EQ(content_of(kSelfText), self_protect_policy_text());
  }
}

TEST_F(SelfProtectTest, SavingItNeverRunsTheStartUp) {
  // Without the text, a save writes it anew and still records only the merge call.
  remove_path(kSelfText);
  const SceneOption o = option();
  EXPECT_EQ(lib().self_protect_add(3, "agent-pkg", &o), 0);
  EXPECT_THAT(Standins::call_lines(), ElementsAre("zelvo2_scene_plugin_merge_policy zelvo_self_protect"));
  EXPECT_EQ(content_of(kSelfText), self_text({"/usr/sbin/zelvo-daemon"}, {"zelvo2-control-module", "agent-pkg"}));
  EXPECT_EQ(log().take(),
            lines({{info("Using policy_sync: 1")},
                   save_lines({.scene = "zelvo_self_protect", .document = "zelvo_self_protect.json"})}));
}

// Every refusal leaves the document, the text and the recorded calls unchanged; what the log holds
// shows how far each call got.
TEST_F(SelfProtectTest, Refusals) {
  const std::string no_such_file = "when loading policy: failed to load json from "
                                   "/etc/zelvo-scene/scene/zelvo_self_protect.json: No such file or directory "
                                   "(os error 2)";
  const struct {
    const char* name;
    bool remove;
    uint32_t type;
    const char* value;
    bool document;
    int result;
    std::vector<std::string> log;
  } cases[] = {
      {"NULL value", false, 1, nullptr, true, -1, {}},
      {"value not UTF-8", true, 1, "/opt/\xFF", true, 1,
       {info("invalid utf-8 cstr: invalid utf-8 sequence of 1 bytes from index 5")}},
      // Above the range: refused before the caller check.
      {"type 5", false, 5, "x", true, -1, {}},
      // In the range but no list: refused after the caller check.
      {"type 0", false, 0, "x", true, -1, {info("Using policy_sync: 1")}},
      {"type 2", false, 2, "x", true, -1, {info("Using policy_sync: 1")}},
      {"type 4", true, 4, "x", true, -1, {info("Using policy_sync: 1")}},
      {"already allowed", false, 1, "/usr/sbin/zelvo-daemon", true, -2,
       {info("Using policy_sync: 1"),
        info("value /usr/sbin/zelvo-daemon already exists in allow_exception_process_filectl")}},
      {"not allowed", true, 3, "nope", true, -3,
       {info("Using policy_sync: 1"), info("value nope not exists in allow_exception_app_filectl")}},
      {"no document", false, 3, "agent-pkg", false, -100, {info("Using policy_sync: 1"), info(no_such_file)}},
  };
  const SceneOption o = option();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.document) write_file(kSelfJson, fixture("zelvo_self_protect.json"));
    else remove_path(kSelfJson);
    Standins::reset();
    log().take();
    // add or remove chosen by the case; both share the same checks.
    EXPECT_EQ(c.remove ? lib().self_protect_remove(c.type, c.value, &o) : lib().self_protect_add(c.type, c.value, &o),
              c.result);
    EXPECT_EQ(content_of(kSelfJson), c.document ? fixture("zelvo_self_protect.json") : "<missing>");
    // The text is unchanged even when the document is missing, since a refused call never saves.
    EXPECT_EQ(content_of(kSelfText), self_protect_policy_text());
    EXPECT_THAT(Standins::call_lines(), IsEmpty());
    EXPECT_EQ(log().take(), c.log);
  }
}

}  // namespace
}  // namespace zelvo::e2e::filectl
