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
};

struct SaveVariant {
  bool self_protect_startup = true;  // render and merge the self-protection scene first
  bool check_line = true;            // "checking incremental sync: ..." log line
  TextExistenceTest text_existence = TextExistenceTest::Always;
  bool sync_progress_lines = true;   // the two opening lines of the full apply
  bool encode_change_lists = true;   // change lists pass through their byte encoding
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

  Logger log() const { return Logger(identity); }
};

// The ten interpreters of the file, task and kernel-module builds.
extern const std::span<const std::string_view> kShellPythonInterpreters;

}  // namespace zelvo
