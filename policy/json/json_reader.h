// The JSON syntax layer of the scene reader: one pass over the bytes, with
// the exact error texts and positions the scene documents are known by.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "policy/base/byte_scan.h"
#include "policy/json/json_value.h"

namespace zelvo {

// A reading error. `positioned` is false for errors raised by the model
// (missing field, ...) until the record they arise in gives them a position.
struct JsonError {
  std::string message;
  size_t offset = 0;
  bool positioned = false;
};

// A number as read: which of the three kinds, and its value.
struct JsonNumber {
  enum class Kind : uint8_t { PosInt, NegInt, Float } kind = Kind::PosInt;
  uint64_t uint = 0;
  int64_t sint = 0;
  double real = 0;
};

// Texts of a value for type errors: "integer `5`", "string \"x\"", "map", ...
std::string found_text(const JsonNumber& n);
std::string found_text_of_string(std::string_view s);
std::string float_text(double d);

class JsonCursor {
 public:
  static constexpr int kMaxDepth = 128;

  explicit JsonCursor(std::string_view input) : begin_(input.data()), p_(input.data()), end_(input.data() + input.size()) {}

  // Skips blanks; the next byte, or -1 at the end of the input.
  int peek_ws() {
    if (p_ < end_ && static_cast<unsigned char>(*p_) > ' ') return static_cast<unsigned char>(*p_);
    p_ = skip_json_blanks(p_, end_);
    return p_ < end_ ? static_cast<unsigned char>(*p_) : -1;
  }
  void eat() { ++p_; }
  size_t offset() const { return static_cast<size_t>(p_ - begin_); }
  // Offset just after the next byte (the byte that caused an error).
  size_t peek_offset() const { return p_ < end_ ? offset() + 1 : offset(); }

  [[noreturn]] void fail_here(const char* message) const;   // at the current offset
  [[noreturn]] void fail_peek(const char* message) const;   // just after the next byte
  [[noreturn]] static void fail_at(std::string message, size_t offset);
  // An error of the model, positioned later by the record it arises in.
  [[noreturn]] static void fail_data(std::string message);

  // Opens an array or object (the next byte); fails past the nesting limit.
  void enter();
  void leave() { ++depth_left_; }

  // After '"' was eaten: the decoded string, validated as UTF-8.
  void read_string(std::string& out);
  // The number at the cursor ('-' or a digit next).
  JsonNumber read_number();
  // The literal after its first byte was peeked (true, false, null).
  void read_ident(const char* rest);

  // The array or object whose opening byte is next, nesting counted: each
  // element read by element(), or each member by member(key) after its key
  // and colon.
  template <class Element>
  void read_array(Element element) {
    enter();
    eat();
    bool first = true;
    while (next_element(first)) element();
    end_array();
    leave();
  }
  template <class Member>
  void read_object(Member member) {
    enter();
    eat();
    bool first = true;
    std::string key;
    while (next_key(first)) {
      eat();
      read_string(key);
      read_colon();
      member(key);
    }
    end_object();
    leave();
  }

  // A whole value of any kind (nesting counted).
  JsonValue read_value();
  // A whole value, checked like any other and dropped, building nothing.
  void skip_value();

  // Iteration over an array or object after its opening byte was eaten.
  // Return false at the closing byte (not eaten).
  bool next_element(bool& first);
  bool next_key(bool& first);
  void read_colon();
  // After the contents: blanks, then the closing byte.
  void end_array();
  void end_object();
  // After a record failed: pass blanks, then the closing byte (or, in an
  // array, a comma and its blanks), the reference point of its error.
  void pass_record_end(bool array_form);

  // The type error for the value at the cursor, which is consumed when it
  // is a scalar: "invalid type: <found>, expected <expected>".
  [[noreturn]] void fail_type(std::string_view expected);

  // Whether only blanks remain.
  void expect_end();

 private:
  // The next byte of an array or object after any separating comma; the
  // closing byte when the container ends (not eaten).
  int next_in(bool& first, char close, const char* eof_text, const char* separator_text);
  void read_escape(std::string& out);
  uint16_t read_hex4();
  JsonNumber read_long_number(const char* start, bool negative);

  const char* begin_;
  const char* p_;
  const char* end_;
  int depth_left_ = kMaxDepth;
};

// " at line L column C" appended, for the offset in the input.
std::string with_position(std::string_view input, const JsonError& e);

}  // namespace zelvo
