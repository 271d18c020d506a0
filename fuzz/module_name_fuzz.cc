// The module-name reader on any bytes taken as an ELF image: it never reads
// outside the image, and a name it finds is one NUL-free UTF-8 entry of it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "kmod/module_name_reader.h"
#include "policy/base/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of its own, so that a read past the end is seen by the sanitizer.
  const std::string image(reinterpret_cast<const char*>(data), size);
  zelvo::kmod::ModuleReadResult r = zelvo::kmod::module_name_from_image(image);
  if (!r) {
    ZELVO_FUZZ_CHECK(!r.error().text().empty());
    return 0;
  }
  const std::string& name = r.value();
  ZELVO_FUZZ_CHECK(name.find('\0') == std::string::npos);
  ZELVO_FUZZ_CHECK(zelvo::is_utf8(name));
  ZELVO_FUZZ_CHECK(image.find("name=" + name) != std::string::npos);
  return 0;
}
