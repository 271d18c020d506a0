// Structural merge of one scene document (the overlay) into another (the base).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "policy/model/model.h"

namespace zelvo::tool {

// Receives the warning text of a variable whose two values differ in kind.
using MergeWarn = std::function<void(std::string_view)>;

// The base's scene, the types of the modules entered and the variable name,
// shown joined by "." in warnings.
using PositionPath = std::vector<std::string>;

// Top-level settings from the overlay; modules of the base that the overlay
// has too (same key) merged; modules only in one of them stay as the base has
// them.
void merge_policy(Policy& base, const Policy& overlay, PositionPath& path, const MergeWarn& warn);
void merge_module(Module& base, const Module& overlay, PositionPath& path, const MergeWarn& warn);
void merge_variable(Variable& base, const Variable& overlay, PositionPath& path, const MergeWarn& warn);
void merge_variable_value(VariableTypes& base, const VariableTypes& overlay, const PositionPath& path,
                          const MergeWarn& warn);

// The sorted set of both lists (the base's own duplicates go too).
void merge_rules(std::vector<PolicyRule>& base, const std::vector<PolicyRule>& overlay);
void merge_string_list(std::vector<std::string>& base, const std::vector<std::string>& overlay);
void merge_int_list(std::vector<int32_t>& base, const std::vector<int32_t>& overlay);

// Name (absent first), operation, user, subject, object, object type,
// permission list, func, eval func; texts by their bytes.
bool rule_less(const PolicyRule& a, const PolicyRule& b);

}  // namespace zelvo::tool
