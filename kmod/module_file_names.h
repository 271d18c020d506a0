// Module names given as module files (".ko" or ".ko.xz").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kmod/module_name_reader.h"

namespace zelvo::kmod {

// The module-name getter's test: the path ends in ".ko" or ".ko.xz".
bool has_module_file_extension(std::string_view path);

// The blocking list's test: at least 3 bytes ending in ".ko", or at least 6
// ending in ".ko.xz".
bool looks_like_module_file(std::string_view entry);

// A blocking-list entry as it is stored: a module file gives the name read
// from it, or, when it cannot be read, the entry with its suffix (".ko.xz",
// else ".ko") removed as long as it ends with it; any other entry is kept.
using ModuleNameReader = ModuleReadResult (*)(const std::string& path);
std::string blocked_module_name(const std::string& entry, ModuleNameReader reader = read_module_name);
std::vector<std::string> blocked_module_names(const std::vector<std::string>& entries,
                                              ModuleNameReader reader = read_module_name);

}  // namespace zelvo::kmod
