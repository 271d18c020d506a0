// Module status of the file-protection scene.
#include "filectl/filectl_deliverable.h"
#include "policy/boundary/call_frame.h"
#include "policy/boundary/plugin_exports.h"
#include "zelvo_scene_filectl.h"

extern "C" {

int zelvo_scene_set_module_status_filectl(uint32_t status, const SceneOption* option) {
  const zelvo::Deliverable& d = zelvo::filectl::filectl_deliverable();
  return zelvo::guarded(d, 1, [&] { return zelvo::set_status_export(d, status, option, {}); });
}

// Failures of the status read are not logged: they all give -1.
int zelvo_scene_get_module_status_filectl(const SceneOption* option) {
  const zelvo::Deliverable& d = zelvo::filectl::filectl_deliverable();
  return zelvo::guarded(d, -1, [&] { return zelvo::get_status_export(d, option, false); });
}

int zelvo_scene_get_module_status_from_json_filectl(const SceneOption* option) {
  const zelvo::Deliverable& d = zelvo::filectl::filectl_deliverable();
  return zelvo::guarded(d, -1, [&] { return zelvo::get_status_export(d, option, true); });
}

}  // extern "C"
