/*
 * Renders child-control records as readable text for operation messages. Enumerations become their
 * capitalized names, text fields pass through debug_quoted, and composite records nest the texts
 * of their members.
 */
#include "kidctl/kid_debug_text.h"

#include "policy/base/debug_text.h"

namespace zelvo::kidctl {

std::string debug_text(Permission p) {
  switch (p) {
    case Permission::Read: return "Read";
    case Permission::Write: return "Write";
    case Permission::Execute: return "Execute";
    case Permission::Delete: return "Delete";
    case Permission::Rename: return "Rename";
  }
  // Reached only for a value outside the listed enumerators, which prints as an empty name.
  return "";
}

// Any value other than AppType::App prints as "System"; likewise any resource other than
// Microphone prints as "Camera".
std::string debug_text(AppType t) { return t == AppType::App ? "App" : "System"; }

std::string debug_text(DeviceResource r) { return r == DeviceResource::Microphone ? "Microphone" : "Camera"; }

std::string debug_text(const App& app) {
  if (app.kind == App::Kind::Path) return "Path(" + debug_quoted(app.name) + ")";
  return "Package { name: " + debug_quoted(app.name) + ", readable_name: " + debug_quoted(app.readable_name) +
         ", package_type: " + debug_text(app.package_type) + " }";
}

std::string debug_text(const KidPolicy& policy) {
  // A separator goes before every item but the first, so {Read, Write} gives "[Read, Write]" and
  // an empty list gives "[]".
  std::string perms;
  for (Permission p : policy.permission) {
    if (!perms.empty()) perms += ", ";
    perms += debug_text(p);
  }
  return "Policy { subject: " + debug_quoted(policy.subject) + ", user: " + debug_quoted(policy.user) +
         ", object: " + debug_quoted(policy.object) + ", permission: [" + perms + "] }";
}

std::string debug_text(const DeviceBlacklist& entry) {
  return "DeviceBlacklist { subject: " + debug_quoted(entry.subject) + ", uid: " + std::to_string(entry.uid) +
         ", object: " + debug_text(entry.object) + " }";
}

}  // namespace zelvo::kidctl
