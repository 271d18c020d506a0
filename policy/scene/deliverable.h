// What differs between the deliverables that carry the framework. Every
// framework entry point takes the descriptor of the instance it runs in.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "policy/base/error.h"
#include "policy/base/syslog.h"

namespace zelvo {

struct RenderContext;
struct Variable;
struct VariableKindSet;

// Renders one variable into the context (header lines, body entries).
using RenderVariableHook = void (*)(RenderContext& ctx, const Variable& var);

// When the policy text file's existence is noted for the incremental apply.
enum class TextExistenceTest : uint8_t {
  Always,              // before writing, whatever the merged policy
  WhenMergedExists,    // only when the merged scene policy exists
  AfterWrite,          // after writing it
};

// What a build's save does differently: the steps it takes and the files it
// looks at. What it says on the way is its SaveVoice.
struct SaveVariant {
  bool self_protect_startup = true;  // render and merge the self-protection scene first
  TextExistenceTest text_existence = TextExistenceTest::Always;
  bool encode_change_lists = true;   // change lists pass through their byte encoding
  // The policy text is "<document file name>.policy", or "<stem>.policy".
  bool text_name_from_stem = false;
  // The merged policy whose existence allows the incremental apply; empty:
  // that of the document's scene.
  std::string_view fixed_merged_policy;
  // The incremental apply ends at the first failed interpreter call.
  bool stop_at_first_failure = false;
};

inline constexpr std::string_view kDeployOkLine = "deploy policy ok";

// How a failed interpreter call is reported; "{}" in the texts is its result.
struct FailureReport {
  std::string_view line;  // logged at `level`; empty: not logged
  uint8_t level = 1;
  // The error: a plain message (code 1); empty: the step's own scene error
  // (SyncPolicy for a deploy, CompileInitPolicy for the initial compile).
  std::string_view message;
};

// What a build's save says, in the order of its steps: the lines it logs
// (an empty line is not logged, "{}" takes the values named), their levels,
// and the contexts put over its errors (empty: none). The defaults are the
// reference build's voice.
struct SaveVoice {
  // Over a failed save.
  std::string_view save_context = "failed to save policy";
  // Once the policy text path is formed: that path.
  std::string_view text_path_line;
  // Over a failed JSON write.
  std::string_view json_write_context = "when calling dbus method";
  // Before the policy text is written: the merged policy, whether it exists,
  // the policy text path, whether it exists.
  std::string_view check_line =
      "checking incremental sync: scene_policy='{}' (exists={}), module_policy='{}' (exists={})";
  // Not empty: a failed policy text write is this context over its cause,
  // instead of the line "failed to save converted policy: <cause>" at
  // failure_level and WriteJsonFailed.
  std::string_view text_write_context;
  // Level of the failure lines of the policy text write and of the steps of
  // the incremental apply.
  uint8_t failure_level = 1;
  // Before each call of the incremental apply: scene, name, value 1 or 0;
  // scene, name.
  std::string_view dyn_var_step_line;
  std::string_view section_step_line;
  // Type names of the change records in the apply's failure lines.
  std::string_view dyn_var_type = "DynVar";
  std::string_view section_type = "SectionChanged";
  // The deploy that ends an incremental apply.
  std::string_view incremental_deploy_ok = kDeployOkLine;
  FailureReport incremental_deploy = {.message = "failed to deploy policy: ret={}"};
  // Over a failed apply.
  std::string_view apply_context;
  // The full apply's opening line, and its line when the kernel module is active.
  std::string_view sync_called_line = "sync_policies called, checking mavu status...";
  std::string_view sync_active_line = "mavu is active, proceeding to compile and send full policy";
  // The full apply's deploy and initial compile; an empty message leaves
  // SyncPolicy and CompileInitPolicy.
  FailureReport full_deploy = {.line = "deploy policy ret:{}"};
  FailureReport initial_compile = {.line = "init policy compile policy failed ret:{}"};
};

// How a build reads its scene document.
struct LoadVariant {
  bool call_result_pass = true;  // the bytes pass through an encoded local call result
  // Without that pass: the context of a failed read, followed by the path.
  std::string_view read_failure_context = "failed to read plugin policy json from file ";
  // Without the pass: a failed read is LoadJsonFailed {path, OS text}, with no context.
  bool read_failure_as_load_error = false;
};

// Differences of a build's renderer; the defaults are the reference build.
struct RenderOptions {
  // "#@NAMESPACE" and "#@RULES" are put in when the text is assembled instead
  // of being lines of the rendering: a document without modules then ends in
  // "#@RULES" and a line feed.
  bool markers_at_assembly = false;
  // Modules of this type get their rule lines only while the top-level
  // module with this key is enabled; empty: no gate.
  std::string_view rules_gate;
};

struct SceneDocuments {
  std::string_view zyv_word;      // selects the zyv document silently
  std::string_view zyv_document;  // file name under /etc/zelvo-scene/scene/
  std::string_view qarn_document;
  std::string_view qarn_default;  // packaged default restored by the qarn reset; empty: none
};

struct CallerCheck {
  bool use_attr_file = true;  // "/proc/<pid>/attr/mavu/path" before "/proc/<pid>/exe"
  std::span<const std::string_view> interpreters;
  // The program, or the interpreter's script, must exist; a failed lookup is
  // then an error under lookup_context instead of a plain refusal.
  bool program_must_exist = false;
  std::string_view lookup_context;
  uint8_t cmdline_failure_level = 0;  // "get program path from cmdline failed: ..."
  bool warn_refused = false;          // "caller auth failed: <path>" (level 3) for another program
};

struct Deliverable {
  std::string_view identity;     // syslog program name
  std::string_view root_module;  // module key of the status operations and exceptions
  SceneDocuments documents;
  const ErrorTable* errors;
  uint8_t chain_log_level;       // level of error-chain records
  RenderVariableHook render_variable;
  const VariableKindSet* kinds;  // variable kinds of the scene model
  SaveVariant save;
  SaveVoice save_voice;
  CallerCheck caller;
  RenderOptions render_options = {};
  LoadVariant load = {};

  Logger log() const { return Logger(identity); }
};

// The ten interpreters of the file, task and kernel-module builds.
extern const std::span<const std::string_view> kShellPythonInterpreters;

}  // namespace zelvo
