// Appends pretty JSON (two-space indentation) to one growing text.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace zelvo {

class JsonWriter {
 public:
  // Writes into a text that starts with room for `capacity` bytes and grows
  // by doubling.
  explicit JsonWriter(size_t capacity = 128) { buf_.resize(capacity + kSlack); }

  // A writer that only adds up how long the text would be, counting no
  // escapes: a pass with it sizes the text for the real pass, so that a large
  // document is written without growing and copying its text.
  static JsonWriter measuring() { return JsonWriter(Measuring{}); }
  size_t length() const { return len_; }

  // "{" or "["; entries and items then start with entry()/item().
  void open(char bracket) { put(bracket); }
  // Before an entry of an object at `level` (the object's own level):
  // "," unless first, a line break, the indentation, the key and ": ".
  void entry(int level, bool first, std::string_view key);
  // Before an element of a list at the list's own level.
  void item(int level, bool first) {
    if (!first) put(',');
    newline_indent(level + 1);
  }
  // After the last entry or element: a line break, the indentation, and the
  // closing bracket.
  void close(int level, char bracket) {
    newline_indent(level);
    put(bracket);
  }

  // A list at its own `level`: "[]" when empty, else "[", each element on a
  // line of its own written by `write_item`, and "]" on a line of its own.
  template <class Range, class WriteItem>
  void list(int level, const Range& items, WriteItem write_item) {
    if (items.empty()) return raw("[]");
    open('[');
    bool first = true;
    for (const auto& x : items) {
      item(level, first);
      first = false;
      write_item(x);
    }
    close(level, ']');
  }

  void string(std::string_view s);
  void integer(int64_t v);
  void boolean(bool v) { raw(v ? std::string_view("true") : std::string_view("false")); }
  void null() { raw("null"); }
  void raw(std::string_view s) {
    if (!measuring_) std::memcpy(room(s.size()), s.data(), s.size());
    len_ += s.size();
  }

  std::string take() {
    buf_.resize(len_);
    return std::move(buf_);
  }

 private:
  struct Measuring {};
  explicit JsonWriter(Measuring) : measuring_(true) {}

  // Bytes kept free past the text, so that short pieces may be copied in
  // fixed-size blocks that reach beyond their end.
  static constexpr size_t kSlack = 64;

  // Where the next n bytes go: the text's end, with at least n + kSlack bytes
  // of room after it.
  char* room(size_t n) {
    if (buf_.size() - len_ < n + kSlack) grow(n);
    return buf_.data() + len_;
  }
  void grow(size_t n);
  void put(char c) {
    if (!measuring_) *room(1) = c;
    ++len_;
  }
  void newline_indent(int level);

  std::string buf_;  // the text is its first len_ bytes; the rest is room
  size_t len_ = 0;   // the length so far (when measuring, all there is)
  bool measuring_ = false;
};

}  // namespace zelvo
