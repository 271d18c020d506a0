/*
 * Supplies the task-protection rule text for allow-list variables to the framework's exception
 * rendering.
 */
#include "taskctl/taskctl_render.h"

#include <fmt/format.h>

#include "policy/ops/exceptions.h"
#include "policy/scene/render_hooks.h"

namespace zelvo::taskctl {

Result<std::string> convert_exception_to_rule(std::string_view name) {
  Result<std::string> resource = exception_rule_resource(name);
  if (!resource) return resource;
  // Doubled braces give a literal {kill}; name x with resource /a gives: allow * $x "/a" process
  // {kill}  if ($taskctl).
  return fmt::format("allow * ${} \"{}\" process {{kill}}  if ($taskctl)", name, *resource);
}

void render_variable_taskctl(RenderContext& ctx, const Variable& var) {
  render_variable_with_exception_rules(ctx, var, convert_exception_to_rule);
}

}  // namespace zelvo::taskctl
