// Blocked kernel modules through the kernel-module blocking library, as the
// daemon calls it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "kmodblk_fixture.h"

namespace zelvo::e2e::kmod {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds the exact log lines that multi add and multi remove write, so each test can compare the
// whole log of a call.
class NamesTest : public KmodblkTest {
 protected:
  // The six lines every multi call logs before editing. count is echoed as passed, even 0 or
  // negative, while processed counts only the non-null entries taken from the array: {nullptr,
  // "ext4", "vfat", nullptr, "vfat"} with count 5 logs count 5 and 3 names.
  static std::vector<std::string> head(bool add, long count, size_t processed, std::string_view scene = "",
                                       std::string_view document = "zyv_kmodblk.json") {
    const std::string name = add ? "zelvo_scene_multi_add_by_name_kmodblk" : "zelvo_scene_multi_remove_by_name_kmodblk";
    return {info(name + " called with count: " + std::to_string(count)),
            info("Processing " + std::to_string(processed) + " names for " + (add ? "addition" : "removal")),
            info("Using json_path: kmodblk.kmod_black_list"),
            info("Using scene_str: " + std::string(scene)),
            info("Using policy_path: /etc/zelvo-scene/scene/" + std::string(document)),
            info("Using policy_sync: 1")};
  }
  // The last line of a multi call, carrying its return code.
  static std::string result(bool add, int code) {
    return info(std::string(add ? "zelvo_scene_multi_add_by_name_kmodblk" : "zelvo_scene_multi_remove_by_name_kmodblk") +
                " returning: " + std::to_string(code));
  }
};

// Each entry is reduced to a module name before it is stored. A readable module file gives its
// embedded name, including a compressed big-endian one. Otherwise the module suffixes are stripped
// from the entry as written: baz.ko.xz gives baz, qux.ko.ko gives qux, an unreadable text.ko keeps
// its directory, ".ko" gives an empty name and a bare "ko" is kept.
TEST_F(NamesTest, EntriesThatLookLikeModuleFiles) {
  write_module("/srv/modules/bar.ko", "bar_mod");
  write_module_xz("/srv/modules/be.ko.xz", "be_mod", ElfForm::Be32);
  write_file("/srv/modules/text.ko", "not an object\n");
  write_file("/srv/modules/fake.ko.xz", "not compressed\n");
  const struct {
    const char* entry;
    const char* stored;
  } cases[] = {
      {"foo", "foo"},
      {"/srv/modules/bar.ko", "bar_mod"},
      {"/srv/modules/be.ko.xz", "be_mod"},
      {"baz.ko.xz", "baz"},
      {"qux.ko.ko", "qux"},
      {"/srv/modules/text.ko", "/srv/modules/text"},
      {"/srv/modules/fake.ko.xz", "/srv/modules/fake"},
      {"ko", "ko"},
      {".ko", ""},
  };
  // Parallel arrays: the C array of entries handed to the library, and the names the document
  // should hold afterwards.
  std::vector<const char*> entries;
  std::vector<std::string> stored;
  for (const auto& c : cases) {
    entries.push_back(c.entry);
    stored.push_back(c.stored);
  }
  const SceneOption o = option();
  // Reading be.ko.xz needs decompression, so /tmp is listed before and after to catch any file the
  // reader leaves behind.
  const std::vector<std::string> tmp_before = tmp_entries();
  ASSERT_EQ(lib().multi_add(entries.data(), static_cast<int>(entries.size()), &o), 0);
  EXPECT_EQ(content_of(kBlkZyvJson), blk_zyv_with(stored));
  EXPECT_EQ(content_of(kBlkZyvText), blk_policy_text(stored));
  // One merge for the whole array: the document is saved once per call, not once per entry.
  EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeBlk));
  // Unreadable files fall back silently.
  EXPECT_EQ(log().take(), lines({head(true, static_cast<long>(entries.size()), entries.size()), save_lines(), {result(true, 0)}}));
  // Compares listings rather than counting files, so any entry left under /tmp shows up by name.
  EXPECT_EQ(tmp_entries(), tmp_before) << "nothing is left in /tmp";

  // Removing by the same entries empties the list again.
  ASSERT_EQ(lib().multi_remove(entries.data(), static_cast<int>(entries.size()), &o), 0);
  // The same entries reduce to the same names as when adding, so removing them leaves the list
  // empty.
  EXPECT_EQ(content_of(kBlkZyvJson), blk_zyv_with({}));
  EXPECT_EQ(log().take(), lines({head(false, static_cast<long>(entries.size()), entries.size()), save_lines(), {result(false, 0)}}));
}

TEST_F(NamesTest, ArraysAsGiven) {
  const SceneOption o = option();
  // NULL entries are skipped, duplicates and present values are not reported.
  write_file(kBlkZyvJson, blk_zyv_with({"ext4"}));
  // Against a document already holding ext4, the two null entries are skipped, ext4 is already
  // present and vfat is given twice. The call still returns 0, logs no complaint and stores vfat
  // once.
  const char* with_nulls[] = {nullptr, "ext4", "vfat", nullptr, "vfat"};
  ASSERT_EQ(lib().multi_add(with_nulls, 5, &o), 0);
  EXPECT_EQ(content_of(kBlkZyvJson), blk_zyv_with({"ext4", "vfat"}));
  EXPECT_EQ(log().take(), lines({head(true, 5, 3), save_lines(), {result(true, 0)}}));

  // Invalid UTF-8 is replaced, not refused.
  const char* bad[] = {"mod\xff"};
  ASSERT_EQ(lib().multi_add(bad, 1, &o), 0);
  // The invalid byte is stored as U+FFFD, whose UTF-8 encoding is EF BF BD.
  EXPECT_EQ(content_of(kBlkZyvJson), blk_zyv_with({"ext4", "vfat", "mod\xef\xbf\xbd"}));
  log().take();

  // Count 0 is not refused: the document is loaded, saved and merged.
  Standins::reset();
  // With a count of 0 or -3 no entry is read, yet each call still saves and merges, which gives
  // two merge lines and processed 0 in both heads.
  ASSERT_EQ(lib().multi_add(with_nulls, 0, &o), 0);
  ASSERT_EQ(lib().multi_remove(with_nulls, -3, &o), 0);
  EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeBlk, kMergeBlk));
  EXPECT_EQ(log().take(), lines({head(true, 0, 0), save_lines(), {result(true, 0)}, head(false, -3, 0),
                                 save_lines(), {result(false, 0)}}));

  // NULL arrays: the add logs its call first, the remove nothing.
  Standins::reset();
  // A null array returns -1 before any save. The add has already logged its first line, the remove
  // logs nothing, and no merge happens.
  EXPECT_EQ(lib().multi_add(nullptr, 2, &o), -1);
  EXPECT_EQ(lib().multi_remove(nullptr, 2, &o), -1);
  EXPECT_EQ(log().take(), (std::vector<std::string>{info("zelvo_scene_multi_add_by_name_kmodblk called with count: 2")}));
  EXPECT_THAT(Standins::call_lines(), IsEmpty());
}

// Each row pairs a good name with one the policy text cannot hold: a module file whose embedded
// name has a double quote, a line feed, or a backslash. The whole call is refused with -1,
// including "good", and the document, policy text and merges stay as they were.
TEST_F(NamesTest, NamesThePolicyTextCannotCarry) {
  write_module("/srv/modules/crafted.ko", "a\"b");
  const SceneOption o = option();
  for (const char* bad : {"/srv/modules/crafted.ko", "x\ny", "x\\y"}) {
    SCOPED_TRACE(bad);
    fresh();
    const char* entries[] = {"good", bad};
    EXPECT_EQ(lib().multi_add(entries, 2, &o), -1);
    EXPECT_EQ(content_of(kBlkZyvJson), fixture("zyv_kmodblk.json"));
    EXPECT_EQ(content_of(kBlkZyvText), "<missing>");
    EXPECT_THAT(Standins::call_lines(), IsEmpty());
    const std::vector<std::string> logged = log().take();
    // Six head lines, then the refusal, then the result line. The refusal is checked by its prefix
    // only.
    ASSERT_EQ(logged.size(), 8u);
    EXPECT_TRUE(logged[6].starts_with(info("invalid parameter value "))) << logged[6];
    EXPECT_EQ(logged[7], result(true, -1));
  }
}

// A null scene, an empty scene or zyv_kmodblk all edit the default document, and qarn edits the
// qarn document. The control plug-in's scene zyv_corvel is unknown here: it falls back to the
// default document and prints a note on standard error.
TEST_F(NamesTest, ScenesOfTheOption) {
  const SceneRow cases[] = {
      {nullptr, kBlkZyvJson, ""},
      {"", kBlkZyvJson, ""},
      {"zyv_kmodblk", kBlkZyvJson, ""},
      {"qarn", kBlkQarnJson, ""},
      {"zyv_corvel", kBlkZyvJson, "Unknown scene: zyv_corvel\n"},
  };
  const char* entries[] = {"foo"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scene ? c.scene : "NULL");
    const std::string before =
        call_with_scene(c, [&](const SceneOption* o) { return lib().multi_add(entries, 1, o); });
    // The expected document is the one read before the call, with the list set to exactly foo.
    EXPECT_EQ(content_of(c.document), with_list(before, kBlackList, {"foo"}));
    EXPECT_THAT(Standins::call_lines(),
                ElementsAre(std::string("zelvo2_scene_plugin_merge_policy ") +
                            (c.document == kBlkQarnJson ? "qarn" : "zyv_kmodblk")));
  }
}

// With the sample document the getter returns null and leaves count at 7. Once the list holds two
// names it returns both in document order. Each call logs the same four lines.
TEST_F(NamesTest, ListGetter) {
  const SceneOption o = option();
  const std::vector<std::string> lines_of_call = {info("zelvo_scene_get_policy_kmodblk called"),
                                                  info("Using json_path: kmodblk.kmod_black_list"),
                                                  info("Using scene_str: "),
                                                  info("Using policy_path: /etc/zelvo-scene/scene/zyv_kmodblk.json")};
  int count = 7;
  EXPECT_EQ(lib().get_policy(&count, &o), nullptr);
  EXPECT_EQ(count, 7);
  write_file(kBlkZyvJson, blk_zyv_with({"usb_storage", "firewire_ohci"}));
  // take_string_array reads count strings from the array that the library returned.
  char** array = lib().get_policy(&count, &o);
  EXPECT_EQ(take_string_array(array, count), (std::vector<std::string>{"usb_storage", "firewire_ohci"}));
  EXPECT_EQ(log().take(), lines({lines_of_call, lines_of_call}));
}

// Status 0 disables the module and 1 or 3 enable it. Status 2 is refused with -100 and the alarm
// message, and 5 is refused with 1. Each row starts with the module in the opposite state, so a
// change shows in the rendered text.
TEST_F(NamesTest, ModuleStatus) {
  const struct {
    int status;
    int result;
    bool enabled;
    std::string refusal;
  } cases[] = {
      {0, 0, false, ""},
      {1, 0, true, ""},
      {3, 0, true, ""},
      {2, -100, true, "Error: only exectl devctl netctl kidctl can set alarm status"},
      {5, 1, true, "status invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    fresh();
    write_file(kBlkZyvJson, with_module_status(fixture("zyv_kmodblk.json"), "kmodblk", !c.enabled,
                                               c.enabled ? "disabled" : "notice"));
    const SceneOption o = option();
    EXPECT_EQ(lib().set_module_status(c.status, &o), c.result);
    const std::vector<std::string> head = {info("Using scene_str: "),
                                           info("Using policy_path: /etc/zelvo-scene/scene/zyv_kmodblk.json"),
                                           info("Using policy_sync: 1")};
    const std::string ret = info("zelvo_scene_set_module_status_kmodblk returning: " + std::to_string(c.result));
    if (c.result == 0) {
      // Success renders the text with an empty list and the new enabled flag, and reading the
      // document back gives 1 for enabled and 0 for disabled.
      EXPECT_EQ(content_of(kBlkZyvText), blk_policy_text({}, c.enabled));
      EXPECT_EQ(log().take(), lines({head, save_lines(), {ret}}));
      EXPECT_EQ(lib().get_module_status_from_json(&o), c.enabled ? 1 : 0);
      log().take();
    } else {
      // A refused status saves nothing and merges nothing, and logs only the head, the refusal and
      // the result.
      EXPECT_THAT(Standins::call_lines(), IsEmpty());
      EXPECT_EQ(log().take(), lines({head, {info(c.refusal), ret}}));
    }
  }

  // No qarn reset in this plug-in.
  fresh();
  // A packaged qarn document with the default scene's content is put in place. Then a qarn reset
  // to status 0 leaves the qarn document as its own sample with the module disabled, so the
  // packaged file was not copied over it.
  write_file("/usr/share/zelvo2-control-module/policy/qarn_kmodblk.json", fixture("zyv_kmodblk.json"));
  const SceneOption reset = option("qarn", 1, 1);
  ASSERT_EQ(lib().set_module_status(0, &reset), 0);
  EXPECT_EQ(content_of(kBlkQarnJson), with_module_status(fixture("qarn_kmodblk.json"), "kmodblk", false, "disabled"));

  // Reading: kernel module inactive gives 0 without the scene.
  const SceneOption o = option();
  // With the default document gone, get_module_status still returns 0 after logging the mavu line,
  // while reading from the document returns -1. Both log their two-line head.
  remove_path(kBlkZyvJson);
  log().take();
  EXPECT_EQ(lib().get_module_status(&o), 0);
  EXPECT_EQ(lib().get_module_status_from_json(&o), -1);
  const std::vector<std::string> read_head = {info("Using scene_str: "),
                                              info("Using policy_path: /etc/zelvo-scene/scene/zyv_kmodblk.json")};
  EXPECT_EQ(log().take(), lines({read_head, {info("mavu is disable or not support mavu")}, read_head}));
}

// Runs inside the subprocess that the next test starts under another executable's path, and prints
// each return code, the count the getter left and whether its list was null.
ZELVO_E2E_SUBCALL_FN(kmodblk_op) {
  const BlkApi& a = blk_api();
  SceneOption o = option();
  const char* names[] = {"foo"};
  int count = 7;
  char** list = a.get_policy(&count, &o);
  std::printf("%d %d %d count=%d null=%d", a.multi_add(names, 1, &o), a.multi_remove(names, 1, &o),
              a.set_module_status(1, &o), count, list == nullptr);
  // When the getter is refused, count holds -4, so 0 is passed instead to avoid reading a null
  // list.
  take_string_array(list, list ? count : 0);
  return 0;
}

// A caller other than the daemon gets -4 from each of the four calls, the getter sets count to -4
// and returns null, and nothing is written or merged. The four calls log one denial line each.
TEST_F(NamesTest, OtherCallersAreRefused) {
  SubprocessResult r = run_subprocess_as("/usr/local/bin/module-tool", {}, "kmodblk_op");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "-4 -4 -4 count=-4 null=1");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(content_of(kBlkZyvJson), fixture("zyv_kmodblk.json"));
  EXPECT_THAT(Standins::call_lines(), IsEmpty());
  const std::vector<std::string> logged = log().take(-1);
  EXPECT_EQ(std::count(logged.begin(), logged.end(), info("not authorized, permission denied")), 4);
}

}  // namespace
}  // namespace zelvo::e2e::kmod
