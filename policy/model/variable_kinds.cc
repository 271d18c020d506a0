/*
 * Defines the base kind set with its seven tagged kinds and finds the tag word of a kind.
 */
#include "policy/model/variable_kinds.h"

namespace zelvo {
namespace {

constexpr TaggedKind kBaseTags[] = {
    {"uid", VarKind::Uid, nullptr},         {"username", VarKind::Username, nullptr},
    {"kmod", VarKind::Kmod, nullptr},       {"path", VarKind::Path, nullptr},
    {"package", VarKind::Package, nullptr}, {"func", VarKind::Func, nullptr},
    {"path_package", VarKind::PathPackage, nullptr},
};

}  // namespace

const VariableKindSet& base_variable_kinds() {
  static const VariableKindSet set{kBaseTags};
  return set;
}

// Scans the tags in order and returns the first match; a kind with no tag, such as Text, gives an
// empty view.
std::string_view tag_word(const VariableKindSet& kinds, VarKind kind) {
  for (const TaggedKind& t : kinds.tags)
    if (t.kind == kind) return t.tag;
  return {};
}

}  // namespace zelvo
