// Addressing modules and variables by a dotted path of module keys.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "policy/base/error.h"
#include "policy/model/model.h"

namespace zelvo {

// Dotted path: root module key, sub-module keys, variable name.
struct VariablePath {
  std::vector<std::string> modules;
  std::string variable;
};
VariablePath split_variable_path(std::string_view dotted);
// Every piece of a dotted path of modules only ("filectl" or "a.b").
std::vector<std::string> split_module_path(std::string_view dotted);

// The module named by the keys; General "root module not found" or
// "failed to get mut ref" when one is missing.
Result<Module*> find_module(Policy& policy, const std::vector<std::string>& keys);
Result<const Module*> find_module(const Policy& policy, const std::vector<std::string>& keys);

}  // namespace zelvo
