// The three protection lists of running programs, by path and by pid.
#include <fmt/format.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "policy/boundary/c_arrays.h"
#include "policy/boundary/call_frame.h"
#include "policy/boundary/export_frame.h"
#include "policy/ops/list_ops.h"
#include "policy/scene/document_reuse.h"
#include "policy/scene/error_codes.h"
#include "policy/scene/text_value.h"
#include "taskctl/task_lists.h"
#include "taskctl/taskctl_deliverable.h"
#include "zelvo_scene_taskctl.h"

namespace zelvo::taskctl {
namespace {

// Failure lines handed to for_each_list for the removals. The multi pid add passes
// kRemovePidFailed; every other change passes kRemoveFailed.
constexpr std::string_view kRemoveFailed = "Failed to remove from {}: {}";
constexpr std::string_view kRemovePidFailed = "Failed to remove pid from {}: {}";

const Deliverable& deliverable() { return taskctl_deliverable(); }

// The common opening of the list changes: "Using scene_str", the caller
// check and JSON path (logged with `path_line` when given), "Using
// policy_sync".
EarlyCode open_change(ExportFrame& f, std::string_view path_line = {}) {
  // The scene line is logged only once the option is present.
  if (auto rc = f.require_option()) return rc;
  f.scene("Using scene_str: {}");
  if (auto rc = f.resolve_json_path(path_line)) return rc;
  f.log_policy_sync();
  return std::nullopt;
}

// An add takes the program out of the other lists first, each its own
// cycle; a value the policy text cannot carry is refused before that, so a
// refused add changes nothing. A removal that finds nothing saves nothing,
// and the next cycle takes its document rather than parsing the same bytes.
int add_exclusive(const ExportFrame& f, const TaskList& list, const std::vector<std::string>& values,
                  std::string_view remove_line, const std::function<int(std::string_view, ListOp)>& step) {
  // The values are checked before the reuse scope opens, so a refusal reads no document and
  // removes nothing.
  if (Status s = check_policy_text_values(values); !s) return f.code(std::move(s));
  // reuse lives until the add is done, covering every removal and the add.
  const DocumentReuse reuse;
  const auto others = other_lists(list);
  // The removals' combined code is dropped and the call returns the add's code, so a failed
  // removal does not stop the add. For example, adding to one list first removes the value from
  // each list other_lists names for it, then adds it to that list.
  for_each_list(f.deliverable(), others, remove_line,
                [&](std::string_view var_path) { return step(var_path, ListOp::Remove); });
  return step(list.var_path, ListOp::Add);
}

// Removes the value from every list, each in its own step under one reuse scope. It returns what
// for_each_list makes of the steps' codes, with kRemoveFailed as the failure line.
int remove_everywhere(const ExportFrame& f, const std::function<int(std::string_view)>& step) {
  const DocumentReuse reuse;
  const auto lists = all_lists();
  return for_each_list(f.deliverable(), lists, kRemoveFailed, step);
}

// path_step and paths_step change one list by path through the frame's JSON path and sync setting,
// and the frame turns the outcome into the return code.
int path_step(const ExportFrame& f, std::string_view var_path, const std::string& path, ListOp op) {
  return f.code(update_str_list_variable(f.deliverable(), f.json_path(), var_path, path, ListKind::Path, op,
                                         f.policy_sync()));
}

int paths_step(const ExportFrame& f, std::string_view var_path, const std::vector<std::string>& paths, ListOp op) {
  return f.code(multi_update_str_list_variable(f.deliverable(), f.json_path(), var_path, paths, ListKind::Path, op,
                                               f.policy_sync()));
}

int add_by_path(int index, const char* path, const SceneOption* option) {
  const Deliverable& d = deliverable();
  // An index with no list, or a NULL path, gives -1 before anything is logged or opened.
  const TaskList* list = task_list_of(index);
  if (list == nullptr) return -1;
  if (path == nullptr) return -1;
  // A single path must be strict UTF-8; the add stores exactly this text.
  auto text = cstr_strict(path);
  if (!text) return error_to_code(d, std::move(text).error());
  d.log().info(fmt::format("zelvo_scene_add_by_path_taskctl path: {}", *text));
  ExportFrame f(d, option);
  if (auto rc = open_change(f, "Calling zelvo_scene_add_by_path_taskctl with policy_path: {}")) return *rc;
  // The single path goes on as a one-element list, so the same text check and add steps serve both
  // forms.
  return add_exclusive(f, *list, {*text}, kRemoveFailed,
                       [&](std::string_view var_path, ListOp op) { return path_step(f, var_path, *text, op); });
}

int remove_by_path(const char* path, const SceneOption* option) {
  const Deliverable& d = deliverable();
  if (path == nullptr) return -1;
  auto text = cstr_strict(path);
  if (!text) return error_to_code(d, std::move(text).error());
  d.log().info(fmt::format("zelvo_scene_remove_by_path_taskctl path: {}", *text));
  ExportFrame f(d, option);
  if (auto rc = open_change(f, "Calling zelvo_scene_remove_by_path_taskctl with policy_path: {}")) return *rc;
  // The removal is tried in every list, since the path may sit in any of them.
  return remove_everywhere(f, [&](std::string_view var_path) { return path_step(f, var_path, *text, ListOp::Remove); });
}

int multi_add_by_path(int index, const char** paths, int count, const SceneOption* option) {
  const Deliverable& d = deliverable();
  d.log().info("zelvo_scene_multi_add_by_path_taskctl start");
  const TaskList* list = task_list_of(index);
  // A negative count is refused here. A count of 0, or an array whose entries all drop out in
  // conversion, leaves texts empty and is refused just after.
  if (paths == nullptr || list == nullptr || count < 0) return -1;
  const std::vector<std::string> texts = c_str_array_to_vec(paths, count);
  if (texts.empty()) return -1;
  ExportFrame f(d, option);
  if (auto rc = open_change(f)) return *rc;
  return add_exclusive(f, *list, texts, kRemoveFailed,
                       [&](std::string_view var_path, ListOp op) { return paths_step(f, var_path, texts, op); });
}

int multi_remove_by_path(const char** paths, int count, const SceneOption* option) {
  const Deliverable& d = deliverable();
  d.log().info("zelvo_scene_multi_remove_by_path_taskctl start");
  // The multi remove keeps the multi add's rules, without the list index.
  if (paths == nullptr || count < 0) return -1;
  const std::vector<std::string> texts = c_str_array_to_vec(paths, count);
  if (texts.empty()) return -1;
  ExportFrame f(d, option);
  if (auto rc = open_change(f)) return *rc;
  return remove_everywhere(f,
                           [&](std::string_view var_path) { return paths_step(f, var_path, texts, ListOp::Remove); });
}

// The program paths an add of pids will store, when they can be found now,
// for the refusal before any step; the steps look them up again.
std::vector<std::string> current_paths(const Deliverable& d, std::span<const int32_t> pids) {
  // A failed lookup gives an empty list, so the text check passes and the add goes on; the steps
  // then do their own lookup of the paths.
  return program_paths_of(d, pids).value_or(std::vector<std::string>{});
}

int add_by_pid(int index, int pid, const SceneOption* option) {
  const Deliverable& d = deliverable();
  d.log().info("zelvo_scene_add_by_pid_taskctl start");
  const TaskList* list = task_list_of(index);
  if (list == nullptr) return -1;
  ExportFrame f(d, option);
  if (auto rc = open_change(f)) return *rc;
  // The pid is wrapped in a one-element array only for the path lookup; the steps use pid itself.
  const int32_t pids[] = {pid};
  return add_exclusive(f, *list, current_paths(d, pids), kRemoveFailed, [&](std::string_view var_path, ListOp op) {
    return update_pid_in_list(d, f.json_path(), var_path, pid, op, f.policy_sync());
  });
}

int remove_by_pid(int pid, const SceneOption* option) {
  const Deliverable& d = deliverable();
  d.log().info("zelvo_scene_remove_by_pid_taskctl start");
  ExportFrame f(d, option);
  if (auto rc = open_change(f)) return *rc;
  return remove_everywhere(f, [&](std::string_view var_path) {
    return update_pid_in_list(d, f.json_path(), var_path, pid, ListOp::Remove, f.policy_sync());
  });
}

int multi_add_by_pid(int index, const int* pids, int count, const SceneOption* option) {
  const Deliverable& d = deliverable();
  d.log().info("zelvo_scene_multi_add_by_pid_taskctl start");
  const TaskList* list = task_list_of(index);
  // Unlike the path form, a count of 0 is refused here directly. The pids are copied once, so
  // every step sees the same values.
  if (pids == nullptr || list == nullptr || count <= 0) return -1;
  const std::vector<int32_t> copy(pids, pids + count);
  ExportFrame f(d, option);
  if (auto rc = open_change(f)) return *rc;
  // This is the one change whose removals log with kRemovePidFailed.
  return add_exclusive(f, *list, current_paths(d, copy), kRemovePidFailed, [&](std::string_view var_path, ListOp op) {
    return multi_update_pids_in_list(d, f.json_path(), var_path, copy, op, f.policy_sync());
  });
}

int multi_remove_by_pid(const int* pids, int count, const SceneOption* option) {
  const Deliverable& d = deliverable();
  d.log().info("zelvo_scene_multi_remove_by_pid_taskctl start");
  // The same count rule as the multi add applies: a count of 0 or less, or NULL pids, gives -1.
  if (pids == nullptr || count <= 0) return -1;
  const std::vector<int32_t> copy(pids, pids + count);
  ExportFrame f(d, option);
  if (auto rc = open_change(f)) return *rc;
  return remove_everywhere(f, [&](std::string_view var_path) {
    return multi_update_pids_in_list(d, f.json_path(), var_path, copy, ListOp::Remove, f.policy_sync());
  });
}

char** get_policy_by_type(int index, int* count, const SceneOption* option) {
  const Deliverable& d = deliverable();
  d.log().info("zelvo_scene_get_policy_by_type_taskctl start");
  const TaskList* list = task_list_of(index);
  // An unknown index reports 0 entries when count can be written. With a known index, a NULL count
  // gives nullptr with nothing written.
  if (list == nullptr) {
    if (count != nullptr) *count = 0;
    return nullptr;
  }
  if (count == nullptr) return nullptr;
  ExportFrame f(d, option);
  // A missing option returns nullptr with count left as it was, while an unresolved path stores
  // its code in count.
  if (f.require_option()) return nullptr;
  f.scene("Using scene_str: {}");
  if (auto rc = f.resolve_json_path()) {
    *count = *rc;
    return nullptr;
  }
  f.log_policy_sync();
  return get_str_list_c_array(d, f.json_path(), list->var_path, static_cast<uint8_t>(ListKind::Path), count);
}

// Entry values are released with std::free, so every value put in an entry must come from the C
// allocator.
void release_task_entry(TaskPolicyEntry& e) { std::free(e.value); }

using TaskSinks = std::array<CStringSink, kTaskLists.size()>;

// The records of the values, list after list, each typed with its list; or
// nullptr when a value has no C-string form or an allocation fails. A list
// its sink took gives the copies made as the document was read; the values
// of the others are copied, each freed once copied so that the copies reuse
// the blocks the values free.
TaskPolicyEntry* c_task_entries(TaskPolicyLists& read, TaskSinks& sinks, size_t total) {
  // One block of total records, filled in list order. n stays within total only because the caller
  // sums total the same way the loop fills it: the sink's count for a list a sink took, the list's
  // size otherwise.
  auto* out = c_record_block<TaskPolicyEntry>(total);
  if (out == nullptr) return nullptr;
  // Any failure hands the whole block to free_c_records with release_task_entry and returns
  // nullptr.
  const auto fail = [&]() -> TaskPolicyEntry* {
    free_c_records(out, total, release_task_entry);
    return nullptr;
  };
  size_t n = 0;
  for (size_t l = 0; l < kTaskLists.size(); ++l) {
    if (read.in_sink[l]) {
      // The count is taken before take_copies. A value holding a NUL byte has no C-string form and
      // fails the whole result.
      const size_t expected = sinks[l].count();
      if (sinks[l].holds_nul()) return fail();
      const std::vector<char*> copies = sinks[l].take_copies();
      if (copies.size() != expected) return fail();  // an allocation failed
      for (char* copy : copies) out[n++] = {copy, kTaskLists[l].type};
      continue;
    }
    for (std::string& value : read.lists[l]) {
      auto text = copy_c_string(value);
      if (!text) return fail();
      out[n++] = {*text, kTaskLists[l].type};
      std::string().swap(value);
    }
  }
  return out;
}

TaskPolicyEntry* get_all_policy(int* count, const SceneOption* option) {
  const Deliverable& d = deliverable();
  d.log().info("zelvo_scene_get_all_policy_taskctl start");
  if (count == nullptr) return nullptr;
  ExportFrame f(d, option);
  // A missing option or an unresolved path gives nullptr with count unwritten.
  if (f.require_option() || f.resolve_json_path()) return nullptr;
  TaskSinks sinks;
  // There is one sink per list. A list a sink took is marked in in_sink, and its values are
  // counted by the sink, not in read.lists.
  TaskPolicyLists read = get_policy_by_variable_name(d, f.json_path(), {&sinks[0], &sinks[1], &sinks[2]});
  size_t total = 0;
  // For example, two values in the first list, none in the second and three in the third give
  // total 5; on success *count is 5, with the entries in that list order.
  for (size_t l = 0; l < kTaskLists.size(); ++l) total += read.in_sink[l] ? sinks[l].count() : read.lists[l].size();
  // No values at all give nullptr with count unwritten, and so does a failed conversion below.
  if (total == 0) return nullptr;
  TaskPolicyEntry* entries = c_task_entries(read, sinks, total);
  if (entries != nullptr) *count = static_cast<int>(total);
  return entries;
}

}  // namespace
}  // namespace zelvo::taskctl

using zelvo::guarded;
using zelvo::taskctl::deliverable;

extern "C" {

int zelvo_scene_add_by_path_taskctl(int list, const char* path, const SceneOption* option) {
  // Each export runs its body under guarded with 1 as the fallback result and passes the list
  // index on unchanged.
  return guarded(deliverable(), 1, [&] { return zelvo::taskctl::add_by_path(list, path, option); });
}

int zelvo_scene_remove_by_path_taskctl(const char* path, const SceneOption* option) {
  return guarded(deliverable(), 1, [&] { return zelvo::taskctl::remove_by_path(path, option); });
}

int zelvo_scene_multi_add_by_path_taskctl(int list, const char** paths, int count, const SceneOption* option) {
  return guarded(deliverable(), 1, [&] { return zelvo::taskctl::multi_add_by_path(list, paths, count, option); });
}

int zelvo_scene_multi_remove_by_path_taskctl(const char** paths, int count, const SceneOption* option) {
  return guarded(deliverable(), 1, [&] { return zelvo::taskctl::multi_remove_by_path(paths, count, option); });
}

int zelvo_scene_add_by_pid_taskctl(int list, int pid, const SceneOption* option) {
  return guarded(deliverable(), 1, [&] { return zelvo::taskctl::add_by_pid(list, pid, option); });
}

int zelvo_scene_remove_by_pid_taskctl(int pid, const SceneOption* option) {
  return guarded(deliverable(), 1, [&] { return zelvo::taskctl::remove_by_pid(pid, option); });
}

int zelvo_scene_multi_add_by_pid_taskctl(int list, const int* pids, int count, const SceneOption* option) {
  return guarded(deliverable(), 1, [&] { return zelvo::taskctl::multi_add_by_pid(list, pids, count, option); });
}

int zelvo_scene_multi_remove_by_pid_taskctl(const int* pids, int count, const SceneOption* option) {
  return guarded(deliverable(), 1, [&] { return zelvo::taskctl::multi_remove_by_pid(pids, count, option); });
}

char** zelvo_scene_get_policy_by_type_taskctl(int list, int* count, const SceneOption* option) {
  return guarded(deliverable(), static_cast<char**>(nullptr),
                 [&] { return zelvo::taskctl::get_policy_by_type(list, count, option); });
}

TaskPolicyEntry* zelvo_scene_get_all_policy_taskctl(int* count, const SceneOption* option) {
  return guarded(deliverable(), static_cast<TaskPolicyEntry*>(nullptr),
                 [&] { return zelvo::taskctl::get_all_policy(count, option); });
}

void zelvo_scene_free_all_policy_taskctl(TaskPolicyEntry* entries, size_t count) {
  // A count of 0 touches nothing, which pairs with get_all_policy returning nullptr for an empty
  // result.
  if (count == 0) return;
  zelvo::free_c_records(entries, count, zelvo::taskctl::release_task_entry);
}

}  // extern "C"
