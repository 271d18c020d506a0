/*
 * Checks reading a kernel module's name out of an ELF image. module_name_from_image searches the
 * first section named exactly .modinfo, refuses it if it lies outside the image, and takes the
 * first acceptable name= entry. Images are built with the ElfImage fixture in two forms, 64-bit
 * little-endian and 32-bit big-endian. Each failure carries a kind and a text: Elf when the image
 * can't be parsed, Malformed when .modinfo is missing, has no name or is out of bounds, and Io
 * when reading the file fails. read_module_name and has_xz_extension cover reading from a path.
 */
#include "kmod/module_name_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../fixtures/kmod_elf_image.h"

namespace zelvo::kmod {
namespace {

using testing_elf::ElfForm;
using testing_elf::ElfImage;
using testing_elf::modinfo;
using testing_elf::module_object;
using Kind = ModuleNameError::Kind;

// Puts a NUL between entries but none after the last one. For example {"a","b"} becomes "a\0b", so
// the last entry has to be read without a terminator.
std::string nul_joined(const std::vector<std::string>& entries) {
  std::string out;
  for (size_t i = 0; i < entries.size(); ++i) out += (i ? std::string(1, '\0') : "") + entries[i];
  return out;
}

TEST(ModuleNameFromImage, BothClassesAndByteOrders) {
  for (ElfForm form : {ElfForm::Le64, ElfForm::Be32}) {
    // module_object builds a whole module holding the given name, and both byte orders must yield
    // it unchanged.
    ModuleReadResult r = module_name_from_image(module_object("foo_mod", form));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r.value(), "foo_mod");
  }
}

TEST(ModuleNameFromImage, EntriesOfTheSection) {
  struct Case {
    const char* what;
    std::string section;
    const char* name;  // nullptr: no name found
  };
  // The section is split on NUL. Empty entries and entries that are not valid UTF-8 are skipped,
  // the key must open its entry, and the first remaining name= wins, even when its value is empty.
  const Case cases[] = {
      {"among other entries", modinfo("foo"), "foo"},
      {"name= alone", modinfo(""), ""},
      {"last entry without NUL", nul_joined({"license=GPL", "name=last"}), "last"},
      {"empty entries around", nul_joined({"", "", "name=x", ""}), "x"},
      {"the first of two", nul_joined({"name=one", "name=two"}), "one"},
      {"non-UTF-8 entry passed over", nul_joined({"author=\xff\xfe", "name=after"}), "after"},
      {"non-UTF-8 name passed over", nul_joined({"name=b\xc3", "name=good"}), "good"},
      {"key must start the entry", nul_joined({"xname=a", " name=b"}), nullptr},
      {"no name entry", nul_joined({"license=GPL", "author=x"}), nullptr},
      {"empty section", "", nullptr},
  };
  for (const Case& c : cases) {
    for (ElfForm form : {ElfForm::Le64, ElfForm::Be32}) {
      ModuleReadResult r = module_name_from_image(ElfImage(form).add(".modinfo", c.section).bytes());
      if (c.name) {
        ASSERT_TRUE(r) << c.what << ": " << r.error().text();
        EXPECT_EQ(r.value(), c.name) << c.what;
      } else {
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().kind, Kind::Malformed) << c.what;
        // A missing section and a missing name share one message, so the kind and text can't tell
        // these cases apart.
        EXPECT_EQ(r.error().text(), "Malformed entity: `.modinfo` section not found or `name` not present")
            << c.what;
      }
    }
  }
}

// A first .modinfo without a name ends the search even though a later .modinfo has one. Sections
// whose names only resemble .modinfo are passed over.
TEST(ModuleNameFromImage, OnlyTheFirstModinfoSectionIsSearched) {
  ElfImage first_without_name(ElfForm::Le64);
  first_without_name.add(".modinfo", "license=GPL").add(".modinfo", modinfo("second"));
  ModuleReadResult r = module_name_from_image(first_without_name.bytes());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::Malformed);

  ElfImage other_sections_first(ElfForm::Be32);
  other_sections_first.add(".modinfo.bak", modinfo("wrong")).add("modinfo", modinfo("wrong"));
  other_sections_first.add(".modinfo", modinfo("right"));
  r = module_name_from_image(other_sections_first.bytes());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r.value(), "right");
}

TEST(ModuleNameFromImage, ObjectWithoutModinfo) {
  ModuleReadResult r = module_name_from_image(ElfImage(ElfForm::Le64).add(".text", "abc").bytes());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Malformed entity: `.modinfo` section not found or `name` not present");
}

// A .modinfo header that points past the end of the image must not be read.
TEST(ModuleNameFromImage, ModinfoPastTheEndIsRefused) {
  for (ElfForm form : {ElfForm::Le64, ElfForm::Be32}) {
    ElfImage elf(form);
    elf.add(".modinfo", modinfo("foo"));
    const std::string good = elf.bytes();
    struct Case {
      const char* what;
      uint64_t offset;
    };
    // Three bad offsets: one beyond the image, one leaving fewer bytes than the section's size,
    // and one so large that adding the size wraps around the field's width.
    const Case cases[] = {
        {"offset past the end", good.size() + 16},
        {"size reaches past the end", good.size() - 4},
        {"offset wraps around", form == ElfForm::Le64 ? ~uint64_t{0} - 2 : 0xfffffffeu},
    };
    for (const Case& c : cases) {
      std::string image = good;
      // Overwrites the offset field of section header 1 in a copy, so every row starts from the
      // same valid image.
      elf.patch_word(image, elf.sh_offset_field(1), c.offset);
      ModuleReadResult r = module_name_from_image(image);
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().kind, Kind::Malformed) << c.what;
      EXPECT_EQ(r.error().text(), "Malformed entity: `.modinfo` section lies outside the file") << c.what;
    }
  }
}

// Input that does not parse as ELF fails with kind Elf and a non-empty text without the Malformed
// prefix. headers_cut keeps the ELF header but ends ten bytes into the section header table.
TEST(ModuleNameFromImage, NotAnElfImage) {
  const std::string good = module_object("foo");
  ElfImage elf(ElfForm::Le64);
  elf.add(".modinfo", modinfo("foo"));
  const std::string headers_cut = elf.bytes().substr(0, elf.section_headers_offset() + 10);
  struct Case {
    const char* what;
    std::string image;
  };
  const Case cases[] = {
      {"empty", ""},
      {"text file", "obj-m += foo.o\nall:\n\tmake -C /lib/modules\n"},
      {"truncated ELF header", good.substr(0, 20)},
      {"section headers past the end", headers_cut},
  };
  for (const Case& c : cases) {
    ModuleReadResult r = module_name_from_image(c.image);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind, Kind::Elf) << c.what;
    EXPECT_FALSE(r.error().text().empty()) << c.what;
    // rfind with position 0 returns 0 only when the text begins with the prefix.
    EXPECT_NE(r.error().text().rfind("Malformed entity", 0), 0u) << c.what;
  }
}

// Malformed texts gain a fixed prefix, Io texts show the system message with its number, and Elf
// texts pass through unchanged.
TEST(ModuleNameError, Texts) {
  EXPECT_EQ(ModuleNameError::malformed("解压失败").text(), "Malformed entity: 解压失败");
  EXPECT_EQ(ModuleNameError::io(2).text(), "No such file or directory (os error 2)");
  EXPECT_EQ(ModuleNameError::elf("invalid `Elf' handle").text(), "invalid `Elf' handle");
}

// Only the last path component counts, and a trailing slash is ignored. A name that is exactly
// ".xz" has no extension, while ".xz.xz" does, and matching is case-sensitive.
TEST(HasXzExtension, ByLastComponent) {
  struct Case {
    const char* path;
    bool xz;
  };
  const Case cases[] = {
      {"/lib/modules/x/kernel/drivers/foo.ko.xz", true},
      {"bar.xz", true},
      {"mod.xz.xz", true},
      {".xz.xz", true},
      {"dir.xz/", true},
      {".xz", false},
      {"/tmp/.xz", false},
      {"baz.ko", false},
      {"xz", false},
      {"a.xzz", false},
      {"a.XZ", false},
      {"dir.xz/file", false},
  };
  for (const Case& c : cases) EXPECT_EQ(has_xz_extension(c.path), c.xz) << c.path;
}

// Writes a big-endian module under a .bin name in a private directory and expects it to be read
// without decompression. A missing file and the directory itself both fail as Io, carrying the
// system's message.
TEST(ReadModuleName, ReadsFilesOfAnyOtherExtensionDirectly) {
  char dir_template[] = "/tmp/kmod-reader-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string object = dir + "/object.bin";
  FILE* f = std::fopen(object.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const std::string bytes = module_object("direct", ElfForm::Be32);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);

  ModuleReadResult r = read_module_name(object);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r.value(), "direct");

  ModuleReadResult missing = read_module_name(dir + "/missing.ko");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, Kind::Io);
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");

  ModuleReadResult directory = read_module_name(dir);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().text(), "Is a directory (os error 21)");

  std::remove(object.c_str());
  ::rmdir(dir.c_str());
}

}  // namespace
}  // namespace zelvo::kmod
