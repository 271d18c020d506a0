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

// How the end of an incremental apply reports the deploy.
enum class DeployReport : uint8_t {
  OkLine,       // "deploy policy ok"; a failure is the error "failed to deploy policy: ret=<r>"
  FailureLine,  // nothing on success; a failure is logged "failed to deploy  policy, ret=<r>"
                // at the failure level, and that line is the error
};

struct SaveVariant {
  bool self_protect_startup = true;  // render and merge the self-protection scene first
  bool check_line = true;            // "checking incremental sync: ..." log line
  TextExistenceTest text_existence = TextExistenceTest::Always;
  bool sync_progress_lines = true;   // the two opening lines of the full apply
  bool encode_change_lists = true;   // change lists pass through their byte encoding
  // The policy text is "<document file name>.policy", or "<stem>.policy".
  bool text_name_from_stem = false;
  // The merged policy whose existence allows the incremental apply; empty:
  // that of the document's scene.
  std::string_view fixed_merged_policy;
  // Contexts put over a failed save and over a failed JSON write.
  std::string_view save_context = "failed to save policy";
  std::string_view json_write_context = "when calling dbus method";
  // Not empty: a failed policy text write is that context over its cause,
  // without the log line and WriteJsonFailed of the reference build.
  std::string_view text_write_context;
  bool sync_called_line = true;      // "sync_policies called, ..." (with sync_progress_lines)
  // Failures of the full apply are plain messages, not SyncPolicy and
  // CompileInitPolicy.
  bool plain_full_apply_failures = false;
  // The incremental apply ends at the first failed interpreter call.
  bool stop_at_first_failure = false;
  // Type names of the change records in the apply's messages.
  std::string_view dyn_var_type = "DynVar";
  std::string_view section_type = "SectionChanged";
  // Not empty: the context put over a failed apply.
  std::string_view apply_context;
  // Level of the lines of a failed policy-text write, a failed step of the
  // incremental apply and a failed initial compile.
  uint8_t failure_level = 1;
  bool announce_steps = false;  // "change dyn_var: ..." / "change section: ..." before each call
  DeployReport deploy_report = DeployReport::OkLine;
  // "dbus before policy_path: <policy text path>" once the path is formed.
  bool policy_path_line = false;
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
  CallerCheck caller;
  RenderOptions render_options = {};
  LoadVariant load = {};

  Logger log() const { return Logger(identity); }
};

// The ten interpreters of the file, task and kernel-module builds.
extern const std::span<const std::string_view> kShellPythonInterpreters;

}  // namespace zelvo
