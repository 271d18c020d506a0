/*
 * Holds the file-protection plug-in's framework settings in one static Deliverable: its identity,
 * root module, document names, error table, render hook, variable kinds and caller settings.
 */
#include "filectl/filectl_deliverable.h"

#include "filectl/filectl_render.h"
#include "policy/model/variable_kinds.h"

namespace zelvo::filectl {

const Deliverable& filectl_deliverable() {
  // A function-local static, built on the first call, so every export shares this one object.
  static const Deliverable d{
      .identity = "zelvo-filectl",
      .root_module = "filectl",
      .documents = {.zyv_word = "zyv_corvel",
                    .zyv_document = "zyv_filectl.json",
                    .qarn_document = "qarn_filectl.json",
                    .qarn_default = "qarn_filectl.json"},
      .errors = &kFrameworkErrorTable,
      .chain_log_level = 1,
      .render_variable = render_variable_filectl,
      .kinds = &base_variable_kinds(),
      .save = {},
      .save_voice = {},
      .caller = {.use_attr_file = true, .interpreters = kShellPythonInterpreters},
  };
  return d;
}

}  // namespace zelvo::filectl
