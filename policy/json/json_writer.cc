#include "policy/json/json_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "policy/base/byte_scan.h"

namespace zelvo {
namespace {

// 0: written as it is; otherwise the letter of a short escape, or 'u'.
constexpr std::array<char, 256> kEscape = [] {
  std::array<char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
  t['\b'] = 'b';
  t['\t'] = 't';
  t['\n'] = 'n';
  t['\f'] = 'f';
  t['\r'] = 'r';
  t['"'] = '"';
  t['\\'] = '\\';
  return t;
}();

// A line break and the indentation of up to 31 levels, copied as one block.
constexpr char kLineStart[] = "\n                                                               ";
static_assert(sizeof kLineStart - 1 == 64);

}  // namespace

void JsonWriter::grow(size_t n) { buf_.resize(std::max(buf_.size() * 2, len_ + n + kSlack)); }

void JsonWriter::newline_indent(int level) {
  const size_t n = static_cast<size_t>(level) * 2 + 1;
  if (!measuring_) {
    char* d = room(n);
    if (n <= kSlack) {
      std::memcpy(d, kLineStart, kSlack);  // the bytes past n are room, written over next
    } else {
      *d = '\n';
      std::memset(d + 1, ' ', n - 1);
    }
  }
  len_ += n;
}

void JsonWriter::entry(int level, bool first, std::string_view key) {
  if (!first) put(',');
  newline_indent(level + 1);
  string(key);
  raw(": ");
}

void JsonWriter::string(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (measuring_) {
    len_ += s.size() + 2;
    return;
  }
  const char* p = s.data();
  const char* const end = p + s.size();
  char* d = room(s.size() + 2);
  *d++ = '"';
  for (;;) {
    bool high = false;  // bytes above 0x7F are written as they are
    const char* run = p;
    p = plain_string_run(p, end, high);
    std::memcpy(d, run, static_cast<size_t>(p - run));
    d += p - run;
    if (p == end) break;
    // An escape takes up to six bytes for one: make room for it and the rest.
    len_ = static_cast<size_t>(d - buf_.data());
    d = room(static_cast<size_t>(end - p) + 6 + 1);
    const unsigned char c = static_cast<unsigned char>(*p++);
    const char e = kEscape[c];
    d[0] = '\\';
    if (e != 'u') {
      d[1] = e;
      d += 2;
    } else {
      std::memcpy(d + 1, "u00", 3);
      d[4] = kHex[c >> 4];
      d[5] = kHex[c & 0xf];
      d += 6;
    }
  }
  *d++ = '"';
  len_ = static_cast<size_t>(d - buf_.data());
}

void JsonWriter::integer(int64_t v) {
  char digits[24];
  raw(std::string_view(digits, static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, v).ptr - digits)));
}

}  // namespace zelvo
