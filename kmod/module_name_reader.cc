#include "kmod/module_name_reader.h"

#include <gelf.h>
#include <libelf.h>

#include <mutex>

#include "kmod/xz_decompress.h"
#include "policy/base/error.h"
#include "policy/base/fs_util.h"
#include "policy/base/utf8.h"

namespace zelvo::kmod {
namespace {

std::string elf_error_text() {
  const char* text = elf_errmsg(-1);
  return text ? text : "unknown ELF error";
}

// Releases the parser's descriptor; the image itself belongs to the caller.
struct ElfHandle {
  Elf* elf;
  ~ElfHandle() {
    if (elf) elf_end(elf);
  }
};

// Whether [offset, offset + size) lies in an image of `total` bytes.
bool within(size_t total, uint64_t offset, uint64_t size) { return offset <= total && size <= total - offset; }

// The first "name=" entry among the NUL-separated entries; entries that are
// not UTF-8 are passed over.
ModuleReadResult name_entry(std::string_view section) {
  constexpr std::string_view kKey = "name=";
  for (;;) {
    const size_t nul = section.find('\0');
    const std::string_view entry = section.substr(0, nul);
    if (entry.starts_with(kKey) && is_utf8(entry)) return std::string(entry.substr(kKey.size()));
    if (nul == std::string_view::npos) break;
    section.remove_prefix(nul + 1);
  }
  return ModuleNameError::malformed(std::string(kNoModuleName));
}

}  // namespace

bool has_xz_extension(std::string_view path) {
  const std::string_view name = file_name_of(path);
  const size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "xz";
}

ModuleReadResult module_name_from_image(std::string_view image) {
  static std::once_flag version_once;
  std::call_once(version_once, [] { elf_version(EV_CURRENT); });

  // The parser only reads the image (ELF_C_READ_MMAP semantics) but its
  // interface takes a mutable pointer.
  ElfHandle h{elf_memory(const_cast<char*>(image.data()), image.size())};
  if (h.elf == nullptr) return ModuleNameError::elf(elf_error_text());
  if (elf_kind(h.elf) != ELF_K_ELF) return ModuleNameError::elf("not an ELF image");
  GElf_Ehdr ehdr;
  if (gelf_getehdr(h.elf, &ehdr) == nullptr) return ModuleNameError::elf(elf_error_text());
  size_t section_count = 0;
  size_t names_index = 0;
  if (elf_getshdrnum(h.elf, &section_count) != 0 || elf_getshdrstrndx(h.elf, &names_index) != 0) {
    return ModuleNameError::elf(elf_error_text());
  }
  // The parser takes a section header table cut short by the end of an
  // in-memory image for one without sections; it is damage. The header's
  // count is used unless the table is numbered through its first entry.
  const uint64_t header_count = ehdr.e_shnum != 0 ? ehdr.e_shnum : section_count;
  if (!within(image.size(), ehdr.e_shoff, header_count * ehdr.e_shentsize)) {
    return ModuleNameError::elf("section headers lie outside the file");
  }

  for (Elf_Scn* scn = elf_nextscn(h.elf, nullptr); scn != nullptr; scn = elf_nextscn(h.elf, scn)) {
    GElf_Shdr shdr;
    if (gelf_getshdr(scn, &shdr) == nullptr) return ModuleNameError::elf(elf_error_text());
    const char* name = elf_strptr(h.elf, names_index, shdr.sh_name);
    if (name == nullptr || std::string_view(name) != ".modinfo") continue;
    // The header's offset and size are taken as they are, so they must stay
    // inside the image.
    if (!within(image.size(), shdr.sh_offset, shdr.sh_size)) {
      return ModuleNameError::malformed("`.modinfo` section lies outside the file");
    }
    return name_entry(image.substr(shdr.sh_offset, shdr.sh_size));
  }
  return ModuleNameError::malformed(std::string(kNoModuleName));
}

ModuleReadResult read_module_name(const std::string& path) {
  if (has_xz_extension(path)) {
    // `xz` would wait on a FIFO or read a device without end.
    if (Status s = check_regular_file(path); !s) return ModuleNameError{ModuleNameError::Kind::Io, s.error().root().text};
    ModuleReadResult image = decompress_xz(path);
    if (!image) return image;
    return module_name_from_image(image.value());
  }
  Result<std::string> bytes = read_regular_file(path);
  if (!bytes) return ModuleNameError{ModuleNameError::Kind::Io, bytes.error().root().text};
  return module_name_from_image(*bytes);
}

}  // namespace zelvo::kmod
