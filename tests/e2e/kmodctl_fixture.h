// Shared by the kernel-module control library's end-to-end tests: the
// library loaded as the daemon loads it, the sample documents laid out in
// the sandbox, the texts a call is expected to leave behind; and the fixture
// both kernel-module plug-ins' tests start from.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/plugin_fixture.h"
#include "harness/sandbox_env.h"
#include "kmodctl_module_files.h"
#include "zelvo_scene_kmodctl.h"

namespace zelvo::e2e::kmod {

inline constexpr const char* kZyvJson = "/etc/zelvo-scene/scene/zyv_kmodctl.json";
inline constexpr const char* kQarnJson = "/etc/zelvo-scene/scene/qarn_kmodctl.json";
inline constexpr const char* kSelfJson = "/etc/zelvo-scene/scene/zelvo_self_protect.json";
inline constexpr const char* kPackagedQarn = "/usr/share/zelvo2-control-module/policy/qarn_kmodctl.json";
inline constexpr const char* kZyvText = "/etc/zelvo-scene/policy/zyv_kmodctl.json.policy";
inline constexpr const char* kQarnText = "/etc/zelvo-scene/policy/qarn_kmodctl.json.policy";
inline constexpr const char* kSelfText = "/etc/zelvo-scene/policy/zelvo_self_protect.json.policy";
inline constexpr const char* kProtectList = "kmod_protect_list";

struct CtlApi {
  decltype(&zelvo_scene_add_by_path_kmodctl) add_by_path;
  decltype(&zelvo_scene_remove_by_path_kmodctl) remove_by_path;
  decltype(&zelvo_scene_add_by_name_kmodctl) add_by_name;
  decltype(&zelvo_scene_remove_by_name_kmodctl) remove_by_name;
  decltype(&zelvo_scene_get_policy_kmodctl) get_policy;
  decltype(&zelvo_scene_get_module_name_from_ko_path_kmodctl) module_name;
  decltype(&zelvo_scene_self_protect_exception_add_kmodctl) self_protect_add;
  decltype(&zelvo_scene_self_protect_exception_remove_kmodctl) self_protect_remove;
  decltype(&zelvo_scene_set_module_status_kmodctl) set_module_status;
  decltype(&zelvo_scene_get_module_status_kmodctl) get_module_status;
  decltype(&zelvo_scene_get_module_status_from_json_kmodctl) get_module_status_from_json;
};

// Loads the library once per process; every export must resolve.
inline const CtlApi& ctl_api() {
  static const CtlApi table = [] {
    CtlApi a{};
    const PluginExports bind(ZELVO_KMODCTL_LIB);
    bind(a.add_by_path, "zelvo_scene_add_by_path_kmodctl");
    bind(a.remove_by_path, "zelvo_scene_remove_by_path_kmodctl");
    bind(a.add_by_name, "zelvo_scene_add_by_name_kmodctl");
    bind(a.remove_by_name, "zelvo_scene_remove_by_name_kmodctl");
    bind(a.get_policy, "zelvo_scene_get_policy_kmodctl");
    bind(a.module_name, "zelvo_scene_get_module_name_from_ko_path_kmodctl");
    bind(a.self_protect_add, "zelvo_scene_self_protect_exception_add_kmodctl");
    bind(a.self_protect_remove, "zelvo_scene_self_protect_exception_remove_kmodctl");
    bind(a.set_module_status, "zelvo_scene_set_module_status_kmodctl");
    bind(a.get_module_status, "zelvo_scene_get_module_status_kmodctl");
    bind(a.get_module_status_from_json, "zelvo_scene_get_module_status_from_json_kmodctl");
    return a;
  }();
  return table;
}

inline SceneOption option(const char* scene = nullptr, int32_t policy_sync = 1, int32_t reset = 0) {
  return SceneOption{scene, policy_sync, reset};
}

// The policy text of a kernel-module scene document with one module and
// one kmod list, as the kernel-module builds render it.
struct KmodText {
  std::string_view scene = "zyv_corvel";
  int priority = 10;
  std::string_view module = "kmodctl";
  std::string_view list = kProtectList;
  std::vector<std::string> values;
  std::string_view rule = "deny * * $kmod_protect_list kmod {unload} if ($kmodctl)";
  bool enabled = true;
  int module_interactive = 2;
};

inline std::string kmod_policy_text(const KmodText& t) {
  const std::string scene(t.scene), module(t.module);
  return "#@NAMESPACE\n"
         "string name = " + scene + "\n"
         "int priority = " + std::to_string(t.priority) + "\n"
         "bool audit = true\n"
         "int interactive = 2\n"
         "string module_name = " + scene + "\n"
         "#@VARIABLES\n"
         "dynamic bool " + module + " = " + (t.enabled ? "true" : "false") + "\n" +
         strlist_line(t.list, t.values) + "\n"
         "#@RULES\n\n"
         "# rules start: " + module + "\n\n"
         "%SECTION " + scene + "_" + module + "\n"
         "interactive = " + std::to_string(t.module_interactive) + "\n"
         "module_name = " + module + "\n" +
         std::string(t.rule) + "\n"
         "\n%ENDSEC\n"
         "# rules end: " + module + "\n";
}

// The zyv and qarn sample documents with the protected list given.
inline std::string zyv_with(const std::vector<std::string>& values) {
  return with_list(fixture("zyv_kmodctl.json"), kProtectList, values);
}

// The lines of a save that stops after the plug-in manager merge (policy_sync 1).
inline std::vector<std::string> save_lines() { return {info("os arch: x86_64 Desktop")}; }

// Every test of a kernel-module plug-in starts with its sample documents
// in place, an empty module directory and a syslog socket at "/dev/log"
// whose records must carry the plug-in's identity.
class KmodPluginTest : public PluginTest {
 protected:
  using PluginTest::PluginTest;

  void SetUp() override {
    PluginTest::SetUp();
    lay_out_documents();
    remove_path(kModuleDir);
    make_dirs(kModuleDir);
  }
  void TearDown() override {
    PluginTest::TearDown();
    remove_path(kModuleDir);
  }

  // Puts the sample documents back and forgets calls and records, for the
  // next row of a table.
  void fresh() {
    lay_out_documents();
    forget_calls();
  }

  virtual void lay_out_documents() = 0;

  // One row of a table of option scenes: which document a call edits and
  // what it prints to standard error.
  struct SceneRow {
    const char* scene;
    const char* document;
    const char* stderr_text;
  };

  // Runs the call with the row's option on fresh documents and checks that
  // it succeeds with the row's standard error; returns the row's document as
  // it was before.
  std::string call_with_scene(const SceneRow& row, const std::function<int(const SceneOption*)>& call) {
    fresh();
    const std::string before = content_of(row.document);
    const SceneOption o = option(row.scene);
    StderrCapture err;
    EXPECT_EQ(call(&o), 0);
    EXPECT_EQ(err.finish(), row.stderr_text);
    return before;
  }
};

// The self-protection policy text is missing on purpose: the kernel-module
// builds never render it.
class KmodctlTest : public KmodPluginTest {
 protected:
  KmodctlTest() : KmodPluginTest("zelvo-kmodctl") {}
  void SetUp() override {
    KmodPluginTest::SetUp();
    ASSERT_NE(ctl_api().add_by_path, nullptr);
  }
  void lay_out_documents() override {
    write_file(kZyvJson, fixture("zyv_kmodctl.json"));
    write_file(kQarnJson, fixture("qarn_kmodctl.json"));
    write_file(kPackagedQarn, fixture("packaged/qarn_kmodctl.json"));
    write_file(kSelfJson, fixture("zelvo_self_protect_kmodctl.json"));
    for (const char* p : {kZyvText, kQarnText, kSelfText}) remove_path(p);
  }

  const CtlApi& lib() { return ctl_api(); }
};

}  // namespace zelvo::e2e::kmod
