#include "kmod/kmod_deliverables.h"

#include "policy/model/variable_kinds.h"
#include "policy/scene/render_hooks.h"

namespace zelvo::kmod {

Deliverable kernel_module_deliverable(std::string_view identity, std::string_view root_module,
                                      SceneDocuments documents) {
  return Deliverable{
      .identity = identity,
      .root_module = root_module,
      .documents = documents,
      .errors = &kFrameworkErrorTable,
      .chain_log_level = 1,
      .render_variable = render_variable_strlist_only,
      .kinds = &base_variable_kinds(),
      .save = {.self_protect_startup = false, .text_existence = TextExistenceTest::WhenMergedExists},
      // Quieter than the reference: no check line, no progress lines of the full apply.
      .save_voice = {.check_line = {}, .sync_called_line = {}, .sync_active_line = {}},
      .caller = {.use_attr_file = true, .interpreters = kShellPythonInterpreters},
  };
}

const Deliverable& kmodctl_deliverable() {
  static const Deliverable d = kernel_module_deliverable(
      "zelvo-kmodctl", "kmodctl",
      {.zyv_word = "zyv_corvel",
       .zyv_document = "zyv_kmodctl.json",
       .qarn_document = "qarn_kmodctl.json",
       .qarn_default = "qarn_kmodctl.json"});
  return d;
}

// Its own scene word; "zyv_corvel" is an unknown scene here. No qarn reset.
const Deliverable& kmodblk_deliverable() {
  static const Deliverable d = kernel_module_deliverable(
      "zelvo-kmodblk", "kmodblk",
      {.zyv_word = "zyv_kmodblk", .zyv_document = "zyv_kmodblk.json", .qarn_document = "qarn_kmodblk.json"});
  return d;
}

// Only the tool's sync and merge run in this instance; it has one document.
const Deliverable& netctl_deliverable() {
  static const Deliverable d =
      kernel_module_deliverable("zelvo-netctl", "netctl", {.zyv_word = "zyv_corvel", .zyv_document = "zyv_netctl.json"});
  return d;
}

}  // namespace zelvo::kmod
