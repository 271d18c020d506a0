/*
 * Tests the pblkctl scene tables and the fixed-size scene-option record. Kinds 0 to 13 map to
 * module paths, and 14 and above map to none. Some kinds also map to a scene JSON file and a
 * policy text file under /etc/zelvo-scene. In the cases shown, kind 10 with scene "qarn" takes a
 * "qarn_" prefix, while an empty, upper-case or other word gives "zyv_". record() builds a zeroed
 * SceneOptionInline, so the tests can check how the scene word and the policy_sync field are read
 * from it.
 */
#include "pblkctl/scene_kind.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pblkctl/scene_option.h"

namespace zelvo::pblkctl {
namespace {

TEST(SceneKindTest, ModulePaths) {
  const char* expected[] = {"exectl",  "netctl",         "filectl",
                            "kmodctl", "admctl",         "taskctl",
                            "devctl",  "exectl.scripts", "exectl.temporary_files",
                            "static_measurement", "pblkctl", "boxctl",
                            "accessctl", "kidctl"};
  // expected is indexed by kind, one entry for each kind below kSceneKindCount; 14 and 255 then
  // check the first kind past the table and the largest uint8_t.
  for (uint8_t kind = 0; kind < kSceneKindCount; ++kind) EXPECT_EQ(module_path_of(kind), expected[kind]);
  EXPECT_EQ(module_path_of(14), std::nullopt);
  EXPECT_EQ(module_path_of(255), std::nullopt);
}

TEST(SceneKindTest, FilesByKind) {
  const struct {
    uint8_t kind;
    const char* scene;
    std::optional<std::string> json;
    std::optional<std::string> text;
  } cases[] = {
      {0, "qarn", "/etc/zelvo-scene/scene/zyv_exectl.json", "/etc/zelvo-scene/policy/zyv_exectl.policy"},
      {7, "", "/etc/zelvo-scene/scene/zyv_exectl.json", "/etc/zelvo-scene/policy/zyv_exectl.policy"},
      {4, "", "/etc/zelvo-scene/scene/zyv_admctl.json", "/etc/zelvo-scene/policy/zyv_admctl.policy"},
      {9, "", "/etc/zelvo-scene/scene/zyv_static_measure.json", "/etc/zelvo-scene/policy/zyv_static_measure.policy"},
      {10, "qarn", "/etc/zelvo-scene/scene/qarn_pblkctl.json", "/etc/zelvo-scene/policy/qarn_pblkctl.policy"},
      {10, "", "/etc/zelvo-scene/scene/zyv_pblkctl.json", "/etc/zelvo-scene/policy/zyv_pblkctl.policy"},
      {10, "QARN", "/etc/zelvo-scene/scene/zyv_pblkctl.json", "/etc/zelvo-scene/policy/zyv_pblkctl.policy"},
      {10, "zyv_corvel", "/etc/zelvo-scene/scene/zyv_pblkctl.json", "/etc/zelvo-scene/policy/zyv_pblkctl.policy"},
      {1, "", std::nullopt, std::nullopt},
      {8, "", std::nullopt, std::nullopt},
      {13, "", std::nullopt, std::nullopt},
      {14, "qarn", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // The kind is cast to int so it prints as a number rather than as a character.
    SCOPED_TRACE(testing::Message() << int(c.kind) << " " << c.scene);
    // Kind 7 shares the exectl files of kind 0, and kind 9 uses static_measure rather than its
    // module path; kinds 1, 8, 13 and 14 have no files.
    EXPECT_EQ(scene_json_path_by_kind(c.kind, c.scene), c.json);
    EXPECT_EQ(policy_text_path_by_kind(c.kind, c.scene), c.text);
  }
}

SceneOptionInline record(const char* scene, int32_t policy_sync) {
  SceneOptionInline o;
  // Zeroing the whole record first clears the other fields and any bytes strncpy does not write;
  // when the scene fills the field, strncpy leaves no terminator.
  std::memset(&o, 0, sizeof o);
  std::strncpy(o.scene, scene, sizeof o.scene);
  o.policy_sync = policy_sync;
  return o;
}

TEST(SceneOptionTest, SceneWord) {
  EXPECT_EQ(scene_word_of(record("qarn", 0)), "qarn");
  EXPECT_EQ(scene_word_of(record("", 0)), "");
  // An invalid byte such as 0xff comes back as the UTF-8 replacement character, so the word is
  // always valid UTF-8 text.
  EXPECT_EQ(scene_word_of(record("a\xff", 0)), "a\xef\xbf\xbd");
  // All 64 bytes used: the word ends there, not in the fields that follow.
  SceneOptionInline full = record("", 0x41);
  // Filled after record(), so the scene field holds no NUL at all.
  std::memset(full.scene, 'w', sizeof full.scene);
  EXPECT_EQ(scene_word_of(full), std::string(64, 'w'));
}

TEST(SceneOptionTest, PolicySync) {
  const struct {
    int32_t value;
    std::optional<uint8_t> mode;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, std::nullopt}, {7, std::nullopt}, {-1, std::nullopt},
               {INT32_MIN, std::nullopt}};
  // Only 0, 1 and 2 are accepted and returned as they are; larger values and negatives, down to
  // INT32_MIN, give nullopt.
  for (const auto& c : cases) EXPECT_EQ(policy_sync_of(record("", c.value)), c.mode) << c.value;
}

TEST(SceneOptionTest, Target) {
  // Both paths use the scene word as prefix, as kind 10 does for "qarn"; var_path and policy_sync
  // pass through unchanged.
  const SceneTarget t = pblkctl_target("qarn", "pblkctl.pblk_list", 2);
  EXPECT_EQ(t.json_path, "/etc/zelvo-scene/scene/qarn_pblkctl.json");
  EXPECT_EQ(t.policy_path, "/etc/zelvo-scene/policy/qarn_pblkctl.policy");
  EXPECT_EQ(t.var_path, "pblkctl.pblk_list");
  EXPECT_EQ(t.policy_sync, 2);
}

}  // namespace
}  // namespace zelvo::pblkctl
