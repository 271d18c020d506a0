// The scene files the tool knows, and the sync commands over them.
#pragma once

#include <array>
#include <ostream>
#include <string>

#include "policy/base/error.h"
#include "policy/scene/save_apply.h"
#include "tool/instances.h"

namespace zelvo::tool {

inline constexpr const char* kRegistrationMarker = "/etc/zelvo-scene/.registered.json";

struct SceneRow {
  SceneRecord record;  // scene name for the plug-in manager, JSON, policy text
  Instance instance;   // the plug-in that owns the file
};

// Twelve rows, in the order sync all visits them.
const std::array<SceneRow, 12>& scene_table();

// Every existing scene file rendered in its instance, then each scene name
// handed once (first-seen order) to the plug-in manager, then one full apply.
Status sync_all();
// The scene of one of the accepted paths (compared byte for byte); any other
// path, or a missing tested file, prints "not policy file:<path>" and succeeds.
Status sync_path(const std::string& file_path, std::ostream& out);
// The plug-in manager step when the registration marker exists; else nothing.
Status register_scene(const Deliverable& d, const std::string& scene_name);

}  // namespace zelvo::tool
