#include "policy/json/json_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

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

}  // namespace

void JsonWriter::newline_indent(int level) {
  const size_t n = static_cast<size_t>(level) * 2;
  if (measuring_) {
    len_ += n + 1;
    return;
  }
  buf_.push_back('\n');
  buf_.append(n, ' ');
}

void JsonWriter::entry(int level, bool first, std::string_view key) {
  if (!first) put(',');
  newline_indent(level + 1);
  string(key);
  raw(": ");
}

void JsonWriter::item(int level, bool first) {
  if (!first) put(',');
  newline_indent(level + 1);
}

void JsonWriter::close(int level, char bracket) {
  newline_indent(level);
  put(bracket);
}

void JsonWriter::string(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (measuring_) {
    len_ += s.size() + 2;
    return;
  }
  buf_.push_back('"');
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char* const end = p + s.size();
  while (p < end) {
    const unsigned char* run = p;
    // Eight bytes at a time while none of them needs an escape.
    while (end - p >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      if (word_has_json_special(w)) break;
      p += 8;
    }
    while (p < end && kEscape[*p] == 0) ++p;
    buf_.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
    if (p == end) break;
    const unsigned char c = *p++;
    const char e = kEscape[c];
    if (e != 'u') {
      const char pair[2] = {'\\', e};
      buf_.append(pair, 2);
    } else {
      const char code[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xf]};
      buf_.append(code, 6);
    }
  }
  buf_.push_back('"');
}

void JsonWriter::integer(int64_t v) {
  char digits[24];
  raw(std::string_view(digits, static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, v).ptr - digits)));
}

}  // namespace zelvo
