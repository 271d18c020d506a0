// Word-at-a-time test for the bytes that end a plain run of a JSON string.
#pragma once

#include <cstdint>

namespace zelvo {

// Whether any of the eight bytes is a double quote, a backslash or below 0x20.
inline bool word_has_json_special(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  const uint64_t quote = w ^ (kOnes * '"'), slash = w ^ (kOnes * '\\');
  const uint64_t control = (w - kOnes * 0x20) & ~w;
  return ((control | ((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash)) & kHigh) != 0;
}

// Whether any of the eight bytes is above 0x7F.
inline bool word_has_high_byte(uint64_t w) { return (w & 0x8080808080808080ULL) != 0; }

}  // namespace zelvo
