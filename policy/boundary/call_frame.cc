/*
 * Converts the C arguments of exported calls into strings: lossily for scene words and string
 * arrays, strictly for single values, whose UTF-8 fault becomes the cause of a CStrUtf8Error.
 */
#include "policy/boundary/call_frame.h"

#include <cstdint>

#include <fmt/format.h>

#include "policy/base/utf8.h"

namespace zelvo {

std::string scene_word(const char* scene) { return scene ? utf8_lossy(scene) : std::string(); }

Result<std::string> cstr_strict(const char* s) {
  std::string_view bytes(s);
  if (auto fault = find_utf8_fault(bytes)) {
    return Error::scene_caused_by(SceneError::of(SceneErrorKind::CStrUtf8Error),
                                  Error::utf8(utf8_fault_message(*fault)));
  }
  return std::string(bytes);
}

std::vector<std::string> c_str_array_to_vec(const char* const* array, int count) {
  std::vector<std::string> out;
  if (!array || count <= 0) return out;
  out.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    // A NULL entry is skipped, so the result can hold fewer than count strings.
    if (array[i]) out.push_back(utf8_lossy(array[i]));
  }
  return out;
}

// Example: address 255 gives "0xff".
std::string pointer_text(const void* p) { return fmt::format("0x{:x}", reinterpret_cast<uintptr_t>(p)); }

}  // namespace zelvo
