#include "policy/scene/save_apply.h"

#include <dlfcn.h>
#include <fmt/format.h>

#include <charconv>

#include "policy/model/change_lists.h"
#include "policy/base/fs_util.h"
#include "policy/base/paths.h"
#include "policy/scene/document_reuse.h"
#include "policy/scene/render.h"
#include "policy/model/scene_json.h"
#include "policy/scene/store.h"

// The outside libraries.
#include "mavuinterpreter.h"
#include "zelvo_scene_pluginmgr.h"

namespace zelvo {
namespace {

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// Logs one line of the build's voice with its values; an empty line is not
// logged.
template <class... Args>
void say(const Logger& log, uint8_t level, std::string_view line, const Args&... args) {
  if (!line.empty()) log.log(level, fmt::format(fmt::runtime(line), args...));
}

// The error with the context over it; an empty context adds nothing.
Status within(Status s, std::string_view context) {
  if (s || context.empty()) return s;
  return std::move(s).error().context(std::string(context));
}

// A failed interpreter call with result r, reported as the voice says.
Error failed_call(const Logger& log, const FailureReport& report, int r, SceneErrorKind own_error) {
  say(log, report.level, report.line, r);
  if (report.message.empty()) return Error::scene(SceneError::of(own_error));
  return Error::message(fmt::format(fmt::runtime(report.message), r));
}

// The change lists as the apply step sees them: in memory, or through their
// byte encoding when the deliverable's build passes them that way.
struct ChangeLists {
  std::vector<DynVar> dyn_vars;
  std::vector<SectionChanged> sections;
  std::string dyn_bytes;
  std::string section_bytes;
};

// One change list for the apply: taken from memory, or decoded from its bytes
// when the build passes it encoded ("invalid <what> data" on failure).
template <class T, class Decode>
Result<std::vector<T>> change_list(const Deliverable& d, std::vector<T>& in_memory, const std::string& bytes,
                                   Decode decode, std::string_view what, const char* context) {
  if (!d.save.encode_change_lists) return std::move(in_memory);
  auto decoded = decode(bytes);
  if (decoded) return decoded;
  const std::string message = fmt::format("invalid {} data", what);
  d.log().info(message + ": " + decoded.error().chain_text());
  return Error::scene({SceneErrorKind::InvalidDataFormat, {message}}).context(context);
}

// The failed steps of an apply that goes on past a failure (the remaining
// changes are still applied): each failure is logged when it happens, and the
// call then fails with the first one. A step whose failure ends the apply at
// once (a failed deploy) returns its own error instead.
class ApplyFailures {
 public:
  // stop_at_first: the first failure ends the apply; it is then not logged
  // on a line of its own, the call's error chain carries it.
  explicit ApplyFailures(const Logger& log, uint8_t level = 1, bool stop_at_first = false)
      : log_(log), level_(level), stop_at_first_(stop_at_first) {}
  // Records a failed step (logging its line, unless it ends the apply); the
  // first one becomes the call's error. True when the apply must end now.
  [[nodiscard]] bool add(std::string line) {
    if (!stop_at_first_) log_.log(level_, line);
    if (!first_) first_ = std::move(line);
    return stop_at_first_;
  }
  // Success when no step failed, otherwise a plain message (code 1) equal to
  // the first failure's line.
  Status result() const {
    if (!first_) return {};
    return Error::message(*first_);
  }

 private:
  Logger log_;
  uint8_t level_;
  bool stop_at_first_;
  std::optional<std::string> first_;
};

Status incremental_apply(const Deliverable& d, ChangeLists& lists) {
  const Logger log = d.log();
  const SaveVoice& voice = d.save_voice;
  ApplyFailures failures(log, voice.failure_level, d.save.stop_at_first_failure);
  auto dyn_vars = change_list(d, lists.dyn_vars, lists.dyn_bytes, decode_dyn_vars, "dynamic variables",
                              "when deserializing dynamic variables data");
  if (!dyn_vars) return std::move(dyn_vars).error();
  for (const DynVar& v : *dyn_vars) {
    DynVar copy = clone_dyn_var(v);
    if (has_nul(v.scene) || has_nul(v.name)) {
      if (failures.add("skipping dynamic variable with a NUL byte: " + text_form(copy, voice.dyn_var_type)))
        return failures.result();
      continue;
    }
    say(log, 1, voice.dyn_var_step_line, v.scene, v.name, v.value ? 1 : 0);
    int r = modifyDynamicVariable(v.scene.c_str(), v.name.c_str(), v.value ? 1 : 0);
    if (r != 0 && failures.add(fmt::format("failed to save dynamic variable value: {}, ret={}",
                                           text_form(copy, voice.dyn_var_type), r)))
      return failures.result();
  }

  auto sections = change_list(d, lists.sections, lists.section_bytes, decode_section_changes, "section changes",
                              "when deserializing section changes data");
  if (!sections) return std::move(sections).error();
  if (sections->empty()) return failures.result();
  for (const SectionChanged& s : *sections) {
    SectionChanged copy = clone_section_changed(s);
    if (has_nul(s.scene) || has_nul(s.name)) {
      if (failures.add("skipping section with a NUL byte: " + text_form(copy, voice.section_type)))
        return failures.result();
      continue;
    }
    say(log, 1, voice.section_step_line, s.scene, s.name);
    int r = compileSectionPolicy(s.scene.c_str(), s.name.c_str());
    if (r != 0 && failures.add(fmt::format("failed to compile section policy: {}, ret={}",
                                           text_form(copy, voice.section_type), r)))
      return failures.result();
  }
  // A failed deploy is the call's error, before any failed step.
  if (int r = deployPolicy(); r != 0) return failed_call(log, voice.incremental_deploy, r, SceneErrorKind::SyncPolicy);
  say(log, 1, voice.incremental_deploy_ok);
  return failures.result();
}

// Whether the merged scene policy and the policy text file exist, as the
// build notes them: both are needed for an incremental apply.
struct ExistingFiles {
  bool merged = false;
  bool text = false;
};

// Before the policy text is written; the text file is looked at when the
// build says so.
ExistingFiles note_existing_files(const Deliverable& d, const std::string& merged, const std::string& text_path) {
  ExistingFiles existing;
  existing.merged = path_exists(merged);
  const TextExistenceTest when = d.save.text_existence;
  if (when == TextExistenceTest::Always || (when == TextExistenceTest::WhenMergedExists && existing.merged))
    existing.text = path_exists(text_path);
  say(d.log(), 1, d.save_voice.check_line, merged, existing.merged, text_path, existing.text);
  return existing;
}

// Under the document's lock, the text is written only while the document is
// still the one this call wrote; when another writer has replaced it since,
// the text is made again from the document as it is now, under its lock.
Status write_text_of_document(const Deliverable& d, const SaveRequest& req, const PolicyText& text) {
  if (req.lock == nullptr) return write_file_atomic(req.text_path, text.pieces());
  Status s = req.lock->replace_file(req.text_path, text.pieces());
  if (s || !req.lock->lost()) return s;
  req.lock->release();
  return sync_scene(d, {{}, req.json_path, req.text_path});
}

// A failed write is the voice's context over its cause, or a logged line and
// WriteJsonFailed.
Status write_policy_text(const Deliverable& d, const SaveRequest& req, const PolicyText& text) {
  Status s = write_text_of_document(d, req, text);
  const std::string& path = req.text_path;
  const SaveVoice& voice = d.save_voice;
  if (s || !voice.text_write_context.empty()) return within(std::move(s), voice.text_write_context);
  d.log().log(voice.failure_level, "failed to save converted policy: " + s.error().chain_text());
  return Error::scene(SceneError::write_json_failed(path, "write failed"));
}

// Passes the change lists through their byte encoding when the build does.
Status encode_change_lists(const Deliverable& d, ChangeLists& lists) {
  if (!d.save.encode_change_lists) return {};
  auto dyn = encode_dyn_vars(lists.dyn_vars);
  if (!dyn) return std::move(dyn).error().context("failed to serialize dynamic variable data");
  auto sec = encode_section_changes(lists.sections);
  if (!sec) return std::move(sec).error().context("failed to serialize section changes data");
  lists.dyn_bytes = std::move(dyn).value();
  lists.section_bytes = std::move(sec).value();
  lists.dyn_vars.clear();
  lists.sections.clear();
  return {};
}

// policy_sync 2: full apply; 1: none; any other value: incremental when both
// files existed and the kernel module is active, else full.
Status apply(const Deliverable& d, int32_t policy_sync, ExistingFiles existing, ChangeLists& lists) {
  switch (policy_sync) {
    case 2:
      return sync_policies(d);
    case 1:
      return {};
    default:
      return existing.merged && existing.text && read_mavu_status() != 0 ? incremental_apply(d, lists)
                                                                         : sync_policies(d);
  }
}

}  // namespace

SceneRecord self_protect_record() {
  return {std::string(kSelfProtectScene), std::string(kSelfProtectJsonPath),
          std::string(kSelfProtectPolicyPath)};
}

std::optional<std::string> policy_text_path_for(const std::string& json_path) {
  std::string_view name = file_name_of(json_path);
  if (name.empty()) return std::nullopt;
  return join_path(kPolicyTextDir, name) + ".policy";
}

std::optional<std::string> policy_text_path_for(const Deliverable& d, const std::string& json_path) {
  if (!d.save.text_name_from_stem) return policy_text_path_for(json_path);
  std::string_view name = file_name_of(json_path);
  if (name.empty()) return std::nullopt;
  if (size_t dot = name.rfind('.'); dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
  return join_path(kPolicyTextDir, name) + ".policy";
}

std::string merged_policy_path(std::string_view scene) { return join_path(kMergedPolicyDir, scene) + ".policy"; }

std::string_view deploy_ok_message() { return kDeployOkLine; }

Status save_policy(const Deliverable& d, const std::string& json_path, const Policy& policy,
                   int32_t policy_sync, SceneLock* lock, bool self_protect_done) {
  auto text_path = policy_text_path_for(d, json_path);
  if (!text_path) return Error::message("error when generate policy path");
  say(d.log(), 1, d.save_voice.text_path_line, *text_path);
  SaveRequest req{json_path, *text_path, policy_sync, lock, self_protect_done};
  return within(save_and_apply_policy(d, req, policy), d.save_voice.save_context);
}

bool self_protect_startup_needed(const Deliverable& d, const std::string& json_path) {
  return d.save.self_protect_startup && json_path != kSelfProtectJsonPath &&
         !path_exists(std::string(kSelfProtectPolicyPath));
}

Status run_self_protect_startup(const Deliverable& d) {
  if (Status s = sync_scene(d, self_protect_record()); !s) d.log().info("failed to init self protect policy");
  return merge_scene_policy(d, std::string(kSelfProtectScene));
}

namespace {

// Writes the document's JSON; under a lock, only while it is still the lock
// of the document's lock file (SceneLock::confirm).
Status write_document(const std::string& path, std::string_view json, SceneLock* lock) {
  if (lock == nullptr) return write_file_atomic(path, json);
  return lock->replace_file(path, json);
}

}  // namespace

Status save_and_apply_policy(const Deliverable& d, const SaveRequest& req, const Policy& policy) {
  if (!req.self_protect_done && self_protect_startup_needed(d, req.json_path)) {
    if (Status s = run_self_protect_startup(d); !s) return s;
  }
  Status written = write_document(req.json_path, serialize_policy(policy, *d.kinds), req.lock);
  if (!written) return within(std::move(written), d.save_voice.json_write_context);
  return render_and_apply(d, req, policy);
}

Status render_and_apply(const Deliverable& d, const SaveRequest& req, const Policy& policy) {
  RenderContext ctx = render_policy_text(policy, d);
  ChangeLists lists{std::move(ctx.dyn_vars), std::move(ctx.section_changes), {}, {}};
  const PolicyText text(std::move(ctx));

  const std::string merged = d.save.fixed_merged_policy.empty() ? merged_policy_path(policy.scene)
                                                                : std::string(d.save.fixed_merged_policy);
  ExistingFiles existing = note_existing_files(d, merged, req.text_path);
  if (req.lock) req.lock->remove_stale_temporaries_of(req.text_path);
  if (Status s = write_policy_text(d, req, text); !s) return s;
  if (req.lock) req.lock->release();
  if (d.save.text_existence == TextExistenceTest::AfterWrite) existing.text = path_exists(req.text_path);
  if (Status s = encode_change_lists(d, lists); !s) return s;
  if (Status s = merge_scene_policy(d, policy.scene); !s) return s;
  return within(apply(d, req.policy_sync, existing, lists), d.save_voice.apply_context);
}

Status sync_policies(const Deliverable& d) {
  const Logger log = d.log();
  const SaveVoice& voice = d.save_voice;
  say(log, 1, voice.sync_called_line);
  if (read_mavu_status() != 0) {
    say(log, 1, voice.sync_active_line);
    if (int r = deployPolicy(); r != 0) return failed_call(log, voice.full_deploy, r, SceneErrorKind::SyncPolicy);
    log.info(deploy_ok_message());
    return {};
  }
  if (int r = compileInitPolicy(); r != 0)
    return failed_call(log, voice.initial_compile, r, SceneErrorKind::CompileInitPolicy);
  log.info("only compile policy");
  return {};
}

int32_t read_mavu_status() {
  const std::string path(kMavuStatusPath);
  if (!path_exists(path)) return 0;
  auto content = read_file(path);
  if (!content) return 0;
  std::string_view s = *content;
  // Signed decimal with an optional sign; nothing trimmed.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '-') return 0;
  }
  int32_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return 0;
  return value;
}

Status merge_scene_policy(const Deliverable& d, const std::string& scene) {
  const Logger log = d.log();
  std::string lib;
  if (path_exists(std::string(kProductInfoPath))) {
    log.info("os arch: x86_64 Server");
    lib = kPluginMgrServerDir;
  } else {
    log.info("os arch: x86_64 Desktop");
    lib = kPluginMgrDesktopDir;
  }
  lib += ZELVO_SCENE_PLUGINMGR_FILE;
  if (has_nul(scene)) return Error::message("scene name contains a NUL byte: " + scene.substr(0, scene.find('\0')));
  void* handle = ::dlopen(lib.c_str(), RTLD_LAZY);
  if (!handle) {
    log.info(ZELVO_SCENE_PLUGINMGR_FILE " not exists");
    return Error::scene({SceneErrorKind::DlopenError, {ZELVO_SCENE_PLUGINMGR_FILE}});
  }
  using MergeFn = decltype(&zelvo2_scene_plugin_merge_policy);
  auto fn = reinterpret_cast<MergeFn>(::dlsym(handle, ZELVO_SCENE_PLUGINMGR_MERGE_SYMBOL));
  if (!fn) {
    log.info(ZELVO_SCENE_PLUGINMGR_MERGE_SYMBOL " symbol not exists");
    ::dlclose(handle);
    return Error::scene(
        {SceneErrorKind::DlsymError, {ZELVO_SCENE_PLUGINMGR_MERGE_SYMBOL, ZELVO_SCENE_PLUGINMGR_FILE}});
  }
  int r = fn(scene.c_str());
  ::dlclose(handle);
  if (r != 0) return Error::scene(SceneError::of(SceneErrorKind::MergePolicy));
  return {};
}

Status sync_scene(const Deliverable& d, const SceneRecord& record) {
  return with_scene_lock(record.json_path, d.log(), [&](SceneLock& lock) -> Status {
    auto bytes = read_regular_file(record.json_path);
    if (!bytes) return std::move(bytes).error();
    auto policy = parse_policy_json(*bytes, *d.kinds);
    if (!policy) return std::move(policy).error();
    const PolicyText text(render_policy_text(*policy, d));
    lock.remove_stale_temporaries_of(record.policy_path);
    return lock.replace_file(record.policy_path, text.pieces());
  });
}

Status change_scene(const Deliverable& d, const std::string& json_path, int32_t policy_sync,
                    const SceneEdit& edit, std::string_view save_context, std::string_view load_context) {
  bool self_protect_done = false;
  for (;;) {
    bool start_again = false;
    Status done = with_scene_lock(json_path, d.log(), [&](SceneLock& lock) -> Status {
      auto policy = load_scene_document(d, json_path);
      if (!policy) return within(std::move(policy).error(), load_context);
      if (Status s = edit(*policy); !s) {
        DocumentReuse::hand_back(json_path, *d.kinds, std::move(*policy));
        return s;
      }
      if (!self_protect_done && policy_text_path_for(d, json_path) && self_protect_startup_needed(d, json_path)) {
        // The start-up merges through the plug-in manager, which must not run
        // under the lock: run it unlocked, then load and edit afresh.
        lock.release();
        self_protect_done = true;
        // Its failure reads as one of the save.
        Status s = within(run_self_protect_startup(d), d.save_voice.save_context);
        if (!s) return within(std::move(s), save_context);
        start_again = true;
        return {};
      }
      // A lock lost before the document is written: another writer may have
      // changed it meanwhile, so the change is made again on it.
      return within(save_policy(d, json_path, *policy, policy_sync, &lock, true), save_context);
    });
    if (!start_again) return done;
  }
}

Status save_policy_json(const Deliverable& d, const std::string& json_path, const Policy& policy, SceneLock* lock) {
  if (Status s = write_document(json_path, serialize_policy(policy, *d.kinds), lock); !s)
    return Error::scene(SceneError::write_json_failed(json_path, s.error().root().text));
  return {};
}

Status change_scene_then_apply(const Deliverable& d, const SceneFiles& files, int32_t policy_sync,
                               const SceneEdit& edit, std::string_view apply_context) {
  return with_scene_lock(files.json_path, d.log(), [&](SceneLock& lock) -> Status {
    auto policy = load_scene_document(d, files.json_path);
    if (!policy) return std::move(policy).error();
    if (Status s = edit(*policy); !s) return s;
    if (Status s = save_policy_json(d, files.json_path, *policy, &lock); !s) return s;
    const SaveRequest req{files.json_path, files.text_path, policy_sync, &lock, true};
    return within(render_and_apply(d, req, *policy), apply_context);
  });
}

}  // namespace zelvo
