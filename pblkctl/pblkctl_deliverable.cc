/*
 * Configures the program-blocking plug-in's framework instance as one Deliverable record: its
 * scene documents, error codes, variable renderer, log lines, caller rules and load options. Every
 * export and operation of the plug-in fetches it through pblkctl_deliverable, so all of them share
 * this one record. The record is built on the first call. It points at the error table,
 * interpreter list and render function defined alongside it.
 */
#include "pblkctl/pblkctl_deliverable.h"

#include "pblkctl/pblkctl_render.h"
#include "policy/model/variable_kinds.h"

namespace zelvo::pblkctl {
namespace {

using K = SceneErrorKind;

// The code returned for each framework error kind. Many kinds collapse to -100, so a -100 does not
// tell which one failed. WriteJsonFailed and WritePolicyFailed share -8, and VariableNotFound and
// ValueNotExists share -3, so these pairs can only be told apart in the logs.
constexpr ErrorTable::Row kPblkctlRows[] = {
    {K::General, -100},          {K::InvalidParam, -1},      {K::LoadJsonFailed, -100},
    {K::WriteJsonFailed, -8},    {K::WritePolicyFailed, -8}, {K::ModuleNotFound, -100},
    {K::VariableNotFound, -3},   {K::ValueAreadyExists, -2}, {K::PolicyPathNotFound, -100},
    {K::ValueNotExists, -3},     {K::CStrUtf8Error, -100},   {K::IoError, -100},
    {K::PermissionDenied, -4},   {K::NotSupportMavu, -5},    {K::ReadonlyFilesystem, -6},
    {K::CompileInitPolicy, -13}, {K::SyncPolicy, -10},       {K::MergePolicy, -17},
    {K::DlopenError, -15},       {K::DlsymError, -16},       {K::UnknownError, -100},
};

// Shells, terminal multiplexer and python: the script they run is the caller.
constexpr std::string_view kInterpreters[] = {
    "/bin/sh",   "/usr/bin/sh",   "/bin/bash", "/usr/bin/bash", "/bin/dash",        "/usr/bin/dash",
    "/bin/tmux", "/usr/bin/tmux", "/bin/zsh",  "/usr/bin/zsh",  "/usr/bin/python3", "/usr/bin/python3.11",
};

}  // namespace

// Defined outside the anonymous namespace, so the header's extern declaration links to this
// object.
const ErrorTable kPblkctlErrorTable{kPblkctlRows};

const Deliverable& pblkctl_deliverable() {
  // A function-local static: it is initialized once, on the first call, and C++ makes that
  // initialization thread-safe. Every later call returns the same object, including its caller
  // rules, which use the interpreter list above to find the calling script.
  static const Deliverable d{
      .identity = "scene-exectl-plugin",
      .root_module = "pblkctl",
      .documents = {.zyv_word = "",
                    .zyv_document = "zyv_pblkctl.json",
                    .qarn_document = "qarn_pblkctl.json",
                    .qarn_default = "qarn_pblkctl.json"},
      .errors = &kPblkctlErrorTable,
      .chain_log_level = 4,
      .render_variable = pblkctl::render_variable_pblkctl,
      .kinds = &base_variable_kinds(),
      .save = {.self_protect_startup = false,
               .text_existence = TextExistenceTest::WhenMergedExists,
               .encode_change_lists = false,
               .text_name_from_stem = true},
      // Failures at level 4; each interpreter call announced; a failed deploy
      // logged, a successful one not.
      .save_voice = {.check_line = {},
                     .failure_level = 4,
                     .dyn_var_step_line = "change dyn_var: {} {} {}",
                     .section_step_line = "change section: scene:{} name:{}",
                     .incremental_deploy_ok = {},
                     .incremental_deploy = {.line = "failed to deploy  policy, ret={}",
                                            .level = 4,
                                            .message = "failed to deploy  policy, ret={}"},
                     .sync_called_line = {},
                     .sync_active_line = {},
                     .initial_compile = {.line = "init policy compile policy failed ret:{}", .level = 4}},
      .caller = {.use_attr_file = true,
                 .interpreters = kInterpreters,
                 .cmdline_failure_level = 4,
                 .warn_refused = true},
      .load = {.call_result_pass = false, .read_failure_as_load_error = true},
  };
  return d;
}

}  // namespace zelvo::pblkctl
