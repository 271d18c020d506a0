// The child-control policy text, byte for byte: markers put in at assembly,
// the kid rule lines, the boxctl gate and the kinds that leave no trace.
#include "kidctl/kid_render.h"
#include "kidctl/kidctl_deliverable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvo::kidctl {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

Policy scene() {
  // These settings produce the kHeader lines, with Notice written as interactive 2.
  Policy p;
  p.scene = "zyv_corvel";
  p.priority = 5;
  p.audit = true;
  p.interactive = Interactive::Notice;
  return p;
}

Module module_of(std::string type, bool enabled = true) {
  Module m;
  m.type = std::move(type);
  m.enabled = enabled;
  return m;
}

PolicyRule allow_rule() {
  PolicyRule r;
  r.operation = "allow";
  r.user = "*";
  r.subject = "*";
  r.object = "etc";
  r.object_type = "file";
  r.permission = {"read"};
  r.func = "f()";
  return r;
}

// Every rendered document begins this way; module_name repeats the scene name.
constexpr std::string_view kHeader =
    "#@NAMESPACE\n"
    "string name = zyv_corvel\n"
    "int priority = 5\n"
    "bool audit = true\n"
    "int interactive = 2\n"
    "string module_name = zyv_corvel\n"
    "#@VARIABLES\n";

TEST(KidRenderTest, DocumentWithoutModulesEndsInRules) {
  // With no modules, only the rules marker follows the variables marker.
  EXPECT_EQ(kid_policy_text(scene()), std::string(kHeader) + "#@RULES\n");
}

TEST(KidRenderTest, KidModuleSection) {
  Kid kid;
  kid.policy = {{"/usr/bin/a", "u", "/home/u/d", {Permission::Write, Permission::Read}},
                {"pkg.b", "root", "/root/x", {Permission::Read, Permission::Write, Permission::Execute,
                                              Permission::Delete, Permission::Rename}},
                {"pkg.c", "", "/home//x", {}}};
  kid.app = {App::path("/usr/bin/a")};
  kid.resource = {"/home/u/d"};
  kid.device = {{"/usr/bin/a", 4294967295u, DeviceResource::Camera}, {"pkg.c", 1000, DeviceResource::Microphone}};
  Module m = module_of("kidctl");
  // These two flags make rendering record a DynVar and a SectionChanged entry, checked on the
  // context before assembly.
  m.enable_dyn_changed = true;
  m.section_changed = true;
  m.variables = {{"kid", kid_value(kid)},
                 {"pp", VariableTypes::string_list(VarKind::PathPackage, {"a", "b"})},
                 {"usb", pvid_value({{1, 2, 3, std::nullopt, std::nullopt}})},
                 {"nic", netcard_value({{"eth0", NetcardType::Netcard}})},
                 {"uids", VariableTypes::uid_list({0, -1})}};
  Policy p = scene();
  p.modules.emplace("kidctl", std::move(m));

  // Rendering fills a context and assemble_policy_text joins its parts, so the markers appear only
  // after assembly.
  RenderContext ctx = render_kid_policy_text(p);
  EXPECT_THAT(ctx.dyn_vars, ElementsAre(DynVar{"zyv_corvel", "kidctl", true}));
  EXPECT_THAT(ctx.section_changes, ElementsAre(SectionChanged{"zyv_corvel", "zyv_corvel_kidctl"}));

  EXPECT_EQ(assemble_policy_text(std::move(ctx)),
            std::string(kHeader) +
                "dynamic bool kidctl = true\n"
                "strlist pp = \"a\", \"b\"\n"
                "intlist uids = 0, -1\n"
                "#@RULES\n"
                "\n# rules start: kidctl\n"
                "\n%SECTION zyv_corvel_kidctl\n"
                "module_name = zyv_corvel\n"
                "interactive = 2\n"
                "disallow \"u\" \"/usr/bin/a\" \"/home/u/d/*\" dir {unlink,rename,exec} if ($kidctl)\n"
                "disallow \"u\" \"/usr/bin/a\" \"/home/u/d/*\" file {unlink,rename,exec} if ($kidctl)\n"
                "disallow \"\" \"pkg.c\" \"/home//x/*\" dir {read,write,unlink,rename,exec} if ($kidctl)\n"
                "disallow \"\" \"pkg.c\" \"/home//x/*\" file {read,write,unlink,rename,exec} if ($kidctl)\n"
                "disallow 4294967295 \"/usr/bin/a\" * video {use, write} if ($kidctl)\n"
                "disallow 1000 \"pkg.c\" * audio_mic {use, write} if ($kidctl)\n"
                "\n%ENDSEC\n"
                "# rules end: kidctl\n");
}

TEST(KidRenderTest, EmptyKidIsOnlyTheInteractiveLine) {
  // An empty Kid still yields the interactive line but no disallow lines.
  EXPECT_THAT(render_kid_rules(Kid{}), ElementsAre("interactive = 2"));
}

TEST(KidRenderTest, DisallowedPermissionWords) {
  using P = Permission;
  struct Case {
    std::vector<Permission> granted;
    std::vector<std::string> words;
  };
  // The words are the complement of the grant, in the fixed order read, write, unlink, rename,
  // exec; Delete maps to unlink, Execute to exec, and order or repeats in the grant make no
  // difference.
  const Case cases[] = {
      {{}, {"read", "write", "unlink", "rename", "exec"}},
      {{P::Rename, P::Execute, P::Delete, P::Write, P::Read}, {}},
      {{P::Write, P::Read}, {"unlink", "rename", "exec"}},
      {{P::Execute, P::Execute}, {"read", "write", "unlink", "rename"}},
      {{P::Delete}, {"read", "write", "rename", "exec"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(disallowed_permission_words(KidPolicy{"s", "u", "/o", c.granted}), c.words);
}

// Rules of a module of type "boxctl" need the top-level "boxctl" module on;
// its section lines stay either way.
TEST(KidRenderTest, BoxctlGate) {
  // The nested module keyed box prints interactive 0 before module_name, the reverse of the kidctl
  // section's order.
  const std::string section_head =
      "\n# rules start: boxctl\n"
      "\n%SECTION zyv_corvel_box\n"
      "interactive = 0\n"
      "module_name = zyv_corvel\n";
  const std::string rule_line = "allow * * $etc file {read} f()\n";
  const std::string section_tail = "\n%ENDSEC\n# rules end: boxctl\n";

  struct Case {
    const char* name;
    bool has_top_boxctl;
    bool top_enabled;
    std::string top_type;
    bool rules;
  };
  // Rules of the nested boxctl-typed module appear only when a top-level module keyed boxctl
  // exists and is enabled; that top module's own type has no bearing on the gate.
  const Case cases[] = {
      {"no top-level boxctl", false, false, "", false},
      {"top-level boxctl off", true, false, "boxctl", false},
      {"top-level boxctl on", true, true, "boxctl", true},
      {"top-level key boxctl of another type, on", true, true, "other", true},
  };
  for (const Case& c : cases) {
    Module box = module_of("boxctl");
    box.rules = {allow_rule()};
    Policy p = scene();
    std::string expected;
    if (c.has_top_boxctl) {
      Module top = module_of(c.top_type, c.top_enabled);
      top.modules.emplace("box", std::move(box));
      p.modules.emplace("boxctl", std::move(top));
      // Each module adds a dynamic bool line with its enabled state, and the top module renders
      // its own empty section after the nested one, marked with its type.
      expected = std::string(kHeader) + "dynamic bool boxctl = " + (c.top_enabled ? "true" : "false") +
                 "\ndynamic bool box = true\n#@RULES\n" + section_head + (c.rules ? rule_line : "") + section_tail +
                 "\n\n# rules start: " + c.top_type + "\n\n%SECTION zyv_corvel_boxctl\nmodule_name = zyv_corvel\n" +
                 "\n%ENDSEC\n# rules end: " + c.top_type + "\n";
    } else {
      p.modules.emplace("box", std::move(box));
      expected = std::string(kHeader) + "dynamic bool box = true\n#@RULES\n" + section_head + section_tail;
    }
    EXPECT_EQ(kid_policy_text(p), expected) << c.name;
  }

  // A module keyed "boxctl" whose type is not "boxctl" is never gated.
  Module other = module_of("other", false);
  other.rules = {allow_rule()};
  Policy p = scene();
  p.modules.emplace("boxctl", std::move(other));
  EXPECT_THAT(kid_policy_text(p), ::testing::HasSubstr(rule_line));
}

TEST(KidRenderTest, ListsWithoutAnyTrace) {
  Module m = module_of("kidctl");
  m.variables = {{"usb", pvid_value({})}, {"nic", netcard_value({})}, {"f", VariableTypes::string_list(VarKind::Func, {"x"})}};
  RenderContext ctx;
  // Pvid, netcard and func lists write nothing to header or body, empty or not.
  for (const Variable& v : m.variables) render_variable_kidctl(ctx, v);
  EXPECT_THAT(ctx.header, IsEmpty());
  EXPECT_THAT(ctx.body, IsEmpty());
}

}  // namespace
}  // namespace zelvo::kidctl
