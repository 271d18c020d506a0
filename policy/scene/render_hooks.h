// Per-deliverable steps that render one module variable (RenderVariableHook).
#pragma once

#include <string>
#include <string_view>

#include "policy/base/error.h"
#include "policy/scene/render.h"

namespace zelvo {

// Makes the rule text of an allow-list variable from its name.
using ExceptionRuleFn = Result<std::string> (*)(std::string_view var_name);

// Uid: intlist; Username, Kmod, Path, Package: strlist; PathPackage: strlist
// line in the header plus the rule text from `to_rule` as one body entry, both
// only when the rule text is made (a name that does not decode leaves no
// trace); Func and bare values: nothing. The builds that add exception rules
// wrap this with their own rule text.
void render_variable_with_exception_rules(RenderContext& ctx, const Variable& var, ExceptionRuleFn to_rule);

// Kernel-module builds: Uid intlist, every string-list kind but Func (the
// allow-list kind included) a strlist line, never any rule text.
void render_variable_strlist_only(RenderContext& ctx, const Variable& var);

}  // namespace zelvo
