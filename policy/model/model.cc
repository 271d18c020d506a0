/*
 * Gives VariableTypes a deep copy, factory constructors, a kind test and a kind-aware equality.
 * Also clears change marks through a module tree and maps Interactive values to and from their
 * words. A copy clones the extension value through its virtual clone, so two values never share
 * one, and equality looks only at the member the kind uses.
 */
#include "policy/model/model.h"

namespace zelvo {

// A null extension stays null; otherwise the copy gets its own clone.
VariableTypes::VariableTypes(const VariableTypes& o)
    : kind(o.kind),
      ints(o.ints),
      strings(o.strings),
      text(o.text),
      number(o.number),
      flag(o.flag),
      ext(o.ext ? o.ext->clone() : nullptr) {}

// The copy is made first and then moved in, so if cloning throws, *this keeps its old contents;
// assigning to itself does nothing.
VariableTypes& VariableTypes::operator=(const VariableTypes& o) {
  if (this != &o) {
    VariableTypes copy(o);
    *this = std::move(copy);
  }
  return *this;
}

// Recurses into each sub-map, so modules at every depth are reset; rules, variables and all other
// fields are left as they are.
void clear_change_marks(ModuleMap& modules) {
  for (auto& [key, m] : modules) {
    m.enable_dyn_changed = false;
    m.section_changed = false;
    clear_change_marks(m.modules);
  }
}

// The kind comes from the caller and is stored as given; nothing checks that it is a string-list
// kind.
VariableTypes VariableTypes::string_list(VarKind k, std::vector<std::string> v) {
  VariableTypes t;
  t.kind = k;
  t.strings = std::move(v);
  return t;
}

VariableTypes VariableTypes::uid_list(std::vector<int32_t> v) {
  VariableTypes t;
  t.kind = VarKind::Uid;
  t.ints = std::move(v);
  return t;
}

VariableTypes VariableTypes::of_text(std::string v) {
  VariableTypes t;
  t.kind = VarKind::Text;
  t.text = std::move(v);
  return t;
}

VariableTypes VariableTypes::of_int(int32_t v) {
  VariableTypes t;
  t.kind = VarKind::Int;
  t.number = v;
  return t;
}

VariableTypes VariableTypes::of_bool(bool v) {
  VariableTypes t;
  t.kind = VarKind::Bool;
  t.flag = v;
  return t;
}

// True for exactly the six kinds stored in strings; Uid, Text, Int, Bool and the extension kinds
// give false.
bool VariableTypes::is_string_list() const {
  switch (kind) {
    case VarKind::Username:
    case VarKind::Kmod:
    case VarKind::Path:
    case VarKind::Package:
    case VarKind::Func:
    case VarKind::PathPackage:
      return true;
    default:
      return false;
  }
}

// Only the member used by the kind is compared, so two Text values with equal text but different
// leftover ints compare equal. For extension kinds, two null values are equal, one null is
// unequal, and otherwise the extension decides.
bool VariableTypes::operator==(const VariableTypes& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case VarKind::Uid: return ints == o.ints;
    case VarKind::Text: return text == o.text;
    case VarKind::Int: return number == o.number;
    case VarKind::Bool: return flag == o.flag;
    case VarKind::Pvid:
    case VarKind::Netcard:
    case VarKind::Kid:
      if (!ext || !o.ext) return !ext && !o.ext;
      return ext->equals(*o.ext);
    default: return strings == o.strings;
  }
}

const char* interactive_word(Interactive v) {
  switch (v) {
    case Interactive::Disabled: return "disabled";
    case Interactive::Authorize: return "authorize";
    case Interactive::Notice: return "notice";
  }
  // Reached only for a value outside the three enumerators, such as one cast from a stray byte; it
  // is written as "disabled".
  return "disabled";
}

std::variant<Interactive, std::string> interactive_from_word(std::string_view word) {
  if (word == "disabled") return Interactive::Disabled;
  if (word == "authorize") return Interactive::Authorize;
  if (word == "notice") return Interactive::Notice;
  // "Disabled" or "NOTICE" fail here because the match is exact; the message quotes the word that
  // was given.
  return "failed to convert to Interactive :invalid value \"" + std::string(word) + "\"";
}

}  // namespace zelvo
