// The tool's fixed scene table, the paths sync path accepts and the outputs
// merge writes: every row, every path, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool/scene_table.h"

namespace zelvo::tool {
namespace {

// Each JSON path is kScene plus a file name, and each policy path is kPolicy plus a file name.
// Both constants end in a slash, so none is added.
const std::string kScene = "/etc/zelvo-scene/scene/";
const std::string kPolicy = "/etc/zelvo-scene/policy/";

// Rows come in sync order. Scene zyv_corvel appears on four rows with different instances. The
// self-protect row shares FileProtection with the filectl rows. The program-blocking and
// child-control rows replace ".json" with ".policy"; the others append ".policy" to the JSON name.
TEST(SceneTable, TwelveRowsInSyncOrder) {
  struct Row {
    std::string scene, json, policy;
    Instance instance;
  };
  const std::vector<Row> expected = {
      {"zyv_corvel_pblkctl", "zyv_pblkctl.json", "zyv_pblkctl.policy", Instance::ProgramBlocking},
      {"qarn_pblkctl", "qarn_pblkctl.json", "qarn_pblkctl.policy", Instance::ProgramBlocking},
      {"zyv_kmodblk", "zyv_kmodblk.json", "zyv_kmodblk.json.policy", Instance::KernelModuleBlocking},
      {"zyv_corvel", "zyv_kmodctl.json", "zyv_kmodctl.json.policy", Instance::KernelModuleControl},
      {"zyv_corvel", "zyv_netctl.json", "zyv_netctl.json.policy", Instance::Netctl},
      {"zyv_corvel", "zyv_filectl.json", "zyv_filectl.json.policy", Instance::FileProtection},
      {"zelvo_self_protect", "zelvo_self_protect.json", "zelvo_self_protect.json.policy", Instance::FileProtection},
      {"zyv_corvel", "zyv_taskctl.json", "zyv_taskctl.json.policy", Instance::TaskProtection},
      {"qarn", "qarn_kmodctl.json", "qarn_kmodctl.json.policy", Instance::KernelModuleControl},
      {"qarn", "qarn_filectl.json", "qarn_filectl.json.policy", Instance::FileProtection},
      {"qarn", "qarn_taskctl.json", "qarn_taskctl.json.policy", Instance::TaskProtection},
      {"zyv_corvel_kid", "zyv_kidctl.json", "zyv_kidctl.policy", Instance::ChildControl},
  };
  const auto& table = scene_table();
  ASSERT_EQ(table.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(table[i].record.scene, expected[i].scene);
    EXPECT_EQ(table[i].record.json_path, kScene + expected[i].json);
    EXPECT_EQ(table[i].record.policy_path, kPolicy + expected[i].policy);
    EXPECT_EQ(table[i].instance, expected[i].instance);
  }
}

// Each row's JSON path is accepted in table order. Each program-blocking row's policy path is also
// accepted, right after its JSON, giving 12 + 2 = 14 entries. For program blocking, "tested" is
// the policy path even when the JSON arrived; for other rows it is the JSON itself.
TEST(SceneTable, SyncPathAcceptsEveryJsonAndTheProgramBlockingTexts) {
  struct Accepted {
    std::string path, tested, row_json;
    SyncStep step;
  };
  const std::string zyv_pblk = kPolicy + "zyv_pblkctl.policy";
  const std::string qarn_pblk = kPolicy + "qarn_pblkctl.policy";
  std::vector<Accepted> expected = {
      {kScene + "zyv_pblkctl.json", zyv_pblk, kScene + "zyv_pblkctl.json", SyncStep::MergeThenApply},
      {zyv_pblk, zyv_pblk, kScene + "zyv_pblkctl.json", SyncStep::MergeThenApply},
      {kScene + "qarn_pblkctl.json", qarn_pblk, kScene + "qarn_pblkctl.json", SyncStep::MergeThenApply},
      {qarn_pblk, qarn_pblk, kScene + "qarn_pblkctl.json", SyncStep::RegisterThenApply},
  };
  for (const char* json : {"zyv_kmodblk.json", "zyv_kmodctl.json", "zyv_netctl.json", "zyv_filectl.json",
                           "zelvo_self_protect.json", "zyv_taskctl.json", "qarn_kmodctl.json", "qarn_filectl.json",
                           "qarn_taskctl.json"}) {
    expected.push_back({kScene + json, kScene + json, kScene + json, SyncStep::RegisterThenApply});
  }
  // The child-control JSON is last and takes its own step.
  expected.push_back(
      {kScene + "zyv_kidctl.json", kScene + "zyv_kidctl.json", kScene + "zyv_kidctl.json", SyncStep::ChildControl});

  const auto& paths = accepted_paths();
  ASSERT_EQ(paths.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].path);
    EXPECT_EQ(paths[i].path, expected[i].path);
    EXPECT_EQ(paths[i].tested, expected[i].tested);
    EXPECT_EQ(paths[i].row->record.json_path, expected[i].row_json);
    EXPECT_EQ(paths[i].step, expected[i].step);
  }
}

// Only exact JSON paths of rows other than child control map to a row. An unknown JSON, a policy
// path and a path with a doubled slash all give nullptr, since paths are compared as written.
TEST(SceneTable, MergeWritesEveryJsonButTheChildControlOne) {
  struct Target {
    std::string output;
    const Deliverable* instance;  // nullptr: not written
  };
  const Target cases[] = {
      {kScene + "zyv_pblkctl.json", &deliverable_of(Instance::ProgramBlocking)},
      {kScene + "qarn_pblkctl.json", &deliverable_of(Instance::ProgramBlocking)},
      {kScene + "zyv_filectl.json", &deliverable_of(Instance::FileProtection)},
      {kScene + "qarn_filectl.json", &deliverable_of(Instance::FileProtection)},
      {kScene + "zelvo_self_protect.json", &deliverable_of(Instance::FileProtection)},
      {kScene + "zyv_kmodblk.json", &deliverable_of(Instance::KernelModuleBlocking)},
      {kScene + "zyv_kmodctl.json", &deliverable_of(Instance::KernelModuleControl)},
      {kScene + "qarn_kmodctl.json", &deliverable_of(Instance::KernelModuleControl)},
      {kScene + "zyv_netctl.json", &deliverable_of(Instance::Netctl)},
      {kScene + "zyv_taskctl.json", &deliverable_of(Instance::TaskProtection)},
      {kScene + "qarn_taskctl.json", &deliverable_of(Instance::TaskProtection)},
      {kScene + "zyv_kidctl.json", nullptr},
      {kScene + "qarn_kmodblk.json", nullptr},
      {kPolicy + "zyv_pblkctl.policy", nullptr},
      {"/etc/zelvo-scene//scene/zyv_filectl.json", nullptr},
  };
  for (const Target& c : cases) {
    SCOPED_TRACE(c.output);
    const SceneRow* row = merge_target(c.output);
    if (c.instance == nullptr) {
      EXPECT_EQ(row, nullptr);
      continue;
    }
    ASSERT_NE(row, nullptr);
    // Addresses are compared, so rows with the same instance must share one deliverable object,
    // not equal copies.
    EXPECT_EQ(&deliverable_of(row->instance), c.instance);
  }
}

}  // namespace
}  // namespace zelvo::tool
