// The three exclusive protection lists of running programs, by program path
// or by the process id of a running program.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "policy/model/list_tap.h"
#include "policy/ops/list_ops.h"
#include "policy/scene/deliverable.h"

namespace zelvo::taskctl {

// One protection level: its number (the exports' list argument and the type
// of a TaskPolicyEntry) and its variable.
struct TaskList {
  int32_t type;
  std::string_view var_path;
};

inline constexpr std::array<TaskList, 3> kTaskLists{{
    {1, "taskctl.task_protect_list"},
    {2, "taskctl.task_key_protect_list"},
    {3, "taskctl.task_audit_protect_list"},
}};

// The list of an index taken as unsigned: only 1, 2 and 3 name one.
const TaskList* task_list_of(int32_t index);
// The two other lists, in ascending order: a program leaves them before it
// is added to this one.
std::array<const TaskList*, 2> other_lists(const TaskList& list);
// The type of a variable path: 1, 2 or 3 for the lists, 0 for anything else.
int32_t task_list_type(std::string_view var_path);

// What a pid's program path cannot be found gives.
inline constexpr int kNoProgramPath = -100;

// The program paths of the pids in order; nullopt at the first pid that has
// none.
std::optional<std::vector<std::string>> program_paths_of(const Deliverable& d, std::span<const int32_t> pids);

// One cycle on the list for the program of the pid (kNoProgramPath when it
// has none, nothing logged), or for the programs of all pids (kNoProgramPath
// and nothing changed when one has none). The result is the call's code.
int update_pid_in_list(const Deliverable& d, const std::string& json_path, std::string_view var_path,
                       int32_t pid, ListOp op, int32_t policy_sync);
int multi_update_pids_in_list(const Deliverable& d, const std::string& json_path, std::string_view var_path,
                              std::span<const int32_t> pids, ListOp op, int32_t policy_sync);

// Runs `step` on each list in order, each its own cycle. A code other than 0
// and -3 (not there, or no such list) is logged at level 3 with `line` (a
// format taking the variable path and the code); the first such code is
// returned, else 0.
int for_each_list(const Deliverable& d, std::span<const TaskList* const> lists, std::string_view line,
                  const std::function<int(std::string_view var_path)>& step);
std::array<const TaskList*, 3> all_lists();

// The values of the three lists, in the order of kTaskLists: each taken by
// its sink as the document was read (in_sink), or in `lists`.
struct TaskPolicyLists {
  std::array<std::vector<std::string>, kTaskLists.size()> lists;
  std::array<bool, kTaskLists.size()> in_sink{};
};
// The lists of the document, each logged as "get_policy_by_variable_name:
// [...]". A document that cannot be read, or has no module "taskctl",
// gives empty lists and logs nothing.
TaskPolicyLists get_policy_by_variable_name(const Deliverable& d, const std::string& json_path,
                                            const std::array<ListSink*, kTaskLists.size()>& sinks);

}  // namespace zelvo::taskctl
