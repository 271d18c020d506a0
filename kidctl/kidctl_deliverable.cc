/*
 * Builds the child-control instance's descriptor once and routes its rendering and path helpers
 * through it. kidctl_deliverable keeps a function-local static Deliverable whose save settings
 * name a merged-policy path built from kKidMergedScene. render_kid_policy_text renders a Policy
 * with this descriptor. kid_policy_text assembles that rendering into one text, and kid_json_path
 * joins the scene directory with the single document name.
 */
#include "kidctl/kidctl_deliverable.h"

#include "kidctl/kid_errors.h"
#include "kidctl/kid_model.h"
#include "kidctl/kid_render.h"
#include "policy/base/paths.h"
#include "policy/scene/save_apply.h"
#include "policy/scene/scene_document.h"

namespace zelvo::kidctl {

const Deliverable& kidctl_deliverable() {
  // This is a separate static declared before d, so the string given to fixed_merged_policy is
  // built first and lives for the rest of the process, as d does. Both are built on the first call
  // only.
  static const std::string merged_policy = merged_policy_path(kKidMergedScene);
  static const Deliverable d{
      .identity = "zelvo-scene",
      .root_module = kKidModule,
      // One fixed document: the scene word of a call selects nothing.
      .documents = {.zyv_word = {}, .zyv_document = kKidDocument, .qarn_document = {}, .qarn_default = {}},
      .errors = &kKidctlErrorTable,
      .chain_log_level = 1,
      .render_variable = render_variable_kidctl,
      .kinds = &kid_variable_kinds(),
      .save = {.self_protect_startup = false,
               .text_existence = TextExistenceTest::AfterWrite,
               .encode_change_lists = false,
               .text_name_from_stem = true,
               .fixed_merged_policy = merged_policy,
               .stop_at_first_failure = true},
      // Its own contexts and record names; failures of the full apply are
      // plain messages, not logged.
      .save_voice = {.save_context = {},
                     .json_write_context = "failed to save json data",
                     .check_line = {},
                     .text_write_context = "failed to save policy data",
                     .dyn_var_type = "UpdatedDynamicVariable",
                     .section_type = "UpdatedSection",
                     .apply_context = "failed to sync policy",
                     .sync_called_line = {},
                     .full_deploy = {.message = "failed to deploy policy: ret={}"},
                     .initial_compile = {.message = "init policy compile policy failed ret:{}"}},
      .caller = {.use_attr_file = false,
                 .interpreters = kShellPythonInterpreters,
                 .program_must_exist = true,
                 .lookup_context = "failed to check caller identity"},
      .render_options = {.markers_at_assembly = true, .rules_gate = "boxctl"},
      .load = {.call_result_pass = false},
  };
  return d;
}

RenderContext render_kid_policy_text(const Policy& policy) { return render_policy_text(policy, kidctl_deliverable()); }

// Rendering and assembly happen in one step, so the change lists of the rendering never reach this
// function's caller.
std::string kid_policy_text(const Policy& policy) { return assemble_policy_text(render_kid_policy_text(policy)); }

// This is plain concatenation with no separator added, so kSceneDir has to end in one for the
// result to name a file inside that directory.
std::string kid_json_path() { return std::string(kSceneDir) + std::string(kKidDocument); }

}  // namespace zelvo::kidctl
