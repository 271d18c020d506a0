// Protected kernel modules by module file and by name through the kernel-
// module control library, as the daemon calls it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>

#include "kmodctl_fixture.h"

namespace zelvo::e2e::kmod {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds the exact log lines of the by-path and by-name calls. By-path calls log no returning
// line, while by-name calls end with one.
class ListTest : public KmodctlTest {
 protected:
  // The four lines a by-path call logs first. Unlike by-name, it logs no policy_path line.
  static std::vector<std::string> by_path_head(std::string_view op, std::string_view path) {
    return {info("zelvo_scene_" + std::string(op) + "_by_path_kmodctl ko_path: " + std::string(path)),
            info("Using json_path: kmodctl.kmod_protect_list"), info("Using scene_str: "),
            info("Using policy_sync: 1")};
  }
  // By-name calls prefix the name, json_path and policy_path lines with "Calling
  // kmodctl_<op>_by_name with", but not the scene and sync lines.
  static std::vector<std::string> by_name_head(std::string_view op, std::string_view name) {
    const std::string call = "Calling kmodctl_" + std::string(op) + "_by_name with ";
    return {info(call + "name: " + std::string(name)), info(call + "json_path: kmodctl.kmod_protect_list"),
            info("Using scene_str: "), info(call + "policy_path: /etc/zelvo-scene/scene/zyv_kmodctl.json"),
            info("Using policy_sync: 1")};
  }
  static std::string by_name_result(std::string_view op, int code) {
    return info("zelvo_scene_" + std::string(op) + "_by_name_kmodctl returning: " + std::to_string(code));
  }

  // The outcome of any refused or failed call: the default document is the sample, no policy text
  // was rendered and no merge was recorded.
  void expect_untouched() {
    EXPECT_EQ(content_of(kZyvJson), fixture("zyv_kmodctl.json"));
    EXPECT_EQ(content_of(kZyvText), "<missing>");
    EXPECT_THAT(Standins::call_lines(), IsEmpty());
  }
};

// The stored name is always the one embedded in the module's .modinfo, whatever the file is
// called. A .xz file is decompressed whether or not it ends in .ko.xz, a file with no module
// suffix is read as an object, and an empty embedded name is stored as empty. Each row starts
// fresh.
TEST_F(ListTest, AddingByModuleFileStoresTheModuleName) {
  const struct {
    const char* what;
    std::string path;
    const char* name;
  } cases[] = {
      {"64-bit little-endian .ko", write_module("/srv/modules/foo.ko", "foo_mod"), "foo_mod"},
      {"32-bit big-endian .ko", write_module("/srv/modules/be.ko", "be_mod", ElfForm::Be32), "be_mod"},
      {"compressed", write_module_xz("/srv/modules/foo.ko.xz", "xz_mod"), "xz_mod"},
      {"compressed 32-bit big-endian", write_module_xz("/srv/modules/be.ko.xz", "xz_be", ElfForm::Be32), "xz_be"},
      {"any extension xz", write_module_xz("/srv/modules/bar.xz", "bar_mod"), "bar_mod"},
      {"no module suffix", write_module("/srv/modules/object.bin", "plain_mod"), "plain_mod"},
      {"empty name", write_module("/srv/modules/anon.ko", ""), ""},
  };
  const SceneOption o = option();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    const std::vector<std::string> tmp_before = tmp_entries();
    ASSERT_EQ(lib().add_by_path(c.path.c_str(), &o), 0);
    EXPECT_EQ(content_of(kZyvJson), zyv_with({c.name}));
    // The text uses KmodText's defaults: scene zyv_corvel, priority 10, module kmodctl and the
    // unload rule over kmod_protect_list.
    EXPECT_EQ(content_of(kZyvText), kmod_policy_text({.values = {c.name}}));
    EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeZyv));
    EXPECT_EQ(log().take(), lines({by_path_head("add", c.path), save_lines()}));
    EXPECT_EQ(tmp_entries(), tmp_before) << "nothing is left in /tmp";
  }
}

// The document starts with three names, and each removal takes out only the name that its file or
// argument resolves to. Three successful calls give three merges, and only the by-name removal
// logs a returning line.
TEST_F(ListTest, RemovingByModuleFileAndByName) {
  write_file(kZyvJson, zyv_with({"foo_mod", "ext4", "xz_mod"}));
  const std::string ko = write_module("/srv/modules/foo.ko", "foo_mod");
  const std::string xz = write_module_xz("/srv/modules/x.ko.xz", "xz_mod", ElfForm::Be32);
  const SceneOption o = option();

  ASSERT_EQ(lib().remove_by_path(ko.c_str(), &o), 0);
  EXPECT_EQ(content_of(kZyvJson), zyv_with({"ext4", "xz_mod"}));
  EXPECT_EQ(log().take(), lines({by_path_head("remove", ko), save_lines()}));

  ASSERT_EQ(lib().remove_by_path(xz.c_str(), &o), 0);
  ASSERT_EQ(lib().remove_by_name("ext4", &o), 0);
  EXPECT_EQ(content_of(kZyvJson), zyv_with({}));
  EXPECT_EQ(content_of(kZyvText), kmod_policy_text({}));
  EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeZyv, kMergeZyv, kMergeZyv));
  EXPECT_EQ(log().take(), lines({by_path_head("remove", xz), save_lines(), by_name_head("remove", "ext4"),
                                 save_lines(), {by_name_result("remove", 0)}}));
}

TEST_F(ListTest, AddingByNameAndTwiceTheSameModule) {
  const SceneOption o = option();
  ASSERT_EQ(lib().add_by_name("foo_mod", &o), 0);
  EXPECT_EQ(content_of(kZyvJson), zyv_with({"foo_mod"}));
  EXPECT_EQ(content_of(kZyvText), kmod_policy_text({.values = {"foo_mod"}}));
  EXPECT_EQ(log().take(), lines({by_name_head("add", "foo_mod"), save_lines(), {by_name_result("add", 0)}}));

  // The same module again, once by its file and once by name.
  Standins::reset();
  const std::string ko = write_module("/srv/modules/foo.ko", "foo_mod");
  // Adding a name already in the list returns -2 whether it comes from a file or is given
  // directly. The document is not saved and not merged, and both calls log the same "already
  // exists" line.
  EXPECT_EQ(lib().add_by_path(ko.c_str(), &o), -2);
  EXPECT_EQ(lib().add_by_name("foo_mod", &o), -2);
  EXPECT_EQ(content_of(kZyvJson), zyv_with({"foo_mod"}));
  EXPECT_THAT(Standins::call_lines(), IsEmpty());
  const std::string exists = info("value foo_mod already exists in kmod_protect_list");
  EXPECT_EQ(log().take(), lines({by_path_head("add", ko), {exists}, by_name_head("add", "foo_mod"),
                                 {exists, by_name_result("add", -2)}}));

  // Removing what is not there.
  EXPECT_EQ(lib().remove_by_name("ext4", &o), -3);
  EXPECT_EQ(log().take(), lines({by_name_head("remove", "ext4"),
                                 {info("value ext4 not exists in kmod_protect_list"), by_name_result("remove", -3)}}));
}

TEST_F(ListTest, ModuleFilesThatCannotBeRead) {
  // A valid little-endian image whose section header 1 gets an offset equal to the image length,
  // so the named section starts just past the end of the file.
  ElfImage past_end(ElfForm::Le64);
  past_end.add(".modinfo", "name=far");
  std::string past_end_bytes = past_end.bytes();
  past_end.patch_word(past_end_bytes, past_end.sh_offset_field(1), past_end_bytes.size());
  // Each row that needs a file creates it inside a comma expression, which runs the write and
  // yields the path, so the files exist before the loop begins.
  const struct {
    const char* what;
    std::string path;
    std::string text;  // the reader's error text as logged
  } cases[] = {
      {"missing", "/srv/modules/missing.ko", "No such file or directory (os error 2)"},
      {"a directory", "/srv/modules", "Is a directory (os error 21)"},
      {"text file", (write_file("/srv/modules/text.ko", "obj-m += text.o\n"), "/srv/modules/text.ko"),
       "not an ELF image"},
      {"empty file", (write_file("/srv/modules/empty.ko", ""), "/srv/modules/empty.ko"), "not an ELF image"},
      {"no .modinfo", (write_file("/srv/modules/bare.ko", ElfImage(ElfForm::Be32).add(".text", "x").bytes()),
                       "/srv/modules/bare.ko"),
       "Malformed entity: `.modinfo` section not found or `name` not present"},
      {"no name= entry",
       (write_file("/srv/modules/noname.ko", ElfImage(ElfForm::Le64).add(".modinfo", "license=GPL").bytes()),
        "/srv/modules/noname.ko"),
       "Malformed entity: `.modinfo` section not found or `name` not present"},
      {".modinfo past the end", (write_file("/srv/modules/far.ko", past_end_bytes), "/srv/modules/far.ko"),
       "Malformed entity: `.modinfo` section lies outside the file"},
      {"not an xz file", (write_file("/srv/modules/fake.ko.xz", "plain"), "/srv/modules/fake.ko.xz"),
       "Malformed entity: 解压失败"},
      {"compressed text", write_xz("/srv/modules/text.ko.xz", "hello\n"), "not an ELF image"},
      {"missing compressed", "/srv/modules/gone.ko.xz", "Malformed entity: 解压失败"},
      {"FIFO", (make_fifo("/srv/modules/fifo.ko"), "/srv/modules/fifo.ko"), "not a regular file"},
      {"FIFO compressed", (make_fifo("/srv/modules/fifo.ko.xz"), "/srv/modules/fifo.ko.xz"), "not a regular file"},
      {"device", (::symlink("/dev/zero", "/srv/modules/zero.ko"), "/srv/modules/zero.ko"), "not a regular file"},
      {"device compressed", (::symlink("/dev/zero", "/srv/modules/zero.ko.xz"), "/srv/modules/zero.ko.xz"),
       "not a regular file"},
      {"sparse 300 MiB", (make_sparse("/srv/modules/huge.ko", off_t{300} << 20), "/srv/modules/huge.ko"),
       "/srv/modules/huge.ko is too large: 314572800 bytes (at most 268435456)"},
  };
  const SceneOption o = option();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    const std::vector<std::string> tmp_before = tmp_entries();
    // A reader waiting on a FIFO is released after the deadline, as a failure.
    const std::chrono::seconds deadline(10);
    // Every unreadable file makes both add and remove return -100. The add logs the reader's text
    // as is, the remove with "Error:" in front.
    EXPECT_EQ(finish_within(deadline, {c.path}, [&] { return lib().add_by_path(c.path.c_str(), &o); }), -100);
    EXPECT_EQ(log().take(), lines({by_path_head("add", c.path), {info(c.text)}}));
    EXPECT_EQ(finish_within(deadline, {c.path}, [&] { return lib().remove_by_path(c.path.c_str(), &o); }), -100);
    EXPECT_EQ(log().take(), lines({by_path_head("remove", c.path), {info("Error:" + c.text)}}));
    expect_untouched();
    EXPECT_EQ(tmp_entries(), tmp_before);
  }
}

TEST_F(ListTest, XzMissingFromThePath) {
  const std::string xz = write_module_xz("/srv/modules/foo.ko.xz", "foo_mod");
  make_dirs("/srv/empty-bin");
  // The sparse row's 300 << 20 is 314572800 bytes, above the 268435456-byte (256 MiB) ceiling, so
  // it is refused by size before any content is read.
  const std::string saved = std::getenv("PATH");
  ::setenv("PATH", "/srv/empty-bin", 1);
  const SceneOption o = option();
  const std::vector<std::string> tmp_before = tmp_entries();
  const int result = lib().add_by_path(xz.c_str(), &o);
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(result, -100);
  EXPECT_EQ(log().take(),
            lines({by_path_head("add", xz),
                   {info("Malformed entity: 执行 xz 命令失败: No such file or directory (os error 2)")}}));
  expect_untouched();
  EXPECT_EQ(tmp_entries(), tmp_before) << "nothing is left in /tmp";
}

// The "nothing left in /tmp" check compares listings, so it holds wherever
// the trees are mounted and still sees a file or folder a call leaves.
TEST_F(ListTest, TmpCheckSeesWhatIsLeftBehind) {
  // tmp_entries is compared with a sorted list, so it returns the names under /tmp sorted.
  const std::vector<std::string> before = tmp_entries();
  write_file("/tmp/left.ko", "x");
  make_dirs("/tmp/left-dir");
  std::vector<std::string> expected = before;
  expected.insert(expected.end(), {"left-dir", "left.ko"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(tmp_entries(), expected);
  remove_path("/tmp/left.ko");
  remove_path("/tmp/left-dir");
  EXPECT_EQ(tmp_entries(), before);
}

// A link planted where a decompressed module used to be written is neither
// followed nor changed, and what it points to keeps its content.
TEST_F(ListTest, ALinkAtTheOldTemporaryNameIsLeftAlone) {
  // A symbolic link is planted at /tmp/foo.ko, the name a decompressed foo.ko.xz would get. The
  // add must succeed without writing through the link or replacing it.
  write_file("/srv/victim", "keep me\n");
  ASSERT_EQ(::symlink("/srv/victim", "/tmp/foo.ko"), 0);
  const std::vector<std::string> tmp_before = tmp_entries();
  const std::string xz = write_module_xz("/srv/modules/foo.ko.xz", "foo_mod");
  const SceneOption o = option();
  ASSERT_EQ(lib().add_by_path(xz.c_str(), &o), 0);
  EXPECT_EQ(content_of(kZyvJson), zyv_with({"foo_mod"}));
  EXPECT_EQ(content_of("/srv/victim"), "keep me\n");
  // readlink does not write a terminating NUL, so the buffer starts zeroed and one byte is kept
  // back for it.
  char target[PATH_MAX] = {};
  ASSERT_GT(::readlink("/tmp/foo.ko", target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "/srv/victim");
  EXPECT_EQ(tmp_entries(), tmp_before);
  ::unlink("/tmp/foo.ko");
}

// A module name is written into the policy text between double quotes: a
// name that would end the quoted text is refused before anything is read.
TEST_F(ListTest, NamesThePolicyTextCannotCarry) {
  // The refusal quotes the name with escapes: a quote as \", a line feed as \n and a backslash as
  // \\. The line-feed row shows why it is refused: the text after the feed would become a line of
  // its own in the policy text's variables.
  const struct {
    const char* what;
    std::string name;
    std::string refusal;
  } cases[] = {
      {"double quote", "ev\"il", "invalid parameter value \"ev\\\"il\" holds a double quote, which the policy text cannot carry"},
      {"line feed", "a\ndynamic bool kmodctl = false",
       "invalid parameter value \"a\\ndynamic bool kmodctl = false\" holds a control character, which the policy "
       "text cannot carry"},
      {"backslash", "a\\b", "invalid parameter value \"a\\\\b\" holds a backslash, which the policy text cannot carry"},
  };
  const SceneOption o = option();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    const std::string ko = write_module("/srv/modules/crafted.ko", c.name);
    // Both the by-path and the by-name route return -1 with the same refusal, and only the by-name
    // route adds a returning line.
    EXPECT_EQ(lib().add_by_path(ko.c_str(), &o), -1);
    EXPECT_EQ(lib().add_by_name(c.name.c_str(), &o), -1);
    expect_untouched();
    EXPECT_EQ(log().take(), lines({by_path_head("add", ko), {info(c.refusal)}, by_name_head("add", c.name),
                                   {info(c.refusal), by_name_result("add", -1)}}));
  }
}

TEST_F(ListTest, BadArguments) {
  const SceneOption o = option();
  // A null argument returns -1 from all four calls without a single log line.
  EXPECT_EQ(lib().add_by_path(nullptr, &o), -1);
  EXPECT_EQ(lib().remove_by_path(nullptr, &o), -1);
  EXPECT_EQ(lib().add_by_name(nullptr, &o), -1);
  EXPECT_EQ(lib().remove_by_name(nullptr, &o), -1);
  EXPECT_THAT(log().take(), IsEmpty());

  // The byte 0xff sits at index 13, just after the 13 characters of "/srv/modules/". Each call
  // returns 1 and logs only the UTF-8 error, before any head line.
  const char* bad = "/srv/modules/\xff.ko";
  const std::string utf8 = info("invalid utf-8 cstr: invalid utf-8 sequence of 1 bytes from index 13");
  EXPECT_EQ(lib().add_by_path(bad, &o), 1);
  EXPECT_EQ(lib().remove_by_path(bad, &o), 1);
  EXPECT_EQ(lib().add_by_name(bad, &o), 1);
  EXPECT_EQ(lib().remove_by_name(bad, &o), 1);
  EXPECT_EQ(log().take(), (std::vector<std::string>{utf8, utf8, utf8, utf8}));
  expect_untouched();
}

// A null scene or zyv_corvel edits the default document, and qarn edits the qarn document, which
// already holds qarn_guard, so foo_mod is added after it. The scene name is matched exactly:
// zyv_kmodctl and the upper-case QARN both fall back to the default document with a note on
// standard error.
TEST_F(ListTest, ScenesOfTheOption) {
  const std::string ko = write_module("/srv/modules/foo.ko", "foo_mod");
  const SceneRow cases[] = {
      {nullptr, kZyvJson, ""},
      {"zyv_corvel", kZyvJson, ""},
      {"qarn", kQarnJson, ""},
      {"zyv_kmodctl", kZyvJson, "Unknown scene: zyv_kmodctl\n"},
      {"QARN", kZyvJson, "Unknown scene: QARN\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scene ? c.scene : "NULL");
    const std::string before =
        call_with_scene(c, [&](const SceneOption* o) { return lib().add_by_path(ko.c_str(), o); });
    EXPECT_EQ(content_of(c.document), with_list(before, kProtectList, c.document == kQarnJson
                                                                           ? std::vector<std::string>{"qarn_guard", "foo_mod"}
                                                                           : std::vector<std::string>{"foo_mod"}));
    EXPECT_THAT(Standins::call_lines(), ElementsAre(c.document == kQarnJson ? kMergeQarn : kMergeZyv));
  }
}

}  // namespace
}  // namespace zelvo::e2e::kmod
