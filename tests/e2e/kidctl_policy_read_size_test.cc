// The policy read hands out apps × users × resources records of 8200 bytes:
// a product that does not fit the count, or an array that cannot be
// allocated, ends in NULL, count -100 and a log line, never a crash.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kidctl_fixture.h"

// Under AddressSanitizer an allocation too large for the system returns NULL
// as the C library's does, instead of ending the process.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace zelvo::e2e::kidctl {
namespace {

using ::testing::ElementsAre;

KidState wide_state(int apps, int resources) {
  KidState s;
  for (int i = 0; i < apps; ++i) s.app.push_back(path_entry("/usr/bin/a" + std::to_string(i)));
  for (int i = 0; i < resources; ++i) s.resource.push_back("/home/u/r" + std::to_string(i));
  return s;
}

std::string many_users(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += passwd_line("u" + std::to_string(i), 2000 + i, "/home/u", "/bin/sh");
  return out;
}

TEST_F(KidctlTest, RowsBeyondTheCountAreRefused) {
  write_document(wide_state(1000, 1000));
  write_passwd(many_users(3000));  // 3e9 rows
  int count = 7;
  EXPECT_EQ(lib().get_policy(&count), nullptr);
  EXPECT_EQ(count, -100);
  EXPECT_THAT(log().take(), ElementsAre(info("failed to get kid policy: 3000000000 items do not fit the count")));
}

TEST_F(KidctlTest, RecordsThatCannotBeAllocatedAreRefused) {
  const std::string overcommit = content_of("/proc/sys/vm/overcommit_memory");
#if !defined(__SANITIZE_ADDRESS__)
  if (overcommit != "0\n" && overcommit != "2\n") GTEST_SKIP() << "memory overcommit would grant the allocation";
#endif
  write_document(wide_state(1000, 1000));
  write_passwd(many_users(200));  // 2e8 records, 1.64e12 bytes
  int count = 7;
  EXPECT_EQ(lib().get_policy(&count), nullptr);
  EXPECT_EQ(count, -100);
  EXPECT_THAT(log().take(), ElementsAre(info("failed to get kid policy: cannot allocate 200000000 records")));
}

}  // namespace
}  // namespace zelvo::e2e::kidctl
