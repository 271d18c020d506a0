/*
 * Tests how a Policy model is turned into policy text. render_policy_text walks the modules and
 * fills a RenderContext. The header gets seven fixed lines, then for each module a "dynamic bool"
 * line on entry and, through the given hook, its variable lines after its sub-modules. The body
 * gets "#@RULES" and one block per module, with descendants ahead of their parent. The same walk
 * records dyn_vars and section_changes from each module's marks in entry order, and
 * assemble_policy_text joins header and body into one string.
 */
#include "policy/scene/render.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "filectl/filectl_render.h"
#include "policy/ops/exceptions.h"
#include "policy/scene/render_hooks.h"

namespace zelvo {
namespace {

using filectl::convert_exception_to_rule;
using filectl::render_variable_filectl;

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Sets only the string list, so the int list and the scalar fields keep their defaults.
Variable string_var(std::string name, VarKind kind, std::vector<std::string> values) {
  Variable v;
  v.name = std::move(name);
  v.value.kind = kind;
  v.value.strings = std::move(values);
  return v;
}

// Fixes the kind to Uid and fills only the int list.
Variable uid_var(std::string name, std::vector<int32_t> values) {
  Variable v;
  v.name = std::move(name);
  v.value.kind = VarKind::Uid;
  v.value.ints = std::move(values);
  return v;
}

// Fills the text, number and flag fields but no list, so the LinesByKind cases show these kinds
// add nothing even when their scalar fields are set.
Variable bare_var(std::string name, VarKind kind) {
  Variable v;
  v.name = std::move(name);
  v.value.kind = kind;
  v.value.text = "t";
  v.value.number = 3;
  v.value.flag = true;
  return v;
}

// User is fixed at "*" and object_type at "file", which is why expected rule lines read "allow *
// ..." and "file" unless a case overrides them.
PolicyRule rule(std::string op, std::string subject, std::string object, std::vector<std::string> perms,
                std::string func) {
  PolicyRule r;
  r.operation = std::move(op);
  r.user = "*";
  r.subject = std::move(subject);
  r.object = std::move(object);
  r.object_type = "file";
  r.permission = std::move(perms);
  r.func = std::move(func);
  return r;
}

Module module_of(std::string type) {
  Module m;
  m.type = std::move(type);
  return m;
}

Policy policy_of(std::string scene) {
  Policy p;
  p.scene = std::move(scene);
  return p;
}

// Renders one module under `key` in scene "s" and returns the context.
RenderContext render_one(Module m, std::string key = "m", RenderVariableHook hook = render_variable_filectl) {
  Policy p = policy_of("s");
  // The key, not the module's type, goes into the section name and the dynamic bool line; the type
  // appears only in the rules start and end markers.
  p.modules.emplace(std::move(key), std::move(m));
  return render_policy_text(p, hook);
}

// Body entries of the one module's section after "module_name = ...", up to "\n%ENDSEC".
std::vector<std::string> section_tail(const RenderContext& ctx) {
  // Starts at the first module_name entry in the body; with several modules this is the first
  // module's section only.
  auto start = std::find_if(ctx.body.begin(), ctx.body.end(),
                            [](const std::string& l) { return l.starts_with("module_name = "); });
  auto end = std::find(ctx.body.begin(), ctx.body.end(), "\n%ENDSEC");
  // A missing section gives a one-entry marker, so an IsEmpty check fails rather than passing on
  // nothing.
  if (start == ctx.body.end() || end == ctx.body.end()) return {"<no section>"};
  // Entries strictly between module_name and "\n%ENDSEC": rule lines and entries added by the
  // hook.
  return {start + 1, end};
}

// After recording a failure this returns lines.size(), so the ordering checks that use it still
// run.
size_t index_of(const std::vector<std::string>& lines, const std::string& line) {
  auto it = std::find(lines.begin(), lines.end(), line);
  EXPECT_NE(it, lines.end()) << "missing: " << line;
  return static_cast<size_t>(it - lines.begin());
}

TEST(RenderPolicy, PolicyWithoutModulesIsSevenHeaderLines) {
  Policy p = policy_of("zyv_corvel");
  p.priority = 5;
  p.audit = true;
  p.interactive = Interactive::Notice;
  p.addon = "unused_addon";  // the header names the scene, never the addon
  // With no modules the body stays empty, so the text ends with the "#@VARIABLES" line and its
  // newline.
  RenderContext ctx = render_policy_text(p, render_variable_filectl);
  EXPECT_THAT(ctx.dyn_vars, IsEmpty());
  EXPECT_THAT(ctx.section_changes, IsEmpty());
  EXPECT_EQ(assemble_policy_text(std::move(ctx)),
            "#@NAMESPACE\n"
            "string name = zyv_corvel\n"
            "int priority = 5\n"
            "bool audit = true\n"
            "int interactive = 2\n"
            "string module_name = zyv_corvel\n"
            "#@VARIABLES\n");
}

TEST(RenderPolicy, HeaderNumberForms) {
  struct Case {
    int32_t priority;
    bool audit;
    Interactive interactive;
    std::vector<std::string> lines;  // header lines 3 to 5
  };
  // The extremes of int32_t print in full decimal, and the three Interactive values map to 0, 1
  // and 2.
  const Case cases[] = {
      {0, false, Interactive::Disabled, {"int priority = 0", "bool audit = false", "int interactive = 0"}},
      {-2147483648, true, Interactive::Authorize,
       {"int priority = -2147483648", "bool audit = true", "int interactive = 1"}},
      {2147483647, false, Interactive::Notice, {"int priority = 2147483647", "bool audit = false", "int interactive = 2"}},
  };
  for (const Case& c : cases) {
    Policy p = policy_of("q");
    p.priority = c.priority;
    p.audit = c.audit;
    p.interactive = c.interactive;
    RenderContext ctx = render_policy_text(p, render_variable_filectl);
    // Without modules the header has exactly the seven fixed lines, so indices 2 to 4 hold
    // priority, audit and interactive.
    ASSERT_EQ(ctx.header.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(ctx.header.begin() + 2, ctx.header.begin() + 5), c.lines) << c.priority;
    // The context also keeps the interactive number on its own.
    EXPECT_EQ(ctx.interactive, interactive_number(c.interactive));
  }
}

TEST(RenderPolicy, StringVarLines) {
  RenderContext ctx;
  ctx.scene = "sc";
  // A "name" line is preceded by "#@NAMESPACE"; a "module_name" line takes ctx.scene instead of
  // the value passed and is followed by "#@VARIABLES".
  render_string_var(ctx, "name", "value");
  render_string_var(ctx, "module_name", "ignored");
  EXPECT_THAT(ctx.header, ElementsAre("#@NAMESPACE", "string name = value", "string module_name = sc", "#@VARIABLES"));
}

TEST(RenderPolicy, EmptyFileModuleLinesAndEntries) {
  Module m = module_of("filectl");
  m.variables.push_back(string_var("file_protect_list", VarKind::Path, {}));
  Policy p = policy_of("zyv_corvel");
  p.modules.emplace("filectl", std::move(m));
  RenderContext ctx = render_policy_text(p, render_variable_filectl);
  // Index 7 is the first line after the fixed header; enabled is left at its default, which
  // renders as false, and an empty path list renders as NULL.
  EXPECT_EQ(std::vector<std::string>(ctx.header.begin() + 7, ctx.header.end()),
            (std::vector<std::string>{"dynamic bool filectl = false", "strlist file_protect_list = NULL"}));
  // A module with no rules still gets its full block: start marker, section, module_name, end of
  // section and end marker.
  EXPECT_THAT(ctx.body, ElementsAre("#@RULES", "\n# rules start: filectl", "\n%SECTION zyv_corvel_filectl",
                                    "module_name = zyv_corvel", "\n%ENDSEC", "# rules end: filectl\n"));
}

TEST(RenderPolicy, WholeTextOfOneModule) {
  Module m = module_of("filectl");
  m.enabled = true;
  m.interactive = Interactive::Authorize;
  m.addon = "zelvo_filectl";
  m.variables.push_back(string_var("file_protect_list", VarKind::Path, {"/etc/*", "/opt/x"}));
  m.variables.push_back(uid_var("uids", {0, -1}));
  // The allow-list variable adds a strlist line and, through the filectl hook, a rule entry inside
  // the section ahead of the module's own rules.
  m.variables.push_back(string_var("filectl_2f61", VarKind::PathPackage, {"/usr/bin/a"}));
  m.variables.push_back(string_var("procs", VarKind::Func, {"p1", "p2"}));
  m.variables.push_back(bare_var("note", VarKind::Text));
  m.rules.push_back(rule("deny", "*", "file_protect_list", {"write", "unlink"}, "not_in(@@procs@@)"));
  // With no permissions this rule yields no line, though it still counts as a rule for the
  // interactive line.
  PolicyRule skipped = rule("deny", "*", "x", {}, "f()");
  m.rules.push_back(skipped);
  m.rules.push_back(rule("allow", "uids", "*", {"read"}, ""));
  Policy p = policy_of("zyv_corvel");
  // A negative priority prints with its sign.
  p.priority = -3;
  p.modules.emplace("filectl", std::move(m));

  // The variable lines keep list order, and the Func and Text variables add no header line. The
  // deny rule's func gets "@@procs@@" replaced by the quoted, comma-joined values. The section's
  // module_name comes from the addon, and "interactive = 1" appears because the module has rules.
  EXPECT_EQ(assemble_policy_text(render_policy_text(p, render_variable_filectl)),
            "#@NAMESPACE\n"
            "string name = zyv_corvel\n"
            "int priority = -3\n"
            "bool audit = false\n"
            "int interactive = 0\n"
            "string module_name = zyv_corvel\n"
            "#@VARIABLES\n"
            "dynamic bool filectl = true\n"
            "strlist file_protect_list = \"/etc/*\", \"/opt/x\"\n"
            "intlist uids = 0, -1\n"
            "strlist filectl_2f61 = \"/usr/bin/a\"\n"
            "#@RULES\n"
            "\n# rules start: filectl\n"
            "\n%SECTION zyv_corvel_filectl\n"
            "interactive = 1\n"
            "module_name = zelvo_filectl\n"
            "allow * $filectl_2f61 \"/a\" file {read,write,open,truncate,setattr,setxattr,unlink,rename}  "
            "if ($filectl)\n"
            "        allow * $filectl_2f61 \"/a\" dir {read,write,open,truncate,setattr,setxattr,unlink,rename}  "
            "if ($filectl)\n"
            "deny * * $file_protect_list file {write,unlink} not_in(\"p1,p2\")\n"
            "allow * $uids * file {read} \n"
            "\n%ENDSEC\n"
            "# rules end: filectl\n");
}

TEST(RenderPolicy, ModuleNameFromAddonOrScene) {
  struct Case {
    std::string addon;
    std::string line;
  };
  // A non-empty addon is used as is, even a single blank, which leaves two spaces after "=".
  const Case cases[] = {{"", "module_name = s"}, {"zelvo_addon", "module_name = zelvo_addon"}, {" ", "module_name =  "}};
  for (const Case& c : cases) {
    Module m = module_of("t");
    m.addon = c.addon;
    RenderContext ctx = render_one(std::move(m));
    // Index 3 is module_name, because without rules no interactive line comes before it.
    EXPECT_EQ(ctx.body.at(3), c.line) << '"' << c.addon << '"';
  }
}

TEST(RenderPolicy, InteractiveLineOnlyWithRules) {
  // A rule with no permissions is still a rule: the line is there, the rule is not.
  Module with_skipped_rule = module_of("t");
  with_skipped_rule.interactive = Interactive::Notice;
  // The only rule has no permissions, so it renders no line.
  with_skipped_rule.rules.push_back(rule("allow", "*", "*", {}, "f()"));
  RenderContext a = render_one(std::move(with_skipped_rule));
  EXPECT_THAT(a.body, ElementsAre("#@RULES", "\n# rules start: t", "\n%SECTION s_m", "interactive = 2", "module_name = s",
                                  "\n%ENDSEC", "# rules end: t\n"));

  Module without_rules = module_of("t");
  without_rules.interactive = Interactive::Notice;
  RenderContext b = render_one(std::move(without_rules));
  // Without rules no interactive line is written, even though the module sets Interactive::Notice.
  EXPECT_EQ(std::count(b.body.begin(), b.body.end(), "interactive = 2"), 0);
}

TEST(RenderVariable, LinesByKind) {
  struct Case {
    const char* what;
    Variable var;
    std::vector<std::string> header;
  };
  // An empty uid list prints "uids= NULL" with no blank before "=" under these two hooks, unlike
  // an empty strlist.
  const Case cases[] = {
      {"uids", uid_var("uids", {0, -1}), {"intlist uids = 0, -1"}},
      {"one uid", uid_var("u", {2147483647}), {"intlist u = 2147483647"}},
      {"no uids", uid_var("uids", {}), {"intlist uids= NULL"}},
      {"users", string_var("users", VarKind::Username, {"root", "a b"}), {"strlist users = \"root\", \"a b\""}},
      {"no users", string_var("users", VarKind::Username, {}), {"strlist users = NULL"}},
      {"kmods", string_var("k", VarKind::Kmod, {"ext4"}), {"strlist k = \"ext4\""}},
      {"paths, quotes not escaped", string_var("p", VarKind::Path, {"/a\"b", ""}), {"strlist p = \"/a\"b\", \"\""}},
      {"packages", string_var("pk", VarKind::Package, {"bash"}), {"strlist pk = \"bash\""}},
      {"func", string_var("f", VarKind::Func, {"x"}), {}},
      {"text", bare_var("t", VarKind::Text), {}},
      {"int", bare_var("i", VarKind::Int), {}},
      {"bool", bare_var("b", VarKind::Bool), {}},
  };
  for (const Case& c : cases) {
    // Both hooks must give the same lines for every kind in these cases, and neither adds to the
    // body.
    for (RenderVariableHook hook : {render_variable_filectl, render_variable_strlist_only}) {
      RenderContext ctx;
      hook(ctx, c.var);
      EXPECT_EQ(ctx.header, c.header) << c.what;
      EXPECT_THAT(ctx.body, IsEmpty()) << c.what;
    }
  }
}

TEST(RenderVariable, FileProtectionAllowList) {
  RenderContext ctx;
  render_variable_filectl(ctx, string_var("filectl_2f61", VarKind::PathPackage, {"/usr/bin/a", "bash"}));
  EXPECT_THAT(ctx.header, ElementsAre("strlist filectl_2f61 = \"/usr/bin/a\", \"bash\""));
  // The body entry is the text convert_exception_to_rule gives for the variable's name.
  EXPECT_THAT(ctx.body, ElementsAre(convert_exception_to_rule("filectl_2f61").value()));

  RenderContext empty;
  render_variable_filectl(empty, string_var("filectl_2f62", VarKind::PathPackage, {}));
  EXPECT_THAT(empty.header, ElementsAre("strlist filectl_2f62 = NULL"));
  // An empty allow-list still declares NULL and still adds its one rule entry.
  EXPECT_EQ(empty.body.size(), 1u);
}

TEST(RenderVariable, AllowListWithUndecodableNameLeavesNoTrace) {
  for (const char* name : {"file_protect_list", "filectl_zz", "filectl_2f6", "filectl_ff", "filectl"}) {
    Module m = module_of("filectl");
    m.variables.push_back(string_var(name, VarKind::PathPackage, {"/usr/bin/a"}));
    RenderContext ctx = render_one(std::move(m), "filectl");
    // For these names the variable adds no header line, so only the module's dynamic line follows
    // the fixed header.
    EXPECT_THAT(std::vector<std::string>(ctx.header.begin() + 7, ctx.header.end()),
                ElementsAre("dynamic bool filectl = false"))
        << name;
    // No rule entry reaches the section either.
    EXPECT_THAT(section_tail(ctx), IsEmpty()) << name;
  }
}

TEST(RenderVariable, StrlistOnlyHookNeverAddsRules) {
  for (const char* name : {"filectl_2f61", "not_decodable_name"}) {
    RenderContext ctx;
    // This hook writes a strlist line for any name and never touches the body.
    render_variable_strlist_only(ctx, string_var(name, VarKind::PathPackage, {"/a"}));
    EXPECT_THAT(ctx.header, ElementsAre(std::string("strlist ") + name + " = \"/a\"")) << name;
    EXPECT_THAT(ctx.body, IsEmpty()) << name;
  }
}

TEST(RenderVariable, NoHookRendersNoVariables) {
  Module m = module_of("t");
  m.variables.push_back(string_var("p", VarKind::Path, {"/a"}));
  // With a null hook, variables are skipped rather than rendered.
  RenderContext ctx = render_one(std::move(m), "m", nullptr);
  // Seven fixed lines plus the module's dynamic line, and no strlist line for "p".
  EXPECT_EQ(ctx.header.size(), 8u);
}

TEST(RenderRules, RuleLineForms) {
  struct Case {
    PolicyRule r;
    std::string line;
  };
  PolicyRule named = rule("allow", "a", "b", {"read"}, "f()");
  named.name = "rule name";
  named.eval_func = "eval()";
  named.user = "root";
  named.object_type = "dir";
  // Subject and object print bare only when they are exactly "*"; any other value, even an empty
  // one or "*" with a blank, gets a "$" prefix. Permissions are joined by commas with empty ones
  // kept, an empty func leaves a trailing blank, and the rule's name and eval_func never appear.
  const Case cases[] = {
      {rule("allow", "*", "etc", {"read", "write"}, "f(@@x@@)"), "allow * * $etc file {read,write} f(\"a,b\")"},
      {rule("deny", "**", "*", {"exec"}, ""), "deny * $** * file {exec} "},
      {rule("deny", "", "", {"a", "", "b"}, "g"), "deny * $ $ file {a,,b} g"},
      {rule("allow", " *", "* ", {"x"}, "g"), "allow * $ * $*  file {x} g"},
      {named, "allow root $a $b dir {read} f()"},
  };
  Variable x = string_var("x", VarKind::Func, {"a", "b"});
  // Built once and shared by every case; only the first case has a marker to replace.
  const std::vector<FuncSubstitution> subs = func_substitutions({&x});
  for (const Case& c : cases) EXPECT_EQ(rule_line(c.r, subs), c.line);
}

TEST(RenderRules, FuncSubstitution) {
  Variable x = string_var("x", VarKind::Func, {"a", "b"});
  Variable y = string_var("y", VarKind::Func, {"1"});
  Variable empty = string_var("e", VarKind::Func, {});
  Variable blank = string_var("bl", VarKind::Func, {""});
  Variable chained = string_var("c", VarKind::Func, {"@@y@@"});
  Variable self = string_var("s", VarKind::Func, {"@@s@@"});
  Variable unnamed = string_var("", VarKind::Func, {"u"});
  struct Case {
    std::vector<const Variable*> vars;
    std::string func;
    std::string out;
  };
  // A marker "@@name@@" becomes the values joined by commas inside quotes; both an empty list and
  // one empty string give "\"\"". Markers for unknown names, half markers and markers in another
  // case are left alone.
  const Case cases[] = {
      {{&x, &y}, "f(@@x@@, @@y@@, @@x@@)", "f(\"a,b\", \"1\", \"a,b\")"},
      {{&x, &y}, "no markers", "no markers"},
      {{&x, &y}, "@@z@@ @@x @@X@@", "@@z@@ @@x @@X@@"},
      {{&empty}, "in(@@e@@)", "in(\"\")"},
      {{&blank}, "in(@@bl@@)", "in(\"\")"},
      {{}, "f(@@x@@)", "f(@@x@@)"},
      // Each variable works on the text the previous ones left.
      {{&chained, &y}, "@@c@@", "\"\"1\"\""},
      {{&y, &chained}, "@@c@@", "\"@@y@@\""},
      // A replacement is not scanned again for its own variable.
      {{&self}, "@@s@@", "\"@@s@@\""},
      {{&x}, "@@@x@@@", "@\"a,b\"@"},
      {{&unnamed}, "@@@@@@", "\"u\"@@"},
      {{&x}, "@@x@@@@x@@", "\"a,b\"\"a,b\""},
  };
  // The substitutions follow the order of the variable list, and each search is a plain substring
  // match, so "@@@x@@@" keeps one "@" on each side.
  for (const Case& c : cases) EXPECT_EQ(substitute_func_variables(c.func, func_substitutions(c.vars)), c.out) << c.func;
}

TEST(RenderRules, ModuleFuncVariablesInListOrderAndOwnModuleOnly) {
  Module child = module_of("child");
  child.rules.push_back(rule("allow", "*", "*", {"r"}, "g(@@pf@@,@@cf@@)"));
  child.variables.push_back(string_var("cf", VarKind::Func, {"c"}));
  Module parent = module_of("parent");
  // Rules come before the variable in the list: the substitution still applies.
  parent.rules.push_back(rule("allow", "*", "*", {"r"}, "f(@@pf@@,@@e@@)"));
  parent.variables.push_back(string_var("pf", VarKind::Func, {"p1", "p2"}));
  parent.variables.push_back(string_var("e", VarKind::Func, {}));
  parent.modules.emplace("child", std::move(child));
  RenderContext ctx = render_one(std::move(parent), "parent");

  // The child's rule sees only the child's own func variables, so "@@pf@@" from the parent stays
  // unreplaced.
  EXPECT_EQ(std::count(ctx.body.begin(), ctx.body.end(), "allow * * * file {r} g(@@pf@@,\"c\")"), 1);
  // The parent's rule comes before its variables in the list and still gets both replaced; the
  // empty "e" gives "\"\"".
  EXPECT_EQ(std::count(ctx.body.begin(), ctx.body.end(), "allow * * * file {r} f(\"p1,p2\",\"\")"), 1);
  // Func variables declare nothing.
  EXPECT_THAT(std::vector<std::string>(ctx.header.begin() + 7, ctx.header.end()),
              ElementsAre("dynamic bool parent = false", "dynamic bool child = false"));

  Module m;
  m.variables.push_back(string_var("a", VarKind::Func, {}));
  m.variables.push_back(string_var("p", VarKind::Path, {}));
  m.variables.push_back(string_var("b", VarKind::Func, {}));
  // The result points into m.variables and holds only the Func entries, in list order, so it stays
  // valid only while that vector is not resized.
  std::vector<const Variable*> funcs = collect_func_variables(m);
  ASSERT_EQ(funcs.size(), 2u);
  EXPECT_EQ(funcs[0], &m.variables[0]);
  EXPECT_EQ(funcs[1], &m.variables[2]);
}

TEST(RenderModules, NestedChainOrder) {
  Module c = module_of("tc");
  c.variables.push_back(string_var("vc", VarKind::Path, {}));
  // Every module is marked changed, so each one shows up in both change lists.
  c.section_changed = true;
  c.enable_dyn_changed = true;
  Module b = module_of("tb");
  // Only b is enabled, so only its dynamic line and DynVar read true.
  b.enabled = true;
  b.variables.push_back(string_var("vb", VarKind::Path, {}));
  b.section_changed = true;
  b.enable_dyn_changed = true;
  b.modules.emplace("c", std::move(c));
  Module a = module_of("ta");
  a.variables.push_back(string_var("va", VarKind::Path, {}));
  a.section_changed = true;
  a.enable_dyn_changed = true;
  a.modules.emplace("b", std::move(b));
  RenderContext ctx = render_one(std::move(a), "a");

  // Dynamic lines come in entry order a, b, c, while variable lines come once a module's
  // sub-modules are done, so the innermost module's line comes first.
  EXPECT_EQ(std::vector<std::string>(ctx.header.begin() + 7, ctx.header.end()),
            (std::vector<std::string>{"dynamic bool a = false", "dynamic bool b = true", "dynamic bool c = false",
                                      "strlist vc = NULL", "strlist vb = NULL", "strlist va = NULL"}));
  // Sections carry only the module's own key; descendants come first.
  EXPECT_THAT(ctx.body, ElementsAre("#@RULES",                                                   //
                                    "\n# rules start: tc", "\n%SECTION s_c", "module_name = s",  //
                                    "\n%ENDSEC", "# rules end: tc\n",                            //
                                    "\n# rules start: tb", "\n%SECTION s_b", "module_name = s",  //
                                    "\n%ENDSEC", "# rules end: tb\n",                            //
                                    "\n# rules start: ta", "\n%SECTION s_a", "module_name = s",  //
                                    "\n%ENDSEC", "# rules end: ta\n"));
  // Change lists in order of entry: parent first.
  EXPECT_THAT(ctx.dyn_vars, ElementsAre(DynVar{"s", "a", false}, DynVar{"s", "b", true}, DynVar{"s", "c", false}));
  // Section changes follow entry order, the reverse of the section blocks in the body.
  EXPECT_THAT(ctx.section_changes,
              ElementsAre(SectionChanged{"s", "s_a"}, SectionChanged{"s", "s_b"}, SectionChanged{"s", "s_c"}));
  // The walk leaves the module path and path marks empty once it finishes.
  EXPECT_THAT(ctx.module_path, IsEmpty());
  EXPECT_THAT(ctx.path_marks, IsEmpty());
}

TEST(RenderModules, SiblingsKeepStructureWhateverTheMapOrder) {
  // Two top-level modules with two children each; the map order is free, the
  // structure is not.
  Policy p = policy_of("s");
  for (std::string top : {"x", "y"}) {
    Module m = module_of("t" + top);
    m.variables.push_back(string_var("v" + top, VarKind::Path, {}));
    m.section_changed = true;
    for (std::string sub : {"1", "2"}) {
      Module child = module_of("t" + top + sub);
      child.variables.push_back(string_var("v" + top + sub, VarKind::Path, {}));
      child.section_changed = true;
      m.modules.emplace(top + sub, std::move(child));
    }
    p.modules.emplace(top, std::move(m));
  }
  RenderContext ctx = render_policy_text(p, render_variable_filectl);

  EXPECT_EQ(ctx.body.front(), "#@RULES");
  EXPECT_EQ(std::count(ctx.body.begin(), ctx.body.end(), "#@RULES"), 1);
  // With no rules each module's block is five entries, and six modules follow the one "#@RULES".
  EXPECT_EQ(ctx.body.size(), 1u + 6 * 5);
  // Each module adds a dynamic line and one strlist line to the seven fixed lines.
  EXPECT_EQ(ctx.header.size(), 7u + 6 * 2);
  for (std::string top : {"x", "y"}) {
    size_t parent_dyn = index_of(ctx.header, "dynamic bool " + top + " = false");
    size_t parent_var = index_of(ctx.header, "strlist v" + top + " = NULL");
    size_t parent_section = index_of(ctx.body, "\n%SECTION s_" + top);
    for (std::string sub : {"1", "2"}) {
      std::string key = top + sub;
      size_t dyn = index_of(ctx.header, "dynamic bool " + key + " = false");
      size_t var = index_of(ctx.header, "strlist v" + key + " = NULL");
      // A parent's dynamic line comes before its child's, the child's variable line before the
      // parent's, and the child's section before the parent's section.
      EXPECT_LT(parent_dyn, dyn) << key;
      EXPECT_LT(dyn, var) << key;
      EXPECT_LT(var, parent_var) << key;
      EXPECT_LT(index_of(ctx.body, "\n%SECTION s_" + key), parent_section) << key;
    }
    // A module's block is contiguous: start, section, name, end, end.
    size_t start = index_of(ctx.body, "\n# rules start: t" + top);
    // The section directly follows the start marker, and the end marker sits four entries after
    // it, so nothing from the children lands inside.
    EXPECT_EQ(start + 1, parent_section);
    EXPECT_EQ(ctx.body.at(start + 4), "# rules end: t" + top + "\n");
  }
  // Each section change comes before those of the module's children.
  ASSERT_EQ(ctx.section_changes.size(), 6u);
  for (std::string top : {"x", "y"}) {
    // Gives the position of a section change, or the list size when it is missing.
    auto pos = [&](const std::string& name) {
      return std::find(ctx.section_changes.begin(), ctx.section_changes.end(), SectionChanged{"s", name}) -
             ctx.section_changes.begin();
    };
    EXPECT_LT(pos("s_" + top), pos("s_" + top + "1"));
    EXPECT_LT(pos("s_" + top), pos("s_" + top + "2"));
  }
}

TEST(RenderModules, ChangeListsFollowTheMarks) {
  struct Case {
    bool enabled, dyn_changed, section_changed;
    size_t dyn_vars, sections;
  };
  // A DynVar is recorded only when enable_dyn_changed is set and carries the enabled value; a
  // section change only when section_changed is set.
  const Case cases[] = {
      {true, true, true, 1, 1}, {false, true, false, 1, 0}, {true, false, true, 0, 1}, {true, false, false, 0, 0}};
  for (const Case& c : cases) {
    Policy p = policy_of("zyv_corvel");
    Module m = module_of("filectl");
    m.enabled = c.enabled;
    m.enable_dyn_changed = c.dyn_changed;
    m.section_changed = c.section_changed;
    p.modules.emplace("filectl", std::move(m));
    RenderContext first = render_policy_text(p, render_variable_filectl);
    ASSERT_EQ(first.dyn_vars.size(), c.dyn_vars);
    ASSERT_EQ(first.section_changes.size(), c.sections);
    if (c.dyn_vars) {
      EXPECT_EQ(first.dyn_vars[0], (DynVar{"zyv_corvel", "filectl", c.enabled}));
    }
    if (c.sections) {
      EXPECT_EQ(first.section_changes[0], (SectionChanged{"zyv_corvel", "zyv_corvel_filectl"}));
    }
    // Rendering reads the marks and leaves them: a second pass gives the same lists.
    RenderContext second = render_policy_text(p, render_variable_filectl);
    // The marks are read but not cleared, so rendering the same policy again yields the same
    // change lists.
    EXPECT_EQ(first.dyn_vars, second.dyn_vars);
    EXPECT_EQ(first.section_changes, second.section_changes);
  }
}

TEST(RenderModules, SectionNameUsesTopKey) {
  RenderContext ctx;
  ctx.scene = "s";
  // With an empty module path the name is the scene followed by "_" and nothing more.
  EXPECT_EQ(section_name(ctx), "s_");
  ctx.module_path = {"a", "b"};
  // The name takes the last key of module_path: {"a", "b"} gives "s_b".
  EXPECT_EQ(section_name(ctx), "s_b");
  // Each recorded change pairs the scene with the section name.
  push_section_changed(ctx, section_name(ctx));
  EXPECT_THAT(ctx.section_changes, ElementsAre(SectionChanged{"s", "s_b"}));
}

TEST(RenderAssemble, JoinsHeaderAndBody) {
  RenderContext ctx;
  ctx.header = {"h1", "h2"};
  ctx.body = {"b1", "\nb2", "b3\n"};
  // dyn_vars never reach the text.
  ctx.dyn_vars.push_back(DynVar{"s", "m", true});
  // Each header line ends with a newline, and body entries are joined by newlines with none added
  // after the last, so "b3\n" supplies the final one and "\nb2" makes the blank line.
  EXPECT_EQ(assemble_policy_text(std::move(ctx)), "h1\nh2\nb1\n\nb2\nb3\n");
}

}  // namespace
}  // namespace zelvo
