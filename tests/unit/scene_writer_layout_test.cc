// The written layout of scene documents, byte for byte, and reading back.
#include <gtest/gtest.h>

#include "policy/model/scene_json.h"

namespace zelvo {
namespace {

// Holds the shared top-level fields with no modules, so each test adds only what it checks; the
// negative priority checks that signed numbers are written.
Policy base_policy() {
  Policy p;
  p.scene = "zyv_corvel";
  p.enabled = true;
  p.priority = -5;
  p.audit = false;
  p.interactive = Interactive::Authorize;
  p.version = 3;
  return p;
}

TEST(SceneWriterLayoutTest, DocumentWithoutModules) {
  // Every top-level key is written in a fixed order, even with no modules. That includes addon and
  // third_party, which base_policy never sets and which show as "" and false. The text uses
  // two-space indentation and has no trailing newline.
  EXPECT_EQ(serialize_policy(base_policy()),
            "{\n"
            "  \"scene\": \"zyv_corvel\",\n"
            "  \"enabled\": true,\n"
            "  \"addon\": \"\",\n"
            "  \"priority\": -5,\n"
            "  \"audit\": false,\n"
            "  \"interactive\": \"authorize\",\n"
            "  \"third_party\": false,\n"
            "  \"version\": 3,\n"
            "  \"modules\": {}\n"
            "}");
}

TEST(SceneWriterLayoutTest, ModuleWithRulesAndEveryVariableKind) {
  Policy p = base_policy();
  Module m;
  m.type = "filectl";
  m.enabled = false;
  m.enable_dyn_changed = true;  // change marks are never written
  m.section_changed = true;
  m.interactive = Interactive::Notice;
  m.addon = "a";
  // A rule with a name writes a "name" key first.
  PolicyRule named{"r1", "deny", "*", "*", "o", "file", {"read", "write"}, "f(@@x@@)", ""};
  // A rule whose name is nullopt leaves out the "name" key altogether, as the second expected rule
  // object shows. Its empty permission list is written as [].
  PolicyRule unnamed{std::nullopt, "allow", "u", "s", "o", "dir", {}, "", "e"};
  m.rules = {named, unnamed};
  // List variables are written as an object holding "type" and a "value" array, even when the list
  // is empty. Text, integer and boolean variables write their value directly under "value".
  m.variables = {
      {"uids", VariableTypes::uid_list({0, -1})},
      {"none", VariableTypes::uid_list({})},
      {"paths", VariableTypes::string_list(VarKind::PathPackage, {"/a"})},
      {"t", VariableTypes::of_text("x")},
      {"i", VariableTypes::of_int(-7)},
      {"b", VariableTypes::of_bool(false)},
  };
  p.modules.emplace("filectl", m);
  // Inside a module the keys come in the order type, enabled, interactive, modules, rules,
  // variables, addon. Each nesting level adds two spaces, and each array element gets its own
  // line.
  EXPECT_EQ(serialize_policy(p),
            "{\n"
            "  \"scene\": \"zyv_corvel\",\n"
            "  \"enabled\": true,\n"
            "  \"addon\": \"\",\n"
            "  \"priority\": -5,\n"
            "  \"audit\": false,\n"
            "  \"interactive\": \"authorize\",\n"
            "  \"third_party\": false,\n"
            "  \"version\": 3,\n"
            "  \"modules\": {\n"
            "    \"filectl\": {\n"
            "      \"type\": \"filectl\",\n"
            "      \"enabled\": false,\n"
            "      \"interactive\": \"notice\",\n"
            "      \"modules\": {},\n"
            "      \"rules\": [\n"
            "        {\n"
            "          \"name\": \"r1\",\n"
            "          \"operation\": \"deny\",\n"
            "          \"user\": \"*\",\n"
            "          \"subject\": \"*\",\n"
            "          \"object\": \"o\",\n"
            "          \"object_type\": \"file\",\n"
            "          \"permission\": [\n"
            "            \"read\",\n"
            "            \"write\"\n"
            "          ],\n"
            "          \"func\": \"f(@@x@@)\",\n"
            "          \"eval_func\": \"\"\n"
            "        },\n"
            "        {\n"
            "          \"operation\": \"allow\",\n"
            "          \"user\": \"u\",\n"
            "          \"subject\": \"s\",\n"
            "          \"object\": \"o\",\n"
            "          \"object_type\": \"dir\",\n"
            "          \"permission\": [],\n"
            "          \"func\": \"\",\n"
            "          \"eval_func\": \"e\"\n"
            "        }\n"
            "      ],\n"
            "      \"variables\": [\n"
            "        {\n"
            "          \"name\": \"uids\",\n"
            "          \"value\": {\n"
            "            \"type\": \"uid\",\n"
            "            \"value\": [\n"
            "              0,\n"
            "              -1\n"
            "            ]\n"
            "          }\n"
            "        },\n"
            "        {\n"
            "          \"name\": \"none\",\n"
            "          \"value\": {\n"
            "            \"type\": \"uid\",\n"
            "            \"value\": []\n"
            "          }\n"
            "        },\n"
            "        {\n"
            "          \"name\": \"paths\",\n"
            "          \"value\": {\n"
            "            \"type\": \"path_package\",\n"
            "            \"value\": [\n"
            "              \"/a\"\n"
            "            ]\n"
            "          }\n"
            "        },\n"
            "        {\n"
            "          \"name\": \"t\",\n"
            "          \"value\": \"x\"\n"
            "        },\n"
            "        {\n"
            "          \"name\": \"i\",\n"
            "          \"value\": -7\n"
            "        },\n"
            "        {\n"
            "          \"name\": \"b\",\n"
            "          \"value\": false\n"
            "        }\n"
            "      ],\n"
            "      \"addon\": \"a\"\n"
            "    }\n"
            "  }\n"
            "}");
}

TEST(SceneWriterLayoutTest, StringEscapes) {
  Policy p = base_policy();
  // The explicit length 16 covers every byte, from 'q' to the two-byte sequence at the end.
  p.scene = std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f\xC3\xA9", 16);
  const std::string text = serialize_policy(p);
  EXPECT_NE(text.find("\"scene\": \"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xC3\xA9\","), std::string::npos)
      << text;
}

TEST(SceneWriterLayoutTest, ReadsBackEqualWithoutChangeMarks) {
  Policy p = base_policy();
  Module m;
  m.type = "t";
  m.section_changed = true;
  m.enable_dyn_changed = true;
  Module sub;
  sub.type = "sub";
  sub.variables = {{"k", VariableTypes::string_list(VarKind::Kmod, {"a", "a"})}};
  m.modules.emplace("sub", sub);
  // The rule name here is an empty string, not nullopt, so its "name" key is written and read
  // back.
  m.rules.push_back({"", "o", "u", "s", "ob", "t", {"p"}, "f", "e"});
  p.modules.emplace("m", m);
  // A default Module must also survive the round trip.
  p.modules.emplace("second", Module{});
  auto back = parse_policy_json(serialize_policy(p));
  ASSERT_TRUE(back.ok()) << back.error().chain_text();
  Policy expected = p;
  // The writer leaves out the change marks, so the reader cannot restore them; the expected value
  // clears them, and those are the only fields allowed to differ.
  expected.modules.at("m").section_changed = false;
  expected.modules.at("m").enable_dyn_changed = false;
  EXPECT_EQ(*back, expected);
  // An empty name is present and kept.
  EXPECT_EQ(back->modules.at("m").rules.at(0).name, std::optional<std::string>(""));
}

TEST(SceneWriterLayoutTest, UnknownKeysAreDropped) {
  const std::string in =
      R"({"scene": "s", "comment": {"a": [1, 2.5, null]}, "enabled": true, "addon": "", "priority": 1,
      "audit": false, "interactive": "notice", "third_party": false, "version": 1, "modules": {}})";
  auto p = parse_policy_json(in);
  ASSERT_TRUE(p.ok()) << p.error().chain_text();
  // The "comment" key holds nested arrays, a fraction and null. The reader skips all of it, so
  // writing the result out again drops the key.
  EXPECT_EQ(serialize_policy(*p).find("comment"), std::string::npos);
}

}  // namespace
}  // namespace zelvo

namespace zelvo {
namespace {

// Long texts go through the word-at-a-time paths of the reader and the
// writer; a special byte at any offset must still be seen.
TEST(SceneWriterLayoutTest, SpecialBytesAtEveryOffsetRoundTrip) {
  // A NUL byte has to be built with an explicit length, because a "\0" literal would give an empty
  // string.
  const std::string specials[] = {"\"", "\\", "\n", std::string(1, '\0'), "\x1f", "\x7f", "\xC3\xA9"};
  for (const std::string& special : specials) {
    // Each special sits after at 'a's and before 24 - at 'b's. With at = 0 it comes first, and
    // with at = 24 it comes last with no 'b' after it.
    for (size_t at = 0; at <= 24; ++at) {
      Policy p = base_policy();
      p.scene = std::string(at, 'a') + special + std::string(24 - at, 'b');
      auto back = parse_policy_json(serialize_policy(p));
      ASSERT_TRUE(back.ok()) << at << ": " << back.error().chain_text();
      EXPECT_EQ(back->scene, p.scene) << at;
    }
  }
  for (size_t at = 0; at <= 24; ++at) {
    Policy p = base_policy();
    // serialize_policy returns plain text, so the lone 0xFF is written as is and the refusal comes
    // from the reader, at every offset.
    p.scene = std::string(at, 'a') + "\xff" + std::string(24 - at, 'b');
    auto back = parse_policy_json(serialize_policy(p));
    ASSERT_FALSE(back.ok()) << at;
    EXPECT_NE(back.error().chain_text().find("invalid unicode code point"), std::string::npos);
  }
}

}  // namespace
}  // namespace zelvo

namespace zelvo {
namespace {

// Indentation deeper than the block the writer copies it from, and escapes
// that make the text longer than the size measured before writing.
TEST(SceneWriterLayoutTest, DeepIndentationAndManyEscapes) {
  Policy p = base_policy();
  p.scene = std::string(5000, '\x01');
  Module inner;
  inner.type = "t40";
  // Builds the chain from the inside out. t40 is made first, and each pass wraps the current
  // module under key "m" of a new outer one, until t1 is the outermost.
  for (int depth = 39; depth >= 1; --depth) {
    Module outer;
    outer.type = "t" + std::to_string(depth);
    outer.modules.emplace("m", std::move(inner));
    inner = std::move(outer);
  }
  p.modules.emplace("m", std::move(inner));
  // By the rule below, depth 1 puts "type" at 6 spaces and depth 40 puts it at 162 spaces.
  const std::string text = serialize_policy(p);
  std::string escaped;
  for (int i = 0; i < 5000; ++i) escaped += "\\u0001";
  EXPECT_NE(text.find("\n  \"scene\": \"" + escaped + "\",\n"), std::string::npos);
  // The module at depth d has its keys at level 2d + 1.
  for (int depth : {1, 31, 32, 40})
    EXPECT_NE(text.find("{\n" + std::string(2 * (2 * depth + 1), ' ') + "\"type\": \"t" + std::to_string(depth) +
                        "\",\n"),
              std::string::npos)
        << depth;
  auto back = parse_policy_json(text);
  ASSERT_TRUE(back.ok()) << back.error().chain_text();
  // The whole 40-level chain and the escaped scene must read back equal to the input.
  EXPECT_EQ(*back, p);
}

}  // namespace
}  // namespace zelvo
