// In-memory form of one scene JSON document.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace zelvo {

enum class Interactive : uint8_t { Disabled = 0, Authorize = 1, Notice = 2 };

// Kinds of a variable value. The first seven tagged kinds and the three bare
// kinds exist in every build; Pvid, Netcard and Kid only in the child-control
// model, whose reader gets them from its VariableKindSet.
enum class VarKind : uint8_t {
  Uid,
  Username,
  Kmod,
  Path,
  Package,
  Func,
  PathPackage,
  Text,
  Int,
  Bool,
  Pvid,
  Netcard,
  Kid,
};

// Value of a kind that a deliverable adds to the model (child control).
// The reader builds it through the kind set; the writer asks it to write
// its "value" part itself.
class JsonWriter;
class ExtensionValue {
 public:
  virtual ~ExtensionValue() = default;
  virtual std::unique_ptr<ExtensionValue> clone() const = 0;
  virtual bool equals(const ExtensionValue& other) const = 0;
  // Writes the JSON of the "value" key at the given nesting level.
  virtual void write_value(JsonWriter& out, int level) const = 0;
};

struct VariableTypes {
  VarKind kind = VarKind::Text;
  std::vector<int32_t> ints;          // Uid
  std::vector<std::string> strings;   // Username, Kmod, Path, Package, Func, PathPackage
  std::string text;                   // Text
  int32_t number = 0;                 // Int
  bool flag = false;                  // Bool
  std::unique_ptr<ExtensionValue> ext;  // Pvid, Netcard, Kid

  VariableTypes() = default;
  VariableTypes(const VariableTypes& o);
  VariableTypes& operator=(const VariableTypes& o);
  VariableTypes(VariableTypes&&) noexcept = default;
  VariableTypes& operator=(VariableTypes&&) noexcept = default;

  static VariableTypes string_list(VarKind k, std::vector<std::string> v);
  static VariableTypes uid_list(std::vector<int32_t> v);
  static VariableTypes of_text(std::string v);
  static VariableTypes of_int(int32_t v);
  static VariableTypes of_bool(bool v);

  bool is_string_list() const;
  bool operator==(const VariableTypes& o) const;
};

struct Variable {
  std::string name;
  VariableTypes value;
  bool operator==(const Variable&) const = default;
};

struct PolicyRule {
  std::optional<std::string> name;
  std::string operation;
  std::string user;
  std::string subject;
  std::string object;
  std::string object_type;
  std::vector<std::string> permission;
  std::string func;
  std::string eval_func;
  bool operator==(const PolicyRule&) const = default;
};

struct Module;
// Module maps keep no order of their own: they iterate, and are written, in
// the order of their hash table, which follows how the map was built. Only
// a document read from the same bytes may stand in for a read of them.
using ModuleMap = std::unordered_map<std::string, Module>;

struct Module {
  std::string type;
  bool enabled = false;
  bool enable_dyn_changed = false;  // change mark, never written
  Interactive interactive = Interactive::Disabled;
  ModuleMap modules;
  std::vector<PolicyRule> rules;
  std::vector<Variable> variables;
  std::string addon;
  bool section_changed = false;  // change mark, never written
  bool operator==(const Module&) const = default;
};

struct Policy {
  std::string scene;
  bool enabled = false;
  std::string addon;
  int32_t priority = 0;
  bool audit = false;
  Interactive interactive = Interactive::Disabled;
  bool third_party = false;
  int32_t version = 0;
  ModuleMap modules;
  bool operator==(const Policy&) const = default;
};

// Clears the change marks of every module. They are never written, so a
// document read back from its written text has none: this gives the model
// that text reads into.
void clear_change_marks(ModuleMap& modules);

const char* interactive_word(Interactive v);
inline int interactive_number(Interactive v) { return static_cast<int>(v); }
// Exact, case-sensitive; on failure the message of the conversion error.
std::variant<Interactive, std::string> interactive_from_word(std::string_view word);

}  // namespace zelvo
