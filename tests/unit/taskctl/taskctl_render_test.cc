// The task-protection rule text of allow-lists and the render hook.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "policy/ops/exceptions.h"
#include "policy/scene/render.h"
#include "taskctl/task_lists.h"
#include "taskctl/taskctl_render.h"

namespace zelvo::taskctl {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The hex after the underscore decodes to the quoted program. The rule text keeps the stored name
// and has two spaces before "if". An empty hex part gives an empty quoted program.
TEST(TaskctlRuleText, AllowListsLetTheirProgramsKill) {
  const struct {
    const char* name;
    const char* rule;
  } cases[] = {
      {"taskctl_2f61", "allow * $taskctl_2f61 \"/a\" process {kill}  if ($taskctl)"},
      // Upper-case digits decode too; the name stays as stored.
      {"taskctl_2F61", "allow * $taskctl_2F61 \"/a\" process {kill}  if ($taskctl)"},
      // The part before "_" is not examined.
      {"other_41", "allow * $other_41 \"A\" process {kill}  if ($taskctl)"},
      {"taskctl_", "allow * $taskctl_ \"\" process {kill}  if ($taskctl)"},
      {"taskctl_2f7573722f62696e2f615f62",
       "allow * $taskctl_2f7573722f62696e2f615f62 \"/usr/bin/a_b\" process {kill}  if ($taskctl)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::string> rule = convert_exception_to_rule(c.name);
    ASSERT_TRUE(rule) << rule.error().chain_text();
    EXPECT_EQ(*rule, c.rule);
  }
  // The name of a resource made by the exception operations decodes back.
  Result<std::string> rule = convert_exception_to_rule(exception_var_name("taskctl", "/usr/bin/a_b"));
  ASSERT_TRUE(rule);
  EXPECT_EQ(*rule, "allow * $taskctl_2f7573722f62696e2f615f62 \"/usr/bin/a_b\" process {kill}  if ($taskctl)");
}

TEST(TaskctlRuleText, NamesThatDoNotDecode) {
  const struct {
    const char* name;
    std::string chain;
    int code;
  } cases[] = {
      {"task_protect_list", "invalid parameter exception convert rule", -1},
      {"taskctl", "invalid parameter exception convert rule", -1},
      {"taskctl_2f7", "failed to decode var name: Hex string length must be even", 1},
      {"taskctl_zz", "failed to decode var name: Invalid hex character", 1},
      {"taskctl_ff", "failed to decode var name: Invalid UTF-8 sequence", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::string> rule = convert_exception_to_rule(c.name);
    ASSERT_FALSE(rule);
    EXPECT_EQ(rule.error().chain_text(), c.chain);
    EXPECT_EQ(rule.error().code(kFrameworkErrorTable), c.code);
  }
}

// Builds a list variable of the given kind holding the given strings, the shape the render hook
// reads.
Variable list_var(std::string name, VarKind kind, std::vector<std::string> values) {
  Variable v;
  v.name = std::move(name);
  v.value.kind = kind;
  v.value.strings = std::move(values);
  return v;
}

TEST(TaskctlRenderHook, AnAllowListGivesItsListAndOneRule) {
  RenderContext ctx;
  // The header gets a strlist line with the values quoted and comma-separated, and the body gets
  // the allow rule built from the name.
  render_variable_taskctl(ctx, list_var("taskctl_2f61", VarKind::PathPackage, {"/usr/bin/k", "/usr/bin/r"}));
  EXPECT_THAT(ctx.header, ElementsAre("strlist taskctl_2f61 = \"/usr/bin/k\", \"/usr/bin/r\""));
  EXPECT_THAT(ctx.body, ElementsAre("allow * $taskctl_2f61 \"/a\" process {kill}  if ($taskctl)"));

  // A name that does not decode leaves no trace; rendering goes on.
  RenderContext broken;
  // A name whose hex does not decode adds nothing to either the header or the body.
  render_variable_taskctl(broken, list_var("taskctl_zz", VarKind::PathPackage, {"/x"}));
  // task_protect_list still gets its strlist header line, but it has no rule, since
  // convert_exception_to_rule refuses it.
  render_variable_taskctl(broken, list_var("task_protect_list", VarKind::Path, {"/a"}));
  EXPECT_THAT(broken.header, ElementsAre("strlist task_protect_list = \"/a\""));
  EXPECT_THAT(broken.body, IsEmpty());
}

// Only indexes 1 to 3 name a list; 0, 4, 7, -1 and INT_MIN all give nullptr.
TEST(TaskctlLists, ListIndexesAreTakenAsUnsigned) {
  const struct {
    int index;
    const char* var_path;  // nullptr: refused
    std::vector<std::string> others;
  } cases[] = {
      {1, "taskctl.task_protect_list", {"taskctl.task_key_protect_list", "taskctl.task_audit_protect_list"}},
      {2, "taskctl.task_key_protect_list", {"taskctl.task_protect_list", "taskctl.task_audit_protect_list"}},
      {3, "taskctl.task_audit_protect_list", {"taskctl.task_protect_list", "taskctl.task_key_protect_list"}},
      {0, nullptr, {}},
      {4, nullptr, {}},
      {7, nullptr, {}},
      {-1, nullptr, {}},
      {INT_MIN, nullptr, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    const TaskList* list = task_list_of(c.index);
    if (c.var_path == nullptr) {
      EXPECT_EQ(list, nullptr);
      continue;
    }
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->var_path, c.var_path);
    EXPECT_EQ(list->type, c.index);
    EXPECT_EQ(task_list_type(c.var_path), c.index);
    std::vector<std::string> others;
    // other_lists gives the two lists other than the given one, in index order.
    for (const TaskList* o : other_lists(*list)) others.emplace_back(o->var_path);
    EXPECT_EQ(others, c.others);
  }
  // task_list_type returns 0 for any path that is not one of the three list paths, including a
  // bare name with no "taskctl." prefix.
  EXPECT_EQ(task_list_type("taskctl.allow_exception_process_taskctl"), 0);
  EXPECT_EQ(task_list_type("task_protect_list"), 0);
}

}  // namespace
}  // namespace zelvo::taskctl
