/*
 * Builds the log text of a module-name error, prefixing Malformed messages, and turns an errno
 * into an Io error carrying the system's text for it.
 */
#include "kmod/module_read_result.h"

#include "policy/base/error.h"

namespace zelvo::kmod {

std::string ModuleNameError::text() const {
  return kind == Kind::Malformed ? "Malformed entity: " + message : message;
}

ModuleNameError ModuleNameError::io(int errnum) { return {Kind::Io, os_error_text(errnum)}; }

}  // namespace zelvo::kmod
