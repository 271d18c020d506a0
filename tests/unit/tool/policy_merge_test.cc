// The structural merge of scene documents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool/policy_merge.h"

namespace zelvo::tool {
namespace {

Variable var(std::string name, VariableTypes value) { return {std::move(name), std::move(value)}; }

// Only the name, object and permissions vary between tests. Operation, user, subject and object
// type are fixed, so equality and order turn on the varied fields.
PolicyRule rule(std::optional<std::string> name, std::string object, std::vector<std::string> perms = {"read"}) {
  PolicyRule r;
  r.name = std::move(name);
  r.operation = "deny";
  r.user = "*";
  r.subject = "*";
  r.object = std::move(object);
  r.object_type = "file";
  r.permission = std::move(perms);
  return r;
}

Module module(std::string type, std::vector<Variable> variables = {}, std::vector<PolicyRule> rules = {}) {
  Module m;
  m.type = std::move(type);
  m.variables = std::move(variables);
  m.rules = std::move(rules);
  return m;
}

Policy policy(std::string scene, ModuleMap modules = {}) {
  Policy p;
  p.scene = std::move(scene);
  p.modules = std::move(modules);
  return p;
}

// Merges the overlays one after the other; returns the warnings.
std::vector<std::string> merge(Policy& base, const std::vector<Policy>& overlays) {
  std::vector<std::string> warnings;
  for (const Policy& o : overlays) {
    // Each overlay gets a fresh path, so positions in warnings never carry over between overlays.
    PositionPath path;
    merge_policy(base, o, path, [&](std::string_view w) { warnings.emplace_back(w); });
    // The merge pushes a position for each scene, module and variable it enters. The path being
    // empty afterwards shows each push was matched by a pop, on warning paths too.
    EXPECT_TRUE(path.empty());
  }
  return warnings;
}

// Scene, priority, enabled, audit, addon, interactive, third_party and version all come from the
// overlay. After two overlays the base equals the second one exactly, even for enabled, which only
// the base had set.
TEST(PolicyMerge, TopLevelSettingsComeFromTheLastOverlay) {
  Policy base = policy("zyv_corvel");
  base.priority = 10;
  base.enabled = true;
  Policy first = policy("qarn");
  first.priority = 20;
  first.audit = true;
  first.addon = "a";
  first.interactive = Interactive::Notice;
  first.third_party = true;
  first.version = 3;
  Policy second = first;
  second.priority = 30;
  second.version = 4;
  merge(base, {first, second});
  Policy expected = second;
  EXPECT_EQ(base, expected);
}

// Modules are matched by map key, not by type. A key only the overlay has is dropped rather than
// added. A matched module takes type, enabled, interactive and addon from the overlay.
TEST(PolicyMerge, ModulesAreMatchedByKey) {
  const std::vector<PolicyRule> unsorted = {rule("b", "/x"), rule("a", "/x")};
  Policy base = policy("s", {{"filectl", module("filectl", {}, unsorted)}, {"only_base", module("m", {}, unsorted)}});
  Module overlay_module = module("filectl2");
  overlay_module.enabled = true;
  overlay_module.interactive = Interactive::Authorize;
  overlay_module.addon = "x";
  Policy overlay = policy("s", {{"filectl", overlay_module}, {"only_overlay", module("n")}});
  merge(base, {overlay});

  ASSERT_EQ(base.modules.size(), 2u);
  EXPECT_FALSE(base.modules.contains("only_overlay"));
  // A module only in the base keeps its rules as they were, unsorted.
  EXPECT_EQ(base.modules.at("only_base").rules, unsorted);
  const Module& merged = base.modules.at("filectl");
  EXPECT_EQ(merged.type, "filectl2");
  EXPECT_TRUE(merged.enabled);
  EXPECT_EQ(merged.interactive, Interactive::Authorize);
  EXPECT_EQ(merged.addon, "x");
  // Present in both: the rules come out sorted even with no overlay rules.
  EXPECT_EQ(merged.rules, (std::vector<PolicyRule>{rule("a", "/x"), rule("b", "/x")}));
}

// Variables are matched by name and keep the base's order, so paths stays ahead of uids. Lists
// become the sorted union with duplicates removed, so {"/b", "/a", "/b"} plus {"/c", "/a"} gives
// {"/a", "/b", "/c"}. Scalars take the overlay value. An overlay-only name ("added") is dropped.
// Of the two overlay entries named paths, "/second" never shows up. A base list no overlay touches
// stays unsorted.
TEST(PolicyMerge, VariablesAreMatchedByNameAndListsBecomeSortedSets) {
  Policy base = policy(
      "s", {{"m", module("m", {var("paths", VariableTypes::string_list(VarKind::Path, {"/b", "/a", "/b"})),
                               var("uids", VariableTypes::uid_list({5, -1})),
                               var("switch", VariableTypes::of_bool(true)),
                               var("label", VariableTypes::of_text("old")),
                               var("count", VariableTypes::of_int(1)),
                               var("untouched", VariableTypes::string_list(VarKind::Package, {"z", "a"}))})}});
  Policy overlay = policy(
      "s", {{"m", module("m", {var("uids", VariableTypes::uid_list({3, 5})),
                               var("paths", VariableTypes::string_list(VarKind::Path, {"/c", "/a"})),
                               var("paths", VariableTypes::string_list(VarKind::Path, {"/second"})),
                               var("switch", VariableTypes::of_bool(false)),
                               var("label", VariableTypes::of_text("new")),
                               var("count", VariableTypes::of_int(-7)),
                               var("added", VariableTypes::of_int(1))})}});
  // Every matched pair has the same kind, so the merge raises no warnings.
  EXPECT_TRUE(merge(base, {overlay}).empty());
  const std::vector<Variable> expected = {
      var("paths", VariableTypes::string_list(VarKind::Path, {"/a", "/b", "/c"})),
      var("uids", VariableTypes::uid_list({-1, 3, 5})),
      var("switch", VariableTypes::of_bool(false)),
      var("label", VariableTypes::of_text("new")),
      var("count", VariableTypes::of_int(-7)),
      var("untouched", VariableTypes::string_list(VarKind::Package, {"z", "a"}))};
  EXPECT_EQ(base.modules.at("m").variables, expected);
}

// Bytes compare as unsigned: "Z" (0x5a) < "a" < "z" < "é", whose lead byte 0xc3 is above 0x7f. The
// second "z" is kept once.
TEST(PolicyMerge, StringListsSortByUnsignedBytes) {
  std::vector<std::string> list = {"\xc3\xa9", "z", "Z"};
  merge_string_list(list, {"a", "z"});
  EXPECT_EQ(list, (std::vector<std::string>{"Z", "a", "z", "\xc3\xa9"}));
}

// A variable whose kind differs, such as a path list against a package list or text against an
// int, keeps its base value and raises one warning. The position lists the scene, then each
// module's type (not its key, so "inner_type" rather than "sub"), then the variable name.
TEST(PolicyMerge, DifferentKindsWarnWithThePositionAndKeepTheBase) {
  const VariableTypes paths = VariableTypes::string_list(VarKind::Path, {"/b", "/a"});
  Module inner = module("inner_type", {var("v", VariableTypes::of_text("t"))});
  Module outer = module("filectl", {var("file_protect_list", paths)});
  outer.modules.emplace("sub", inner);
  Policy base = policy("zyv_corvel", {{"filectl", outer}});

  Module overlay_inner = module("renamed_inner", {var("v", VariableTypes::of_int(1))});
  Module overlay_outer = module("renamed", {var("file_protect_list", VariableTypes::string_list(VarKind::Package, {"/c"}))});
  overlay_outer.modules.emplace("sub", overlay_inner);
  Policy overlay = policy("qarn", {{"filectl", overlay_outer}});
  Policy second = overlay;

  auto warnings = merge(base, {overlay, second});
  // Each overlay adds two warnings, four in all. Only the set of warnings is checked, so they are
  // sorted first.
  std::sort(warnings.begin(), warnings.end());
  // The path holds the base's names as they were when entered: the second
  // overlay meets the scene and types the first one set.
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "skip merging variables differ in type at qarn.renamed.file_protect_list",
                          "skip merging variables differ in type at qarn.renamed.renamed_inner.v",
                          "skip merging variables differ in type at zyv_corvel.filectl.file_protect_list",
                          "skip merging variables differ in type at zyv_corvel.filectl.inner_type.v"}));
  // The refused list is neither merged nor sorted: it is still {"/b", "/a"}.
  EXPECT_EQ(base.modules.at("filectl").variables[0].value, paths);
  EXPECT_EQ(base.modules.at("filectl").modules.at("sub").variables[0].value, VariableTypes::of_text("t"));
}

// Rules become the union sorted by rule_less, and equal rules are kept once. read_only appears
// twice and read_write is in both lists; each ends up once.
TEST(PolicyMerge, RulesBecomeTheSortedSetInRuleOrder) {
  PolicyRule read_only = rule("p", "/x", {"read"});
  PolicyRule read_write = rule("p", "/x", {"read", "write"});
  PolicyRule other_func = rule("p", "/x", {"read"});
  other_func.func = "f";
  PolicyRule other_eval = rule("p", "/x", {"read"});
  other_eval.eval_func = "e";
  PolicyRule nameless = rule(std::nullopt, "/z");
  PolicyRule empty_name = rule("", "/a");
  PolicyRule high_byte = rule("p", "\xff");

  std::vector<PolicyRule> rules = {read_write, high_byte, read_only, other_func, read_only};
  merge_rules(rules, {other_eval, empty_name, nameless, read_write});
  // The name is compared before the object. A missing name sorts before "", and "" before "p",
  // whatever the objects are. Among the "p" rules on "/x", {"read"} precedes {"read", "write"}. A
  // default func precedes "f", and a default eval_func precedes "e". high_byte is last because its
  // object byte 0xff is above '/'.
  EXPECT_EQ(rules, (std::vector<PolicyRule>{nameless, empty_name, read_only, other_eval, other_func, read_write,
                                            high_byte}));
}

TEST(PolicyMerge, RuleOrderComparesFieldsInTurn) {
  // Each pair differs first in the field named; the earlier field decides
  // even when a later one points the other way.
  auto with = [](auto set) {
    PolicyRule r = rule("n", "/o");
    set(r);
    return r;
  };
  const std::vector<std::pair<PolicyRule, PolicyRule>> ordered = {
      {with([](PolicyRule& r) { r.operation = "allow"; r.user = "z"; }), with([](PolicyRule& r) { r.user = "a"; })},
      {with([](PolicyRule& r) { r.user = "a"; r.subject = "z"; }), with([](PolicyRule& r) { r.user = "b"; })},
      {with([](PolicyRule& r) { r.subject = "a"; r.object = "/z"; }), with([](PolicyRule& r) { r.subject = "b"; })},
      {with([](PolicyRule& r) { r.object = "/a"; r.object_type = "z"; }), with([](PolicyRule&) {})},
      {with([](PolicyRule& r) { r.object_type = "dir"; r.permission = {"z"}; }), with([](PolicyRule&) {})},
      {with([](PolicyRule& r) { r.permission = {"read"}; r.func = "z"; }), with([](PolicyRule& r) { r.permission = {"write"}; })},
      {with([](PolicyRule& r) { r.func = "a"; r.eval_func = "z"; }), with([](PolicyRule& r) { r.func = "b"; })},
      {with([](PolicyRule& r) { r.eval_func = "a"; }), with([](PolicyRule& r) { r.eval_func = "b"; })},
  };
  // Each pair is checked both ways, so rule_less must be strict and never hold for the two orders
  // at once.
  for (size_t i = 0; i < ordered.size(); ++i) {
    EXPECT_TRUE(rule_less(ordered[i].first, ordered[i].second)) << "pair " << i;
    EXPECT_FALSE(rule_less(ordered[i].second, ordered[i].first)) << "pair " << i;
  }
}

// Values compare as signed, so INT32_MIN and -1 come before 3. The repeated 5 is kept once, and
// INT32_MAX is last.
TEST(PolicyMerge, IntListsSortBySignedValue) {
  std::vector<int32_t> list = {5, -1, 5, INT32_MIN};
  merge_int_list(list, {3, 5, INT32_MAX});
  EXPECT_EQ(list, (std::vector<int32_t>{INT32_MIN, -1, 3, 5, INT32_MAX}));
}

}  // namespace
}  // namespace zelvo::tool
