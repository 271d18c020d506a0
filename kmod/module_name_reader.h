// Reads the name a kernel module is known by from a module file: the
// "name=" entry of the object's ".modinfo" section.
#pragma once

#include <string>
#include <string_view>

#include "kmod/module_read_result.h"

namespace zelvo::kmod {

inline constexpr std::string_view kNoModuleName = "`.modinfo` section not found or `name` not present";

// The module file at `path` (relative to the working directory), read
// whole; a file whose extension is "xz" is decompressed by `xz` first.
ModuleReadResult read_module_name(const std::string& path);

// The module name from an ELF image held in memory: the first "name=" entry
// of the first ".modinfo" section whose bytes lie inside the image.
ModuleReadResult module_name_from_image(std::string_view image);

// Whether the last path component has the extension "xz" (the text after
// its last "."; a name whose only "." leads has none).
bool has_xz_extension(std::string_view path);

}  // namespace zelvo::kmod
