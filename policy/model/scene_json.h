// Reading and writing whole scene JSON documents.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "policy/base/error.h"
#include "policy/json/json_reader.h"
#include "policy/json/json_writer.h"
#include "policy/model/list_tap.h"
#include "policy/model/model.h"
#include "policy/model/variable_kinds.h"

namespace zelvo {

// The whole input must be one Policy (object or array form) followed by
// blanks only. The error is a reader error whose text ends with
// " at line L column C"; nothing partial is returned.
Result<Policy> parse_policy_json(std::string_view bytes, const VariableKindSet& kinds = base_variable_kinds());
// The same, with the lists the taps name given to their sinks as they are
// read (list_tap.h); each tap says whether the list the document keeps went
// there.
Result<Policy> parse_policy_json(std::string_view bytes, const VariableKindSet& kinds, std::span<ListTap> taps);

// Two-space indentation, no line feed after the final "}".
std::string serialize_policy(const Policy& policy, const VariableKindSet& kinds = base_variable_kinds());

void write_variable_value(JsonWriter& w, int level, const VariableTypes& value, const VariableKindSet& kinds);

}  // namespace zelvo
