// Shared by the task-protection library's end-to-end tests: the library
// loaded as the daemon loads it, the sample documents laid out in the
// sandbox, their expected policy text, and running programs whose process
// ids the by-pid exports are given.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/plugin_fixture.h"
#include "harness/sandbox_env.h"
#include "zelvo_scene_taskctl.h"

namespace zelvo::e2e::taskctl {

inline constexpr const char* kZyvJson = "/etc/zelvo-scene/scene/zyv_taskctl.json";
inline constexpr const char* kQarnJson = "/etc/zelvo-scene/scene/qarn_taskctl.json";
inline constexpr const char* kSelfJson = "/etc/zelvo-scene/scene/zelvo_self_protect.json";
inline constexpr const char* kPackagedQarn = "/usr/share/zelvo2-control-module/policy/qarn_taskctl.json";
inline constexpr const char* kZyvText = "/etc/zelvo-scene/policy/zyv_taskctl.json.policy";
inline constexpr const char* kQarnText = "/etc/zelvo-scene/policy/qarn_taskctl.json.policy";
inline constexpr const char* kSelfText = "/etc/zelvo-scene/policy/zelvo_self_protect.json.policy";

inline constexpr const char* kProtect = "task_protect_list";
inline constexpr const char* kKeyProtect = "task_key_protect_list";
inline constexpr const char* kAuditProtect = "task_audit_protect_list";


// The exports, resolved with dlsym from the built library.
struct Api {
  decltype(&zelvo_scene_add_by_path_taskctl) add_by_path;
  decltype(&zelvo_scene_remove_by_path_taskctl) remove_by_path;
  decltype(&zelvo_scene_multi_add_by_path_taskctl) multi_add_by_path;
  decltype(&zelvo_scene_multi_remove_by_path_taskctl) multi_remove_by_path;
  decltype(&zelvo_scene_add_by_pid_taskctl) add_by_pid;
  decltype(&zelvo_scene_remove_by_pid_taskctl) remove_by_pid;
  decltype(&zelvo_scene_multi_add_by_pid_taskctl) multi_add_by_pid;
  decltype(&zelvo_scene_multi_remove_by_pid_taskctl) multi_remove_by_pid;
  decltype(&zelvo_scene_get_policy_by_type_taskctl) get_policy_by_type;
  decltype(&zelvo_scene_get_all_policy_taskctl) get_all_policy;
  decltype(&zelvo_scene_free_all_policy_taskctl) free_all_policy;
  decltype(&zelvo_scene_exception_add_taskctl) exception_add;
  decltype(&zelvo_scene_exception_remove_taskctl) exception_remove;
  decltype(&zelvo_scene_exception_multi_add_taskctl) exception_multi_add;
  decltype(&zelvo_scene_exception_multi_remove_taskctl) exception_multi_remove;
  decltype(&zelvo_scene_exception_add_by_pid_taskctl) exception_add_by_pid;
  decltype(&zelvo_scene_exception_remove_by_pid_taskctl) exception_remove_by_pid;
  decltype(&zelvo_scene_exception_multi_add_by_pid_taskctl) exception_multi_add_by_pid;
  decltype(&zelvo_scene_exception_multi_remove_by_pid_taskctl) exception_multi_remove_by_pid;
  decltype(&zelvo_scene_exception_clear_resource_policy_taskctl) exception_clear;
  decltype(&zelvo_scene_exception_clear_resource_policy_by_pid_taskctl) exception_clear_by_pid;
  decltype(&zelvo_scene_exception_get_policy_taskctl) exception_get;
  decltype(&zelvo_scene_exception_policy_free_taskctl) exception_free;
  decltype(&zelvo_scene_self_protect_exception_add_taskctl) self_protect_add;
  decltype(&zelvo_scene_self_protect_exception_remove_taskctl) self_protect_remove;
  decltype(&zelvo_scene_set_module_status_taskctl) set_module_status;
  decltype(&zelvo_scene_get_module_status_taskctl) get_module_status;
  decltype(&zelvo_scene_get_module_status_from_json_taskctl) get_module_status_from_json;
};

// Loads the library once per process. Every export must resolve.
inline const Api& api() {
  static const Api table = [] {
    Api a{};
    const PluginExports bind(ZELVO_TASKCTL_LIB);
    bind(a.add_by_path, "zelvo_scene_add_by_path_taskctl");
    bind(a.remove_by_path, "zelvo_scene_remove_by_path_taskctl");
    bind(a.multi_add_by_path, "zelvo_scene_multi_add_by_path_taskctl");
    bind(a.multi_remove_by_path, "zelvo_scene_multi_remove_by_path_taskctl");
    bind(a.add_by_pid, "zelvo_scene_add_by_pid_taskctl");
    bind(a.remove_by_pid, "zelvo_scene_remove_by_pid_taskctl");
    bind(a.multi_add_by_pid, "zelvo_scene_multi_add_by_pid_taskctl");
    bind(a.multi_remove_by_pid, "zelvo_scene_multi_remove_by_pid_taskctl");
    bind(a.get_policy_by_type, "zelvo_scene_get_policy_by_type_taskctl");
    bind(a.get_all_policy, "zelvo_scene_get_all_policy_taskctl");
    bind(a.free_all_policy, "zelvo_scene_free_all_policy_taskctl");
    bind(a.exception_add, "zelvo_scene_exception_add_taskctl");
    bind(a.exception_remove, "zelvo_scene_exception_remove_taskctl");
    bind(a.exception_multi_add, "zelvo_scene_exception_multi_add_taskctl");
    bind(a.exception_multi_remove, "zelvo_scene_exception_multi_remove_taskctl");
    bind(a.exception_add_by_pid, "zelvo_scene_exception_add_by_pid_taskctl");
    bind(a.exception_remove_by_pid, "zelvo_scene_exception_remove_by_pid_taskctl");
    bind(a.exception_multi_add_by_pid, "zelvo_scene_exception_multi_add_by_pid_taskctl");
    bind(a.exception_multi_remove_by_pid, "zelvo_scene_exception_multi_remove_by_pid_taskctl");
    bind(a.exception_clear, "zelvo_scene_exception_clear_resource_policy_taskctl");
    bind(a.exception_clear_by_pid, "zelvo_scene_exception_clear_resource_policy_by_pid_taskctl");
    bind(a.exception_get, "zelvo_scene_exception_get_policy_taskctl");
    bind(a.exception_free, "zelvo_scene_exception_policy_free_taskctl");
    bind(a.self_protect_add, "zelvo_scene_self_protect_exception_add_taskctl");
    bind(a.self_protect_remove, "zelvo_scene_self_protect_exception_remove_taskctl");
    bind(a.set_module_status, "zelvo_scene_set_module_status_taskctl");
    bind(a.get_module_status, "zelvo_scene_get_module_status_taskctl");
    bind(a.get_module_status_from_json, "zelvo_scene_get_module_status_from_json_taskctl");
    return a;
  }();
  return table;
}

inline SceneOption option(const char* scene = nullptr, int32_t policy_sync = 1, int32_t reset = 0) {
  return SceneOption{scene, policy_sync, reset};
}

// ---- sample documents and their policy text -------------------------------

// The zyv sample document with the three lists set.
inline std::string zyv_with_lists(const std::vector<std::string>& protect, const std::vector<std::string>& key = {},
                                  const std::vector<std::string>& audit = {}) {
  std::string doc = fixture("zyv_taskctl.json");
  doc = with_list(std::move(doc), kProtect, protect);
  doc = with_list(std::move(doc), kKeyProtect, key);
  return with_list(std::move(doc), kAuditProtect, audit);
}

inline std::string exception_var(std::string_view resource) { return e2e::exception_var("taskctl", resource); }

// The rule line of an allow-list.
inline std::string exception_rule_text(std::string_view resource) {
  return "allow * $" + exception_var(resource) + " \"" + std::string(resource) + "\" process {kill}  if ($taskctl)";
}

// The policy text of a sample document as the plug-in renders it.
struct TaskText {
  std::vector<std::string> protect;
  std::vector<std::string> key;
  std::vector<std::string> audit;
  std::vector<std::pair<std::string, std::vector<std::string>>> exceptions;  // resource, items
  bool enabled = true;
  int module_interactive = 2;
  // The scene: zyv_corvel (priority 10, notice) or qarn (priority 20, authorize).
  bool qarn = false;
};

inline std::string task_policy_text(const TaskText& t) {
  const std::string scene = t.qarn ? "qarn" : "zyv_corvel";
  std::string header = "#@NAMESPACE\nstring name = " + scene + "\nint priority = " + (t.qarn ? "20" : "10") +
                       "\nbool audit = true\nint interactive = " + (t.qarn ? "1" : "2") +
                       "\nstring module_name = " + scene + "\n#@VARIABLES\n";
  header += std::string("dynamic bool taskctl = ") + (t.enabled ? "true" : "false") + "\n";
  header += strlist_line(kProtect, t.protect) + "\n";
  header += strlist_line(kKeyProtect, t.key) + "\n";
  header += strlist_line(kAuditProtect, t.audit);
  std::string body = "#@RULES\n\n# rules start: taskctl\n\n%SECTION " + scene + "_taskctl\n";
  body += "interactive = " + std::to_string(t.module_interactive) + "\nmodule_name = taskctl\n";
  for (const auto& [resource, items] : t.exceptions) {
    header += "\n" + strlist_line(exception_var(resource), items);
    body += exception_rule_text(resource) + "\n";
  }
  body +=
      "deny * * $task_protect_list process {kill} if ($taskctl)\n"
      "deny * * $task_key_protect_list process {kill,ptrace} if ($taskctl)\n"
      "audit * * $task_audit_protect_list process {kill} if ($taskctl)\n"
      "\n%ENDSEC\n"
      "# rules end: taskctl\n";
  return header + "\n" + body;
}

// ---- what a call leaves behind --------------------------------------------

// The lines of one save that stops after the plug-in manager merge
// (policy_sync 1): the policy text path, then the library location.
inline std::vector<std::string> save_lines(std::string_view document = "zyv_taskctl.json") {
  return {info("dbus before policy_path: /etc/zelvo-scene/policy/" + std::string(document) + ".policy"),
          info("os arch: x86_64 Desktop")};
}

// The opening lines of a list change: the scene word, the JSON path (when
// the export logs it), policy_sync.
inline std::vector<std::string> using_lines(std::string_view calling = {}, std::string_view scene = "",
                                            std::string_view document = "zyv_taskctl.json", int sync = 1) {
  std::vector<std::string> out = {info("Using scene_str: " + std::string(scene))};
  if (!calling.empty()) {
    out.push_back(info("Calling " + std::string(calling) + " with policy_path: /etc/zelvo-scene/scene/" +
                       std::string(document)));
  }
  out.push_back(info("Using policy_sync: " + std::to_string(sync)));
  return out;
}

// The records of zelvo_scene_get_all_policy_taskctl as (value, type), which
// are freed through the library.
inline std::vector<std::pair<std::string, int>> take_entries(TaskPolicyEntry* entries, const int& count) {
  std::vector<std::pair<std::string, int>> out;
  if (entries == nullptr) return out;
  for (int i = 0; i < count; ++i) out.emplace_back(entries[i].value, entries[i].type);
  api().free_all_policy(entries, static_cast<size_t>(count));
  return out;
}

// The records of the exception getter as (resource, items), freed through
// the library.
inline std::vector<std::pair<std::string, std::vector<std::string>>> take_exceptions(ExceptionPolicyEntry* entries,
                                                                                    const int& count) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  if (entries == nullptr) return out;
  for (int i = 0; i < count; ++i) {
    std::vector<std::string> items(entries[i].items, entries[i].items + entries[i].count);
    out.emplace_back(entries[i].resource, std::move(items));
  }
  api().exception_free(entries, count);
  return out;
}

// ---- running programs -----------------------------------------------------

// A running program, until the object is destroyed: /bin/sleep copied to a
// known path and started there (/proc/<pid>/exe names that path), or any
// command line.
class RunningProgram {
 public:
  explicit RunningProgram(const std::string& path) : copied_(path) {
    copy_file("/bin/sleep", path);
    start({path, "300"});
  }
  explicit RunningProgram(const std::vector<std::string>& argv) { start(argv); }
  ~RunningProgram() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (!copied_.empty()) remove_path(copied_);
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  int pid() const { return pid_; }

 private:
  void start(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::string self = self_exe();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    // Wait for what the by-pid calls read: the program, no longer a copy of
    // this binary, and its command line. The exec replaces the program
    // before the new command line is in place, so a shell may show up
    // without the script it runs yet.
    const std::string proc = "/proc/" + std::to_string(pid_);
    std::string cmdline;
    for (const std::string& a : argv) cmdline.append(a).push_back('\0');
    const bool started = wait_until([&] {
      char buf[4096];
      const ssize_t n = ::readlink((proc + "/exe").c_str(), buf, sizeof buf);
      return n > 0 && std::string_view(buf, static_cast<size_t>(n)) != self && read_file(proc + "/cmdline") == cmdline;
    });
    if (!started) ADD_FAILURE() << "the program did not start: " << argv[0];
  }

  std::string copied_;
  pid_t pid_ = -1;
};

// The process id of a child that has exited and been reaped: no process has it.
inline int exited_pid() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// ---- another program calling ---------------------------------------------

// Runs one export in a process whose program is `program` and returns what
// it printed: the result for the int exports, "count=<n> null=<0|1>" for
// the getters (count starts at 7). Operations, after "--": add_path LIST
// PATH, by_type LIST, all, exceptions, exception_add RESOURCE ITEM,
// self_add TYPE VALUE, set_status STATUS SCENE RESET, get_status.
ZELVO_E2E_SUBCALL_FN(taskctl_op) {
  const std::vector<std::string> op = subcall_operation(argc, argv);
  if (op.empty()) return 2;
  const Api& a = api();
  SceneOption o = option();
  int count = 7;
  if (op[0] == "add_path") {
    std::printf("%d", a.add_by_path(std::stoi(op.at(1)), op.at(2).c_str(), &o));
  } else if (op[0] == "by_type") {
    char** r = a.get_policy_by_type(std::stoi(op.at(1)), &count, &o);
    std::printf("count=%d null=%d", count, r == nullptr);
    take_string_array(r, r ? count : 0);
  } else if (op[0] == "all") {
    TaskPolicyEntry* r = a.get_all_policy(&count, &o);
    std::printf("count=%d null=%d", count, r == nullptr);
    if (r) a.free_all_policy(r, static_cast<size_t>(count));
  } else if (op[0] == "exceptions") {
    ExceptionPolicyEntry* r = a.exception_get(&count, &o);
    std::printf("count=%d null=%d", count, r == nullptr);
    if (r) a.exception_free(r, count);
  } else if (op[0] == "exception_add") {
    std::printf("%d", a.exception_add(1, op.at(1).c_str(), 0, op.at(2).c_str(), &o));
  } else if (op[0] == "self_add") {
    std::printf("%d", a.self_protect_add(std::stoi(op.at(1)), op.at(2).c_str(), &o));
  } else if (op[0] == "set_status") {
    SceneOption s = option(op.at(2) == "-" ? nullptr : op.at(2).c_str(), 1, std::stoi(op.at(3)));
    std::printf("%d", a.set_module_status(std::stoi(op.at(1)), &s));
  } else if (op[0] == "get_status") {
    std::printf("%d", a.get_module_status_from_json(&o));
  } else {
    return 2;
  }
  return 0;
}

inline SubprocessResult run_as(const std::string& program, const std::vector<std::string>& operation) {
  std::vector<std::string> args = {"--"};
  args.insert(args.end(), operation.begin(), operation.end());
  return run_subprocess_as(program, args, "taskctl_op");
}

// One operation of another program and what it must print.
struct OtherCaller {
  std::vector<std::string> op;
  std::string out;
};
inline void expect_outputs_as(const std::string& program, const std::vector<OtherCaller>& cases) {
  for (const OtherCaller& c : cases) {
    SCOPED_TRACE(c.op[0]);
    SubprocessResult r = run_as(program, c.op);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

// Every test starts with the sample documents in place (the zyv and qarn
// documents, the packaged qarn default, the self-protection document), no
// policy text, and a syslog socket at "/dev/log".
class TaskctlTest : public PluginTest {
 protected:
  TaskctlTest() : PluginTest("zelvo-taskctl") {}

  void SetUp() override {
    PluginTest::SetUp();
    fresh_documents();
    ASSERT_NE(api().add_by_path, nullptr);
  }

  // Puts the sample documents back, removes the policy text and forgets
  // calls and records, for the next row of a table.
  void fresh() {
    fresh_documents();
    Standins::reset();
    log().take(-1);
  }

  const Api& lib() { return api(); }

 private:
  static void fresh_documents() {
    write_file(kZyvJson, fixture("zyv_taskctl.json"));
    write_file(kQarnJson, fixture("qarn_taskctl.json"));
    write_file(kPackagedQarn, fixture("packaged/qarn_taskctl.json"));
    write_file(kSelfJson, fixture("zelvo_self_protect_taskctl.json"));
    remove_path(kZyvText);
    remove_path(kQarnText);
    remove_path(kSelfText);
  }
};

}  // namespace zelvo::e2e::taskctl
