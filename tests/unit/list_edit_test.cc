/*
 * Checks editing string lists inside a policy. A dotted path splits into module names and a
 * variable, and the variable is found by name and list kind. Values are then added or removed
 * singly or in bulk, which marks the owning module's section_changed. policy_with builds a filectl
 * module holding the given variables plus a sub-module with a Username list. Failures report a
 * chain text and a code from kFrameworkErrorTable, and must leave the policy equal to what was
 * read. Module status is set through apply_module_status and read back with module_status_of.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "policy/ops/list_ops.h"

namespace zelvo {
namespace {

using ::testing::ElementsAre;

// Every policy has a single root module, filectl, whose sub-module "sub" holds names = {"root"}.
// The caller's variables keep their given order, which the duplicate-name cases rely on.
Policy policy_with(std::vector<Variable> vars) {
  Policy p;
  p.scene = "zyv_corvel";
  Module m;
  m.type = "filectl";
  m.variables = std::move(vars);
  Module sub;
  sub.type = "sub";
  sub.variables.push_back({"names", VariableTypes::string_list(VarKind::Username, {"root"})});
  m.modules.emplace("sub", std::move(sub));
  p.modules.emplace("filectl", std::move(m));
  return p;
}

// Picks the variable by position, not by name; at() throws if the index is out of range.
std::vector<std::string>& list_of(Policy& p, size_t index = 0) {
  return p.modules.at("filectl").variables.at(index).value.strings;
}

// Splits into the module list {"filectl"} and the variable "file_protect_list".
const VariablePath kFileList = split_variable_path("filectl.file_protect_list");

TEST(VariablePathTest, Splits) {
  VariablePath p = split_variable_path("a.b.c.var");
  EXPECT_THAT(p.modules, ElementsAre("a", "b", "c"));
  EXPECT_EQ(p.variable, "var");
}

// A single add appends at the end and refuses a value already present. A single remove refuses an
// absent value. Each refusal has its own message and code.
TEST(ListEditTest, SingleAddAndRemove) {
  Policy p = policy_with({{"file_protect_list", VariableTypes::string_list(VarKind::Path, {"/a"})}});
  ASSERT_TRUE(edit_str_list(p, kFileList, "/b", ListKind::Path, ListOp::Add).ok());
  EXPECT_THAT(list_of(p), ElementsAre("/a", "/b"));
  EXPECT_TRUE(p.modules.at("filectl").section_changed);

  Status again = edit_str_list(p, kFileList, "/a", ListKind::Path, ListOp::Add);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().chain_text(), "value /a already exists in file_protect_list");
  EXPECT_EQ(again.error().code(kFrameworkErrorTable), -2);

  Status missing = edit_str_list(p, kFileList, "/zz", ListKind::Path, ListOp::Remove);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().chain_text(), "value /zz not exists in file_protect_list");
  EXPECT_EQ(missing.error().code(kFrameworkErrorTable), -3);

  ASSERT_TRUE(edit_str_list(p, kFileList, "/a", ListKind::Path, ListOp::Remove).ok());
  EXPECT_THAT(list_of(p), ElementsAre("/b"));
}

// With {"/a","/b","/a"}, removing "/a" leaves {"/b","/a"}.
TEST(ListEditTest, RemoveTakesTheFirstOccurrenceOnly) {
  Policy p = policy_with({{"file_protect_list", VariableTypes::string_list(VarKind::Path, {"/a", "/b", "/a"})}});
  ASSERT_TRUE(edit_str_list(p, kFileList, "/a", ListKind::Path, ListOp::Remove).ok());
  EXPECT_THAT(list_of(p), ElementsAre("/b", "/a"));
}

TEST(ListEditTest, LookupFailures) {
  struct Case {
    const char* path;
    ListKind kind;
    const char* message;
    int code;
  };
  // Module lookups that fail give -100, and variable lookups that fail give -3. A kind that
  // differs from the variable's counts as not found, as with the Username list "names" asked for
  // as Path.
  const Case cases[] = {
      {"nomodule.file_protect_list", ListKind::Path, "Error: root module not found", -100},
      {"filectl.nosub.x", ListKind::Path, "Error: failed to get mut ref", -100},
      {"filectl.nothing", ListKind::Path, "Variable nothing not found", -3},
      // Only the first variable of the name counts, whatever follows it.
      {"filectl.file_protect_list", ListKind::Path, "Variable file_protect_list not found", -3},
      {"filectl.sub.names", ListKind::Path, "Variable names not found", -3},
      {"filectl.file_protect_list", ListKind::PathPackage, "Variable file_protect_list not found", -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Policy p = policy_with({{"file_protect_list", VariableTypes::string_list(VarKind::Package, {})},
                            {"file_protect_list", VariableTypes::string_list(VarKind::Path, {})}});
    Status s = edit_str_list(p, split_variable_path(c.path), "/a", c.kind, ListOp::Add);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().chain_text(), c.message);
    EXPECT_EQ(s.error().code(kFrameworkErrorTable), c.code);
    // No failed lookup marks the module changed.
    EXPECT_FALSE(p.modules.at("filectl").section_changed);
  }
  Policy p = policy_with({});
  // With the matching kind the sub-module's list is found, and the sub-module itself is marked
  // changed.
  EXPECT_TRUE(edit_str_list(p, split_variable_path("filectl.sub.names"), "x", ListKind::Username, ListOp::Add).ok());
  EXPECT_TRUE(p.modules.at("filectl").modules.at("sub").section_changed);
}

// A change that fails saves nothing, and its document may serve the next
// change of the same call: a failed edit must leave it exactly as read.
TEST(ListEditTest, FailedEditsLeaveTheDocumentAsRead) {
  struct Case {
    const char* what;
    const char* path;
    ListOp op;
    std::vector<std::string> values;  // one: the single edit; more: the multiple one
  };
  const Case cases[] = {
      {"add of a value already there", "filectl.file_protect_list", ListOp::Add, {"/b"}},
      {"remove of a value not there", "filectl.file_protect_list", ListOp::Remove, {"/x"}},
      {"no such module", "nomodule.file_protect_list", ListOp::Add, {"/x"}},
      {"no such variable", "filectl.nothing", ListOp::Remove, {"/a"}},
      {"multiple add, no such variable", "filectl.nothing", ListOp::Add, {"/x", "/y"}},
      {"multiple remove, no such sub-module", "filectl.nosub.x", ListOp::Remove, {"/a", "/b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The copy lets operator== compare the whole policy afterwards, change flags included.
    const Policy before = policy_with({{"file_protect_list", VariableTypes::string_list(VarKind::Path, {"/a", "/b"})}});
    Policy p = before;
    const VariablePath path = split_variable_path(c.path);
    // One value goes through edit_str_list and more than one through multi_edit_str_list, so both
    // are held to the same rule.
    const Status s = c.values.size() == 1 ? edit_str_list(p, path, c.values[0], ListKind::Path, c.op)
                                          : multi_edit_str_list(p, path, c.values, ListKind::Path, c.op);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(p, before);
  }
}

TEST(ListEditTest, MultiAddAndRemove) {
  struct Case {
    std::vector<std::string> before;
    ListOp op;
    std::vector<std::string> values;
    std::vector<std::string> after;
  };
  // A multiple add appends the values not yet present, in input order and once each. A multiple
  // remove drops every occurrence of each value, and values that are absent or an empty input are
  // no error. In the fourth row /b and /a are already there, so /c is appended once, then /d.
  const Case cases[] = {
      {{}, ListOp::Add, {"/a", "/a", "/b"}, {"/a", "/b"}},
      {{"/b"}, ListOp::Add, {"/a", "/b", "/c"}, {"/b", "/a", "/c"}},
      // Every value already there, some twice in the list or the input: nothing added.
      {{"/a", "/b", "/a"}, ListOp::Add, {"/b", "/a", "/b"}, {"/a", "/b", "/a"}},
      {{"/x", "/a", "/y", "/b"}, ListOp::Add, {"/b", "/c", "/c", "/a", "/d"}, {"/x", "/a", "/y", "/b", "/c", "/d"}},
      {{"/a", "/b", "/a"}, ListOp::Remove, {"/a"}, {"/b"}},
      // Empty and long values, which look different to the list scan.
      {{"", "/usr/lib/x86_64-linux-gnu/a"}, ListOp::Add, {"/usr/lib/x86_64-linux-gnu/a", "", "/usr/lib/x86_64-linux-gnu/b"},
       {"", "/usr/lib/x86_64-linux-gnu/a", "/usr/lib/x86_64-linux-gnu/b"}},
      {{"", "/usr/lib/x86_64-linux-gnu/a", ""}, ListOp::Remove, {"", "/usr/lib/x86_64-linux-gnu/a"}, {}},
      {{"/a", "/b"}, ListOp::Remove, {"/x"}, {"/a", "/b"}},
      {{"/a"}, ListOp::Add, {}, {"/a"}},
  };
  for (const Case& c : cases) {
    Policy p = policy_with({{"file_protect_list", VariableTypes::string_list(VarKind::Path, c.before)}});
    ASSERT_TRUE(multi_edit_str_list(p, kFileList, c.values, ListKind::Path, c.op).ok());
    EXPECT_EQ(list_of(p), c.after);
    // Marked even when nothing changed: the save that follows recompiles the section.
    EXPECT_TRUE(p.modules.at("filectl").section_changed);
  }
}

// Large lists keep their order through a multiple add and remove. How long
// that takes is a benchmark's figure (bench/export_bench.cc).
TEST(ListEditTest, MultiAddAndRemoveOnLargeLists) {
  std::vector<std::string> existing, added;
  for (int i = 0; i < 200000; ++i) existing.push_back("/e/" + std::to_string(i));
  for (int i = 0; i < 200000; ++i) added.push_back("/n/" + std::to_string(i));
  Policy p = policy_with({{"file_protect_list", VariableTypes::string_list(VarKind::Path, existing)}});
  // 200000 new values must land after the 200000 existing ones, each block in its own order.
  ASSERT_TRUE(multi_edit_str_list(p, kFileList, added, ListKind::Path, ListOp::Add).ok());
  std::vector<std::string> both = existing;
  both.insert(both.end(), added.begin(), added.end());
  EXPECT_EQ(list_of(p), both);
  // Removing every existing value must leave exactly the added block.
  ASSERT_TRUE(multi_edit_str_list(p, kFileList, existing, ListKind::Path, ListOp::Remove).ok());
  EXPECT_EQ(list_of(p), added);
}

// Status 0 disables the module with Disabled. 1 and 3 both enable it with Notice and read back as
// 1. 2 is refused for filectl with the alarm-status message, and 4 or more is invalid. A refused
// status leaves enable_dyn_changed clear.
TEST(ModuleStatusTest, SetAndRead) {
  struct Case {
    uint32_t status;
    const char* error;  // nullptr: accepted
    bool enabled;
    Interactive interactive;
    int read_back;
  };
  const Case cases[] = {
      {0, nullptr, false, Interactive::Disabled, 0},
      {1, nullptr, true, Interactive::Notice, 1},
      {3, nullptr, true, Interactive::Notice, 1},
      {2, "Error: only exectl devctl netctl kidctl can set alarm status", false, Interactive::Authorize, 0},
      {4, "status invalid", false, Interactive::Authorize, 0},
      {0xffffffffu, "status invalid", false, Interactive::Authorize, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    Policy p = policy_with({});
    Module& m = p.modules.at("filectl");
    // Starting from Authorize shows each accepted status replacing the interactive mode.
    m.interactive = Interactive::Authorize;
    Status s = apply_module_status(p, "filectl", c.status);
    if (c.error) {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error().chain_text(), c.error);
      EXPECT_FALSE(m.enable_dyn_changed);
      continue;
    }
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(m.enabled, c.enabled);
    EXPECT_EQ(m.interactive, c.interactive);
    EXPECT_TRUE(m.enable_dyn_changed && m.section_changed);
    EXPECT_EQ(module_status_of(m), c.read_back);
  }
  Policy p = policy_with({});
  // A root module absent from the policy fails the whole call.
  Status s = apply_module_status(p, "taskctl", 1);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().chain_text(), "error when get foo module ");
  Module authorize;
  authorize.enabled = true;
  authorize.interactive = Interactive::Authorize;
  // An enabled module in Authorize mode reads back as 2, the value apply_module_status refuses for
  // filectl.
  EXPECT_EQ(module_status_of(authorize), 2);
}

}  // namespace
}  // namespace zelvo
