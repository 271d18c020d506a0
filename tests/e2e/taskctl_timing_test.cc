// Time of the multiple changes on a large document: one cycle per list, so
// linear in the document and the input. Measured only when ZELVO_TIMED=1
// (a busy CI machine must not decide it); the figures are printed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>

#include "taskctl_fixture.h"

namespace zelvo::e2e::taskctl {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> numbered(std::string_view prefix, int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back(std::string(prefix) + std::to_string(i));
  return out;
}

class TimingTest : public TaskctlTest {
 protected:
  void SetUp() override {
    const char* on = std::getenv("ZELVO_TIMED");
    if (on == nullptr || std::string_view(on) != "1") GTEST_SKIP() << "set ZELVO_TIMED=1 to measure";
    TaskctlTest::SetUp();
  }

  // 100,000 entries: 40,000 in list 1, 40,000 in list 2, 20,000 in list 3.
  static std::string large_document() {
    return zyv_with_lists(numbered("/opt/one/p", 0, 40000), numbered("/opt/two/p", 0, 40000),
                          numbered("/opt/three/p", 0, 20000));
  }

  // Times the add and the remove, prints the figures and bounds them: three
  // cycles of a few megabytes each, where a quadratic edit takes minutes.
  static void time_add_and_remove(std::string_view what, const std::function<int()>& add,
                                  const std::function<int()>& remove) {
    auto seconds = [](const std::function<int()>& call) {
      const auto start = Clock::now();
      EXPECT_EQ(call(), 0);
      return std::chrono::duration<double>(Clock::now() - start).count();
    };
    const double add_s = seconds(add);
    const double remove_s = seconds(remove);
    std::cout << "multi add of 10,000 " << what << ": " << add_s << " s; multi remove: " << remove_s << " s\n";
    EXPECT_LT(add_s, 30.0);
    EXPECT_LT(remove_s, 30.0);
  }
};

TEST_F(TimingTest, TenThousandPathsOnAHundredThousandEntries) {
  write_file(kZyvJson, large_document());
  // 5,000 from list 1, 2,500 from list 2, 2,500 new.
  std::vector<std::string> input = numbered("/opt/one/p", 0, 5000);
  for (auto& p : numbered("/opt/two/p", 0, 2500)) input.push_back(p);
  for (auto& p : numbered("/opt/new/p", 0, 2500)) input.push_back(p);
  std::vector<const char*> paths;
  for (const std::string& p : input) paths.push_back(p.c_str());
  const SceneOption o = option();

  const int n = static_cast<int>(paths.size());
  time_add_and_remove(
      "paths", [&] { return lib().multi_add_by_path(3, paths.data(), n, &o); },
      [&] { return lib().multi_remove_by_path(paths.data(), n, &o); });
  EXPECT_EQ(content_of(kZyvJson), zyv_with_lists(numbered("/opt/one/p", 5000, 40000),
                                                 numbered("/opt/two/p", 2500, 40000),
                                                 numbered("/opt/three/p", 0, 20000)));
}

TEST_F(TimingTest, TenThousandPidsOnAHundredThousandEntries) {
  make_dirs("/srv/bin");
  std::vector<std::unique_ptr<RunningProgram>> programs;
  std::vector<int> pids;
  for (int i = 0; i < 10; ++i) {
    programs.push_back(std::make_unique<RunningProgram>("/srv/bin/worker" + std::to_string(i)));
  }
  for (int i = 0; i < 10000; ++i) pids.push_back(programs[static_cast<size_t>(i % 10)]->pid());
  write_file(kZyvJson, large_document());
  const SceneOption o = option();

  const int n = static_cast<int>(pids.size());
  time_add_and_remove(
      "pids", [&] { return lib().multi_add_by_pid(2, pids.data(), n, &o); },
      [&] { return lib().multi_remove_by_pid(pids.data(), n, &o); });
  EXPECT_EQ(content_of(kZyvJson), large_document());
  programs.clear();
  remove_path("/srv/bin");
}

}  // namespace
}  // namespace zelvo::e2e::taskctl
