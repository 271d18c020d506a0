/*
 * Supplies the per-variable render steps a deliverable's hook can point at: each writes a variable
 * as an intlist or strlist header line chosen by its kind, and ignores any other kind.
 */
#include "policy/render_hooks.h"

#include <utility>

#include "policy/exceptions.h"

namespace zelvo {

// A PathPackage variable is written only when to_rule turns its name into a rule; that rule then
// goes to the body, after whatever the module's section holds so far.
void render_variable_with_exception_rules(RenderContext& ctx, const Variable& var, ExceptionRuleFn to_rule) {
  const VariableTypes& v = var.value;
  switch (v.kind) {
    case VarKind::Uid:
      render_intlist(ctx, var.name, v.ints);
      return;
    case VarKind::Username:
    case VarKind::Kmod:
    case VarKind::Path:
    case VarKind::Package:
      render_strlist(ctx, var.name, v.strings);
      return;
    case VarKind::PathPackage: {
      // A name that does not decode is left out silently: one broken entry
      // must not stop the whole policy from rendering.
      Result<std::string> rule = to_rule(var.name);
      if (!rule) return;
      render_strlist(ctx, var.name, v.strings);
      ctx.body.push_back(std::move(*rule));
      return;
    }
    default:
      return;
  }
}

// Binds the exception converter, giving a function of the plain RenderVariableHook shape.
void render_variable_filectl(RenderContext& ctx, const Variable& var) {
  render_variable_with_exception_rules(ctx, var, convert_exception_to_rule);
}

// The same kinds as the rule variant, but PathPackage yields only its strlist line, with nothing
// added to the body.
void render_variable_strlist_only(RenderContext& ctx, const Variable& var) {
  const VariableTypes& v = var.value;
  switch (v.kind) {
    case VarKind::Uid:
      render_intlist(ctx, var.name, v.ints);
      return;
    case VarKind::Username:
    case VarKind::Kmod:
    case VarKind::Path:
    case VarKind::Package:
    case VarKind::PathPackage:
      render_strlist(ctx, var.name, v.strings);
      return;
    default:
      return;
  }
}

}  // namespace zelvo
