// Appends pretty JSON (two-space indentation) to one growing text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelvo {

class JsonWriter {
 public:
  JsonWriter() { out_.reserve(128); }

  // "{" or "["; entries and items then start with entry()/item().
  void open(char bracket) { out_ += bracket; }
  // Before an entry of an object at `level` (the object's own level):
  // "," unless first, a line break, the indentation, the key and ": ".
  void entry(int level, bool first, std::string_view key);
  // Before an element of a list at the list's own level.
  void item(int level, bool first);
  // After the last entry or element: a line break, the indentation, and the
  // closing bracket.
  void close(int level, char bracket);

  void string(std::string_view s);
  void integer(int64_t v);
  void unsigned_integer(uint64_t v);
  void boolean(bool v) { out_ += v ? "true" : "false"; }
  void null() { out_ += "null"; }
  void raw(std::string_view s) { out_ += s; }

  std::string take() { return std::move(out_); }

 private:
  void newline_indent(int level);
  std::string out_;
};

}  // namespace zelvo
