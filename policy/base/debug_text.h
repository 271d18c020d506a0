// Quoted debug form of a text, as it appears in log lines and reading errors.
#pragma once

#include <string>
#include <string_view>

namespace zelvo {

// The text between double quotes; quote, backslash, tab, CR, LF and NUL as
// backslash escapes (\" \\ \t \r \n \0), other non-printable characters as
// \u{hex}. Invalid UTF-8 bytes are shown as U+FFFD.
std::string debug_quoted(std::string_view text);
// The same form appended to `out`.
void append_debug_quoted(std::string& out, std::string_view text);
// Whether the quoted form is the text itself between quotes (printable
// ASCII other than quote and backslash only).
bool debug_plain(std::string_view text);

}  // namespace zelvo
