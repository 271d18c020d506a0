/*
 * Refuses a value that holds a byte which cannot sit between double quotes, stopping at the first
 * bad byte; a list stops at its first bad value.
 */
#include "policy/scene/text_value.h"

#include <fmt/format.h>

namespace zelvo {

Status check_policy_text_value(std::string_view value) {
  // Bytes are read as unsigned, so UTF-8 bytes above 0x7F pass instead of falling under the
  // control test.
  for (unsigned char c : value) {
    const char* reason = nullptr;
    if (c == '"') reason = "a double quote";
    else if (c == '\\') reason = "a backslash";
    else if (c < 0x20 || c == 0x7F) reason = "a control character";
    if (reason != nullptr) {
      return Error::scene(SceneError::invalid_param(
          fmt::format("value {:?} holds {}, which the policy text cannot carry", value, reason)));
    }
  }
  return Status::success();
}

Status check_policy_text_values(std::span<const std::string> values) {
  for (const std::string& v : values) {
    if (Status s = check_policy_text_value(v); !s) return s;
  }
  return Status::success();
}

}  // namespace zelvo
