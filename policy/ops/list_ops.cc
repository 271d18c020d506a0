/*
 * Edits and reads string-list variables of a policy document, and sets or reads a module's enabled
 * status. The edit functions find the list through lookup_for_edit and set section_changed on
 * success; the update_* wrappers check added text, split the dotted variable path and run the edit
 * inside change_scene. read_str_list asks the loader to stream the wanted list into a ListSink and
 * reports where the values ended up.
 */
#include "policy/ops/list_ops.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "policy/scene/error_codes.h"
#include "policy/scene/save_apply.h"
#include "policy/scene/store.h"
#include "policy/scene/text_value.h"

namespace zelvo {
namespace {

// Any number above 5 gives nullopt, which read_str_list treats as an unwanted kind.
std::optional<VarKind> var_kind_of(uint8_t k) {
  switch (k) {
    case 0: return VarKind::Username;
    case 1: return VarKind::Kmod;
    case 2: return VarKind::Path;
    case 3: return VarKind::Package;
    case 4: return VarKind::Func;
    case 5: return VarKind::PathPackage;
    default: return std::nullopt;
  }
}

// Only the first variable of the name counts, whatever its kind.
template <class M>
auto find_list(M& m, const std::string& name, VarKind kind) -> decltype(&m.variables.front().value.strings) {
  // A first match of the wrong kind ends the search, so a later variable with the same name and
  // the right kind is never reached.
  for (auto& v : m.variables) {
    if (v.name != name) continue;
    return v.value.kind == kind ? &v.value.strings : nullptr;
  }
  return nullptr;
}

// Rules out most list entries before they are hashed and looked up: one
// bit per fingerprint (length and last eight bytes, where paths differ) of
// the input values. A set bit may still be another value's.
class InputFilter {
 public:
  explicit InputFilter(const std::vector<std::string>& values) {
    // The table doubles from 4096 bits to keep about 64 bits per input, up to 2^24 bits: 100
    // inputs need 6400, so 8192 bits in 128 words, and mask_ keeps 13 bits.
    size_t bits = 4096;
    while (bits < values.size() * 64 && bits < (size_t{1} << 24)) bits *= 2;
    mask_ = bits - 1;
    words_.assign(bits / 64, 0);
    for (const std::string& v : values) {
      const uint64_t b = bit(v);
      words_[b / 64] |= uint64_t{1} << (b % 64);
    }
  }
  bool may_hold(std::string_view v) const {
    const uint64_t b = bit(v);
    return (words_[b / 64] >> (b % 64)) & 1;
  }

 private:
  uint64_t bit(std::string_view v) const {
    uint64_t tail = 0;
    const size_t n = std::min<size_t>(v.size(), 8);
    // Up to the last eight bytes are copied, fewer for short values, and an empty value copies
    // nothing; the length is mixed in so values sharing a tail but not a length usually land
    // apart. Shifting by 40 leaves 24 bits, enough for the largest table before the mask applies.
    std::memcpy(&tail, v.data() + v.size() - n, n);
    return (((tail ^ (v.size() * 0x9e3779b97f4a7c15ULL)) * 0xff51afd7ed558ccdULL) >> 40) & mask_;
  }
  uint64_t mask_ = 0;
  std::vector<uint64_t> words_;
};

struct ListTarget {
  Module* module;
  std::vector<std::string>* list;
};

Result<ListTarget> lookup_for_edit(Policy& p, const VariablePath& path, ListKind kind) {
  auto module = find_module(p, path.modules);
  if (!module) return std::move(module).error();
  std::vector<std::string>* list = nullptr;
  // A kind ordered after Func gets no list, so it reports variable_not_found just as a missing or
  // mismatched variable does.
  if (kind <= ListKind::Func) list = find_list(**module, path.variable, *var_kind_of(static_cast<uint8_t>(kind)));
  if (!list) return Error::scene(SceneError::variable_not_found(path.variable));
  return ListTarget{*module, list};
}

}  // namespace

std::optional<size_t> position_of_str(const std::vector<std::string>& list, std::string_view value) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == value) return i;
  return std::nullopt;
}

bool contains_str(const std::vector<std::string>& list, std::string_view value) {
  return position_of_str(list, value).has_value();
}

Status edit_str_list(Policy& p, const VariablePath& path, const std::string& value, ListKind kind, ListOp op) {
  auto target = lookup_for_edit(p, path, kind);
  if (!target) return std::move(target).error();
  std::vector<std::string>& list = *target->list;
  auto pos = position_of_str(list, value);
  if (op == ListOp::Add) {
    if (pos) return Error::scene(SceneError::value_already_exists(path.variable, value));
    list.push_back(value);
  } else {
    if (!pos) return Error::scene(SceneError::value_not_exists(path.variable, value));
    // Only the first equal entry goes; a repeated value stays in the list.
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(*pos));
  }
  target->module->section_changed = true;
  return {};
}

Status multi_edit_str_list(Policy& p, const VariablePath& path, const std::vector<std::string>& values,
                           ListKind kind, ListOp op) {
  auto target = lookup_for_edit(p, path, kind);
  if (!target) return std::move(target).error();
  std::vector<std::string>& list = *target->list;
  if (op == ListOp::Add) {
    // Only the input is hashed; one pass over the list marks the inputs it
    // already holds (and stops once all are found).
    std::unordered_map<std::string_view, bool> present;  // input value -> in the list
    // The keys are views into values, which stays alive for the whole edit.
    present.reserve(values.size());
    for (const std::string& v : values) present.emplace(v, false);
    const InputFilter filter(values);
    size_t unseen = present.size();
    for (const std::string& e : list) {
      // Once every distinct input has been seen in the list, the rest of the list cannot change
      // anything.
      if (unseen == 0) break;
      if (!filter.may_hold(e)) continue;
      auto it = present.find(e);
      if (it != present.end() && !it->second) {
        it->second = true;
        --unseen;
      }
    }
    list.reserve(list.size() + unseen);
    // In input order, each value once.
    for (const std::string& v : values) {
      bool& in_list = present.find(v)->second;
      if (in_list) continue;
      in_list = true;
      list.push_back(v);
    }
  } else {
    std::unordered_set<std::string_view> drop(values.begin(), values.end());
    const InputFilter filter(values);
    // Inputs and entries go through the same bit(), so the filter never rules out an input; only
    // the set lookup decides, and every equal entry is removed, not just the first.
    std::erase_if(list, [&](const std::string& v) { return filter.may_hold(v) && drop.count(v) > 0; });
  }
  target->module->section_changed = true;
  return {};
}

Status update_str_list_variable(const Deliverable& d, const std::string& json_path, std::string_view var_path,
                                const std::string& value, ListKind kind, ListOp op, int32_t policy_sync) {
  if (op == ListOp::Add) {
    // Only added values are checked; removal can only drop values already in the list.
    if (Status s = check_policy_text_value(value); !s) return s;
  }
  const VariablePath path = split_variable_path(var_path);
  return change_scene(
      d, json_path, policy_sync, [&](Policy& p) { return edit_str_list(p, path, value, kind, op); },
      "when updating str list data");
}

Status multi_update_str_list_variable(const Deliverable& d, const std::string& json_path,
                                      std::string_view var_path, const std::vector<std::string>& values,
                                      ListKind kind, ListOp op, int32_t policy_sync) {
  if (op == ListOp::Add) {
    if (Status s = check_policy_text_values(values); !s) return s;
  }
  const VariablePath path = split_variable_path(var_path);
  return change_scene(
      d, json_path, policy_sync, [&](Policy& p) { return multi_edit_str_list(p, path, values, kind, op); },
      "when multi updating str list data");
}

namespace {

// The statuses this build refuses before anything is read.
Status check_status(uint32_t status) {
  // Status 2 is refused here; 3 passes and is treated like 1 by apply_module_status.
  if (status == 2) return Error::scene(SceneError::general("only exectl devctl netctl kidctl can set alarm status"));
  if (status >= 4) return Error::message("status invalid");
  return {};
}

}  // namespace

Status apply_module_status(Policy& p, std::string_view root_module, uint32_t status) {
  // Checked again so a direct call gets the same refusals as set_module_status.
  if (Status s = check_status(status); !s) return s;
  auto it = p.modules.find(std::string(root_module));
  if (it == p.modules.end()) return Error::message("error when get foo module ");
  Module& m = it->second;
  m.enabled = status != 0;
  // Status 0 disables the module with Interactive::Disabled; 1 and 3 enable it with Notice, so
  // module_status_of reads both back as 1.
  m.interactive = status == 0 ? Interactive::Disabled : Interactive::Notice;
  m.enable_dyn_changed = true;
  m.section_changed = true;
  return {};
}

int module_status_of(const Module& m) {
  if (!m.enabled) return 0;
  // Only Authorize reports 2, a value apply_module_status never sets.
  return m.interactive == Interactive::Authorize ? 2 : 1;
}

Status set_module_status(const Deliverable& d, const std::string& json_path, uint32_t status,
                         int32_t policy_sync) {
  // Refused values are refused before anything is read.
  if (Status s = check_status(status); !s) return s;
  return change_scene(
      d, json_path, policy_sync, [&](Policy& p) { return apply_module_status(p, d.root_module, status); },
      "when updating module status");
}

Result<int> get_module_status(const Deliverable& d, const std::string& json_path, bool skip_kernel_check) {
  // When the kernel side reports 0 the status is 0 without reading the document, unless
  // skip_kernel_check is set.
  if (!skip_kernel_check && read_mavu_status() == 0) {
    d.log().info("mavu is disable or not support mavu");
    return 0;
  }
  auto policy = load_scene_document(d, json_path);
  if (!policy) return std::move(policy).error();
  auto it = policy->modules.find(std::string(d.root_module));
  if (it == policy->modules.end()) return Error::message("get module failed");
  return module_status_of(it->second);
}

ListFound read_str_list(const Deliverable& d, const std::string& json_path, std::string_view var_path,
                        uint8_t kind, ListSink& sink, std::vector<std::string>& values) {
  const std::optional<VarKind> want = var_kind_of(kind);
  // Kind 0 is never tapped or looked up, so it ends as None.
  const bool wanted = want.has_value() && kind != 0;
  VariablePath path = split_variable_path(var_path);
  ListTap tap{std::move(path.modules), path.variable, wanted ? *want : VarKind::Text, &sink};
  // Without a wanted kind the document is still loaded, so load errors get logged, but nothing is
  // looked up afterwards.
  auto policy = load_scene_document(d, json_path, wanted ? std::span<ListTap>(&tap, 1) : std::span<ListTap>());
  if (!policy) {
    log_error_chain(d, policy.error());
    return ListFound::None;
  }
  if (!wanted) return ListFound::None;
  auto module = find_module(*policy, tap.modules);
  if (!module) return ListFound::None;
  std::vector<std::string>* list = find_list(**module, tap.variable, tap.kind);
  if (!list) return ListFound::None;
  // taken tells whether the loader sent the list to the sink; when it did not, the values sit in
  // the model list.
  const bool in_sink = tap.taken;
  if (in_sink ? sink.count() == 0 : list->empty()) return ListFound::None;
  const bool holds_nul = in_sink ? sink.holds_nul() : std::any_of(list->begin(), list->end(), [](const std::string& v) {
    return v.find('\0') != std::string::npos;
  });
  // A value holding a NUL byte makes the call report None, wherever the values are held.
  if (holds_nul) {
    d.log().info("list " + tap.variable + " holds a value with a NUL byte");
    return ListFound::None;
  }
  if (in_sink) return ListFound::InSink;
  // The document is this call's own: the list is moved out, not copied.
  values = std::move(*list);
  return ListFound::InValues;
}

}  // namespace zelvo
