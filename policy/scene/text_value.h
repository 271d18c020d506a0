// The one check of values that the renderer writes between double quotes.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "policy/base/error.h"

namespace zelvo {

// Refuses a value holding a double quote, a backslash or a control byte
// (below 0x20, or 0x7F): written between double quotes such a byte would end
// the quoted text and let the value add lines of its own to the policy text.
// The refusal is InvalidParam naming the value and the reason. Callers check
// the value as it will be stored, before loading the document.
Status check_policy_text_value(std::string_view value);
// Every value, or the refusal of the first bad one.
Status check_policy_text_values(std::span<const std::string> values);

}  // namespace zelvo
