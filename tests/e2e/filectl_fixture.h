// Shared by the file-protection library's end-to-end tests: the library
// loaded as the daemon loads it, the sample documents laid out in the
// sandbox, and readers for what a call leaves behind (files, stand-in calls,
// syslog records, standard error).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/plugin_fixture.h"
#include "harness/sandbox_env.h"
#include "zelvo_scene_filectl.h"

namespace zelvo::e2e::filectl {

inline constexpr const char* kZyvJson = "/etc/zelvo-scene/scene/zyv_filectl.json";
inline constexpr const char* kQarnJson = "/etc/zelvo-scene/scene/qarn_filectl.json";
inline constexpr const char* kSelfJson = "/etc/zelvo-scene/scene/zelvo_self_protect.json";
inline constexpr const char* kPackagedQarn = "/usr/share/zelvo2-control-module/policy/qarn_filectl.json";
inline constexpr const char* kZyvText = "/etc/zelvo-scene/policy/zyv_filectl.json.policy";
inline constexpr const char* kQarnText = "/etc/zelvo-scene/policy/qarn_filectl.json.policy";
inline constexpr const char* kSelfText = "/etc/zelvo-scene/policy/zelvo_self_protect.json.policy";

// The exports, resolved with dlsym from the built library.
struct Api {
  decltype(&zelvo_scene_add_by_path_filectl) add_by_path;
  decltype(&zelvo_scene_remove_by_path_filectl) remove_by_path;
  decltype(&zelvo_scene_multi_add_by_path_filectl) multi_add_by_path;
  decltype(&zelvo_scene_multi_remove_by_path_filectl) multi_remove_by_path;
  decltype(&zelvo_scene_get_policy_filectl) get_policy;
  decltype(&zelvo_scene_add_by_pkg_filectl) add_by_pkg;
  decltype(&zelvo_scene_remove_by_pkg_filectl) remove_by_pkg;
  decltype(&zelvo_scene_multi_add_by_pkg_filectl) multi_add_by_pkg;
  decltype(&zelvo_scene_multi_remove_by_pkg_filectl) multi_remove_by_pkg;
  decltype(&zelvo_scene_get_pkg_policy_filectl) get_pkg_policy;
  decltype(&zelvo_scene_exception_add_filectl) exception_add;
  decltype(&zelvo_scene_exception_remove_filectl) exception_remove;
  decltype(&zelvo_scene_exception_multi_add_filectl) exception_multi_add;
  decltype(&zelvo_scene_exception_multi_remove_filectl) exception_multi_remove;
  decltype(&zelvo_scene_exception_clear_resource_policy_filectl) exception_clear;
  decltype(&zelvo_scene_exception_get_policy_filectl) exception_get;
  decltype(&zelvo_scene_exception_policy_free_filectl) exception_free;
  decltype(&zelvo_scene_self_protect_exception_add_filectl) self_protect_add;
  decltype(&zelvo_scene_self_protect_exception_remove_filectl) self_protect_remove;
  decltype(&zelvo_scene_set_module_status_filectl) set_module_status;
  decltype(&zelvo_scene_get_module_status_filectl) get_module_status;
  decltype(&zelvo_scene_get_module_status_from_json_filectl) get_module_status_from_json;
};

// Loads the library once per process (RTLD_NOW, so that a missing symbol
// shows at once). Every export must resolve.
inline const Api& api() {
  static const Api table = [] {
    Api a{};
    const PluginExports bind(ZELVO_FILECTL_LIB);
    bind(a.add_by_path, "zelvo_scene_add_by_path_filectl");
    bind(a.remove_by_path, "zelvo_scene_remove_by_path_filectl");
    bind(a.multi_add_by_path, "zelvo_scene_multi_add_by_path_filectl");
    bind(a.multi_remove_by_path, "zelvo_scene_multi_remove_by_path_filectl");
    bind(a.get_policy, "zelvo_scene_get_policy_filectl");
    bind(a.add_by_pkg, "zelvo_scene_add_by_pkg_filectl");
    bind(a.remove_by_pkg, "zelvo_scene_remove_by_pkg_filectl");
    bind(a.multi_add_by_pkg, "zelvo_scene_multi_add_by_pkg_filectl");
    bind(a.multi_remove_by_pkg, "zelvo_scene_multi_remove_by_pkg_filectl");
    bind(a.get_pkg_policy, "zelvo_scene_get_pkg_policy_filectl");
    bind(a.exception_add, "zelvo_scene_exception_add_filectl");
    bind(a.exception_remove, "zelvo_scene_exception_remove_filectl");
    bind(a.exception_multi_add, "zelvo_scene_exception_multi_add_filectl");
    bind(a.exception_multi_remove, "zelvo_scene_exception_multi_remove_filectl");
    bind(a.exception_clear, "zelvo_scene_exception_clear_resource_policy_filectl");
    bind(a.exception_get, "zelvo_scene_exception_get_policy_filectl");
    bind(a.exception_free, "zelvo_scene_exception_policy_free_filectl");
    bind(a.self_protect_add, "zelvo_scene_self_protect_exception_add_filectl");
    bind(a.self_protect_remove, "zelvo_scene_self_protect_exception_remove_filectl");
    bind(a.set_module_status, "zelvo_scene_set_module_status_filectl");
    bind(a.get_module_status, "zelvo_scene_get_module_status_filectl");
    bind(a.get_module_status_from_json, "zelvo_scene_get_module_status_from_json_filectl");
    return a;
  }();
  return table;
}

inline SceneOption option(const char* scene = nullptr, int32_t policy_sync = 1, int32_t reset = 0) {
  return SceneOption{scene, policy_sync, reset};
}

// ---- sample documents ---------------------------------------------------

// The document text with the switch of module "filectl" set.
inline std::string with_module_status(std::string doc, bool enabled, std::string_view interactive) {
  return e2e::with_module_status(std::move(doc), "filectl", enabled, interactive);
}

// Name of the allow-list variable of a resource: "filectl_" and its bytes in
// lowercase hex.
inline std::string exception_var(std::string_view resource) { return e2e::exception_var("filectl", resource); }

// The two allow rules of an allow-list (one entry of the policy text).
inline std::string exception_rule_text(std::string_view resource) {
  const std::string name = exception_var(resource);
  const std::string perms = "{read,write,open,truncate,setattr,setxattr,unlink,rename}";
  return "allow * $" + name + " \"" + std::string(resource) + "\" file " + perms + "  if ($filectl)\n        " +
         "allow * $" + name + " \"" + std::string(resource) + "\" dir " + perms + "  if ($filectl)";
}

// The policy text of the zyv sample document as the plug-in renders it.
struct ZyvText {
  std::vector<std::string> paths;
  std::vector<std::string> packages;
  std::vector<std::pair<std::string, std::vector<std::string>>> exceptions;  // resource, items
  bool enabled = true;
  int module_interactive = 2;
};

inline std::string zyv_policy_text(const ZyvText& t) {
  std::string header =
      "#@NAMESPACE\n"
      "string name = zyv_corvel\n"
      "int priority = 10\n"
      "bool audit = true\n"
      "int interactive = 2\n"
      "string module_name = zyv_corvel\n"
      "#@VARIABLES\n";
  header += std::string("dynamic bool filectl = ") + (t.enabled ? "true" : "false") + "\n";
  header += strlist_line("file_protect_list", t.paths) + "\n";
  header += strlist_line("package_protect_list", t.packages);
  std::string body = "#@RULES\n\n# rules start: filectl\n\n%SECTION zyv_corvel_filectl\n";
  body += "interactive = " + std::to_string(t.module_interactive) + "\nmodule_name = filectl\n";
  for (const auto& [resource, items] : t.exceptions) {
    header += "\n" + strlist_line(exception_var(resource), items);
    body += exception_rule_text(resource) + "\n";
  }
  body +=
      "deny * * $file_protect_list file {write,truncate,setattr,setxattr,unlink,rename} if ($filectl)\n"
      "deny * * $package_protect_list package {write,unlink,rename} if ($filectl)\n"
      "\n%ENDSEC\n"
      "# rules end: filectl\n";
  return header + "\n" + body;
}

// The policy text of the self-protection sample document.
inline std::string self_protect_policy_text() {
  return "#@NAMESPACE\n"
         "string name = zelvo_self_protect\n"
         "int priority = 100\n"
         "bool audit = false\n"
         "int interactive = 0\n"
         "string module_name = zelvo_self_protect\n"
         "#@VARIABLES\n"
         "dynamic bool filectl = true\n"
         "strlist zelvo_files = \"/etc/zelvo-scene/*\", \"/usr/sbin/zelvo-daemon\"\n"
         "strlist allow_exception_process_filectl = \"/usr/sbin/zelvo-daemon\"\n"
         "strlist allow_exception_app_filectl = \"zelvo2-control-module\"\n"
         "#@RULES\n"
         "\n# rules start: filectl\n"
         "\n%SECTION zelvo_self_protect_filectl\n"
         "interactive = 0\n"
         "module_name = zelvo_self_protect\n"
         "deny * * $zelvo_files file {write,truncate,setattr,setxattr,unlink,rename} "
         "if (!in_list($allow_exception_process_filectl))\n"
         "\n%ENDSEC\n"
         "# rules end: filectl\n";
}

// ---- what a call leaves behind --------------------------------------------

// The lines of a save that stops after the plug-in manager merge (policy_sync
// 1): the existence check of the files that decide the apply mode, then the
// library location.
struct SaveLines {
  bool merged_exists = false;
  bool text_exists = false;
  std::string_view scene = "zyv_corvel";
  std::string_view document = "zyv_filectl.json";
};
inline std::vector<std::string> save_lines(const SaveLines& s = {}) {
  auto yes = [](bool b) { return b ? "true" : "false"; };
  return {info("checking incremental sync: scene_policy='/etc/mavu/policy/" + std::string(s.scene) +
               ".policy' (exists=" + yes(s.merged_exists) + "), module_policy='/etc/zelvo-scene/policy/" +
               std::string(s.document) + ".policy' (exists=" + yes(s.text_exists) + ")"),
          info("os arch: x86_64 Desktop")};
}

// ---- another program calling ---------------------------------------------

// Runs one export in a process whose program is `program` (program_args are
// the program's own arguments, e.g. the script of an interpreter) and
// returns what it printed: the result for the int exports, "count=<n>
// null=<0|1>" for the getters. Operations, after "--": add_path PATH SCENE,
// get_paths SCENE, get_exceptions SCENE, get_status SCENE, set_status STATUS
// SCENE RESET, self_add TYPE VALUE SCENE, exception_add TYPE RESOURCE KIND
// ITEM SCENE ("-" for a scene: NULL).
ZELVO_E2E_SUBCALL_FN(filectl_op) {
  const std::vector<std::string> op = subcall_operation(argc, argv);
  if (op.empty()) return 2;
  const Api& a = api();
  auto scene = [&](size_t i) { return op.at(i) == "-" ? nullptr : op.at(i).c_str(); };
  if (op[0] == "add_path") {
    SceneOption o = option(scene(2));
    std::printf("%d", a.add_by_path(op.at(1).c_str(), &o));
  } else if (op[0] == "get_paths") {
    SceneOption o = option(scene(1));
    int count = 7;
    char** r = a.get_policy(&count, &o);
    std::printf("count=%d null=%d", count, r == nullptr);
    take_string_array(r, r ? count : 0);
  } else if (op[0] == "get_exceptions") {
    SceneOption o = option(scene(1));
    int count = 7;
    ExceptionPolicyEntry* r = a.exception_get(&count, &o);
    std::printf("count=%d null=%d", count, r == nullptr);
    if (r) a.exception_free(r, count);
  } else if (op[0] == "get_status") {
    SceneOption o = option(scene(1));
    std::printf("%d", a.get_module_status_from_json(&o));
  } else if (op[0] == "set_status") {
    SceneOption o = option(scene(2), 1, std::stoi(op.at(3)));
    std::printf("%d", a.set_module_status(static_cast<uint32_t>(std::stoul(op.at(1))), &o));
  } else if (op[0] == "exception_add") {
    SceneOption o = option(scene(5));
    std::printf("%d", a.exception_add(static_cast<uint32_t>(std::stoul(op.at(1))), op.at(2).c_str(),
                                      std::stoi(op.at(3)), op.at(4).c_str(), &o));
  } else if (op[0] == "self_add") {
    SceneOption o = option(scene(3));
    std::printf("%d", a.self_protect_add(static_cast<uint32_t>(std::stoul(op.at(1))), op.at(2).c_str(), &o));
  } else {
    return 2;
  }
  return 0;
}

inline SubprocessResult run_as(const std::string& program, std::vector<std::string> program_args,
                               const std::vector<std::string>& operation) {
  program_args.push_back("--");
  program_args.insert(program_args.end(), operation.begin(), operation.end());
  return run_subprocess_as(program, program_args, "filectl_op");
}

// Every test starts with the sample documents in place (the zyv and qarn
// documents, the packaged qarn default, the self-protection document and its
// policy text, so that no self-protection start-up is due) and a syslog
// socket at "/dev/log".
class FilectlTest : public PluginTest {
 protected:
  FilectlTest() : PluginTest("zelvo-filectl") {}

  void SetUp() override {
    PluginTest::SetUp();
    write_file(kZyvJson, fixture("zyv_filectl.json"));
    write_file(kQarnJson, fixture("qarn_filectl.json"));
    write_file(kPackagedQarn, fixture("packaged/qarn_filectl.json"));
    write_file(kSelfJson, fixture("zelvo_self_protect.json"));
    write_file(kSelfText, self_protect_policy_text());
    remove_path(kData);
    make_dirs(kData);
    ASSERT_NE(api().add_by_path, nullptr);
  }

  void TearDown() override {
    PluginTest::TearDown();
    remove_path(kData);
  }

  const Api& lib() { return api(); }

  // A directory that exists in every test.
  static constexpr const char* kData = "/srv/data";
};

}  // namespace zelvo::e2e::filectl
