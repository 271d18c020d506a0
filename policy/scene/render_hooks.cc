#include "policy/scene/render_hooks.h"

#include <utility>


namespace zelvo {

namespace {

// The kinds every build renders alike: Uid as an intlist, the plain string
// lists as strlists. False for the other kinds.
bool render_plain_list(RenderContext& ctx, const Variable& var) {
  const VariableTypes& v = var.value;
  switch (v.kind) {
    case VarKind::Uid:
      render_intlist(ctx, var.name, v.ints);
      return true;
    case VarKind::Username:
    case VarKind::Kmod:
    case VarKind::Path:
    case VarKind::Package:
      render_strlist(ctx, var.name, v.strings);
      return true;
    default:
      return false;
  }
}

}  // namespace

void render_variable_with_exception_rules(RenderContext& ctx, const Variable& var, ExceptionRuleFn to_rule) {
  if (render_plain_list(ctx, var) || var.value.kind != VarKind::PathPackage) return;
  // A name that does not decode is left out silently: one broken entry
  // must not stop the whole policy from rendering.
  Result<std::string> rule = to_rule(var.name);
  if (!rule) return;
  render_strlist(ctx, var.name, var.value.strings);
  ctx.body.push_back(std::move(*rule));
}

void render_variable_strlist_only(RenderContext& ctx, const Variable& var) {
  if (render_plain_list(ctx, var) || var.value.kind != VarKind::PathPackage) return;
  render_strlist(ctx, var.name, var.value.strings);
}

}  // namespace zelvo
