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
  explicit JsonWriter(size_t capacity = 128) { buf_.reserve(capacity); }

  // A writer that only adds up how long the text would be, counting no
  // escapes: a pass with it sizes the text for the real pass, so that a large
  // document is written without growing and copying its text.
  static JsonWriter measuring() {
    JsonWriter w(0);
    w.measuring_ = true;
    return w;
  }
  size_t length() const { return measuring_ ? len_ : buf_.size(); }

  // "{" or "["; entries and items then start with entry()/item().
  void open(char bracket) { put(bracket); }
  // Before an entry of an object at `level` (the object's own level):
  // "," unless first, a line break, the indentation, the key and ": ".
  void entry(int level, bool first, std::string_view key);
  // Before an element of a list at the list's own level.
  void item(int level, bool first);
  // After the last entry or element: a line break, the indentation, and the
  // closing bracket.
  void close(int level, char bracket);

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
    if (measuring_) {
      len_ += s.size();
    } else {
      buf_.append(s);
    }
  }

  std::string take() { return std::move(buf_); }

 private:
  void put(char c) {
    if (measuring_) {
      ++len_;
    } else {
      buf_.push_back(c);
    }
  }
  void newline_indent(int level);

  std::string buf_;
  size_t len_ = 0;  // when measuring: the length so far
  bool measuring_ = false;
};

}  // namespace zelvo
