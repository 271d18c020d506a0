/*
 * Renders pblkctl variables into the policy text's header: uid lists as intlist lines and
 * string-list kinds through render_strlist, while every other kind adds nothing.
 */
#include "pblkctl/pblkctl_render.h"

namespace zelvo::pblkctl {

std::string intlist_line(std::string_view name, const std::vector<int32_t>& values) {
  // Only the empty case is handled here. A non-empty list goes to the framework's intlist_line,
  // and the zelvo:: qualification keeps that call from resolving to this overload.
  if (values.empty()) return "intlist " + std::string(name) + " = NULL";
  return zelvo::intlist_line(name, values);
}

void render_variable_pblkctl(RenderContext& ctx, const Variable& var) {
  switch (var.value.kind) {
    case VarKind::Uid:
      ctx.header.push_back(intlist_line(var.name, var.value.ints));
      break;
    case VarKind::Username:
    case VarKind::Kmod:
    case VarKind::Path:
    case VarKind::Package:
      render_strlist(ctx, var.name, var.value.strings);
      break;
    default:
      break;
  }
}

}  // namespace zelvo::pblkctl
