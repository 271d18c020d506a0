// The file-protection plug-in's rule text and render hook.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "policy/base/error.h"
#include "policy/scene/render.h"

namespace zelvo::filectl {

// Rule text of an exception variable: a "file" and a "dir" allow line joined
// by "\n" and eight blanks.
Result<std::string> convert_exception_to_rule(std::string_view name);

enum class FilePermission : uint8_t {
  Read = 0,
  Open = 1,
  Write = 2,
  Truncate = 3,
  Setattr = 4,
  Setxattr = 5,
  Rename = 6,
  Unlink = 7,
};

const char* file_permission_name(FilePermission p);

// The framework's exception-rule rendering with the rule text above.
void render_variable_filectl(RenderContext& ctx, const Variable& var);

}  // namespace zelvo::filectl
