/*
 * Parses JSON text through JsonCursor, which holds a pointer into the input and a nesting budget,
 * and throws JsonError with fixed message texts and byte offsets. read_value builds JsonValue
 * trees and skip_value checks and drops values; both go through read_array/read_object, which call
 * next_in, read_colon and end_array/end_object in that order. Numbers take a 64-bit integer path
 * and fall back to from_chars for fractions, exponents and overflow. float_text and found_text
 * render values for type errors, and with_position turns an error offset into a line and column.
 */
#include "policy/json/json_reader.h"

#include <charconv>
#include <cstring>
#include <system_error>

#include "policy/base/debug_text.h"
#include "policy/base/utf8.h"

namespace zelvo {
namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The -1 for a non-hex byte lets read_hex4 notice it after reading all four bytes.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes cp as 1 to 4 UTF-8 bytes, e.g. 0xE9 gives 0xC3 0xA9; read_escape passes at most 0x10FFFF.
void push_code_point(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kEofString = "EOF while parsing a string";

}  // namespace

std::string float_text(double d) {
  // Shortest digits that read back to the same double, in plain decimal
  // notation, with ".0" after a whole number.
  char buf[64];
  // Scientific form puts one digit before the point, so the digit string and the decimal exponent
  // split apart cleanly.
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  size_t e = sci.find('e');
  std::string digits;
  for (char ch : sci.substr(0, e))
    if (ch != '.') digits += ch;
  int exp = 0;
  // The '+' of the exponent is skipped because std::from_chars does not accept a leading plus.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp);
  // For 1234.5 the digits are "12345" and exp is 3, so int_len is 4 and the point goes after
  // "1234". For 100 the digits are "1" and exp is 2, giving "100.0".
  if (exp >= 0) {
    size_t int_len = static_cast<size_t>(exp) + 1;
    if (digits.size() <= int_len) {
      out += digits;
      out.append(int_len - digits.size(), '0');
      out += ".0";
    } else {
      out += digits.substr(0, int_len);
      out += '.';
      out += digits.substr(int_len);
    }
  } else {
    // For 0.05 the text is "5e-02", so exp is -2 and one zero follows "0.", giving "0.05".
    out += "0.";
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
  }
  return out;
}

// A Float leaves the switch and is rendered by float_text below it.
std::string found_text(const JsonNumber& n) {
  switch (n.kind) {
    case JsonNumber::Kind::PosInt: return "integer `" + std::to_string(n.uint) + "`";
    case JsonNumber::Kind::NegInt: return "integer `" + std::to_string(n.sint) + "`";
    case JsonNumber::Kind::Float: break;
  }
  return "floating point `" + float_text(n.real) + "`";
}

std::string found_text_of_string(std::string_view s) { return "string " + debug_quoted(s); }

void JsonCursor::fail_here(const char* message) const { fail_at(message, offset()); }
void JsonCursor::fail_peek(const char* message) const { fail_at(message, peek_offset()); }
void JsonCursor::fail_at(std::string message, size_t offset) { throw JsonError{std::move(message), offset, true}; }
// A model error gets offset 0 and positioned false, so read_json_record can later set its offset
// to the record's end.
void JsonCursor::fail_data(std::string message) { throw JsonError{std::move(message), 0, false}; }

// The budget is decremented before the check, so with kMaxDepth 128 the 128th nested container
// fails; leave() gives the level back.
void JsonCursor::enter() {
  if (--depth_left_ == 0) fail_peek("recursion limit exceeded");
}

// The fast path copies the string once when the first plain run ends at the closing quote.
// Otherwise runs and decoded escapes are appended in turn. Any stop byte other than a quote or a
// backslash is reported as a control character.
void JsonCursor::read_string(std::string& out) {
  bool non_ascii = false;
  const char* run = p_;
  p_ = plain_string_run(p_, end_, non_ascii);
  if (p_ < end_ && *p_ == '"') {
    // No escape: the text is the run, copied once.
    out.assign(run, p_);
    ++p_;
  } else {
    out.clear();
    for (;;) {
      out.append(run, p_);
      if (p_ == end_) fail_here(kEofString);
      const char c = *p_++;
      if (c == '"') break;
      if (c != '\\') fail_here("control character (\\u0000-\\u001F) found while parsing a string");
      read_escape(out);
      run = p_;
      p_ = plain_string_run(p_, end_, non_ascii);
    }
  }
  // Escapes only ever add valid UTF-8; raw bytes are checked once the string
  // is complete, so the error points after the closing quote.
  if (non_ascii && !is_utf8(out)) fail_here("invalid unicode code point");
}

uint16_t JsonCursor::read_hex4() {
  // With fewer than four bytes left, the cursor moves to the end so the EOF error points at the
  // end of the input.
  if (end_ - p_ < 4) {
    p_ = end_;
    fail_here(kEofString);
  }
  int v = 0;
  bool ok = true;
  // All four bytes are consumed before an invalid digit is reported, so the error offset falls
  // after the whole group.
  for (int i = 0; i < 4; ++i) {
    int h = hex_value(p_[i]);
    if (h < 0) ok = false;
    v = (v << 4) | (h & 0xf);
  }
  p_ += 4;
  if (!ok) fail_here("invalid escape");
  return static_cast<uint16_t>(v);
}

void JsonCursor::read_escape(std::string& out) {
  if (p_ == end_) fail_here(kEofString);
  char c = *p_++;
  switch (c) {
    case '"': out += '"'; return;
    case '\\': out += '\\'; return;
    case '/': out += '/'; return;
    case 'b': out += '\b'; return;
    case 'f': out += '\f'; return;
    case 'n': out += '\n'; return;
    case 'r': out += '\r'; return;
    case 't': out += '\t'; return;
    case 'u': break;
    default: fail_here("invalid escape");
  }
  uint16_t n = read_hex4();
  // A unit in DC00-DFFF with no high half before it is rejected.
  if (n >= 0xdc00 && n <= 0xdfff) fail_here("lone leading surrogate in hex escape");
  if (n < 0xd800 || n > 0xdbff) {
    push_code_point(out, n);
    return;
  }
  if (p_ == end_) fail_here(kEofString);
  if (*p_++ != '\\') fail_here("unexpected end of hex escape");
  if (p_ == end_) fail_here(kEofString);
  if (*p_++ != 'u') fail_here("unexpected end of hex escape");
  uint16_t n2 = read_hex4();
  if (n2 < 0xdc00 || n2 > 0xdfff) fail_here("lone leading surrogate in hex escape");
  push_code_point(out, ((static_cast<uint32_t>(n - 0xd800) << 10) | (n2 - 0xdc00)) + 0x10000);
}

// The first byte was only peeked, so it is skipped here; the input "nul" at the end fails with the
// EOF text.
void JsonCursor::read_ident(const char* rest) {
  ++p_;
  for (const char* r = rest; *r; ++r) {
    if (p_ == end_) fail_here(kEofValue);
    if (*p_++ != *r) fail_here("expected ident");
  }
}

JsonNumber JsonCursor::read_number() {
  const char* start = p_;
  const bool negative = *p_ == '-';
  if (negative) ++p_;
  if (p_ == end_) fail_here(kEofValue);
  char first = *p_++;
  uint64_t significand = 0;
  // A leading zero may not be followed by a digit, so "01" fails.
  if (first == '0') {
    if (p_ < end_ && is_digit(*p_)) fail_peek("invalid number");
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<uint64_t>(first - '0');
    while (p_ < end_ && is_digit(*p_)) {
      uint64_t d = static_cast<uint64_t>(*p_ - '0');
      // This exits when significand * 10 + d would exceed UINT64_MAX. 18446744073709551615 still
      // fits; one more digit moves to the double path.
      if (significand > (UINT64_MAX - d) / 10) return read_long_number(start, negative);
      significand = significand * 10 + d;
      ++p_;
    }
  } else {
    fail_here("invalid number");
  }
  if (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return read_long_number(start, negative);
  JsonNumber n;
  if (!negative) {
    n.kind = JsonNumber::Kind::PosInt;
    n.uint = significand;
  } else if (significand != 0 && significand <= (uint64_t{1} << 63)) {
    n.kind = JsonNumber::Kind::NegInt;
    n.sint = significand == (uint64_t{1} << 63) ? INT64_MIN : -static_cast<int64_t>(significand);
  } else {
    // -0 and integers below the signed 64-bit range are floating point.
    n.kind = JsonNumber::Kind::Float;
    n.real = -static_cast<double>(significand);
  }
  return n;
}

// The rest of a number that is read as a double: a fraction, an exponent, or
// an integer too large for 64 bits. The cursor is inside the integer part.
JsonNumber JsonCursor::read_long_number(const char* start, bool negative) {
  while (p_ < end_ && is_digit(*p_)) ++p_;
  // A point must be followed by at least one digit, and an exponent by an optional sign and at
  // least one digit.
  if (p_ < end_ && *p_ == '.') {
    ++p_;
    if (p_ == end_) fail_here(kEofValue);
    if (!is_digit(*p_)) fail_peek("invalid number");
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_) fail_here(kEofValue);
    if (!is_digit(*p_++)) fail_here("invalid number");
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }
  JsonNumber n;
  n.kind = JsonNumber::Kind::Float;
  // from_chars reads the digits without the '-', and the sign is applied at the end for both the
  // parsed and the underflow results.
  const char* digits = start + (negative ? 1 : 0);
  auto res = std::from_chars(digits, p_, n.real);
  // Overflow and underflow both report out of range. The loop finds the decimal exponent of the
  // first nonzero digit to tell them apart. "12e400" gives int_digits 2 + 400 > 0, which fails.
  // "0.0001e-400" gives -3 - 400, which reads as 0.
  if (res.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; only a value beyond the double range fails.
    bool nonzero = false;
    long long int_digits = 0;
    bool in_int = true, leading = true;
    long long exp = 0;
    const char* q = digits;
    for (; q < p_ && *q != 'e' && *q != 'E'; ++q) {
      if (*q == '.') {
        in_int = false;
        continue;
      }
      if (*q != '0') nonzero = true;
      if (leading && *q == '0') {
        if (!in_int) --int_digits;
        continue;
      }
      leading = false;
      if (in_int) ++int_digits;
    }
    if (q < p_) {
      ++q;
      bool neg_exp = *q == '-';
      if (*q == '+' || *q == '-') ++q;
      for (; q < p_; ++q) {
        // Exponent digits beyond the cap are still consumed, but the value stops growing, so long
        // long cannot overflow; a capped value already decides the check.
        if (exp < 100000000) exp = exp * 10 + (*q - '0');
      }
      if (neg_exp) exp = -exp;
    }
    if (nonzero && int_digits + exp > 0) fail_here("number out of range");
    n.real = 0.0;
  }
  if (negative) n.real = -n.real;
  return n;
}

// null leaves the default Type::Null and false the default boolean false. fail_peek never returns,
// so case -1 does not fall through.
JsonValue JsonCursor::read_value() {
  JsonValue v;
  int c = peek_ws();
  switch (c) {
    case -1:
      fail_peek(kEofValue);
    case 'n':
      read_ident("ull");
      return v;
    case 't':
      read_ident("rue");
      v.type = JsonValue::Type::Bool;
      v.boolean = true;
      return v;
    case 'f':
      read_ident("alse");
      v.type = JsonValue::Type::Bool;
      return v;
    case '"':
      ++p_;
      v.type = JsonValue::Type::String;
      read_string(v.str);
      return v;
    case '[':
      v.type = JsonValue::Type::Array;
      read_array([&] { v.items.push_back(read_value()); });
      return v;
    case '{':
      v.type = JsonValue::Type::Object;
      // read_object reuses one key string, so the key is moved into the member only after its
      // value has been read.
      read_object([&](std::string& key) {
        v.items.push_back(read_value());
        v.items.back().key = std::move(key);
      });
      return v;
    default:
      if (c == '-' || is_digit(c)) {
        JsonNumber n = read_number();
        switch (n.kind) {
          case JsonNumber::Kind::PosInt: v.type = JsonValue::Type::PosInt; v.uint = n.uint; break;
          case JsonNumber::Kind::NegInt: v.type = JsonValue::Type::NegInt; v.sint = n.sint; break;
          case JsonNumber::Kind::Float: v.type = JsonValue::Type::Float; v.real = n.real; break;
        }
        return v;
      }
      fail_peek("expected value");
  }
}

// Containers recurse through read_array/read_object, so nesting is still limited. Scalars go
// through read_value, whose result is thrown away.
void JsonCursor::skip_value() {
  const int c = peek_ws();
  if (c == '"') {
    ++p_;
    std::string text;  // decoded, so that its escapes and UTF-8 are checked
    read_string(text);
  } else if (c == '[') {
    read_array([this] { skip_value(); });
  } else if (c == '{') {
    read_object([this](std::string&) { skip_value(); });
  } else {
    (void)read_value();  // a scalar: nothing to build
  }
}

// The first element needs no comma and each later one needs exactly one. "[1,]" fails with
// "trailing comma" and "[1 2]" with the separator text. "[,1]" returns ',' here, and the element
// reader then fails on it.
int JsonCursor::next_in(bool& first, char close, const char* eof_text, const char* separator_text) {
  int c = peek_ws();
  if (c == close) return c;
  if (c == ',' && !first) {
    ++p_;
    c = peek_ws();
  } else if (c == -1) {
    fail_peek(eof_text);
  } else if (first) {
    first = false;
  } else {
    fail_peek(separator_text);
  }
  if (c == close) fail_peek("trailing comma");
  if (c == -1) fail_peek(kEofValue);
  return c;
}

bool JsonCursor::next_element(bool& first) {
  return next_in(first, ']', "EOF while parsing a list", "expected `,` or `]`") != ']';
}

bool JsonCursor::next_key(bool& first) {
  const int c = next_in(first, '}', "EOF while parsing an object", "expected `,` or `}`");
  if (c == '}') return false;
  if (c != '"') fail_peek("key must be a string");
  return true;
}

void JsonCursor::read_colon() {
  int c = peek_ws();
  if (c == ':') {
    ++p_;
    return;
  }
  if (c == -1) fail_peek("EOF while parsing an object");
  fail_peek("expected `:`");
}

// read_json_record stops after N fields, so extra elements land here on a comma: "trailing comma"
// if ']' follows, else "trailing characters".
void JsonCursor::end_array() {
  int c = peek_ws();
  if (c == ']') {
    ++p_;
    return;
  }
  if (c == ',') {
    ++p_;
    if (peek_ws() == ']') fail_peek("trailing comma");
    fail_peek("trailing characters");
  }
  if (c == -1) fail_peek("EOF while parsing a list");
  fail_peek("trailing characters");
}

void JsonCursor::end_object() {
  int c = peek_ws();
  if (c == '}') {
    ++p_;
    return;
  }
  if (c == ',') fail_peek("trailing comma");
  if (c == -1) fail_peek("EOF while parsing an object");
  fail_peek("trailing characters");
}

// This only moves the cursor to set the offset of a record error and never fails itself.
void JsonCursor::pass_record_end(bool array_form) {
  int c = peek_ws();
  if (array_form) {
    if (c == ']') {
      ++p_;
    } else if (c == ',') {
      ++p_;
      peek_ws();
    }
  } else if (c == '}') {
    ++p_;
  }
}

// A scalar is consumed so the error points just after it, while '[' and '{' are not, e.g. 5 where
// a boolean is expected gives "invalid type: integer `5`, expected a boolean".
void JsonCursor::fail_type(std::string_view expected) {
  int c = peek_ws();
  std::string found;
  switch (c) {
    case -1:
      fail_peek(kEofValue);
    case 'n':
      read_ident("ull");
      found = "null";
      break;
    case 't':
      read_ident("rue");
      found = "boolean `true`";
      break;
    case 'f':
      read_ident("alse");
      found = "boolean `false`";
      break;
    case '"': {
      ++p_;
      std::string s;
      read_string(s);
      found = found_text_of_string(s);
      break;
    }
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default:
      if (c == '-' || is_digit(c)) {
        found = found_text(read_number());
        break;
      }
      fail_peek("expected value");
  }
  // The temporary string lives until the full expression ends, and fail_at copies the message
  // before throwing.
  fail_here(("invalid type: " + found + ", expected ").append(expected).c_str());
}

void JsonCursor::expect_end() {
  if (peek_ws() != -1) fail_peek("trailing characters");
}

std::string with_position(std::string_view input, const JsonError& e) {
  size_t offset = std::min(e.offset, input.size());
  size_t line = 1;
  size_t line_start = 0;
  const char* base = input.data();
  const char* q = base;
  const char* stop = base + offset;
  while ((q = static_cast<const char*>(std::memchr(q, '\n', static_cast<size_t>(stop - q)))) != nullptr) {
    ++line;
    ++q;
    line_start = static_cast<size_t>(q - base);
  }
  return e.message + " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start);
}

}  // namespace zelvo
