// The multiple changes on a large document: 10,000 values, by path and by
// pid, on 100,000 entries, keep every other entry in its place. No time is
// measured here: how long changes on large documents take is the export
// benchmark's figure (bench/export_bench.cc).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "taskctl_fixture.h"

namespace zelvo::e2e::taskctl {
namespace {

// Builds prefix+i for each i from `from` up to but not including `to`; numbered("/p", 2, 4) gives
// "/p2", "/p3", and from >= to gives an empty vector.
std::vector<std::string> numbered(std::string_view prefix, int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back(std::string(prefix) + std::to_string(i));
  return out;
}

class LargeDocumentTest : public TaskctlTest {
 protected:
  // 100,000 entries: 40,000 in list 1, 40,000 in list 2, 20,000 in list 3.
  static std::string large_document() {
    // 40,000 + 40,000 + 20,000 = 100,000 entries, each list filled with distinct numbered paths.
    return zyv_with_lists(numbered("/opt/one/p", 0, 40000), numbered("/opt/two/p", 0, 40000),
                          numbered("/opt/three/p", 0, 20000));
  }
};

TEST_F(LargeDocumentTest, TenThousandPathsOnAHundredThousandEntries) {
  write_file(kZyvJson, large_document());
  // 5,000 from list 1, 2,500 from list 2, 2,500 new.
  std::vector<std::string> input = numbered("/opt/one/p", 0, 5000);
  // The input is 10,000 paths in this order: 5,000 from list 1, then 2,500 from list 2, then 2,500
  // new ones. List 3 is expected to gain them in that same order, after its own 20,000.
  for (auto& p : numbered("/opt/two/p", 0, 2500)) input.push_back(p);
  for (auto& p : numbered("/opt/new/p", 0, 2500)) input.push_back(p);
  std::vector<const char*> paths;
  // The pointers stay valid only while `input` is neither resized nor destroyed, and nothing below
  // changes it.
  for (const std::string& p : input) paths.push_back(p.c_str());
  const SceneOption o = option();

  const int n = static_cast<int>(paths.size());
  EXPECT_EQ(lib().multi_add_by_path(3, paths.data(), n, &o), 0);
  std::vector<std::string> audit = numbered("/opt/three/p", 0, 20000);
  audit.insert(audit.end(), input.begin(), input.end());
  // Moving the batch into list 3 drops the first 5,000 of list 1 and the first 2,500 of list 2.
  // Every remaining entry keeps its place.
  EXPECT_EQ(content_of(kZyvJson),
            zyv_with_lists(numbered("/opt/one/p", 5000, 40000), numbered("/opt/two/p", 2500, 40000), audit));
  // Removal takes the 10,000 out of every list, so the new paths vanish and list 3 returns to its
  // first 20,000.
  EXPECT_EQ(lib().multi_remove_by_path(paths.data(), n, &o), 0);
  EXPECT_EQ(content_of(kZyvJson),
            zyv_with_lists(numbered("/opt/one/p", 5000, 40000), numbered("/opt/two/p", 2500, 40000),
                           numbered("/opt/three/p", 0, 20000)));
}

TEST_F(LargeDocumentTest, TenThousandPidsOnAHundredThousandEntries) {
  make_dirs("/srv/bin");
  std::vector<std::unique_ptr<RunningProgram>> programs;
  std::vector<int> pids;
  for (int i = 0; i < 10; ++i) {
    programs.push_back(std::make_unique<RunningProgram>("/srv/bin/worker" + std::to_string(i)));
  }
  // There are 10,000 pids but only ten processes, each given 1,000 times. List 2 gains just ten
  // paths, so repeats are not added twice.
  for (int i = 0; i < 10000; ++i) pids.push_back(programs[static_cast<size_t>(i % 10)]->pid());
  write_file(kZyvJson, large_document());
  const SceneOption o = option();

  const int n = static_cast<int>(pids.size());
  EXPECT_EQ(lib().multi_add_by_pid(2, pids.data(), n, &o), 0);
  std::vector<std::string> key = numbered("/opt/two/p", 0, 40000);
  // The workers are listed by the path each program runs from, the copied /srv/bin/workerN.
  for (const auto& worker : numbered("/srv/bin/worker", 0, 10)) key.push_back(worker);
  EXPECT_EQ(content_of(kZyvJson),
            zyv_with_lists(numbered("/opt/one/p", 0, 40000), key, numbered("/opt/three/p", 0, 20000)));
  EXPECT_EQ(lib().multi_remove_by_pid(pids.data(), n, &o), 0);
  // Removing by the same pids restores the large document exactly: the ten worker paths go and
  // nothing else moves.
  EXPECT_EQ(content_of(kZyvJson), large_document());
  // Destroying the programs kills and reaps them and deletes their copies before the directory is
  // removed.
  programs.clear();
  remove_path("/srv/bin");
}

}  // namespace
}  // namespace zelvo::e2e::taskctl
