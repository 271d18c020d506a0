// Reading a record (a fixed set of named fields) in either of its two JSON
// forms: an object keyed by field name, or an array of the fields in order.
// Every record type of every document (scene documents, the tool's settings)
// is read by this one routine; a record is described by its table of fields.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "policy/json/json_reader.h"

namespace zelvo {

// One field of a record read with the context Ctx (which holds the cursor).
template <class Ctx, class T>
struct JsonField {
  std::string_view key;
  bool object_default;  // may be missing from the object form
  bool array_default;   // may be missing at the end of the array form
  void (*read)(Ctx&, T&);
};

// Keys not in the table are skipped (their values must still be valid JSON);
// a key given twice fails with "duplicate field `<key>`"; a short array form
// fails with "invalid length <n>, expected struct <name> with <N> elements";
// any other value than an object or an array is a type error naming
// "struct <name>".
//
// Errors of the record itself (missing and duplicate fields, a too short
// array form, and errors a field reader raises with fail_data) point past the
// record's end, as the reader stops there: blanks, then the closing bracket
// (or, in the array form, a comma and the blanks after it).
template <class Ctx, class T, size_t N>
void read_json_record(JsonCursor& c, Ctx& ctx, T& out, const std::array<JsonField<Ctx, T>, N>& fields,
                      std::string_view name) {
  static_assert(N <= 32);
  const int ch = c.peek_ws();
  if (ch == -1) c.fail_peek("EOF while parsing a value");
  if (ch != '[' && ch != '{') c.fail_type("struct " + std::string(name));
  const bool array_form = ch == '[';
  c.enter();
  c.eat();
  try {
    bool first = true;
    if (array_form) {
      for (size_t i = 0; i < N; ++i) {
        if (!c.next_element(first)) {
          if (fields[i].array_default) continue;
          JsonCursor::fail_data("invalid length " + std::to_string(i) + ", expected struct " + std::string(name) +
                                " with " + std::to_string(N) + " elements");
        }
        fields[i].read(ctx, out);
      }
      c.end_array();
    } else {
      uint32_t seen = 0;
      std::string key;
      while (c.next_key(first)) {
        c.eat();
        c.read_string(key);
        size_t i = 0;
        while (i < N && fields[i].key != key) ++i;
        if (i == N) {
          c.read_colon();
          c.skip_value();
          continue;
        }
        if (seen & (1u << i)) JsonCursor::fail_data("duplicate field `" + key + "`");
        seen |= 1u << i;
        c.read_colon();
        fields[i].read(ctx, out);
      }
      for (size_t i = 0; i < N; ++i) {
        if (!(seen & (1u << i)) && !fields[i].object_default)
          JsonCursor::fail_data("missing field `" + std::string(fields[i].key) + "`");
      }
      c.end_object();
    }
  } catch (JsonError& e) {
    if (!e.positioned) {
      c.pass_record_end(array_form);
      e.offset = c.offset();
      e.positioned = true;
    }
    throw;
  }
  c.leave();
}

// A JSON boolean, or the type error naming "a boolean".
inline void read_json_bool(JsonCursor& c, bool& out) {
  const int ch = c.peek_ws();
  if (ch == 't') {
    c.read_ident("rue");
    out = true;
  } else if (ch == 'f') {
    c.read_ident("alse");
    out = false;
  } else {
    c.fail_type("a boolean");
  }
}

}  // namespace zelvo
