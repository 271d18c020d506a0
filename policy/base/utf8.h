// UTF-8 validation and lossy conversion of C strings and byte strings.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// Position and length of the first invalid sequence; nullopt when valid.
struct Utf8Fault {
  size_t valid_up_to;
  std::optional<size_t> error_len;  // nullopt: the input ends inside a sequence
};
std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes);
inline bool is_utf8(std::string_view bytes) { return !find_utf8_fault(bytes).has_value(); }

// Message of a decoding fault, as the logs carry it:
// "invalid utf-8 sequence of 1 bytes from index 3" or
// "incomplete utf-8 byte sequence from index 3".
std::string utf8_fault_message(const Utf8Fault& fault);

// Every invalid sequence replaced by U+FFFD (maximal subparts, as WHATWG).
std::string utf8_lossy(std::string_view bytes);

// Decodes one character at i and advances i; an invalid sequence gives U+FFFD
// and advances over its maximal subpart.
char32_t decode_utf8_lossy(std::string_view bytes, size_t& i);

}  // namespace zelvo
