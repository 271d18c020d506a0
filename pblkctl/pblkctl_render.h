// How the program-blocking build renders one module variable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "policy/scene/render.h"

namespace zelvo::pblkctl {

// "intlist <name> = 1, 2"; an empty list "intlist <name> = NULL" (with the
// blank before "=" that the reference build leaves out).
std::string intlist_line(std::string_view name, const std::vector<int32_t>& values);

// Uid: intlist line; Username, Kmod, Path, Package: strlist line; allow-lists
// (PathPackage), Func and bare values: nothing, not even a header line.
void render_variable_pblkctl(RenderContext& ctx, const Variable& var);

}  // namespace zelvo::pblkctl
