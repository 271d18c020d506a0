#include "taskctl/taskctl_deliverable.h"

#include "policy/model/variable_kinds.h"
#include "taskctl/taskctl_render.h"

namespace zelvo::taskctl {

const Deliverable& taskctl_deliverable() {
  static const Deliverable d{
      .identity = "zelvo-taskctl",
      .root_module = "taskctl",
      .documents = {.zyv_word = "zyv_corvel",
                    .zyv_document = "zyv_taskctl.json",
                    .qarn_document = "qarn_taskctl.json",
                    .qarn_default = "qarn_taskctl.json"},
      .errors = &kFrameworkErrorTable,
      .chain_log_level = 1,
      .render_variable = taskctl::render_variable_taskctl,
      .kinds = &base_variable_kinds(),
      // This build never starts self-protection on its own, logs the policy
      // text path before saving, and keeps its apply steps quiet.
      .save = {.self_protect_startup = false,
               .text_existence = TextExistenceTest::WhenMergedExists,
               .encode_change_lists = true},
      .save_voice = {.text_path_line = "dbus before policy_path: {}",
                     .check_line = {},
                     .sync_called_line = {},
                     .sync_active_line = {}},
      .caller = {.use_attr_file = true, .interpreters = kShellPythonInterpreters},
  };
  return d;
}

}  // namespace zelvo::taskctl
