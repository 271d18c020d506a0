#include "policy/ops/exceptions.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>

#include "policy/model/module_path.h"
#include "policy/base/utf8.h"

namespace zelvo {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The part after the only "_", or nullopt when the name does not split into
// exactly two parts at "_".
std::optional<std::string_view> hex_part(std::string_view name) {
  size_t sep = name.find('_');
  if (sep == std::string_view::npos || name.find('_', sep + 1) != std::string_view::npos) return std::nullopt;
  return name.substr(sep + 1);
}

// A malloc'ed NUL-terminated copy; a NUL byte inside the text cannot be kept.
Result<char*> copy_c_string(std::string_view text) {
  size_t nul = text.find('\0');
  if (nul != std::string_view::npos)
    return Error::message(fmt::format("nul byte found in provided data at position: {}", nul));
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out == nullptr) return Error::scene(SceneError::general("alloc failed"));
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return out;
}

// Fills one zeroed record; on error what was filled stays for the caller to free.
Status fill_entry(ExceptionPolicyEntry& entry, const std::string& resource, const std::vector<std::string>& items) {
  Result<char*> name = copy_c_string(resource);
  if (!name) return std::move(name.error()).context("convert name failed");
  entry.resource = *name;

  if (items.size() > std::numeric_limits<size_t>::max() / sizeof(char*)) return Error::message("alloc failed");
  // calloc keeps unfilled slots NULL; no items still gives a (zero-length) block.
  auto** array = static_cast<char**>(std::calloc(items.size(), sizeof(char*)));
  if (array == nullptr && !items.empty()) return Error::scene(SceneError::general("alloc failed"));
  entry.items = array;
  entry.count = items.size();
  for (size_t i = 0; i < items.size(); ++i) {
    Result<char*> item = copy_c_string(items[i]);
    if (!item) return std::move(item.error()).context("convert CString failed");
    array[i] = *item;
  }
  return Status::success();
}

}  // namespace

std::string exception_var_name(std::string_view module, std::string_view resource) {
  std::string out;
  out.reserve(module.size() + 1 + resource.size() * 2);
  out += module;
  out += '_';
  for (char c : resource) {
    auto b = static_cast<unsigned char>(c);
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 0x0f];
  }
  return out;
}

Result<std::string> decode_exception_var_name(std::string_view name) {
  std::optional<std::string_view> hex = hex_part(name);
  if (!hex) return Error::message("invalid hex string");
  if (hex->size() % 2 != 0) return Error::message("Hex string length must be even");
  std::string out;
  out.reserve(hex->size() / 2);
  for (size_t i = 0; i < hex->size(); i += 2) {
    int hi = hex_value((*hex)[i]);
    int lo = hex_value((*hex)[i + 1]);
    if (hi < 0 || lo < 0) return Error::message("Invalid hex character");
    out += static_cast<char>((hi << 4) | lo);
  }
  if (!is_utf8(out)) return Error::message("Invalid UTF-8 sequence");
  return out;
}

Status add_exception_items(const ExceptionChange& change, Module& module) {
  auto it = std::find_if(module.variables.begin(), module.variables.end(),
                         [&](const Variable& v) { return v.name == change.var_name; });
  if (it == module.variables.end()) {
    Variable var;
    var.name = change.var_name;
    var.value.kind = VarKind::PathPackage;
    var.value.strings = change.items;
    module.variables.push_back(std::move(var));
    return Status::success();
  }
  if (it->value.kind != VarKind::PathPackage)
    return Error::scene(SceneError::variable_not_found(change.var_name));

  std::vector<std::string>& list = it->value.strings;
  std::unordered_set<std::string_view> listed(list.begin(), list.end());
  if (change.items.size() == 1 && listed.contains(change.items.front()))
    return Error::scene(SceneError::value_already_exists(change.var_name, change.items.front()));
  bool any_new = std::any_of(change.items.begin(), change.items.end(),
                             [&](const std::string& item) { return !listed.contains(item); });
  if (!any_new) return Error::scene(SceneError::value_already_exists(change.var_name, "all items exists in list"));

  // Union in a stable order: old values first, then the new ones, each once.
  std::vector<std::string> merged;
  merged.reserve(list.size() + change.items.size());
  std::unordered_set<std::string_view> seen;
  seen.reserve(list.size() + change.items.size());
  for (const std::string& v : list)
    if (seen.insert(v).second) merged.push_back(v);
  for (const std::string& v : change.items)
    if (seen.insert(v).second) merged.push_back(v);
  list = std::move(merged);
  return Status::success();
}

void remove_listed_values(std::vector<std::string>& values, const ExceptionChange& change) {
  if (change.items.empty()) return;
  std::unordered_set<std::string_view> drop(change.items.begin(), change.items.end());
  std::erase_if(values, [&](const std::string& v) { return drop.contains(v); });
}

void remove_variable_by_name(std::vector<Variable>& variables, const ExceptionChange& change) {
  std::erase_if(variables, [&](const Variable& v) { return v.name == change.var_name; });
}

Result<ExceptionPolicyEntry*> build_exception_entries(std::string_view module_path, const Policy& policy,
                                                      int* out_count) {
  Result<const Module*> module = find_module(policy, split_module_path(module_path));
  if (!module) return std::move(module.error());

  struct Pair {
    std::string resource;
    const std::vector<std::string>* items;
  };
  std::vector<Pair> pairs;
  for (const Variable& var : (*module)->variables) {
    if (var.value.kind != VarKind::PathPackage) continue;
    Result<std::string> resource = decode_exception_var_name(var.name);
    if (!resource) continue;
    pairs.push_back(Pair{std::move(*resource), &var.value.strings});
  }
  if (pairs.empty()) return Error::scene(SceneError::general("no exception data"));

  const size_t n = pairs.size();
  if (n > std::numeric_limits<size_t>::max() / sizeof(ExceptionPolicyEntry)) return Error::message("alloc failed");
  auto* entries = static_cast<ExceptionPolicyEntry*>(std::calloc(n, sizeof(ExceptionPolicyEntry)));
  if (entries == nullptr) return Error::scene(SceneError::general("alloc failed"));

  for (size_t i = 0; i < n; ++i) {
    Status filled = fill_entry(entries[i], pairs[i].resource, *pairs[i].items);
    if (!filled) {
      free_exception_entries(entries, n);
      return std::move(filled.error());
    }
  }
  if (out_count != nullptr) *out_count = static_cast<int>(n);
  return entries;
}

void free_exception_entries(ExceptionPolicyEntry* entries, uint64_t n) {
  if (entries == nullptr) return;
  for (uint64_t i = 0; i < n; ++i) {
    ExceptionPolicyEntry& e = entries[i];
    std::free(e.resource);
    if (e.items != nullptr) {
      for (uint64_t k = 0; k < e.count; ++k) std::free(e.items[k]);
      std::free(e.items);
    }
  }
  std::free(entries);
}

Result<std::string> exception_rule_resource(std::string_view name) {
  if (!hex_part(name)) return Error::scene(SceneError::invalid_param("exception convert rule"));
  Result<std::string> resource = decode_exception_var_name(name);
  if (!resource) return std::move(resource.error()).context("failed to decode var name");
  return resource;
}

}  // namespace zelvo
