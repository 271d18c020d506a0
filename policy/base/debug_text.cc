#include "policy/base/debug_text.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "policy/base/utf8.h"

namespace zelvo {
namespace {

bool printable(char32_t c) {
  if (c < 0x20 || c == 0x7f) return false;
  if (c >= 0x80 && c < 0xa0) return false;  // C1 controls
  if (c == 0xad) return false;              // soft hyphen
  if (c >= 0x200b && c <= 0x200f) return false;
  if (c >= 0x2028 && c <= 0x202e) return false;
  if (c >= 0x2060 && c <= 0x2064) return false;
  if (c == 0xfeff) return false;
  if (c >= 0xe000 && c <= 0xf8ff) return false;  // private use
  if (c >= 0xfff9 && c <= 0xfffb) return false;
  return true;
}

// Printable ASCII that stands for itself.
bool plain_ascii(char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; }

// Whether all eight bytes are plain_ascii.
bool word_is_plain(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  // A byte of the word is zero in w ^ (kOnes * c) where it equals c.
  auto has = [&](uint64_t x) { return ((x - kOnes) & ~x & kHigh) != 0; };
  const bool control = ((w - kOnes * 0x20) & ~w & kHigh) != 0;  // below 0x20
  return (w & kHigh) == 0 && !control && !has(w ^ (kOnes * '"')) && !has(w ^ (kOnes * '\\')) &&
         !has(w ^ (kOnes * 0x7f));
}

// The end of the run of plain characters from `i` on, sixteen at a time
// where SSE2 is there (every x86-64), then eight at a time.
size_t plain_run_end(std::string_view text, size_t i) {
#if defined(__SSE2__)
  const __m128i below = _mm_set1_epi8(0x20 - 1), del = _mm_set1_epi8(0x7f);
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
  // One bit per plain byte of the sixteen at `at`.
  const auto plain_bits = [&](size_t at) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    // As signed bytes, 0x20..0x7E are above 0x1F and below 0x7F; bytes
    // above 0x7F are negative.
    const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(x, below), _mm_cmplt_epi8(x, del));
    const __m128i special = _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(special, printable)));
  };
  for (; i + 16 <= text.size(); i += 16) {
    const unsigned plain = plain_bits(i);
    if (plain != 0xffffu) return i + static_cast<size_t>(__builtin_ctz(~plain));
  }
  // The last few bytes of a text of sixteen or more: the sixteen that end
  // it, the bytes before `i` already known plain.
  if (i < text.size() && text.size() >= 16) {
    const size_t at = text.size() - 16;
    const unsigned plain = plain_bits(at) | ((1u << (i - at)) - 1);
    return plain == 0xffffu ? text.size() : at + static_cast<size_t>(__builtin_ctz(~plain));
  }
#endif
  for (uint64_t w; i + 8 <= text.size(); i += 8) {
    std::memcpy(&w, text.data() + i, 8);
    if (!word_is_plain(w)) break;
  }
  while (i < text.size() && plain_ascii(text[i])) ++i;
  return i;
}

}  // namespace

bool debug_plain(std::string_view text) { return plain_run_end(text, 0) == text.size(); }

std::string debug_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_debug_quoted(out, text);
  return out;
}

void append_debug_quoted(std::string& out, std::string_view text) {
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    // Runs of plain characters, the bulk of a path, are copied whole.
    i = plain_run_end(text, i);
    if (i > start) {
      out.append(text, start, i - start);
      continue;
    }
    char32_t c = decode_utf8_lossy(text, i);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (!printable(c)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
        } else if (c == 0xfffd && !(i - start == 3 && text.substr(start, 3) == "\xEF\xBF\xBD")) {
          out += "\xEF\xBF\xBD";
        } else {
          out.append(text.substr(start, i - start));
        }
    }
  }
  out += '"';
}

}  // namespace zelvo
