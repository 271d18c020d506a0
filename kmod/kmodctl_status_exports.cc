// Module status and self-protection exceptions of the kernel-module control
// scene.
#include "kmod/kmod_deliverables.h"
#include "policy/boundary/call_frame.h"
#include "policy/boundary/plugin_exports.h"
#include "zelvo_scene_kmodctl.h"

namespace zelvo::kmod {
namespace {

// All five exports here use the kmodctl descriptor, the same one the list exports use.
const Deliverable& deliverable() { return kmodctl_deliverable(); }
// The getter and status calls name the scene word only.
constexpr OpeningLines kCtlLines{"Using scene_str: {}", {}};

}  // namespace
}  // namespace zelvo::kmod

using zelvo::guarded;
using zelvo::ListOp;

extern "C" {

// type and value go to update_self_protect_exception unchanged. This export adds only the
// descriptor and the choice of Add or Remove.
int zelvo_scene_self_protect_exception_add_kmodctl(uint32_t type, const char* value, const SceneOption* option) {
  return guarded(zelvo::kmod::deliverable(), 1, [&] {
    return zelvo::update_self_protect_exception(zelvo::kmod::deliverable(), type, value, option, ListOp::Add);
  });
}

int zelvo_scene_self_protect_exception_remove_kmodctl(uint32_t type, const char* value, const SceneOption* option) {
  return guarded(zelvo::kmod::deliverable(), 1, [&] {
    return zelvo::update_self_protect_exception(zelvo::kmod::deliverable(), type, value, option, ListOp::Remove);
  });
}

// Only the opening lines are given, with no export name. The kmodblk setter passes its export name
// as well, so it logs a result line that this one may not.
int zelvo_scene_set_module_status_kmodctl(int status, const SceneOption* option) {
  return guarded(zelvo::kmod::deliverable(), 1, [&] {
    return zelvo::set_status_export(zelvo::kmod::deliverable(), static_cast<uint32_t>(status), option,
                                    {zelvo::kmod::kCtlLines});
  });
}

int zelvo_scene_get_module_status_kmodctl(const SceneOption* option) {
  return guarded(zelvo::kmod::deliverable(), -1, [&] {
    return zelvo::get_status_export(zelvo::kmod::deliverable(), option, false, zelvo::kmod::kCtlLines);
  });
}

// This differs from the getter above only in passing true as the boolean argument of
// get_status_export.
int zelvo_scene_get_module_status_from_json_kmodctl(const SceneOption* option) {
  return guarded(zelvo::kmod::deliverable(), -1, [&] {
    return zelvo::get_status_export(zelvo::kmod::deliverable(), option, true, zelvo::kmod::kCtlLines);
  });
}

}  // extern "C"
