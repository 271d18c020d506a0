/*
 * Checks the three kernel-module deliverables. For each one it checks the scene document and
 * policy text path resolved from a scene word, the root module name, the packaged qarn default,
 * and how an allow-list variable renders. Each row resolves a JSON path with
 * resolve_scene_json_path and then derives the policy text path from that result, so the second
 * check relies on the first succeeding.
 */
#include "kmod/kmod_deliverables.h"

#include <gtest/gtest.h>

#include <string>

#include "policy/scene/render.h"
#include "policy/scene/save_apply.h"
#include "policy/scene/scene_document.h"

namespace zelvo::kmod {
namespace {

// The documents each instance edits, and the policy text the tool writes
// for them.
TEST(KernelModuleDeliverables, Documents) {
  // One row per deliverable and scene word, giving the expected identity, the resolved scene JSON
  // path and the policy text path.
  struct Case {
    const Deliverable* d;
    const char* identity;
    const char* word;
    const char* json;
    const char* text;
  };
  // An empty word and "zyv_corvel" both resolve kmodctl to zyv_kmodctl.json, and "qarn" switches
  // the file prefix to qarn_.
  const Case cases[] = {
      {&kmodctl_deliverable(), "zelvo-kmodctl", "", "/etc/zelvo-scene/scene/zyv_kmodctl.json",
       "/etc/zelvo-scene/policy/zyv_kmodctl.json.policy"},
      {&kmodctl_deliverable(), "zelvo-kmodctl", "zyv_corvel", "/etc/zelvo-scene/scene/zyv_kmodctl.json",
       "/etc/zelvo-scene/policy/zyv_kmodctl.json.policy"},
      {&kmodctl_deliverable(), "zelvo-kmodctl", "qarn", "/etc/zelvo-scene/scene/qarn_kmodctl.json",
       "/etc/zelvo-scene/policy/qarn_kmodctl.json.policy"},
      {&kmodblk_deliverable(), "zelvo-kmodblk", "zyv_kmodblk", "/etc/zelvo-scene/scene/zyv_kmodblk.json",
       "/etc/zelvo-scene/policy/zyv_kmodblk.json.policy"},
      {&kmodblk_deliverable(), "zelvo-kmodblk", "qarn", "/etc/zelvo-scene/scene/qarn_kmodblk.json",
       "/etc/zelvo-scene/policy/qarn_kmodblk.json.policy"},
      {&netctl_deliverable(), "zelvo-netctl", "zyv_corvel", "/etc/zelvo-scene/scene/zyv_netctl.json",
       "/etc/zelvo-scene/policy/zyv_netctl.json.policy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(c.d->identity, c.identity);
    // The false argument is the same in every row. The ASSERT stops the row before a failed result
    // is dereferenced.
    auto json = resolve_scene_json_path(*c.d, false, c.word);
    ASSERT_TRUE(json.ok());
    EXPECT_EQ(*json, c.json);
    // The expected text path is the JSON file name with ".policy" appended, under the policy
    // directory instead of the scene one.
    EXPECT_EQ(policy_text_path_for(*json), std::optional<std::string>(c.text));
  }
  EXPECT_EQ(kmodctl_deliverable().root_module, "kmodctl");
  EXPECT_EQ(kmodblk_deliverable().root_module, "kmodblk");
  EXPECT_EQ(netctl_deliverable().root_module, "netctl");
  // Only the control plug-in restores a packaged qarn document.
  EXPECT_EQ(kmodctl_deliverable().documents.qarn_default, "qarn_kmodctl.json");
  EXPECT_TRUE(kmodblk_deliverable().documents.qarn_default.empty());
}

TEST(KernelModuleDeliverables, AllowListsRenderAsPlainLists) {
  // Every deliverable renders a PathPackage variable the same way: one strlist line in the header,
  // nothing in the body, and the variable's name kept as given. None of them turns on startup
  // self-protection or sets any save message line.
  for (const Deliverable* d : {&kmodctl_deliverable(), &kmodblk_deliverable(), &netctl_deliverable()}) {
    Variable v;
    v.name = "kmodctl_2f61";
    v.value.kind = VarKind::PathPackage;
    v.value.strings = {"/usr/bin/a"};
    RenderContext ctx;
    d->render_variable(ctx, v);
    EXPECT_EQ(ctx.header, std::vector<std::string>{"strlist kmodctl_2f61 = \"/usr/bin/a\""}) << d->identity;
    EXPECT_TRUE(ctx.body.empty()) << d->identity;
    EXPECT_FALSE(d->save.self_protect_startup) << d->identity;
    EXPECT_TRUE(d->save_voice.check_line.empty()) << d->identity;
    EXPECT_TRUE(d->save_voice.sync_called_line.empty()) << d->identity;
    EXPECT_TRUE(d->save_voice.sync_active_line.empty()) << d->identity;
  }
}

}  // namespace
}  // namespace zelvo::kmod
