// Shared by the program-blocking library's end-to-end tests: the library
// loaded as the daemon loads it, its exports called with the option record
// passed by value, the sample documents and the texts a call leaves behind.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "harness/plugin_fixture.h"
#include "harness/sandbox_env.h"
#include "zelvo_scene_pblkctl.h"

namespace zelvo::e2e::pblkctl {

inline constexpr const char* kZyvJson = "/etc/zelvo-scene/scene/zyv_pblkctl.json";
inline constexpr const char* kQarnJson = "/etc/zelvo-scene/scene/qarn_pblkctl.json";
inline constexpr const char* kPackagedQarn = "/usr/share/zelvo2-control-module/policy/qarn_pblkctl.json";
inline constexpr const char* kZyvText = "/etc/zelvo-scene/policy/zyv_pblkctl.policy";
inline constexpr const char* kQarnText = "/etc/zelvo-scene/policy/qarn_pblkctl.policy";
inline constexpr const char* kIdentity = "scene-exectl-plugin";

inline const std::string kDesktop = info("os arch: x86_64 Desktop");
inline const std::string kSectionZyv = "compileSectionPolicy zyv_corvel zyv_corvel_pblkctl";

// The exports, resolved with dlsym from the built library; the function
// types come from the public header, so the record goes by value as a C
// caller passes it.
struct Api {
  decltype(&zelvo_scene_pblkctl_get_status) get_status;
  decltype(&zelvo_scene_pblkctl_get_status_from_conf) get_status_from_conf;
  decltype(&zelvo_scene_pblkctl_set_status) set_status;
  decltype(&zelvo_scene_pblkctl_add_by_path) add_by_path;
  decltype(&zelvo_scene_pblkctl_remove_by_path) remove_by_path;
  decltype(&zelvo_scene_pblkctl_add_by_package) add_by_package;
  decltype(&zelvo_scene_pblkctl_remove_by_package) remove_by_package;
  decltype(&zelvo_scene_pblkctl_get_policy) get_policy;
  decltype(&zelvo_scene_pblkctl_get_package_policy) get_package_policy;
};

inline const Api& api() {
  static const Api table = [] {
    Api a{};
    const PluginExports bind(ZELVO_PBLKCTL_LIB);
    bind(a.get_status, "zelvo_scene_pblkctl_get_status");
    bind(a.get_status_from_conf, "zelvo_scene_pblkctl_get_status_from_conf");
    bind(a.set_status, "zelvo_scene_pblkctl_set_status");
    bind(a.add_by_path, "zelvo_scene_pblkctl_add_by_path");
    bind(a.remove_by_path, "zelvo_scene_pblkctl_remove_by_path");
    bind(a.add_by_package, "zelvo_scene_pblkctl_add_by_package");
    bind(a.remove_by_package, "zelvo_scene_pblkctl_remove_by_package");
    bind(a.get_policy, "zelvo_scene_pblkctl_get_policy");
    bind(a.get_package_policy, "zelvo_scene_pblkctl_get_package_policy");
    return a;
  }();
  return table;
}

// The record as the daemon fills it: the word NUL-terminated in its 64 bytes.
inline SceneOptionInline option(std::string_view scene = "", int32_t policy_sync = 1, int32_t reset = 0) {
  SceneOptionInline o;
  std::memset(&o, 0, sizeof o);
  std::memcpy(o.scene, scene.data(), std::min(scene.size(), sizeof o.scene - 1));
  o.policy_sync = policy_sync;
  o.reset = reset;
  return o;
}

// The policy text of the sample documents as the plug-in renders them: the
// empty uid list as "intlist uids = NULL", the allow-list left out.
struct Text {
  std::string scene = "zyv_corvel";
  bool enabled = true;
  int module_interactive = 2;
  std::vector<std::string> paths;
  std::vector<std::string> packages;
};

inline std::string policy_text(const Text& t) {
  return "#@NAMESPACE\n"
         "string name = " + t.scene + "\n"
         "int priority = 20\n"
         "bool audit = false\n"
         "int interactive = 2\n"
         "string module_name = " + t.scene + "\n"
         "#@VARIABLES\n"
         "dynamic bool pblkctl = " + (t.enabled ? "true" : "false") + "\n" +
         strlist_line("pblk_list", t.paths) + "\n" + strlist_line("pblk_package_list", t.packages) + "\n" +
         "intlist uids = NULL\n"
         "#@RULES\n"
         "\n# rules start: pblkctl\n"
         "\n%SECTION " + t.scene + "_pblkctl\n"
         "interactive = " + std::to_string(t.module_interactive) + "\n"
         "module_name = pblkctl\n"
         "deny * * $pblk_list file {exec} if ($pblkctl)\n"
         "deny * * $pblk_package_list package {exec} if ($pblkctl)\n"
         "\n%ENDSEC\n"
         "# rules end: pblkctl\n";
}

inline std::string zyv_doc() { return fixture("zyv_pblkctl.json"); }

// Every test starts with the zyv and qarn documents and the packaged qarn
// default in place, no policy text yet and a syslog socket at "/dev/log".
class PblkctlTest : public PluginTest {
 protected:
  PblkctlTest() : PluginTest(kIdentity) {}

  void SetUp() override {
    PluginTest::SetUp();
    reset_files();
    ASSERT_NE(api().add_by_path, nullptr);
  }

  // The sample documents again, no policy text, no call or record kept.
  void reset_files() {
    write_file(kZyvJson, zyv_doc());
    write_file(kQarnJson, fixture("qarn_pblkctl.json"));
    write_file(kPackagedQarn, fixture("packaged/qarn_pblkctl.json"));
    remove_path(kZyvText);
    remove_path(kQarnText);
    forget_calls();
  }

  const Api& lib() { return api(); }

  // Both files of the incremental apply in place and the kernel module active.
  static void ready_for_incremental() { PluginTest::ready_for_incremental(kMergedZyv, kZyvText); }
};

}  // namespace zelvo::e2e::pblkctl
