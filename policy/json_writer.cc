/*
 * Appends pretty JSON straight to the string out_. entry and item write a comma unless first, then
 * a line break and two spaces per level, and close ends a container at its own level. string
 * escapes quotes, backslashes and control bytes and passes all other bytes through. Integers go
 * through std::to_chars.
 */
#include "policy/json_writer.h"

#include <charconv>

namespace zelvo {

void JsonWriter::newline_indent(int level) {
  out_ += '\n';
  out_.append(static_cast<size_t>(level) * 2, ' ');
}

void JsonWriter::entry(int level, bool first, std::string_view key) {
  if (!first) out_ += ',';
  newline_indent(level + 1);
  string(key);
  out_ += ": ";
}

void JsonWriter::item(int level, bool first) {
  if (!first) out_ += ',';
  newline_indent(level + 1);
}

void JsonWriter::close(int level, char bracket) {
  newline_indent(level);
  out_ += bracket;
}

void JsonWriter::string(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out_ += '"';
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    const char* run = p;
    while (p < end) {
      unsigned char c = static_cast<unsigned char>(*p);
      // Bytes of 0x80 and above do not stop the run, so UTF-8 text is copied unchanged.
      if (c < 0x20 || c == '"' || c == '\\') break;
      ++p;
    }
    out_.append(run, p);
    if (p == end) break;
    unsigned char c = static_cast<unsigned char>(*p++);
    switch (c) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case 0x08: out_ += "\\b"; break;
      case 0x09: out_ += "\\t"; break;
      case 0x0a: out_ += "\\n"; break;
      case 0x0c: out_ += "\\f"; break;
      case 0x0d: out_ += "\\r"; break;
      default:
        out_ += "\\u00";
        out_ += kHex[c >> 4];
        out_ += kHex[c & 0xf];
    }
  }
  out_ += '"';
}

void JsonWriter::integer(int64_t v) {
  // 24 bytes hold the longest int64 text, the 20 characters of INT64_MIN.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void JsonWriter::unsigned_integer(uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

}  // namespace zelvo
