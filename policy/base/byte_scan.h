// Scanning JSON text sixteen bytes at a time (SSE2 is part of every x86-64;
// other targets take the byte loops alone).
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelvo {

// The end of the plain run of a JSON string that starts at p: the first
// double quote, backslash or byte below 0x20, or `end`. `high` is set when the
// run holds a byte above 0x7F.
inline const char* plain_string_run(const char* p, const char* end, bool& high) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), control = _mm_set1_epi8(0x1f);
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                                         _mm_cmpeq_epi8(_mm_min_epu8(x, control), x));
    const unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(special));
    const unsigned above = static_cast<unsigned>(_mm_movemask_epi8(x));
    if (stop != 0) {
      // Only the bytes before the stop belong to the run.
      high |= (above & ((stop & -stop) - 1)) != 0;
      return p + __builtin_ctz(stop);
    }
    high |= above != 0;
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20) break;
    high |= c >= 0x80;
  }
  return p;
}

// The first byte at p that is no JSON blank (space, tab, line feed, carriage
// return), or `end`.
inline const char* skip_json_blanks(const char* p, const char* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\n'))),
                                       _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\r'))));
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(blank)) & 0xffffu;
    if (other != 0) return p + __builtin_ctz(other);
    p += 16;
  }
#endif
  while (p < end && (*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r')) ++p;
  return p;
}

}  // namespace zelvo
