// The task-protection plug-in's rule text and render hook.
#pragma once

#include <string>
#include <string_view>

#include "policy/base/error.h"
#include "policy/scene/render.h"

namespace zelvo::taskctl {

// Rule text of an allow-list variable: the allowed programs may kill the
// protected one while task protection is on.
Result<std::string> convert_exception_to_rule(std::string_view name);

// The framework's exception-rule rendering with the rule text above.
void render_variable_taskctl(RenderContext& ctx, const Variable& var);

}  // namespace zelvo::taskctl
