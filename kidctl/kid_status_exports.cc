// Module status of the child-control scene. No caller check here.
#include "kidctl/kid_exports.h"
#include "kidctl/kid_store.h"
#include "policy/scene/save_apply.h"

namespace zelvo::kidctl {
namespace {

int status_from_conf() {
  auto status = kid_module_status_from_json();
  return status ? *status : error_to_code(deliverable(), std::move(status).error());
}

int set_status(uint32_t status, const SceneOption* options) {
  // The status is judged before the option record is read.
  if (status > 3) return error_to_code(deliverable(), Error::message("status invalid"));
  ExportFrame f(deliverable(), options);
  if (auto rc = f.require_option()) return *rc;
  return f.code(set_kid_module_status(status, f.policy_sync()));
}

}  // namespace
}  // namespace zelvo::kidctl

using zelvo::guarded;
namespace kidctl = zelvo::kidctl;

extern "C" {

int zelvo_scene_kid_get_module_status(void) {
  return guarded(kidctl::deliverable(), 1, [] {
    // An inactive kernel module answers without the document being read.
    return zelvo::read_mavu_status() == 0 ? 0 : kidctl::status_from_conf();
  });
}

int zelvo_scene_kid_get_module_status_from_conf(void) {
  return guarded(kidctl::deliverable(), 1, [] { return kidctl::status_from_conf(); });
}

int zelvo_scene_kid_set_module_status(uint32_t status, const SceneOption* options) {
  return guarded(kidctl::deliverable(), 1, [&] { return kidctl::set_status(status, options); });
}

}  // extern "C"
