// The record blocks handed to C callers: zeroed, freed whole when a fill
// fails, and refused when they cannot be sized.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "policy/boundary/c_arrays.h"

namespace zelvo {
namespace {

struct Rec {
  char* text;
  int32_t n;
};

int g_released = 0;
void release_rec(Rec& r) {
  ++g_released;
  std::free(r.text);
}

TEST(CRecords, BlockIsZeroedAndFilledInOrder) {
  Rec* block = c_record_block<Rec>(3);
  ASSERT_NE(block, nullptr);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(block[i].text, nullptr);
    EXPECT_EQ(block[i].n, 0);
  }
  Status s = fill_c_records(
      block, 3,
      [](Rec& r, size_t i) {
        r.text = strdup("x");
        r.n = static_cast<int32_t>(i) + 10;
        return Status::success();
      },
      release_rec);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(block[2].n, 12);
  g_released = 0;
  free_c_records(block, 3, release_rec);
  EXPECT_EQ(g_released, 3);
}

// A failing fill at any position frees the block and every record (the
// unfilled ones are zero); the leak sanitizer sees what is left behind.
TEST(CRecords, FailedFillFreesEverything) {
  for (size_t fail_at : {size_t{0}, size_t{2}, size_t{4}}) {
    Rec* block = c_record_block<Rec>(5);
    ASSERT_NE(block, nullptr);
    g_released = 0;
    Status s = fill_c_records(
        block, 5,
        [&](Rec& r, size_t i) -> Status {
          if (i == fail_at) return Error::message("no form");
          r.text = strdup("filled");
          return Status::success();
        },
        release_rec);
    ASSERT_FALSE(s.ok()) << fail_at;
    EXPECT_EQ(s.error().chain_text(), "no form");
    EXPECT_EQ(g_released, 5) << fail_at;
  }
}

TEST(CRecords, OversizedBlockIsRefused) {
  RecordsFault fault = RecordsFault::NoMemory;
  EXPECT_EQ(c_record_block<Rec>(SIZE_MAX / sizeof(Rec) + 1, &fault), nullptr);
  EXPECT_EQ(fault, RecordsFault::TooMany);
  free_c_records<Rec>(nullptr, 4, release_rec);  // nothing to free
}

}  // namespace
}  // namespace zelvo
