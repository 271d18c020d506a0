// Shared by the kernel-module blocking library's end-to-end tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/plugin_fixture.h"
#include "harness/sandbox_env.h"
#include "kmodctl_fixture.h"
#include "zelvo_scene_kmodblk.h"

namespace zelvo::e2e::kmod {

// The default scene's document and the qarn scene's document that the blocking library edits. Both
// are restored from the samples before every test and every table row.
inline constexpr const char* kBlkZyvJson = "/etc/zelvo-scene/scene/zyv_kmodblk.json";
inline constexpr const char* kBlkQarnJson = "/etc/zelvo-scene/scene/qarn_kmodblk.json";
// The policy text the library renders from the default document. It is removed before each test,
// so content_of reads "<missing>" unless a call rendered it.
inline constexpr const char* kBlkZyvText = "/etc/zelvo-scene/policy/zyv_kmodblk.json.policy";
// The list key inside the blocking module's part of the document. It is also the variable that the
// deny rule in the policy text names.
inline constexpr const char* kBlackList = "kmod_black_list";

// Each pointer type comes from the library header through decltype, so a signature changed in the
// header no longer compiles here instead of failing at run time.
struct BlkApi {
  decltype(&zelvo_scene_multi_add_by_name_kmodblk) multi_add;
  decltype(&zelvo_scene_multi_remove_by_name_kmodblk) multi_remove;
  decltype(&zelvo_scene_get_policy_kmodblk) get_policy;
  decltype(&zelvo_scene_set_module_status_kmodblk) set_module_status;
  decltype(&zelvo_scene_get_module_status_kmodblk) get_module_status;
  decltype(&zelvo_scene_get_module_status_from_json_kmodblk) get_module_status_from_json;
};

// The lambda runs once, on the first call, under C++ static-local initialisation, and binds every
// export by its symbol name from ZELVO_KMODBLK_LIB. Tests and the subprocess helper then share the
// same table.
inline const BlkApi& blk_api() {
  static const BlkApi table = [] {
    BlkApi a{};
    const PluginExports bind(ZELVO_KMODBLK_LIB);
    bind(a.multi_add, "zelvo_scene_multi_add_by_name_kmodblk");
    bind(a.multi_remove, "zelvo_scene_multi_remove_by_name_kmodblk");
    bind(a.get_policy, "zelvo_scene_get_policy_kmodblk");
    bind(a.set_module_status, "zelvo_scene_set_module_status_kmodblk");
    bind(a.get_module_status, "zelvo_scene_get_module_status_kmodblk");
    bind(a.get_module_status_from_json, "zelvo_scene_get_module_status_from_json_kmodblk");
    return a;
  }();
  return table;
}

// The default document as the sample with kmod_black_list set to exactly the given values, in that
// order.
inline std::string blk_zyv_with(const std::vector<std::string>& values) {
  return with_list(fixture("zyv_kmodblk.json"), kBlackList, values);
}

// The policy text expected after a save. Unlike the control plug-in's defaults, the rule denies
// loading listed modules. A disabled module also drops its section's interactive value from 2 to
// 0.
inline std::string blk_policy_text(const std::vector<std::string>& values, bool enabled = true) {
  return kmod_policy_text({.scene = "zyv_kmodblk",
                           .module = "kmodblk",
                           .list = kBlackList,
                           .values = values,
                           .rule = "deny * * $kmod_black_list kmod {load} if ($kmodblk)",
                           .enabled = enabled,
                           .module_interactive = enabled ? 2 : 0});
}

inline const std::string kMergeBlk = "zelvo2_scene_plugin_merge_policy zyv_kmodblk";

class KmodblkTest : public KmodPluginTest {
 protected:
  KmodblkTest() : KmodPluginTest("zelvo-kmodblk") {}
  void SetUp() override {
    KmodPluginTest::SetUp();
    // A null pointer here means the library was not bound, and the assertion stops the test before
    // anything calls through it.
    ASSERT_NE(blk_api().multi_add, nullptr);
  }
  // Runs from SetUp and again from fresh(), so every table row starts from the sample documents
  // with no rendered text.
  void lay_out_documents() override {
    write_file(kBlkZyvJson, fixture("zyv_kmodblk.json"));
    write_file(kBlkQarnJson, fixture("qarn_kmodblk.json"));
    remove_path(kBlkZyvText);
  }

  const BlkApi& lib() { return blk_api(); }
};

}  // namespace zelvo::e2e::kmod
