/*
 * Splits dotted paths into module keys and a final name, and walks a policy's module tree by those
 * keys. The walk starts in the top-level map and goes down one sub-map per key. The const overload
 * reuses the mutable walk.
 */
#include "policy/model/module_path.h"

namespace zelvo {

// Each dot ends one key, and the text after the last dot is the variable: "a.b.x" gives keys {a,
// b} and variable "x". Empty pieces are kept, so "a..x" gives {a, ""}.
VariablePath split_variable_path(std::string_view dotted) {
  VariablePath out;
  size_t start = 0;
  for (;;) {
    size_t dot = dotted.find('.', start);
    if (dot == std::string_view::npos) {
      out.variable = std::string(dotted.substr(start));
      return out;
    }
    out.modules.emplace_back(dotted.substr(start, dot - start));
    start = dot + 1;
  }
}

// An empty key list and a missing first key give the same error; a key missing further down gives
// the other.
Result<Module*> find_module(Policy& policy, const std::vector<std::string>& keys) {
  if (keys.empty()) return Error::scene(SceneError::general("root module not found"));
  auto it = policy.modules.find(keys.front());
  if (it == policy.modules.end()) return Error::scene(SceneError::general("root module not found"));
  Module* m = &it->second;
  for (size_t i = 1; i < keys.size(); ++i) {
    auto sub = m->modules.find(keys[i]);
    if (sub == m->modules.end()) return Error::scene(SceneError::general("failed to get mut ref"));
    m = &sub->second;
  }
  return m;
}

Result<const Module*> find_module(const Policy& policy, const std::vector<std::string>& keys) {
  // The walk only looks modules up and changes nothing, so casting const away does not modify the
  // policy.
  auto r = find_module(const_cast<Policy&>(policy), keys);
  if (!r) return std::move(r).error();
  return static_cast<const Module*>(*r);
}

// The final piece becomes a key too: "a.b" gives {a, b}.
std::vector<std::string> split_module_path(std::string_view dotted) {
  VariablePath p = split_variable_path(dotted);
  p.modules.push_back(std::move(p.variable));
  return p.modules;
}

}  // namespace zelvo
