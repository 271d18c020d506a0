// Daemon threads changing one scene document at the same time lose no update.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <thread>

#include "filectl_fixture.h"

namespace zelvo::e2e::filectl {
namespace {

using ::testing::UnorderedElementsAreArray;

constexpr int kThreads = 8;
constexpr int kPerThread = 50;
constexpr int kBatch = 10;
// A failed write of the document: its root cause is the operating system's.
constexpr int kWriteFailed = 1;

class ConcurrencyTest : public FilectlTest {};

TEST_F(ConcurrencyTest, EightThreadsAddFourHundredValues) {
  // Threads 0-3 protect files, 4-7 packages; the even ones one value per
  // call, the odd ones ten per call.
  std::vector<std::vector<std::string>> values(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kPerThread; ++i) {
      if (t < 4) {
        values[t].push_back(std::string(kData) + "/t" + std::to_string(t) + "-f" + std::to_string(i));
        write_file(values[t].back(), "x");
      } else {
        values[t].push_back("pkg-t" + std::to_string(t) + "-" + std::to_string(i));
      }
    }
  }
  std::vector<std::vector<int>> results(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const SceneOption o = option();
      const bool paths = t < 4;
      start.arrive_and_wait();
      if (t % 2 == 0) {
        for (const std::string& v : values[t])
          results[t].push_back(paths ? lib().add_by_path(v.c_str(), &o) : lib().add_by_pkg(v.c_str(), &o));
      } else {
        for (int i = 0; i < kPerThread; i += kBatch) {
          std::vector<const char*> batch;
          for (int k = i; k < i + kBatch; ++k) batch.push_back(values[t][k].c_str());
          results[t].push_back(paths ? lib().multi_add_by_path(batch.data(), kBatch, &o)
                                     : lib().multi_add_by_pkg(batch.data(), kBatch, &o));
        }
      }
    });
  }
  for (auto& th : threads) th.join();

  size_t calls = 0;
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    EXPECT_THAT(results[t], ::testing::Each(0));
    calls += results[t].size();
  }
  EXPECT_EQ(calls, 4u * kPerThread + 4u * (kPerThread / kBatch));

  std::vector<std::string> want_paths, want_packages;
  for (int t = 0; t < kThreads; ++t)
    (t < 4 ? want_paths : want_packages).insert((t < 4 ? want_paths : want_packages).end(), values[t].begin(),
                                                values[t].end());
  const SceneOption o = option();
  int count = 0;
  const std::vector<std::string> paths = take_string_array(lib().get_policy(&count, &o), count);
  EXPECT_THAT(paths, UnorderedElementsAreArray(want_paths));
  const std::vector<std::string> packages = take_string_array(lib().get_pkg_policy(&count, &o), count);
  EXPECT_THAT(packages, UnorderedElementsAreArray(want_packages));

  // The document and the policy text are those of the last save, and agree.
  EXPECT_EQ(content_of(kZyvJson),
            with_list(with_list(fixture("zyv_filectl.json"), "file_protect_list", paths), "package_protect_list",
                      packages));
  EXPECT_EQ(content_of(kZyvText), zyv_policy_text({.paths = paths, .packages = packages}));

  // One merge per call, no failure logged.
  EXPECT_EQ(Standins::call_lines(),
            std::vector<std::string>(calls, "zelvo2_scene_plugin_merge_policy zyv_corvel"));
  const std::vector<std::string> logged = log().take();
  EXPECT_EQ(std::count(logged.begin(), logged.end(), info("os arch: x86_64 Desktop")), static_cast<long>(calls));
  for (const std::string& line : logged) EXPECT_EQ(line.find("returning: 0"), line.find("returning:")) << line;
}

// The same while something keeps deleting the document's lock file (a
// clean-up of hidden files): every change that returned 0 is kept. How often
// the deletion hits a writer depends on the machine's load: a call may
// succeed at once, or fail with the write failure when its change had to be
// made again too often; nothing here counts on either.
TEST_F(ConcurrencyTest, LockFileDeletedMeanwhileLosesNoAcknowledgedValue) {
  std::atomic<bool> writing{true};
  std::thread deleter([&] {
    while (writing) {
      ::unlink("/etc/zelvo-scene/scene/.zyv_filectl.json.lock");
      ::usleep(100);
    }
  });
  std::vector<std::vector<std::string>> attempted(kThreads), acknowledged(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const SceneOption o = option();
      for (int i = 0; i < 25; ++i) {
        const std::string value = "pkg-t" + std::to_string(t) + "-" + std::to_string(i);
        const int code = lib().add_by_pkg(value.c_str(), &o);
        attempted[t].push_back(value);
        EXPECT_THAT(code, ::testing::AnyOf(0, kWriteFailed)) << value;
        if (code == 0) acknowledged[t].push_back(value);
      }
    });
  }
  for (auto& th : threads) th.join();
  writing = false;
  deleter.join();
  std::vector<std::string> asked, want;
  for (const auto& values : attempted) asked.insert(asked.end(), values.begin(), values.end());
  for (const auto& values : acknowledged) want.insert(want.end(), values.begin(), values.end());
  const SceneOption o = option();
  int count = 0;
  expect_acknowledged_values_kept(asked, want, take_string_array(lib().get_pkg_policy(&count, &o), count));
  log().take();
}

}  // namespace
}  // namespace zelvo::e2e::filectl
