// The scene files the tool knows, and the sync commands over them.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "policy/base/error.h"
#include "policy/scene/save_apply.h"
#include "tool/instances.h"

namespace zelvo::tool {

inline constexpr const char* kRegistrationMarker = "/etc/zelvo-scene/.registered.json";

// Which of its instance's documents a row is.
enum class Document : uint8_t { Zyv, Qarn, SelfProtect };

struct SceneRow {
  SceneRecord record;  // scene name for the plug-in manager, JSON, policy text
  Instance instance;   // the plug-in that owns the file
  Document document;
};

// Twelve rows, in the order sync all visits them. The file names come from
// the instances' descriptors; the scene names are those the files hold.
const std::array<SceneRow, 12>& scene_table();

// What sync path does after the row's sync.
enum class SyncStep : uint8_t {
  MergeThenApply,     // plug-in manager (program-blocking instance) whatever the marker, then apply
  RegisterThenApply,  // plug-in manager in the row's instance if the marker exists, then apply
  ChildControl,       // marker: plug-in manager without apply; no marker: apply alone
};

struct AcceptedPath {
  std::string path;
  std::string tested;  // the file whose existence decides; usually the path itself
  const SceneRow* row;
  SyncStep step;
};

// The paths sync path accepts: every scene JSON, and the policy texts of the
// program-blocking files.
const std::vector<AcceptedPath>& accepted_paths();

// The row whose scene JSON a merge may write: any but the child-control
// document, whose model is not the common one.
const SceneRow* merge_target(const std::string& output);

// Every existing scene file rendered in its instance, then each scene name
// handed once (first-seen order) to the plug-in manager, then one full apply.
Status sync_all();
// The scene of one of the accepted paths (compared byte for byte); any other
// path, or a missing tested file, prints "not policy file:<path>" and succeeds.
Status sync_path(const std::string& file_path, std::ostream& out);
// The plug-in manager step when the registration marker exists; else nothing.
Status register_scene(const Deliverable& d, const std::string& scene_name);

}  // namespace zelvo::tool
