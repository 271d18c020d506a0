// The JSON syntax layer against the public JSONTestSuite corpus: each file
// is read as the value of a variable inside an otherwise valid document.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "policy/json/json_reader.h"
#include "policy/model/scene_json.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;

const std::set<std::string> kSyntaxTexts = {
    "EOF while parsing a list",
    "EOF while parsing an object",
    "EOF while parsing a string",
    "EOF while parsing a value",
    "expected `:`",
    "expected `,` or `]`",
    "expected `,` or `}`",
    "expected ident",
    "expected value",
    "invalid escape",
    "invalid number",
    "number out of range",
    "invalid unicode code point",
    "control character (\\u0000-\\u001F) found while parsing a string",
    "key must be a string",
    "lone leading surrogate in hex escape",
    "trailing comma",
    "trailing characters",
    "unexpected end of hex escape",
    "recursion limit exceeded",
};

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The message of a failed read without its position; empty when it read.
std::string message_of(const std::string& document) {
  auto r = parse_policy_json(document);
  if (r.ok()) return {};
  std::string text = r.error().chain_text();
  return text.substr(0, text.rfind(" at line "));
}

std::string embedded(const std::string& value) {
  return R"({"scene": "s", "enabled": true, "addon": "", "priority": 1, "audit": false, "interactive": "notice",
 "third_party": false, "version": 1, "modules": {"m": {"type": "t", "enabled": true, "interactive": "notice",
 "modules": {}, "rules": [], "addon": "", "variables": [{"name": "v", "value": )" +
         value + "}]}}}";
}

// The message of reading the bytes as one whole JSON value through the
// syntax layer (what a variable value goes through); empty when it reads.
std::string syntax_message(const std::string& bytes) {
  JsonCursor cursor(bytes);
  try {
    (void)cursor.read_value();
    cursor.expect_end();
  } catch (const JsonError& e) {
    return e.message;
  }
  return {};
}

// Files whose fault is an unclosed container or what follows the value:
// embedded, the document's own closing brackets close or follow them, so
// their fault only shows when they are read whole.
bool fault_only_shows_whole(const std::string& name) {
  static const std::set<std::string> names = {
      "n_structure_no_data.json",
      "n_structure_double_array.json",
      "n_structure_array_trailing_garbage.json",
      "n_structure_array_with_extra_array_close.json",
      "n_structure_close_unopened_array.json",
      "n_structure_object_followed_by_closing_object.json",
      "n_structure_object_with_trailing_garbage.json",
      "n_structure_trailing_#.json",
      "n_structure_number_with_trailing_garbage.json",
      "n_structure_open_object.json",
      "n_structure_unclosed_object.json",
      "n_structure_open_array_open_object.json",
      "n_object_trailing_comment.json",
      "n_object_trailing_comment_open.json",
      "n_object_trailing_comment_slash_open.json",
      "n_object_trailing_comment_slash_open_incomplete.json",
      "n_object_with_trailing_garbage.json",
      "n_array_comma_after_close.json",
      "n_array_extra_close.json",
      "n_string_with_trailing_garbage.json",
  };
  return names.count(name) > 0;
}

TEST(JsonConformanceTest, TestParsingCorpus) {
  const fs::path dir = fs::path(ZELVO_TESTDATA_DIR) / "JSONTestSuite" / "test_parsing";
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) files[entry.path().filename().string()] = read_bytes(entry.path());
  ASSERT_GT(files.size(), 300u);

  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const std::string embedded_message = message_of(embedded(bytes));
    if (name.starts_with("y_")) {
      // It reads, or fails as a value of no variable kind: never in syntax.
      EXPECT_EQ(kSyntaxTexts.count(embedded_message), 0u) << embedded_message;
      EXPECT_TRUE(embedded_message.empty() ||
                  embedded_message == "data did not match any variant of untagged enum VariableTypes")
          << embedded_message;
      EXPECT_EQ(syntax_message(bytes), "");
    } else if (name.starts_with("n_")) {
      const std::string whole = syntax_message(bytes);
      EXPECT_EQ(kSyntaxTexts.count(whole), 1u) << whole;
      if (!fault_only_shows_whole(name)) {
        EXPECT_EQ(kSyntaxTexts.count(embedded_message), 1u) << embedded_message;
      }
    }
  }
}

TEST(JsonConformanceTest, ImplementationDefinedFiles) {
  const fs::path dir = fs::path(ZELVO_TESTDATA_DIR) / "JSONTestSuite" / "test_parsing";
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  const std::string no_kind = "data did not match any variant of untagged enum VariableTypes";
  const std::map<std::string, std::string> expected = {
      // Numbers beyond the double range fail; tiny ones read as zero; huge
      // integers read as floating point numbers (no variable kind).
      {"i_number_huge_exp.json", "number out of range"},
      {"i_number_neg_int_huge_exp.json", "number out of range"},
      {"i_number_pos_double_huge_exp.json", "number out of range"},
      {"i_number_real_neg_overflow.json", "number out of range"},
      {"i_number_real_pos_overflow.json", "number out of range"},
      {"i_number_double_huge_neg_exp.json", no_kind},
      {"i_number_real_underflow.json", no_kind},
      {"i_number_too_big_neg_int.json", no_kind},
      {"i_number_too_big_pos_int.json", no_kind},
      {"i_number_very_big_negative_int.json", no_kind},
      // Texts must be valid UTF-8 and surrogate escapes paired.
      {"i_string_UTF-16LE_with_BOM.json", "expected value"},
      {"i_string_UTF-8_invalid_sequence.json", "invalid unicode code point"},
      {"i_string_invalid_utf-8.json", "invalid unicode code point"},
      {"i_string_iso_latin_1.json", "invalid unicode code point"},
      {"i_string_lone_utf8_continuation_byte.json", "invalid unicode code point"},
      {"i_string_not_in_unicode_range.json", "invalid unicode code point"},
      {"i_string_overlong_sequence_2_bytes.json", "invalid unicode code point"},
      {"i_string_overlong_sequence_6_bytes.json", "invalid unicode code point"},
      {"i_string_overlong_sequence_6_bytes_null.json", "invalid unicode code point"},
      {"i_string_truncated-utf-8.json", "invalid unicode code point"},
      {"i_string_UTF8_surrogate_U+D800.json", "invalid unicode code point"},
      {"i_string_1st_surrogate_but_2nd_missing.json", "unexpected end of hex escape"},
      {"i_string_1st_valid_surrogate_2nd_invalid.json", "lone leading surrogate in hex escape"},
      {"i_string_incomplete_surrogate_and_escape_valid.json", "unexpected end of hex escape"},
      {"i_string_incomplete_surrogate_pair.json", "lone leading surrogate in hex escape"},
      {"i_string_incomplete_surrogates_escape_valid.json", "lone leading surrogate in hex escape"},
      {"i_string_invalid_lonely_surrogate.json", "unexpected end of hex escape"},
      {"i_string_invalid_surrogate.json", "unexpected end of hex escape"},
      {"i_string_inverted_surrogates_U+1D11E.json", "lone leading surrogate in hex escape"},
      {"i_structure_UTF-8_BOM_empty_object.json", "expected value"},
      {"i_structure_500_nested_arrays.json", "recursion limit exceeded"},
  };
  for (const auto& [name, message] : expected) {
    SCOPED_TRACE(name);
    const fs::path file = dir / name;
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(message_of(embedded(read_bytes(file))), message);
  }
}

}  // namespace
}  // namespace zelvo
