#include "policy/scene/save_apply.h"

#include <dlfcn.h>
#include <fmt/format.h>

#include <charconv>

#include "policy/model/change_lists.h"
#include "policy/base/fs_util.h"
#include "policy/base/paths.h"
#include "policy/scene/render.h"
#include "policy/model/scene_json.h"
#include "policy/scene/store.h"

// The outside libraries.
#include "mavuinterpreter.h"
#include "zelvo_scene_pluginmgr.h"

namespace zelvo {
namespace {

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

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
  ApplyFailures failures(log, d.save.failure_level, d.save.stop_at_first_failure);
  auto dyn_vars = change_list(d, lists.dyn_vars, lists.dyn_bytes, decode_dyn_vars, "dynamic variables",
                              "when deserializing dynamic variables data");
  if (!dyn_vars) return std::move(dyn_vars).error();
  for (const DynVar& v : *dyn_vars) {
    DynVar copy = clone_dyn_var(v);
    if (has_nul(v.scene) || has_nul(v.name)) {
      if (failures.add("skipping dynamic variable with a NUL byte: " + text_form(copy, d.save.dyn_var_type)))
        return failures.result();
      continue;
    }
    if (d.save.announce_steps) log.info(fmt::format("change dyn_var: {} {} {}", v.scene, v.name, v.value ? 1 : 0));
    int r = modifyDynamicVariable(v.scene.c_str(), v.name.c_str(), v.value ? 1 : 0);
    if (r != 0 && failures.add(fmt::format("failed to save dynamic variable value: {}, ret={}",
                                           text_form(copy, d.save.dyn_var_type), r)))
      return failures.result();
  }

  auto sections = change_list(d, lists.sections, lists.section_bytes, decode_section_changes, "section changes",
                              "when deserializing section changes data");
  if (!sections) return std::move(sections).error();
  if (sections->empty()) return failures.result();
  for (const SectionChanged& s : *sections) {
    SectionChanged copy = clone_section_changed(s);
    if (has_nul(s.scene) || has_nul(s.name)) {
      if (failures.add("skipping section with a NUL byte: " + text_form(copy, d.save.section_type)))
        return failures.result();
      continue;
    }
    if (d.save.announce_steps) log.info(fmt::format("change section: scene:{} name:{}", s.scene, s.name));
    int r = compileSectionPolicy(s.scene.c_str(), s.name.c_str());
    if (r != 0 && failures.add(fmt::format("failed to compile section policy: {}, ret={}",
                                           text_form(copy, d.save.section_type), r)))
      return failures.result();
  }
  int r = deployPolicy();
  if (r != 0 && d.save.deploy_report == DeployReport::FailureLine) {
    const std::string line = fmt::format("failed to deploy  policy, ret={}", r);
    log.log(d.save.failure_level, line);
    return Error::message(line);
  }
  if (r != 0) return Error::message(fmt::format("failed to deploy policy: ret={}", r));
  if (d.save.deploy_report == DeployReport::OkLine) log.info(deploy_ok_message());
  return failures.result();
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

std::string_view deploy_ok_message() { return "deploy policy ok"; }

Status save_policy(const Deliverable& d, const std::string& json_path, const Policy& policy,
                   int32_t policy_sync, SceneLock* lock, bool self_protect_done) {
  auto text_path = policy_text_path_for(d, json_path);
  if (!text_path) return Error::message("error when generate policy path");
  if (d.save.policy_path_line) d.log().info(fmt::format("dbus before policy_path: {}", *text_path));
  SaveRequest req{json_path, *text_path, policy_sync, lock, self_protect_done};
  Status s = save_and_apply_policy(d, req, policy);
  if (!s && !d.save.save_context.empty()) return std::move(s).error().context(std::string(d.save.save_context));
  return s;
}

bool self_protect_startup_needed(const Deliverable& d, const std::string& json_path) {
  return d.save.self_protect_startup && json_path != kSelfProtectJsonPath &&
         !path_exists(std::string(kSelfProtectPolicyPath));
}

Status run_self_protect_startup(const Deliverable& d) {
  if (Status s = sync_scene(d, self_protect_record()); !s) d.log().info("failed to init self protect policy");
  return merge_scene_policy(d, std::string(kSelfProtectScene));
}

Status save_and_apply_policy(const Deliverable& d, const SaveRequest& req, const Policy& policy) {
  if (!req.self_protect_done && self_protect_startup_needed(d, req.json_path)) {
    if (Status s = run_self_protect_startup(d); !s) return s;
  }

  std::string json = serialize_policy(policy, *d.kinds);
  if (Status s = write_file_atomic(req.json_path, json); !s) {
    return std::move(s).error().context(std::string(d.save.json_write_context));
  }
  return render_and_apply(d, req, policy);
}

Status render_and_apply(const Deliverable& d, const SaveRequest& req, const Policy& policy) {
  const Logger log = d.log();
  RenderContext ctx = render_policy_text(policy, d);
  ChangeLists lists{std::move(ctx.dyn_vars), std::move(ctx.section_changes), {}, {}};
  const PolicyText text(std::move(ctx));

  const std::string merged = d.save.fixed_merged_policy.empty() ? merged_policy_path(policy.scene)
                                                                : std::string(d.save.fixed_merged_policy);
  const bool merged_exists = path_exists(merged);
  bool text_exists = false;
  const TextExistenceTest when = d.save.text_existence;
  if (when == TextExistenceTest::Always || (when == TextExistenceTest::WhenMergedExists && merged_exists))
    text_exists = path_exists(req.text_path);
  if (d.save.check_line) {
    log.info(fmt::format(
        "checking incremental sync: scene_policy='{}' (exists={}), module_policy='{}' (exists={})", merged,
        merged_exists, req.text_path, text_exists));
  }

  if (Status s = write_file_atomic(req.text_path, text.pieces()); !s) {
    if (!d.save.text_write_context.empty()) return std::move(s).error().context(std::string(d.save.text_write_context));
    log.log(d.save.failure_level, "failed to save converted policy: " + s.error().chain_text());
    return Error::scene(SceneError::write_json_failed(req.text_path, "write failed"));
  }
  if (req.lock) req.lock->release();
  if (when == TextExistenceTest::AfterWrite) text_exists = path_exists(req.text_path);

  if (d.save.encode_change_lists) {
    auto dyn = encode_dyn_vars(lists.dyn_vars);
    if (!dyn) return std::move(dyn).error().context("failed to serialize dynamic variable data");
    auto sec = encode_section_changes(lists.sections);
    if (!sec) return std::move(sec).error().context("failed to serialize section changes data");
    lists.dyn_bytes = std::move(dyn).value();
    lists.section_bytes = std::move(sec).value();
    lists.dyn_vars.clear();
    lists.sections.clear();
  }

  if (Status s = merge_scene_policy(d, policy.scene); !s) return s;

  Status applied;
  switch (req.policy_sync) {
    case 2:
      applied = sync_policies(d);
      break;
    case 1:
      return {};
    default:
      applied = merged_exists && text_exists && read_mavu_status() != 0 ? incremental_apply(d, lists)
                                                                        : sync_policies(d);
  }
  if (!applied && !d.save.apply_context.empty())
    return std::move(applied).error().context(std::string(d.save.apply_context));
  return applied;
}

Status sync_policies(const Deliverable& d) {
  const Logger log = d.log();
  if (d.save.sync_progress_lines && d.save.sync_called_line) log.info("sync_policies called, checking mavu status...");
  if (read_mavu_status() != 0) {
    if (d.save.sync_progress_lines) log.info("mavu is active, proceeding to compile and send full policy");
    int r = deployPolicy();
    if (r == 0) {
      log.info(deploy_ok_message());
      return {};
    }
    if (d.save.plain_full_apply_failures) return Error::message(fmt::format("failed to deploy policy: ret={}", r));
    log.info(fmt::format("deploy policy ret:{}", r));
    return Error::scene(SceneError::of(SceneErrorKind::SyncPolicy));
  }
  int r = compileInitPolicy();
  if (r == 0) {
    log.info("only compile policy");
    return {};
  }
  if (d.save.plain_full_apply_failures)
    return Error::message(fmt::format("init policy compile policy failed ret:{}", r));
  log.log(d.save.failure_level, fmt::format("init policy compile policy failed ret:{}", r));
  return Error::scene(SceneError::of(SceneErrorKind::CompileInitPolicy));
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
  auto bytes = read_file(record.json_path);
  if (!bytes) return std::move(bytes).error();
  auto policy = parse_policy_json(*bytes, *d.kinds);
  if (!policy) return std::move(policy).error();
  const PolicyText text(render_policy_text(*policy, d));
  return write_file_atomic(record.policy_path, text.pieces());
}

Status change_scene(const Deliverable& d, const std::string& json_path, int32_t policy_sync,
                    const SceneEdit& edit, std::string_view save_context, std::string_view load_context) {
  auto add_save_context = [&](Error e) {
    return save_context.empty() ? std::move(e) : std::move(e).context(std::string(save_context));
  };
  bool self_protect_done = false;
  for (;;) {
    SceneLock lock = SceneLock::acquire(json_path);
    auto policy = load_scene_document(d, json_path);
    if (!policy) {
      Error e = std::move(policy).error();
      return load_context.empty() ? std::move(e) : std::move(e).context(std::string(load_context));
    }
    if (Status s = edit(*policy); !s) return s;
    if (!self_protect_done && policy_text_path_for(d, json_path) && self_protect_startup_needed(d, json_path)) {
      // The start-up merges through the plug-in manager, which must not run
      // under the lock: run it unlocked, then load and edit afresh.
      lock.release();
      self_protect_done = true;
      if (Status s = run_self_protect_startup(d); !s) {
        return add_save_context(std::move(s).error().context("failed to save policy"));
      }
      continue;
    }
    Status s = save_policy(d, json_path, *policy, policy_sync, &lock, true);
    if (!s) return add_save_context(std::move(s).error());
    return {};
  }
}

Status save_policy_json(const Deliverable& d, const std::string& json_path, const Policy& policy) {
  if (Status s = write_file_atomic(json_path, serialize_policy(policy, *d.kinds)); !s)
    return Error::scene(SceneError::write_json_failed(json_path, s.error().root().text));
  return {};
}

Status change_scene_then_apply(const Deliverable& d, const SceneFiles& files, int32_t policy_sync,
                               const SceneEdit& edit, std::string_view apply_context) {
  SceneLock lock = SceneLock::acquire(files.json_path);
  auto policy = load_scene_document(d, files.json_path);
  if (!policy) return std::move(policy).error();
  if (Status s = edit(*policy); !s) return s;
  if (Status s = save_policy_json(d, files.json_path, *policy); !s) return s;
  const SaveRequest req{files.json_path, files.text_path, policy_sync, &lock, true};
  Status s = render_and_apply(d, req, *policy);
  if (!s && !apply_context.empty()) return std::move(s).error().context(std::string(apply_context));
  return s;
}

}  // namespace zelvo
