// The settings file reader and writer.
#include <gtest/gtest.h>

#include <string>

#include "tool/config_file.h"

namespace zelvo::tool {
namespace {

// name becomes the generated test's name, so it must be a valid identifier.
struct ReadCase {
  const char* name;
  std::string input;
  Config expected;
};

class ConfigRead : public testing::TestWithParam<ReadCase> {};

TEST_P(ConfigRead, ReadsTheSettings) {
  auto config = parse_config(GetParam().input);
  ASSERT_TRUE(config.ok()) << config.error().chain_text();
  EXPECT_EQ(*config, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ConfigRead,
    testing::Values(
        ReadCase{"EmptyObject", "{}", {}},
        ReadCase{"AllKeys", R"({"version": 4294967295, "initialized": true, "sync_zelvo_utils": false,
                              "box_enabled": true})",
                 {4294967295u, true, false, true}},
        ReadCase{"NullIsAbsent", R"({"version": null, "initialized": null, "box_enabled": true})",
                 {std::nullopt, std::nullopt, std::nullopt, true}},
        ReadCase{"OtherKeysSkipped", R"({"extra": [1, {"a": "b"}], "initialized": false})",
                 {std::nullopt, false, std::nullopt, std::nullopt}},
        ReadCase{"ArrayOfFour", "[1, true, false, null]", {1u, true, false, std::nullopt}},
        ReadCase{"BlanksAround", " \t\r\n{\"version\": 0}\n\n", {0u, std::nullopt, std::nullopt, std::nullopt}}),
    [](const auto& test_info) { return test_info.param.name; });

struct ErrorCase {
  const char* name;
  std::string input;
  std::string message;
};

class ConfigReadError : public testing::TestWithParam<ErrorCase> {};

// Each refusal is a single-link error whose text ends with the line and column.
TEST_P(ConfigReadError, NamesTheFaultAndItsPosition) {
  auto config = parse_config(GetParam().input);
  ASSERT_FALSE(config.ok());
  EXPECT_EQ(config.error().chain_text(), GetParam().message);
  EXPECT_EQ(config.error().chain().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ConfigReadError,
    testing::Values(
        ErrorCase{"Empty", "", "EOF while parsing a value at line 1 column 0"},
        ErrorCase{"Truncated", R"({"initialized": tr)", "EOF while parsing a value at line 1 column 18"},
        ErrorCase{"UnclosedObject", R"({"initialized": true)", "EOF while parsing an object at line 1 column 20"},
        ErrorCase{"ArrayOfThree", "[1, true, false]",
                  "invalid length 3, expected struct Config with 4 elements at line 1 column 16"},
        ErrorCase{"ArrayOfFive", "[1, true, false, null, 5]", "trailing characters at line 1 column 24"},
        ErrorCase{"NegativeVersion", R"({"version": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 14"},
        ErrorCase{"FractionalVersion", "{\n  \"version\": 1.5\n}",
                  "invalid type: floating point `1.5`, expected u32 at line 2 column 16"},
        ErrorCase{"VersionTooLarge", R"({"version": 4294967296})",
                  "invalid value: integer `4294967296`, expected u32 at line 1 column 22"},
        ErrorCase{"VersionAsText", R"({"version": "1"})",
                  "invalid type: string \"1\", expected u32 at line 1 column 15"},
        ErrorCase{"NumberForBoolean", R"({"box_enabled": 1})",
                  "invalid type: integer `1`, expected a boolean at line 1 column 17"},
        ErrorCase{"DuplicateKey", R"({"initialized": true, "initialized": false})",
                  "duplicate field `initialized` at line 1 column 35"},
        ErrorCase{"NotARecord", R"("config")", "invalid type: string \"config\", expected struct Config at line 1 column 8"},
        ErrorCase{"SecondValue", "{} {}", "trailing characters at line 1 column 4"},
        ErrorCase{"TrailingText", "{}\nx", "trailing characters at line 2 column 1"},
        ErrorCase{"InvalidSkippedValue", R"({"extra": [1,]})", "trailing comma at line 1 column 14"}),
    [](const auto& test_info) { return test_info.param.name; });

TEST(ConfigWrite, FourKeysInOrderWithNullForAbsent) {
  // All four keys are always written, in fixed order, with null for absent fields, two-space
  // indentation and no trailing newline.
  EXPECT_EQ(serialize_config({1u, true, std::nullopt, std::nullopt}),
            "{\n  \"version\": 1,\n  \"initialized\": true,\n  \"sync_zelvo_utils\": null,\n  \"box_enabled\": null\n}");
  EXPECT_EQ(serialize_config({std::nullopt, false, true, false}),
            "{\n  \"version\": null,\n  \"initialized\": false,\n  \"sync_zelvo_utils\": true,\n"
            "  \"box_enabled\": false\n}");
}

TEST(ConfigWrite, ReadsBackWhatItWrote) {
  // Config{} writes four nulls, which read back as four absent fields, so even the all-absent
  // value comes back equal.
  for (const Config& c : {Config{}, Config{7u, false, true, std::nullopt}, Config{4294967295u, true, true, true}}) {
    auto back = parse_config(serialize_config(c));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, c);
  }
}

}  // namespace
}  // namespace zelvo::tool
