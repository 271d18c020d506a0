/*
 * Merges one scene document into another in place. Scalar settings come from the overlay, while
 * rules and list values become sorted sets without duplicates. Modules and variables are merged
 * recursively only where both sides share the same key or name. A PositionPath records the scene,
 * the module types and the variable name on the way down, so a kind mismatch can be warned about
 * with its place.
 */
#include "tool/policy_merge.h"

#include <algorithm>
#include <tuple>

namespace zelvo::tool {
namespace {

template <class T, class Less>
void merge_sorted_set(std::vector<T>& base, const std::vector<T>& overlay, Less less) {
  // Example: base 3,1,3 and overlay 2,1 become 1,2,3; the base's own duplicates go too.
  base.insert(base.end(), overlay.begin(), overlay.end());
  std::sort(base.begin(), base.end(), less);
  // After sorting, unique drops adjacent elements that compare equal with ==.
  base.erase(std::unique(base.begin(), base.end()), base.end());
}

std::string joined(const PositionPath& path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    // E.g. scene, module type and variable name give "scene.type.name".
    if (i) out += '.';
    out += path[i];
  }
  return out;
}

// A scope that pushes one element onto the position path.
class PathScope {
 public:
  // Popping in the destructor keeps the path balanced on every return from the merge functions.
  PathScope(PositionPath& path, const std::string& element) : path_(path) { path_.push_back(element); }
  ~PathScope() { path_.pop_back(); }
  PathScope(const PathScope&) = delete;
  PathScope& operator=(const PathScope&) = delete;

 private:
  PositionPath& path_;
};

}  // namespace

bool rule_less(const PolicyRule& a, const PolicyRule& b) {
  // std::string compares by unsigned bytes; an absent optional comes first.
  return std::tie(a.name, a.operation, a.user, a.subject, a.object, a.object_type, a.permission, a.func,
                  a.eval_func) < std::tie(b.name, b.operation, b.user, b.subject, b.object, b.object_type,
                                          b.permission, b.func, b.eval_func);
}

void merge_rules(std::vector<PolicyRule>& base, const std::vector<PolicyRule>& overlay) {
  merge_sorted_set(base, overlay, rule_less);
}

void merge_string_list(std::vector<std::string>& base, const std::vector<std::string>& overlay) {
  merge_sorted_set(base, overlay, std::less<>());
}

void merge_int_list(std::vector<int32_t>& base, const std::vector<int32_t>& overlay) {
  merge_sorted_set(base, overlay, std::less<>());
}

void merge_policy(Policy& base, const Policy& overlay, PositionPath& path, const MergeWarn& warn) {
  // The path gets the base's scene before the overlay's scene replaces it.
  PathScope scope(path, base.scene);
  base.scene = overlay.scene;
  base.enabled = overlay.enabled;
  base.addon = overlay.addon;
  base.priority = overlay.priority;
  base.audit = overlay.audit;
  base.interactive = overlay.interactive;
  base.third_party = overlay.third_party;
  base.version = overlay.version;
  // Only the base's modules are visited, so a module that only the overlay has is not added.
  for (auto& [key, module] : base.modules) {
    auto other = overlay.modules.find(key);
    if (other != overlay.modules.end()) merge_module(module, other->second, path, warn);
  }
}

void merge_module(Module& base, const Module& overlay, PositionPath& path, const MergeWarn& warn) {
  PathScope scope(path, base.type);
  base.type = overlay.type;
  base.enabled = overlay.enabled;
  base.interactive = overlay.interactive;
  base.addon = overlay.addon;
  merge_rules(base.rules, overlay.rules);
  for (Variable& var : base.variables) {
    // Variables match by name; the first overlay variable with that name is used.
    auto other = std::find_if(overlay.variables.begin(), overlay.variables.end(),
                              [&](const Variable& v) { return v.name == var.name; });
    if (other != overlay.variables.end()) merge_variable(var, *other, path, warn);
  }
  for (auto& [key, module] : base.modules) {
    auto other = overlay.modules.find(key);
    if (other != overlay.modules.end()) merge_module(module, other->second, path, warn);
  }
}

void merge_variable(Variable& base, const Variable& overlay, PositionPath& path, const MergeWarn& warn) {
  PathScope scope(path, base.name);
  merge_variable_value(base.value, overlay.value, path, warn);
}

void merge_variable_value(VariableTypes& base, const VariableTypes& overlay, const PositionPath& path,
                          const MergeWarn& warn) {
  // Differing kinds leave the base value as it was.
  if (base.kind != overlay.kind) {
    warn("skip merging variables differ in type at " + joined(path));
    return;
  }
  // Uid values are int lists, merged as a sorted set.
  if (base.kind == VarKind::Uid) {
    merge_int_list(base.ints, overlay.ints);
  } else if (base.is_string_list()) {
    merge_string_list(base.strings, overlay.strings);
  } else {
    // Bare text, number and boolean: the overlay's value.
    base = overlay;
  }
}

}  // namespace zelvo::tool
