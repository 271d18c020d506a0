/*
 * Builds the rule text for exception variables. The resource found for a name gets eight file
 * permissions in two allow lines, one for files and one for directories, both conditioned on
 * $filectl. render_variable_filectl hands this builder to the framework's exception rendering.
 */
#include "filectl/filectl_render.h"

#include <fmt/format.h>

#include "policy/ops/exceptions.h"
#include "policy/scene/render_hooks.h"

namespace zelvo::filectl {
namespace {

// Rule permissions in the order the rule lists them.
const std::string& rule_permissions() {
  static const std::string words = [] {
    // This order differs from the enum, with Write before Open and Unlink before Rename, giving
    // "read,write,open,truncate,setattr,setxattr,unlink,rename".
    constexpr FilePermission order[] = {FilePermission::Read,     FilePermission::Write,    FilePermission::Open,
                                        FilePermission::Truncate, FilePermission::Setattr,  FilePermission::Setxattr,
                                        FilePermission::Unlink,   FilePermission::Rename};
    std::string out;
    for (FilePermission p : order) {
      if (!out.empty()) out += ',';
      out += file_permission_name(p);
    }
    return out;
  }();
  return words;
}

}  // namespace

Result<std::string> convert_exception_to_rule(std::string_view name) {
  Result<std::string> resource = exception_rule_resource(name);
  // A failed resource lookup is returned unchanged, with no rule text.
  if (!resource) return resource;
  const std::string& perms = rule_permissions();
  auto line = [&](std::string_view object_type) {
    // For name x and resource /a this gives: allow * $x "/a" file {read,...}  if ($filectl); the
    // doubled braces print literal ones.
    return fmt::format("allow * ${} \"{}\" {} {{{}}}  if ($filectl)", name, *resource, object_type, perms);
  };
  return line("file") + "\n        " + line("dir");
}

const char* file_permission_name(FilePermission p) {
  switch (p) {
    case FilePermission::Read: return "read";
    case FilePermission::Open: return "open";
    case FilePermission::Write: return "write";
    case FilePermission::Truncate: return "truncate";
    case FilePermission::Setattr: return "setattr";
    case FilePermission::Setxattr: return "setxattr";
    case FilePermission::Rename: return "rename";
    case FilePermission::Unlink: return "unlink";
  }
  // Reached only for values outside the listed enumerators.
  return "";
}

void render_variable_filectl(RenderContext& ctx, const Variable& var) {
  render_variable_with_exception_rules(ctx, var, convert_exception_to_rule);
}

}  // namespace zelvo::filectl
