// Blocked kernel modules of the kernel-module blocking scene.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "kmod/kmod_deliverables.h"
#include "kmod/module_file_names.h"
#include "policy/boundary/call_frame.h"
#include "policy/boundary/export_frame.h"
#include "policy/boundary/plugin_exports.h"
#include "policy/ops/list_ops.h"
#include "policy/scene/error_codes.h"
#include "zelvo_scene_kmodblk.h"

namespace zelvo::kmod {
namespace {

// Variable path of the blocking list inside the scene document. It is logged as the json path and
// used by both the multi-update and the getter.
constexpr const char* kBlackList = "kmodblk.kmod_black_list";
// The getter and status calls name the scene word and the document.
constexpr OpeningLines kBlkLines{"Using scene_str: {}", "Using policy_path: {}"};

// Every entry point goes through this, so all calls share the single static kmodblk descriptor.
const Deliverable& deliverable() { return kmodblk_deliverable(); }

// Shared body of the add and remove exports. It converts the C array and turns module-file entries
// into module names. It then applies them in one multi-update under the resolved scene document.
int multi_update(const char* const* names, int count, const SceneOption* option, ListOp op) {
  const Deliverable& d = deliverable();
  const Logger log = d.log();
  const bool add = op == ListOp::Add;
  const char* export_name = add ? "zelvo_scene_multi_add_by_name_kmodblk" : "zelvo_scene_multi_remove_by_name_kmodblk";
  // The add logs its call before the NULL test, the remove after it.
  if (add) log.info(fmt::format("{} called with count: {}", export_name, count));
  // A null array returns -1 before any frame is made, so the option check and scene resolution
  // never run.
  if (names == nullptr) return -1;
  if (!add) log.info(fmt::format("{} called with count: {}", export_name, count));
  const std::vector<std::string> entries = c_str_array_to_vec(names, count);
  log.info(fmt::format("Processing {} names for {}", entries.size(), add ? "addition" : "removal"));
  log.info(fmt::format("Using json_path: {}", kBlackList));
  ExportFrame f(d, option);
  if (auto rc = f.require_option()) return *rc;
  f.scene("Using scene_str: {}");
  if (auto rc = f.resolve_json_path("Using policy_path: {}")) return *rc;
  f.log_policy_sync();
  // blocked_module_names replaces each .ko or .ko.xz entry with the name read from the file. When
  // the file cannot be read, the suffix is stripped instead: an unreadable "foo.ko.xz" is stored
  // as "foo", while "usb_storage" is kept as given.
  const int result = f.code(multi_update_str_list_variable(d, f.json_path(), kBlackList, blocked_module_names(entries),
                                                           ListKind::Kmod, op, f.policy_sync()));
  log.info(fmt::format("{} returning: {}", export_name, result));
  return result;
}

}  // namespace
}  // namespace zelvo::kmod

using zelvo::guarded;

extern "C" {

// The second argument to guarded is this export's fallback value. It is 1 for the two changing
// exports, nullptr for the getter and -1 for the two status getters.
int zelvo_scene_multi_add_by_name_kmodblk(const char** names, int count, const SceneOption* option) {
  return guarded(zelvo::kmod::deliverable(), 1,
                 [&] { return zelvo::kmod::multi_update(names, count, option, zelvo::ListOp::Add); });
}

int zelvo_scene_multi_remove_by_name_kmodblk(const char** names, int count, const SceneOption* option) {
  return guarded(zelvo::kmod::deliverable(), 1,
                 [&] { return zelvo::kmod::multi_update(names, count, option, zelvo::ListOp::Remove); });
}

// Unlike the multi-update, the getter goes through the shared get_list_export with kBlkLines, so
// it logs both the scene word and the policy path.
char** zelvo_scene_get_policy_kmodblk(int* count, const SceneOption* option) {
  return guarded(zelvo::kmod::deliverable(), static_cast<char**>(nullptr), [&] {
    return zelvo::get_list_export(zelvo::kmod::deliverable(), count, option,
                                  {zelvo::kmod::kBlackList, zelvo::ListKind::Kmod,
                                   "zelvo_scene_get_policy_kmodblk called", zelvo::kmod::kBlkLines});
  });
}

// Unlike kmodctl's setter, this one passes its export name to set_status_export along with the
// opening lines.
int zelvo_scene_set_module_status_kmodblk(int status, const SceneOption* option) {
  return guarded(zelvo::kmod::deliverable(), 1, [&] {
    return zelvo::set_status_export(zelvo::kmod::deliverable(), static_cast<uint32_t>(status), option,
                                    {zelvo::kmod::kBlkLines, "zelvo_scene_set_module_status_kmodblk"});
  });
}

int zelvo_scene_get_module_status_kmodblk(const SceneOption* option) {
  return guarded(zelvo::kmod::deliverable(), -1, [&] {
    return zelvo::get_status_export(zelvo::kmod::deliverable(), option, false, zelvo::kmod::kBlkLines);
  });
}

// This differs from the status getter above only in passing true as the boolean argument of
// get_status_export.
int zelvo_scene_get_module_status_from_json_kmodblk(const SceneOption* option) {
  return guarded(zelvo::kmod::deliverable(), -1, [&] {
    return zelvo::get_status_export(zelvo::kmod::deliverable(), option, true, zelvo::kmod::kBlkLines);
  });
}

}  // extern "C"
