/*
 * Maps the three protection lists to their numbers and variable paths, and runs list edits on
 * them. Pids become program paths before any edit, so an unknown pid stops the call before the
 * document is touched. for_each_list walks several lists and keeps the first real failure.
 * get_policy_by_variable_name reads all three lists in one load: sinks take some, the rest are
 * moved out of the loaded document, and each list is logged.
 */
#include "taskctl/task_lists.h"

#include <fmt/format.h>

#include <algorithm>

#include "policy/base/debug_text.h"
#include "policy/model/module_path.h"
#include "policy/scene/caller_check.h"
#include "policy/scene/error_codes.h"
#include "policy/scene/store.h"

namespace zelvo::taskctl {
namespace {

// A value the list operations report when it is not in a list, or when the
// list is missing: not a failure of a removal step.
constexpr int kNotFound = -3;

// The prefix, then the values as a list: "[", each quoted, ", " between, "]".
// Plain values (the usual paths) are written straight into a buffer sized
// for them; from the first value that needs escapes on, each is appended.
// The n values are at(0) ... at(n - 1).
template <class At>
std::string debug_list_line(std::string_view prefix, size_t n, At at) {
  // The buffer is an upper bound, with two bytes for the brackets and four per value for quotes
  // and separator; the first value has no separator. For example, prefix "abc" with values "a" and
  // "bc" reserves 16 bytes, writes 14, and the resize below drops the rest.
  size_t size = prefix.size() + 2;
  for (size_t i = 0; i < n; ++i) size += at(i).size() + 4;
  std::string out(size, '\0');
  char* w = std::copy(prefix.begin(), prefix.end(), out.data());
  *w++ = '[';
  size_t i = 0;
  for (; i < n && debug_plain(at(i)); ++i) {
    if (i) {
      *w++ = ',';
      *w++ = ' ';
    }
    *w++ = '"';
    const std::string_view v = at(i);
    w = std::copy(v.begin(), v.end(), w);
    *w++ = '"';
  }
  // Trims the unused tail before escaped values are appended with +=, so the appends land right
  // after what was written.
  out.resize(static_cast<size_t>(w - out.data()));
  for (; i < n; ++i) {
    if (i) out += ", ";
    append_debug_quoted(out, at(i));
  }
  out += ']';
  return out;
}

}  // namespace

const TaskList* task_list_of(int32_t index) {
  // A negative index wraps to a large unsigned value and fails the range test, as 0 and 4 do.
  const uint32_t i = static_cast<uint32_t>(index);
  if (i < 1 || i > kTaskLists.size()) return nullptr;
  return &kTaskLists[i - 1];
}

std::array<const TaskList*, 2> other_lists(const TaskList& list) {
  std::array<const TaskList*, 2> out{};
  size_t n = 0;
  // For a list of type 1, 2 or 3, exactly two entries differ, and they fill out in kTaskLists
  // order.
  for (const TaskList& l : kTaskLists)
    if (l.type != list.type) out[n++] = &l;
  return out;
}

std::array<const TaskList*, 3> all_lists() { return {&kTaskLists[0], &kTaskLists[1], &kTaskLists[2]}; }

int32_t task_list_type(std::string_view var_path) {
  for (const TaskList& l : kTaskLists)
    if (l.var_path == var_path) return l.type;
  return 0;
}

std::optional<std::vector<std::string>> program_paths_of(const Deliverable& d, std::span<const int32_t> pids) {
  std::vector<std::string> paths;
  paths.reserve(pids.size());
  for (int32_t pid : pids) {
    auto path = program_path_of_pid(d, pid);
    // One pid without a path drops the whole result, so the multi update changes nothing for the
    // other pids.
    if (!path) return std::nullopt;
    paths.push_back(std::move(path).value());
  }
  return paths;
}

int update_pid_in_list(const Deliverable& d, const std::string& json_path, std::string_view var_path,
                       int32_t pid, ListOp op, int32_t policy_sync) {
  auto path = program_path_of_pid(d, pid);
  if (!path) return kNoProgramPath;
  return error_to_code(d, update_str_list_variable(d, json_path, var_path, *path, ListKind::Path, op, policy_sync));
}

int multi_update_pids_in_list(const Deliverable& d, const std::string& json_path, std::string_view var_path,
                              std::span<const int32_t> pids, ListOp op, int32_t policy_sync) {
  auto paths = program_paths_of(d, pids);
  if (!paths) return kNoProgramPath;
  return error_to_code(
      d, multi_update_str_list_variable(d, json_path, var_path, *paths, ListKind::Path, op, policy_sync));
}

int for_each_list(const Deliverable& d, std::span<const TaskList* const> lists, std::string_view line,
                  const std::function<int(std::string_view var_path)>& step) {
  int first = 0;
  for (const TaskList* l : lists) {
    const int code = step(l->var_path);
    // -3 means the value or the list was not there, so it is neither logged nor returned.
    if (code == 0 || code == kNotFound) continue;
    d.log().log(3, fmt::format(fmt::runtime(line), l->var_path, code));
    // Later failures are still logged, but only the first code is returned.
    if (first == 0) first = code;
  }
  return first;
}

TaskPolicyLists get_policy_by_variable_name(const Deliverable& d, const std::string& json_path,
                                            const std::array<ListSink*, kTaskLists.size()>& sinks) {
  std::array<ListTap, kTaskLists.size()> taps;
  for (size_t i = 0; i < kTaskLists.size(); ++i) {
    VariablePath path = split_variable_path(kTaskLists[i].var_path);
    taps[i] = ListTap{std::move(path.modules), std::move(path.variable), VarKind::Path, sinks[i]};
  }
  TaskPolicyLists read;
  auto policy = load_policy_json(json_path, *d.kinds, taps);
  // An unreadable document returns the empty default before anything is logged.
  if (!policy) return read;
  // The document is this call's own: lists not taken by their sinks are
  // moved out, not copied.
  for (size_t i = 0; i < kTaskLists.size(); ++i) {
    auto module = find_module(*policy, taps[i].modules);
    // A missing module discards lists already moved out and returns all lists empty, with nothing
    // logged.
    if (!module) return {};
    for (Variable& v : (*module)->variables) {
      if (v.name != taps[i].variable) continue;
      // A variable with the right name but another kind ends the search and leaves that list
      // empty.
      if (v.value.kind != VarKind::Path) break;
      read.in_sink[i] = taps[i].taken;
      if (!taps[i].taken) read.lists[i] = std::move(v.value.strings);
      break;
    }
  }
  constexpr std::string_view kLine = "get_policy_by_variable_name: ";
  for (size_t i = 0; i < kTaskLists.size(); ++i) {
    const std::vector<std::string>& values = read.lists[i];
    // A list taken by its sink is logged from the sink's count and items, because read.lists[i]
    // stayed empty for it.
    d.log().info(read.in_sink[i]
                     ? debug_list_line(kLine, sinks[i]->count(), [&](size_t k) { return sinks[i]->at(k); })
                     : debug_list_line(kLine, values.size(), [&](size_t k) { return std::string_view(values[k]); }));
  }
  return read;
}

}  // namespace zelvo::taskctl
