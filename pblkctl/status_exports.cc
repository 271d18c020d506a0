// Module status of the program-blocking scene.
#include "pblkctl/pblkctl_deliverable.h"
#include "pblkctl/pblkctl_ops.h"
#include "pblkctl/scene_option.h"
#include "policy/boundary/call_frame.h"
#include "policy/boundary/export_frame.h"
#include "policy/scene/save_apply.h"
#include "policy/scene/scene_document.h"
#include "zelvo_scene_pblkctl.h"

namespace zelvo::pblkctl {
namespace {

// Status reads and writes always work on the pblkctl module itself, kind 10.
constexpr auto kPblkctl = static_cast<uint8_t>(SceneKind::Pblkctl);

const Deliverable& deliverable() { return pblkctl_deliverable(); }

// Failures of the read are not logged: they all give -1.
int get_status(const SceneOptionInline& option, bool kernel_check) {
  const Deliverable& d = deliverable();
  ExportFrame f(d);
  if (auto rc = f.require_daemon()) return *rc;
  // Only the plain get_status export checks the kernel side. When read_mavu_status gives 0, it
  // logs and returns 0, the same value a module switched off gives. The from_conf export skips
  // this check and reads the JSON alone.
  if (kernel_check && read_mavu_status() == 0) {
    d.log().info("mavu is disable or not support mavu");
    return 0;
  }
  auto policy_sync = policy_sync_of(option);
  // A bad apply mode gives -14 even though reading does not use the mode.
  if (!policy_sync) return -14;
  auto status = get_module_status(pblkctl_target(scene_word_of(option), "", *policy_sync), kPblkctl);
  // Every load or lookup failure collapses to -1.
  return status ? *status : -1;
}

int set_status(int status, const SceneOptionInline& option) {
  const Deliverable& d = deliverable();
  ExportFrame f(d);
  if (auto rc = f.require_daemon()) return *rc;
  auto policy_sync = policy_sync_of(option);
  if (!policy_sync) return -14;
  const std::string word = scene_word_of(option);
  // Taken as unsigned: a negative status is above 3.
  const auto requested = static_cast<uint32_t>(status);
  // qarn_reset runs before the status is range-checked. When it returns a code, that code ends the
  // call and set_module_status is not reached.
  if (auto code = qarn_reset(d, requested, option.reset, word)) return *code;
  // Any status above 3, including a negative one, comes back as the frame's code for the message
  // error from set_module_status.
  return f.code(set_module_status(pblkctl_target(word, "", *policy_sync), kPblkctl, requested));
}

}  // namespace
}  // namespace zelvo::pblkctl

using zelvo::guarded;
namespace pblk = zelvo::pblkctl;

extern "C" {

// Both getters hand guarded -1, the same value a failed read returns.
int zelvo_scene_pblkctl_get_status(SceneOptionInline option) {
  return guarded(pblk::deliverable(), -1, [&] { return pblk::get_status(option, true); });
}

int zelvo_scene_pblkctl_get_status_from_conf(SceneOptionInline option) {
  return guarded(pblk::deliverable(), -1, [&] { return pblk::get_status(option, false); });
}

// Setting hands guarded 1, the value the list-changing exports use too.
int zelvo_scene_pblkctl_set_status(int status, SceneOptionInline option) {
  return guarded(pblk::deliverable(), 1, [&] { return pblk::set_status(status, option); });
}

}  // extern "C"
