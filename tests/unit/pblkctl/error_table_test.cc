/*
 * Checks the pblkctl error table. It has 21 rows, and each scene error kind maps to a numeric code
 * and, where the table has one, a discriminant. InvalidDataFormat and DBusReplyFailure have no
 * discriminant but still map to code -100, as do General and UnknownError.
 */
#include <gtest/gtest.h>

#include "pblkctl/pblkctl_deliverable.h"

namespace zelvo::pblkctl {
namespace {

using K = SceneErrorKind;

// The build without InvalidDataFormat: every later variant moves up by one.
TEST(PblkctlErrorTableTest, CodesAndDiscriminants) {
  struct Case {
    K kind;
    int code;
    // nullopt marks a kind the table gives no discriminant.
    std::optional<size_t> discriminant;
  };
  const Case cases[] = {
      {K::General, -100, 0},
      {K::InvalidParam, -1, 1},
      {K::WriteJsonFailed, -8, 3},
      {K::ValueAreadyExists, -2, 7},
      {K::ValueNotExists, -3, 9},
      {K::InvalidDataFormat, -100, std::nullopt},
      {K::PermissionDenied, -4, 12},
      {K::CompileInitPolicy, -13, 15},
      {K::SyncPolicy, -10, 16},
      {K::MergePolicy, -17, 17},
      {K::DlopenError, -15, 18},
      {K::DlsymError, -16, 19},
      {K::UnknownError, -100, 20},
      {K::DBusReplyFailure, -100, std::nullopt},
  };
  EXPECT_EQ(kPblkctlErrorTable.rows.size(), 21u);
  for (const Case& c : cases) {
    // The trace names each kind, so a failure points at its row.
    SCOPED_TRACE(scene_error_name(c.kind));
    EXPECT_EQ(kPblkctlErrorTable.code_of(c.kind), c.code);
    EXPECT_EQ(kPblkctlErrorTable.discriminant(c.kind), c.discriminant);
  }
}

}  // namespace
}  // namespace zelvo::pblkctl
