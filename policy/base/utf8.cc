/*
 * Validates and decodes UTF-8 with one shared scanner, valid_sequence, which checks the class of
 * the lead byte and the allowed range of each following byte. find_utf8_fault skips ASCII quickly
 * and reports the first bad sequence as an offset plus either its maximal-subpart length or an
 * end-of-input marker. decode_utf8_lossy and utf8_lossy use the same scanner, so their
 * replacements cover exactly the bytes the validator rejects.
 */
#include "policy/base/utf8.h"

#include <fmt/format.h>

namespace zelvo {
namespace {

// Length of the valid sequence at i, or 0 with `bad` set to the length of the
// maximal subpart (0 meaning the input ends inside the sequence).
size_t valid_sequence(std::string_view s, size_t i, size_t& bad, bool& incomplete) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  incomplete = false;
  if (c < 0x80) return 1;
  size_t need;
  // Only the second byte has narrowed bounds: E0 needs A0..BF and F0 needs 90..BF to refuse
  // overlong forms, ED stops at 9F to refuse surrogates, and F4 stops at 8F to stay at or below
  // U+10FFFF.
  unsigned char lo = 0x80, hi = 0xbf;
  if (c >= 0xc2 && c <= 0xdf) need = 2;
  else if (c == 0xe0) { need = 3; lo = 0xa0; }
  else if (c == 0xed) { need = 3; hi = 0x9f; }
  else if (c >= 0xe1 && c <= 0xef) need = 3;
  else if (c == 0xf0) { need = 4; lo = 0x90; }
  else if (c == 0xf4) { need = 4; hi = 0x8f; }
  else if (c >= 0xf1 && c <= 0xf3) need = 4;
  else { bad = 1; return 0; }
  for (size_t k = 1; k < need; ++k) {
    if (i + k >= s.size()) { bad = k; incomplete = true; return 0; }
    unsigned char d = b(i + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xbf;
    // bad counts the lead plus the k-1 good bytes before the mismatch; for C3 28, k is 1, so one
    // byte is bad and the 28 is scanned again as a new character.
    if (d < l || d > h) { bad = k; return 0; }
  }
  return need;
}

}  // namespace

std::optional<Utf8Fault> find_utf8_fault(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    // Fast path over ASCII.
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    if (i >= s.size()) break;
    size_t bad = 0;
    bool incomplete = false;
    size_t n = valid_sequence(s, i, bad, incomplete);
    if (n == 0) {
      // Example: "ab" followed by E2 82 at the end gives valid_up_to 2 with no error length.
      if (incomplete) return Utf8Fault{i, std::nullopt};
      return Utf8Fault{i, bad};
    }
    i += n;
  }
  return std::nullopt;
}

std::string utf8_fault_message(const Utf8Fault& f) {
  if (f.error_len) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *f.error_len, f.valid_up_to);
  return fmt::format("incomplete utf-8 byte sequence from index {}", f.valid_up_to);
}

char32_t decode_utf8_lossy(std::string_view s, size_t& i) {
  size_t bad = 0;
  bool incomplete = false;
  size_t n = valid_sequence(s, i, bad, incomplete);
  if (n == 0) {
    // For a truncated E2 82 at the end, bad is 2, so both bytes become a single U+FFFD.
    i += bad == 0 ? 1 : bad;
    return 0xfffd;
  }
  auto b = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[k])); };
  char32_t c;
  switch (n) {
    case 1: c = b(i); break;
    case 2: c = ((b(i) & 0x1f) << 6) | (b(i + 1) & 0x3f); break;
    // Example: E2 82 AC gives (2<<12)|(2<<6)|0x2C = 0x20AC.
    case 3: c = ((b(i) & 0x0f) << 12) | ((b(i + 1) & 0x3f) << 6) | (b(i + 2) & 0x3f); break;
    default:
      c = ((b(i) & 0x07) << 18) | ((b(i + 1) & 0x3f) << 12) | ((b(i + 2) & 0x3f) << 6) | (b(i + 3) & 0x3f);
  }
  i += n;
  return c;
}

std::string utf8_lossy(std::string_view s) {
  // Valid input is copied whole, with no decoding or re-encoding.
  if (is_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    char32_t c = decode_utf8_lossy(s, i);
    // A U+FFFD decoded from its own valid three bytes is copied as is; every other U+FFFD stands
    // for an invalid subpart and gets the encoded replacement.
    if (c == 0xfffd && !(i - start == 3 && s.substr(start, 3) == "\xEF\xBF\xBD"))
      out += "\xEF\xBF\xBD";
    else
      out.append(s.substr(start, i - start));
  }
  return out;
}

}  // namespace zelvo
