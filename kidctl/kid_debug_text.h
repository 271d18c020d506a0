// Debug texts of the child-control records, as the operation messages show
// them: `Package { name: "a", readable_name: "A", package_type: App }`.
#pragma once

#include <string>

#include "kidctl/kid_model.h"

namespace zelvo::kidctl {

std::string debug_text(Permission p);
std::string debug_text(AppType t);
std::string debug_text(DeviceResource r);
// `Path("/usr/bin/x")` or `Package { name: .., readable_name: .., package_type: .. }`.
std::string debug_text(const App& app);
// `Policy { subject: .., user: .., object: .., permission: [Read, Write] }`.
std::string debug_text(const KidPolicy& policy);
// `DeviceBlacklist { subject: .., uid: 1000, object: Camera }`.
std::string debug_text(const DeviceBlacklist& entry);

}  // namespace zelvo::kidctl
