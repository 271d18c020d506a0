/*
 * Encodes a protected resource as hex after "module_" to name an exception variable, decodes such
 * names back, and edits the PathPackage string list the variable holds. The name is the only link
 * between a variable and its resource, so list_exception_entries and exception_rule_resource
 * recover the resource by decoding, and a variable whose name does not decode is not treated as an
 * exception.
 */
#include "policy/ops/exceptions.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>

#include "policy/model/module_path.h"
#include "policy/base/utf8.h"

namespace zelvo {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Uppercase digits are accepted as well, although exception_var_name writes only lowercase, so
// "filectl_2F61" decodes like "filectl_2f61".
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The part after the only "_", or nullopt when the name does not split into
// exactly two parts at "_".
std::optional<std::string_view> hex_part(std::string_view name) {
  // A module name that itself contains "_" gives three parts, so such a name never decodes:
  // "file_ctl_2f" yields nullopt.
  size_t sep = name.find('_');
  if (sep == std::string_view::npos || name.find('_', sep + 1) != std::string_view::npos) return std::nullopt;
  return name.substr(sep + 1);
}

}  // namespace

std::string exception_var_name(std::string_view module, std::string_view resource) {
  std::string out;
  out.reserve(module.size() + 1 + resource.size() * 2);
  out += module;
  out += '_';
  for (char c : resource) {
    // Going through unsigned char keeps bytes of 0x80 and above from giving a negative shift
    // result; the byte 0xc3 gives "c3".
    auto b = static_cast<unsigned char>(c);
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 0x0f];
  }
  return out;
}

Result<std::string> decode_exception_var_name(std::string_view name) {
  std::optional<std::string_view> hex = hex_part(name);
  if (!hex) return Error::message("invalid hex string");
  // An odd count cannot pair into bytes: "filectl_2f6" fails here.
  if (hex->size() % 2 != 0) return Error::message("Hex string length must be even");
  std::string out;
  out.reserve(hex->size() / 2);
  for (size_t i = 0; i < hex->size(); i += 2) {
    int hi = hex_value((*hex)[i]);
    int lo = hex_value((*hex)[i + 1]);
    if (hi < 0 || lo < 0) return Error::message("Invalid hex character");
    out += static_cast<char>((hi << 4) | lo);
  }
  // Any byte sequence decodes, so the result must also be valid UTF-8 before it is handed out as a
  // resource.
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
  // The first variable of the name decides; one of another kind is reported as not found rather
  // than replaced.
  if (it->value.kind != VarKind::PathPackage)
    return Error::scene(SceneError::variable_not_found(change.var_name));

  std::vector<std::string>& list = it->value.strings;
  std::unordered_set<std::string_view> listed(list.begin(), list.end());
  // A single duplicate item is named in the error; with several items the error comes only when
  // none is new: [x] against list [x] names x, while [x, x] against [x] gives the general message.
  if (change.items.size() == 1 && listed.contains(change.items.front()))
    return Error::scene(SceneError::value_already_exists(change.var_name, change.items.front()));
  bool any_new = std::any_of(change.items.begin(), change.items.end(),
                             [&](const std::string& item) { return !listed.contains(item); });
  if (!any_new) return Error::scene(SceneError::value_already_exists(change.var_name, "all items exists in list"));

  // Union in a stable order: old values first, then the new ones, each once.
  std::vector<std::string> merged;
  merged.reserve(list.size() + change.items.size());
  // seen holds views into list and change.items, so list is replaced only after merged has copied
  // every value.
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

Result<std::vector<ExceptionEntry>> list_exception_entries(std::string_view module_path, const Policy& policy) {
  Result<const Module*> module = find_module(policy, split_module_path(module_path));
  if (!module) return std::move(module.error());
  std::vector<ExceptionEntry> entries;
  for (const Variable& var : (*module)->variables) {
    // Only PathPackage variables can be exception lists; one whose name has no valid hex part is
    // taken for an ordinary variable and skipped.
    if (var.value.kind != VarKind::PathPackage) continue;
    Result<std::string> resource = decode_exception_var_name(var.name);
    if (!resource) continue;
    entries.push_back(ExceptionEntry{std::move(*resource), var.value.strings});
  }
  // An empty result is returned as an error, not as an empty vector, so callers never receive zero
  // entries.
  if (entries.empty()) return Error::scene(SceneError::general("no exception data"));
  return entries;
}

Result<std::string> exception_rule_resource(std::string_view name) {
  if (!hex_part(name)) return Error::scene(SceneError::invalid_param("exception convert rule"));
  Result<std::string> resource = decode_exception_var_name(name);
  if (!resource) return std::move(resource.error()).context("failed to decode var name");
  return resource;
}

}  // namespace zelvo
