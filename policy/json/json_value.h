// A generic JSON value: what a variable value of a kind that reads its value
// from one (the child-control records), or a "value" met before its "type",
// is captured as before it is interpreted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelvo {

struct JsonValue {
  enum class Type : uint8_t { Null, Bool, PosInt, NegInt, Float, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  uint64_t uint = 0;   // PosInt
  int64_t sint = 0;    // NegInt
  double real = 0;     // Float
  std::string str;     // String
  std::string key;     // the member's key, for the members of an Object
  std::vector<JsonValue> items;  // Array elements, or Object members in order

  // The integer when it fits a signed 32-bit field.
  bool as_i32(int32_t& out) const;
};

}  // namespace zelvo
