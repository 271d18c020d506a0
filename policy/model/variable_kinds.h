// The variable kinds a scene model knows: the tag words (and their indices)
// of the tagged kinds. The child-control model brings a larger set with
// readers for its own record kinds; the reader itself is the same.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "policy/json/json_value.h"
#include "policy/model/model.h"

namespace zelvo {

// Reads the "value" part of a kind of a deliverable's own (pvid, netcard,
// kid) from the captured value, whose texts it may move out; nullptr when it
// does not fit.
using ExtensionReader = std::unique_ptr<ExtensionValue> (*)(JsonValue& value);

struct TaggedKind {
  std::string_view tag;
  VarKind kind;
  ExtensionReader read_extension;  // nullptr for the list kinds
};

struct VariableKindSet {
  std::span<const TaggedKind> tags;  // the index of a tag is accepted in place of its word
};

// uid, username, kmod, path, package, func, path_package (indices 0 to 6).
const VariableKindSet& base_variable_kinds();
// The tag word of a kind; empty when the set does not tag it.
std::string_view tag_word(const VariableKindSet& kinds, VarKind kind);

}  // namespace zelvo
