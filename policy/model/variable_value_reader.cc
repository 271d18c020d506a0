#include "policy/model/variable_value_reader.h"

#include <climits>
#include <optional>
#include <utility>

namespace zelvo {
namespace {

bool number_as_i32(const JsonNumber& n, int32_t& out) {
  if (n.kind == JsonNumber::Kind::PosInt && n.uint <= static_cast<uint64_t>(INT32_MAX)) {
    out = static_cast<int32_t>(n.uint);
    return true;
  }
  if (n.kind == JsonNumber::Kind::NegInt && n.sint >= INT32_MIN) {
    out = static_cast<int32_t>(n.sint);
    return true;
  }
  return false;
}

bool is_number_start(int ch) { return ch == '-' || (ch >= '0' && ch <= '9'); }

// A list read element by element by `read_item`, which reads one element at
// the cursor and says whether it fits. Once one does not, the rest is only
// checked. False for anything but an array.
template <class ReadItem>
bool read_items(JsonCursor& c, ReadItem read_item) {
  if (c.peek_ws() != '[') {
    c.skip_value();
    return false;
  }
  bool fits = true;
  c.read_array([&] {
    if (fits) {
      fits = read_item();
    } else {
      c.skip_value();
    }
  });
  return fits;
}

// A string element read by `read`, or false for anything else.
template <class Read>
bool read_string_item(JsonCursor& c, Read read) {
  if (c.peek_ws() != '"') {
    c.skip_value();
    return false;
  }
  c.eat();
  read();
  return true;
}

bool read_string_items(JsonCursor& c, std::vector<std::string>& out) {
  return read_items(c, [&] { return read_string_item(c, [&] { c.read_string(out.emplace_back()); }); });
}

// The same list given to a sink: each value is read into one buffer.
bool read_string_items(JsonCursor& c, ListSink& sink) {
  sink.begin();
  std::string value;
  return read_items(c, [&] {
    return read_string_item(c, [&] {
      c.read_string(value);
      sink.add(value);
    });
  });
}

bool read_int_items(JsonCursor& c, std::vector<int32_t>& out) {
  return read_items(c, [&] {
    if (!is_number_start(c.peek_ws())) {
      c.skip_value();
      return false;
    }
    int32_t n;
    if (!number_as_i32(c.read_number(), n)) return false;
    out.push_back(n);
    return true;
  });
}

// The tag at the cursor, as its word or its index; nullptr when it names no
// kind of the set (the value is consumed either way).
const TaggedKind* read_tag(JsonCursor& c, const VariableKindSet& kinds) {
  const int ch = c.peek_ws();
  if (ch == '"') {
    c.eat();
    std::string word;
    c.read_string(word);
    for (const TaggedKind& t : kinds.tags)
      if (t.tag == word) return &t;
    return nullptr;
  }
  if (is_number_start(ch)) {
    const JsonNumber n = c.read_number();
    if (n.kind == JsonNumber::Kind::PosInt && n.uint < kinds.tags.size()) return &kinds.tags[n.uint];
    return nullptr;
  }
  c.skip_value();
  return nullptr;
}

// The "value" of a kind from a captured value.
bool tagged_from_value(const TaggedKind& kind, JsonValue&& value, VariableTypes& out) {
  out.kind = kind.kind;
  if (kind.read_extension) {
    out.ext = kind.read_extension(value);
    return out.ext != nullptr;
  }
  if (value.type != JsonValue::Type::Array) return false;
  if (kind.kind == VarKind::Uid) {
    out.ints.reserve(value.items.size());
    for (const JsonValue& item : value.items) {
      int32_t n;
      if (!item.as_i32(n)) return false;
      out.ints.push_back(n);
    }
    return true;
  }
  out.strings.reserve(value.items.size());
  for (JsonValue& item : value.items) {
    if (item.type != JsonValue::Type::String) return false;
    out.strings.push_back(std::move(item.str));
  }
  return true;
}

// The "value" of a kind at the cursor; a string list of the tap's kind goes
// to its sink.
bool read_tagged_value(JsonCursor& c, const TaggedKind& kind, VariableTypes& out, ListTap* tap) {
  if (kind.read_extension) return tagged_from_value(kind, c.read_value(), out);
  out.kind = kind.kind;
  if (kind.kind == VarKind::Uid) return read_int_items(c, out.ints);
  if (tap != nullptr && tap->kind == kind.kind) return tap->taken = read_string_items(c, *tap->sink);
  return read_string_items(c, out.strings);
}

// {"type": tag, "value": ...}: each of the two keys exactly once, in either
// order; other keys are checked and dropped.
bool read_tagged_object(JsonCursor& c, const VariableKindSet& kinds, VariableTypes& out, ListTap* tap) {
  bool fits = true;
  bool tag_seen = false;
  bool value_seen = false;
  const TaggedKind* kind = nullptr;
  std::optional<JsonValue> early_value;  // a "value" before its "type"
  c.read_object([&](const std::string& key) {
    if (key == "type") {
      fits = fits && !tag_seen;
      tag_seen = true;
      if (fits) {
        kind = read_tag(c, kinds);
        fits = kind != nullptr;
      } else {
        c.skip_value();
      }
    } else if (key == "value") {
      fits = fits && !value_seen;
      value_seen = true;
      if (!fits) {
        c.skip_value();
      } else if (kind != nullptr) {
        fits = read_tagged_value(c, *kind, out, tap);
      } else {
        early_value = c.read_value();
      }
    } else {
      c.skip_value();
    }
  });
  if (!fits || !tag_seen || !value_seen) return false;
  return !early_value || tagged_from_value(*kind, std::move(*early_value), out);
}

// [tag, value], exactly two elements.
bool read_tagged_array(JsonCursor& c, const VariableKindSet& kinds, VariableTypes& out, ListTap* tap) {
  bool fits = true;
  size_t count = 0;
  const TaggedKind* kind = nullptr;
  c.read_array([&] {
    if (count == 0) {
      kind = read_tag(c, kinds);
      fits = kind != nullptr;
    } else if (count == 1 && fits) {
      fits = read_tagged_value(c, *kind, out, tap);
    } else {
      c.skip_value();
    }
    ++count;
  });
  return fits && count == 2;
}

}  // namespace

bool JsonValue::as_i32(int32_t& out) const {
  if (type == Type::PosInt) return number_as_i32({JsonNumber::Kind::PosInt, uint, 0, 0}, out);
  if (type == Type::NegInt) return number_as_i32({JsonNumber::Kind::NegInt, 0, sint, 0}, out);
  return false;
}

bool read_variable_value(JsonCursor& c, const VariableKindSet& kinds, VariableTypes& out, ListTap* tap) {
  // An object or an array can only be a tagged kind; any other value only a
  // bare one.
  const int ch = c.peek_ws();
  switch (ch) {
    case '{':
      return read_tagged_object(c, kinds, out, tap);
    case '[':
      return read_tagged_array(c, kinds, out, tap);
    case '"':
      c.eat();
      out.kind = VarKind::Text;
      c.read_string(out.text);
      return true;
    case 't':
    case 'f':
      c.read_ident(ch == 't' ? "rue" : "alse");
      out.kind = VarKind::Bool;
      out.flag = ch == 't';
      return true;
    default:
      if (is_number_start(ch)) {
        out.kind = VarKind::Int;
        return number_as_i32(c.read_number(), out.number);
      }
      c.skip_value();  // null fits no kind; anything else fails as a value
      return false;
  }
}

}  // namespace zelvo
