/*
 * Pins the child-control error table and the policy helpers: each scene error kind's numeric code
 * and optional discriminant, the texts and enum values of policy sections and operations, how a
 * user is taken from an object path, how permissions pack into bits, and the order in which policy
 * rows expand.
 */
#include "kidctl/kid_errors.h"

#include <gtest/gtest.h>

#include "kidctl/kid_ops.h"

namespace zelvo::kidctl {
namespace {

using K = SceneErrorKind;

TEST(KidErrorTableTest, CodesAndDiscriminants) {
  // Each row pairs a kind with its expected code and discriminant; nullopt means the table gives
  // that kind none, and the expected discriminants skip 2, 4, 6, 9 and 12.
  const struct {
    K kind;
    int code;
    std::optional<size_t> discriminant;
  } cases[] = {
      {K::General, -100, 0},          {K::InvalidParam, -1, 1},          {K::WriteJsonFailed, -100, std::nullopt},
      {K::ModuleNotFound, -100, 3},   {K::ValueAreadyExists, -2, 5},     {K::ValueNotExists, -3, 7},
      {K::CStrUtf8Error, -100, 8},    {K::DBusReplyFailure, -100, 10},   {K::InvalidDataFormat, -100, std::nullopt},
      {K::PermissionDenied, -4, 11},  {K::ReadonlyFilesystem, -6, 13},   {K::CompileInitPolicy, -13, 14},
      {K::SyncPolicy, -10, 15},       {K::MergePolicy, -17, 16},         {K::DlopenError, -15, 17},
      {K::DlsymError, -16, 18},       {K::UnknownError, -100, 19},
  };
  EXPECT_EQ(kKidctlErrorTable.rows.size(), 20u);
  for (const auto& c : cases) {
    SCOPED_TRACE(scene_error_name(c.kind));
    EXPECT_EQ(kKidctlErrorTable.code_of(c.kind), c.code);
    EXPECT_EQ(kKidctlErrorTable.discriminant(c.kind), c.discriminant);
  }
  // A cause under CStrUtf8Error is the root: 1, not -100.
  Error utf8 = Error::scene_caused_by(SceneError::of(K::CStrUtf8Error), Error::utf8("bad"));
  EXPECT_EQ(utf8.code(kKidctlErrorTable), 1);
}

TEST(KidErrorTableTest, SectionAndOperationTexts) {
  EXPECT_EQ(section_text(PolicySection::Exectl), "exectl");
  EXPECT_EQ(section_text(PolicySection::KidctlSubject), "kidctl subject");
  EXPECT_EQ(section_text(PolicySection::KidctlDeviceBlackList), "kidctl device black list");
  // Enum values are pinned as well as texts, so reordering PolicySection fails here even when
  // every text still matches.
  EXPECT_EQ(static_cast<int>(PolicySection::KidctlSubject), 27);
  EXPECT_EQ(static_cast<int>(PolicySection::KidctlDeviceBlackList), 30);
  EXPECT_EQ(section_text(PolicySection::MavuSectionPolicy), "mavu section policy");
  EXPECT_EQ(operation_text(PolicyOperation::Remove), "Remove");
  EXPECT_EQ(operation_text(PolicyOperation::Send), "Send");
}

TEST(KidPolicyRulesTest, UserOfObject) {
  const struct {
    const char* object;
    std::optional<std::string> user;
  } cases[] = {
      {"/home/u/Documents", "u"}, {"/home//x", ""},        {"/root/x", "root"},  {"/root/", std::nullopt},
      {"/home/u", std::nullopt},  {"/home/u/", std::nullopt}, {"/tmp/x", std::nullopt}, {"/home/u/a/b/", "u"},
  };
  // Only a segment after /home/ or the fixed /root/ yields a user, and only when a further segment
  // follows; /home//x yields an empty string, not nullopt.
  for (const auto& c : cases) EXPECT_EQ(user_of_object(c.object), c.user) << c.object;
}

TEST(KidPolicyRulesTest, PermissionBits) {
  using P = Permission;
  // Each permission owns one hex digit: Read 0x1, Write 0x10, Rename 0x1000, Delete and Execute on
  // 0x100 and 0x10000; 0x2 decodes to nothing and a repeated Rename sets its digit once.
  EXPECT_EQ(permissions_from_bits(0x11110), (std::vector<P>{P::Write, P::Rename, P::Delete, P::Execute}));
  EXPECT_EQ(permissions_from_bits(0x2), std::vector<P>{});
  EXPECT_EQ(permission_bits({P::Read, P::Delete, P::Execute}), 0x10101u);
  EXPECT_EQ(permission_bits({P::Rename, P::Rename}), 0x1000u);
}

TEST(KidPolicyRulesTest, RowsNestSubjectsUsersResources) {
  // Resources vary fastest: index 4 gives user 4 / 3 = 1 (u2) and resource 4 % 3 = 1 (r2), and the
  // empty fourth list still leaves 1·2·3 = 6 rows.
  KidPolicyRows rows({"a"}, {"u1", "u2"}, {"r1", "r2", "r3"}, {});
  EXPECT_EQ(rows.count(), 6u);
  EXPECT_EQ(rows.row(4).object, "r2");
  EXPECT_EQ(rows.row(4).user, "u2");
}

}  // namespace
}  // namespace zelvo::kidctl
