// Malformed input of any size or shape gives an error, never a crash. The
// work of reading, bounded by the input's size: tests/work.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "policy/model/scene_json.h"

namespace zelvo {
namespace {

// kValid is the seed for every case in this file. It holds a null rule name, a nested module
// written as an eight-element array, a func variable with a list value and a plain integer
// variable.
const std::string kValid = R"json({"scene": "s", "enabled": true, "addon": "", "priority": 1, "audit": false,
 "interactive": "notice", "third_party": false, "version": 1, "modules": {"m": {"type": "t", "enabled": true,
 "interactive": "notice", "modules": {"sub": ["t", true, false, "notice", {}, [], [], ""]},
 "rules": [{"name": null, "operation": "allow", "user": "*", "subject": "*", "object": "o",
 "object_type": "file", "permission": ["read"], "func": "f(@@x@@)", "eval_func": ""}],
 "variables": [{"name": "x", "value": {"type": "func", "value": ["a", "b"]}}, {"name": "n", "value": 7}],
 "addon": ""}}})json";

TEST(SceneReaderRobustnessTest, EveryTruncationFailsCleanly) {
  // The unmodified text must parse, so any failure in the loop below comes from the cut alone.
  ASSERT_TRUE(parse_policy_json(kValid).ok());
  // n stops one short of the full size, so every proper prefix is tried, the empty one included;
  // each must be refused with a message that carries a position.
  for (size_t n = 0; n < kValid.size(); ++n) {
    auto r = parse_policy_json(std::string_view(kValid).substr(0, n));
    ASSERT_FALSE(r.ok()) << n;
    EXPECT_NE(r.error().chain_text().find(" at line "), std::string::npos);
  }
}

TEST(SceneReaderRobustnessTest, CorruptedBytesNeverCrash) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 3000; ++round) {
    std::string s = kValid;
    // rng() % 4 is 0 to 3, so each round overwrites one to four bytes; the fixed seed makes every
    // run try the same corruptions.
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int f = 0; f < flips; ++f) s[rng() % s.size()] = static_cast<char>(rng() % 256);
    // A corrupted text may still be valid JSON of the right shape, so only a failure's message is
    // checked.
    auto r = parse_policy_json(s);
    if (!r.ok()) {
      EXPECT_NE(r.error().chain_text().find(" at line "), std::string::npos);
    }
  }
  for (int round = 0; round < 500; ++round) {
    // Lengths run from 0 to 199 bytes, each byte drawn from JSON punctuation, digits, escape
    // letters and the raw bytes 0x00 and 0xFF; only the absence of a crash is checked, so the
    // result is discarded.
    std::string s(rng() % 200, '\0');
    for (char& c : s) c = "{}[]\",:0-1.eE\\u tfn\x00\xff"[rng() % 22];
    (void)parse_policy_json(s);
  }
}

TEST(SceneReaderRobustnessTest, HugeAndDeepInputs) {
  // A 10 MB string, with a NUL escape and raw bytes above 0x7F.
  std::string big = kValid;
  // Replaces the scene value "s" with 10 MiB of 'x', an escaped NUL and a raw two-byte sequence.
  big.replace(big.find("\"s\""), 3, "\"" + std::string(10 << 20, 'x') + "\\u0000\xC3\xA9\"");
  auto r = parse_policy_json(big);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->scene.size(), (10u << 20) + 3);

  // An unterminated 10 MB string, a million open brackets, NUL bytes.
  EXPECT_FALSE(parse_policy_json("{\"scene\": \"" + std::string(10 << 20, 'y')).ok());
  // Nothing ever closes these brackets, so the input must be refused however deep the nesting
  // goes.
  EXPECT_FALSE(parse_policy_json(std::string(1 << 20, '[')).ok());
  EXPECT_FALSE(parse_policy_json(std::string(1 << 20, '{')).ok());
  EXPECT_FALSE(parse_policy_json(std::string(1000, '\0')).ok());
  std::string nul_in_string = kValid;
  nul_in_string[nul_in_string.find("\"s\"") + 1] = '\0';
  EXPECT_FALSE(parse_policy_json(nul_in_string).ok());
}

}  // namespace
}  // namespace zelvo
