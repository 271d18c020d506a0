// The child-control plug-in's instance of the framework. The administrator
// tool carries it too, and syncs the child-control file with
// `sync_scene(kidctl_deliverable(), record)`.
#pragma once

#include <string>
#include <string_view>

#include "policy/base/error.h"
#include "policy/model/model.h"
#include "policy/scene/deliverable.h"
#include "policy/scene/render.h"

namespace zelvo::kidctl {

// The one document, under the scene directory.
inline constexpr std::string_view kKidDocument = "zyv_kidctl.json";
// Its merged policy is tested before an incremental apply, whatever the
// document's scene.
inline constexpr std::string_view kKidMergedScene = "zyv_corvel";
// Module that carries the status and the child-control data.
inline constexpr std::string_view kKidModule = "kidctl";

const Deliverable& kidctl_deliverable();

// The path of the one document.
std::string kid_json_path();

// The rendering of a child-control document in this instance (markers put
// in at assembly, "boxctl" rules gated by the top-level "boxctl" module):
// header and body lines and the change lists (copy them out before
// assembling if they are needed).
RenderContext render_kid_policy_text(const Policy& policy);
// The whole policy text of a child-control document.
std::string kid_policy_text(const Policy& policy);

}  // namespace zelvo::kidctl
