// The documented corner cases of reading scene documents, each with its
// exact message and position.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>

#include "policy/model/scene_json.h"

namespace zelvo {
namespace {

// A valid document; `modules` and the scalar fields can be replaced.
std::string doc(std::string_view modules = "{}", std::string_view priority = "5",
                std::string_view interactive = "\"notice\"", std::string_view enabled = "true") {
  // The nine top-level fields come in a fixed order, and each parameter is pasted in as raw JSON
  // text, so a caller can place malformed text at a known spot; for example, doc("{}", "1.5") puts
  // 1.5 right after "priority": and leaves every other field valid.
  return "{\"scene\": \"zyv_corvel\", \"enabled\": " + std::string(enabled) +
         ", \"addon\": \"\", \"priority\": " + std::string(priority) + ", \"audit\": true, \"interactive\": " +
         std::string(interactive) + ", \"third_party\": false, \"version\": 1, \"modules\": " + std::string(modules) +
         "}";
}

// One module "m" whose variables or rules are given.
std::string module_doc(std::string_view variables, std::string_view rules = "[]") {
  // Module "m" gets all of its keyed fields, with rules and variables inserted raw. Any error from
  // the document therefore comes from those two slots or from the module itself.
  return doc("{\"m\": {\"type\": \"t\", \"enabled\": true, \"interactive\": \"notice\", \"modules\": {}, \"rules\": " +
             std::string(rules) + ", \"variables\": " + std::string(variables) + ", \"addon\": \"\"}}");
}

// Wraps a raw value text as the only variable, "v", of module "m". A fault in the value then
// surfaces as a fault of a Variable record.
std::string var_doc(std::string_view value) {
  return module_doc("[{\"name\": \"v\", \"value\": " + std::string(value) + "}]");
}

// Gives "<ok>" on success, so one string comparison checks both outcomes. On failure, chain_text
// carries the position suffix " at line L column C" that other tests cut off.
std::string error_of(const std::string& input) {
  auto r = parse_policy_json(input);
  return r.ok() ? "<ok>" : r.error().chain_text();
}

// The line is fixed at 1 and `input` is ignored, so this matches only for documents without a
// newline. In such a document, the column equals the number of bytes read so far.
std::string column_message(const std::string& input, const std::string& message, size_t offset) {
  // Single-line inputs: the column is the byte offset.
  (void)input;
  return message + " at line 1 column " + std::to_string(offset);
}

TEST(SceneReaderEdgeTest, WholeDocumentErrors) {
  const std::string valid = doc();
  struct Case {
    std::string input;
    std::string message;
  };
  // The "[]" case shows that a Policy may also be read as a sequence of 9 elements. The
  // byte-order-mark case shows that such a prefix is not skipped but fails as the first byte of a
  // value.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {valid + "\nx", "trailing characters at line 2 column 1"},
      {"[]", "invalid length 0, expected struct Policy with 9 elements at line 1 column 2"},
      {"\"abc\"", "invalid type: string \"abc\", expected struct Policy at line 1 column 5"},
      {"\xEF\xBB\xBF" + valid, "expected value at line 1 column 1"},
      {"{\"scene\": \"a\"", "EOF while parsing an object at line 1 column 13"},
      {"{\"enabled\": true}", "missing field `scene` at line 1 column 17"},
      {"{\"scene\": \"a\", \"scene\" : 1}", "duplicate field `scene` at line 1 column 23"},
      {"{\"scene\" 1}", "expected `:` at line 1 column 10"},
      {"{\"scene\": \"a\" \"x\"}", "expected `,` or `}` at line 1 column 15"},
      {"{\"scene\": \"a\",}", "trailing comma at line 1 column 15"},
      {"{1: 2}", "key must be a string at line 1 column 2"},
      {"{\"scene\": \"\\u12", "EOF while parsing a string at line 1 column 15"},
      {"{\"scene\": \"abc", "EOF while parsing a string at line 1 column 14"},
      {"{\"x\": [1, 2", "EOF while parsing a list at line 1 column 11"},
      {"{\"scene\": -", "EOF while parsing a value at line 1 column 11"},
      {"{\"scene\": tru}", "expected ident at line 1 column 14"},
      {"{\"scene\": @}", "expected value at line 1 column 11"},
  };
  // Streaming the input names the failing case, since every case shares one EXPECT.
  for (const Case& c : cases) EXPECT_EQ(error_of(c.input), c.message) << c.input;
  // Space, newline, tab and carriage return after the document are all accepted.
  EXPECT_EQ(error_of(valid + " \n\t\r "), "<ok>");
}

// Reading priority accepts only integers within the i32 range. "5e0" and "-0" count as floating
// point, and 18446744073709551616, which is one past the 64-bit unsigned range, is reported as a
// float as well.
TEST(SceneReaderEdgeTest, FieldValues) {
  struct Case {
    std::string input;
    std::string message;  // without position; "<ok>" when it reads
  };
  const Case cases[] = {
      {doc("{}", "2147483647"), "<ok>"},
      {doc("{}", "-2147483648"), "<ok>"},
      {doc("{}", "2147483648"), "invalid value: integer `2147483648`, expected i32"},
      {doc("{}", "-2147483649"), "invalid value: integer `-2147483649`, expected i32"},
      {doc("{}", "3000000000"), "invalid value: integer `3000000000`, expected i32"},
      {doc("{}", "5.0"), "invalid type: floating point `5.0`, expected i32"},
      {doc("{}", "5e0"), "invalid type: floating point `5.0`, expected i32"},
      {doc("{}", "1.5"), "invalid type: floating point `1.5`, expected i32"},
      {doc("{}", "-0"), "invalid type: floating point `-0.0`, expected i32"},
      {doc("{}", "0"), "<ok>"},
      {doc("{}", "\"5\""), "invalid type: string \"5\", expected i32"},
      {doc("{}", "1e400"), "number out of range"},
      {doc("{}", "01"), "invalid number"},
      {doc("{}", "-"), "invalid number"},
      {doc("{}", "1."), "invalid number"},
      {doc("{}", "18446744073709551616"), "invalid type: floating point `18446744073709552000.0`, expected i32"},
      {doc("{}", "5", "\"Notice\""),
       "invalid interactive value Notice: failed to convert to Interactive :invalid value \"Notice\""},
      {doc("{}", "5", "1"), "invalid type: integer `1`, expected string representation of interactive enum"},
      {doc("{}", "5", "\"notice\"", "\"true\""), "invalid type: string \"true\", expected a boolean"},
      {doc("{}", "5", "\"notice\"", "null"), "invalid type: null, expected a boolean"},
      {doc("[]"), "invalid type: sequence, expected a map"},
      {module_doc("[]", "{}"), "invalid type: map, expected a sequence"},
      {doc("{}", "5", "\"notice\"", "\"a\\tb\\\"c\\\\\""),
       "invalid type: string \"a\\tb\\\"c\\\\\", expected a boolean"},
  };
  for (const Case& c : cases) {
    std::string got = error_of(c.input);
    if (c.message == "<ok>") {
      EXPECT_EQ(got, "<ok>") << c.input;
    } else {
      // When no " at line " is found, find returns npos and substr keeps the whole message, so
      // messages without a position still compare.
      EXPECT_EQ(got.substr(0, got.find(" at line ")), c.message) << c.input;
    }
  }
}

TEST(SceneReaderEdgeTest, Positions) {
  // Scalars: just after the value; arrays and objects: just before them.
  std::string in = doc("{}", "1.5");
  // A scalar's column is the byte just past it: the offset of "1.5" plus its 3 bytes.
  EXPECT_EQ(error_of(in), column_message(in, "invalid type: floating point `1.5`, expected i32",
                                         in.find("1.5") + 3));
  in = doc("[]");
  // For a sequence, the column is the offset of '[' itself, the count of bytes before the bracket.
  EXPECT_EQ(error_of(in), column_message(in, "invalid type: sequence, expected a map", in.find("[]")));
  in = doc("{}", "5", "\"Notice\"");
  // The 8 covers the quoted "Notice" with both of its quotes.
  EXPECT_EQ(error_of(in),
            column_message(in, "invalid interactive value Notice: failed to convert to Interactive :invalid value "
                               "\"Notice\"",
                           in.find("\"Notice\"") + 8));
  // A missing field points past the record's closing brace.
  in = module_doc("[{\"name\": \"v\"}]");
  // The 4 covers the 3 bytes of "v" with its quotes plus the record's closing brace.
  EXPECT_EQ(error_of(in), column_message(in, "missing field `value`", in.find("\"v\"}") + 4));
  // A duplicate field points after the repeated key and its blanks.
  in = doc("{\"m\": {\"enabled\": true, \"enabled\"  : true}}");
  // The 9 bytes of the quoted key plus its 2 blanks give 11. The column stops just before the
  // colon.
  EXPECT_EQ(error_of(in), column_message(in, "duplicate field `enabled`", in.find("\"enabled\"  :") + 11));
  // A variable value of no kind points after the value, its blanks and the brace.
  in = var_doc("null  ");
  // The 7 covers "null", its two blanks and the closing brace, as read before the variants are
  // tried.
  EXPECT_EQ(error_of(in), column_message(in, "data did not match any variant of untagged enum VariableTypes",
                                         in.find("null  }") + 7));
  // Invalid UTF-8: just after the closing quote.
  in = doc("{}", "5", "\"notice\"", "\"a\xff\"");
  // The 2 covers the 0xff byte and the closing quote after it.
  EXPECT_EQ(error_of(in), column_message(in, "invalid unicode code point", in.find("\xff") + 2));
}

// A module may also be a sequence: 8 elements read, a ninth is accepted, and a tenth is reported
// as trailing characters. Keyed modules need "addon", and a null where a boolean is expected
// fails.
TEST(SceneReaderEdgeTest, ModuleAndRecordForms) {
  struct Case {
    std::string input;
    std::string message;  // "<ok>" or the message without position
  };
  // The keyed fields of one valid rule, shared so that each case varies only "name" or "comment".
  // "comment" may hold any nested value, but that value must still be valid JSON.
  const std::string rule = R"("operation": "allow", "user": "*", "subject": "*", "object": "o", "object_type": "file", "permission": [], "func": "", "eval_func": "")";
  const Case cases[] = {
      // Module array forms: 8 elements read, 7 and 2 fail.
      {doc(R"({"m": ["t", true, false, "notice", {}, [], [], ""]})"), "<ok>"},
      {doc(R"({"m": ["t", true, false, "notice", {}, [], [], "", true]})"), "<ok>"},
      {doc(R"({"m": ["t", true, false, "notice", {}, [], []]})"),
       "invalid length 7, expected struct Module with 9 elements"},
      {doc(R"({"m": ["t", true]})"), "invalid length 3, expected struct Module with 9 elements"},
      {doc(R"({"m": ["t", true, false, "notice", {}, [], [], "", true, 1]})"), "trailing characters"},
      {doc(R"({"m": {"type": "t", "enabled": true, "interactive": "notice", "modules": {}, "rules": [], "variables": []}})"),
       "missing field `addon`"},
      {doc(R"({"m": {"type": "t", "enabled": true, "interactive": "notice", "modules": {}, "rules": [], "variables": [], "addon": "", "section_changed": null}})"),
       "invalid type: null, expected a boolean"},
      {module_doc("[]", "[{\"name\": null, " + rule + "}]"), "<ok>"},
      {module_doc("[]", "[{" + rule + ", \"comment\": [1, {\"x\": 2}]}]"), "<ok>"},
      {module_doc("[]", "[{" + rule + ", \"comment\": [1,]}]"), "trailing comma"},
      {module_doc("[]", R"([[null, "allow", "*", "*", "o", "file", [], "", ""]])"), "<ok>"},
      {module_doc("[]", R"([[null, "allow", "*", "*", "o", "file", [], ""]])"),
       "invalid length 8, expected struct PolicyRule with 9 elements"},
      {module_doc(R"([["v"]])"), "invalid length 1, expected struct Variable with 2 elements"},
      {R"(["s", true, "", 1, true, "notice", false, 1, {}])", "<ok>"},
      {R"(["s", true, "", 1, true, "notice", false, 1, {}, 1])", "trailing characters"},
      {R"(["s", true, "", 1, true, "notice", false, 1, {}, ])", "trailing comma"},
      {R"({"sc\u0065ne": "s", "enabled": true, "addon": "", "priority": 1, "audit": true, "interactive": "notice", "third_party": false, "version": 1, "modules": {"\u006d": ["t", true, false, "notice", {}, [], [], ""]}})",
       "<ok>"},
  };
  for (const Case& c : cases) {
    std::string got = error_of(c.input);
    EXPECT_EQ(got.substr(0, got.find(" at line ")), c.message) << c.input;
  }
  auto escaped = parse_policy_json(cases[std::size(cases) - 1].input);
  ASSERT_TRUE(escaped.ok());
  EXPECT_EQ(escaped->modules.count("m"), 1u);
}

// A variable value reads as a tagged object, with the type given by name or number, keys in any
// order and extra keys skipped. It also reads as a [tag, list] pair, or as a bare string, integer
// or bool. Every other shape fails with the same untagged-enum message, whatever the inner fault.
TEST(SceneReaderEdgeTest, VariableValues) {
  struct Case {
    std::string value;
    VarKind kind;  // of the value read; Text with an empty expectation means failure
    bool reads;
  };
  const Case cases[] = {
      {R"({"value": ["/a"], "type": "path"})", VarKind::Path, true},
      {R"({"type": "path", "value": ["/a"], "note": 1})", VarKind::Path, true},
      {R"(["path", ["/a"]])", VarKind::Path, true},
      {R"({"type": 3, "value": ["/a"]})", VarKind::Path, true},
      {R"([3, ["/a"]])", VarKind::Path, true},
      {R"({"type": "uid", "value": [0, -1, 2147483647]})", VarKind::Uid, true},
      {R"({"type": 6, "value": []})", VarKind::PathPackage, true},
      {R"("abc")", VarKind::Text, true},
      {"7", VarKind::Int, true},
      {"-7", VarKind::Int, true},
      {"false", VarKind::Bool, true},
      {R"({"type": "path", "value": ["/a", 5]})", VarKind::Text, false},
      {R"({"type": "paths", "value": []})", VarKind::Text, false},
      {R"({"type": "uid", "value": [2147483648]})", VarKind::Text, false},
      {R"({"value": []})", VarKind::Text, false},
      {R"({"type": "path", "type": "path", "value": []})", VarKind::Text, false},
      {R"(["path"])", VarKind::Text, false},
      {R"([7, []])", VarKind::Text, false},
      {R"({"type": -1, "value": []})", VarKind::Text, false},
      {R"({"type": 3.0, "value": []})", VarKind::Text, false},
      {R"({"type": "path", "value": [], "value": []})", VarKind::Text, false},
      {R"({"value": [], "value": [], "type": "path"})", VarKind::Text, false},
      {R"({"value": ["x"], "type": "uid"})", VarKind::Text, false},
      {R"({"type": "path", "value": "abc"})", VarKind::Text, false},
      {R"([3, ["/a"], 1])", VarKind::Text, false},
      {"null", VarKind::Text, false},
      {"1.5", VarKind::Text, false},
      {"2147483648", VarKind::Text, false},
  };
  for (const Case& c : cases) {
    // Each value is read as the only variable of module "m", so index 0 below is that value.
    auto r = parse_policy_json(var_doc(c.value));
    if (!c.reads) {
      ASSERT_FALSE(r.ok()) << c.value;
      std::string msg = r.error().chain_text();
      EXPECT_EQ(msg.substr(0, msg.find(" at line ")), "data did not match any variant of untagged enum VariableTypes")
          << c.value;
      // A failing case has no kind to compare, so `continue` skips the kind check.
      continue;
    }
    // gtest evaluates the streamed text only when the assertion fails, so error() is never called
    // on a result that read.
    ASSERT_TRUE(r.ok()) << c.value << ": " << r.error().chain_text();
    EXPECT_EQ(r->modules.at("m").variables.at(0).value.kind, c.kind) << c.value;
  }
  // A syntax error inside a variable value is reported as such, also after
  // an element that does not fit the kind, and in a value met before its tag.
  const std::pair<std::string, std::string> syntax_cases[] = {
      {"[1,]", "trailing comma"},
      {R"({"type": "path", "value": [5, "a" "b"]})", "expected `,` or `]`"},
      {R"({"type": "uid", "value": ["x", 01]})", "invalid number"},
      {R"({"type": "paths", "value": ["\q"]})", "invalid escape"},
      {R"({"value": [1,], "type": "path"})", "trailing comma"},
      {R"(["path", [], tru])", "expected ident"},
  };
  // A syntax error inside a value keeps its own message instead of the untagged-enum one. This
  // holds even when it sits in an object whose type tag comes later.
  for (const auto& [value, message] : syntax_cases) {
    std::string got = error_of(var_doc(value));
    EXPECT_EQ(got.substr(0, got.find(" at line ")), message) << value;
  }
  // A missing "value" key of a Variable names the field.
  std::string got = error_of(module_doc(R"([{"name": "v"}])"));
  // Unlike a faulty value, an absent "value" key is reported as a missing field of Variable.
  EXPECT_EQ(got.substr(0, got.find(" at line ")), "missing field `value`");
}

// Elements are compared through VariableTypes equality. Order, empty strings, decoded escapes and
// the 32-bit bounds must all come back unchanged, whichever order the keys were given in.
TEST(SceneReaderEdgeTest, TaggedListsKeepTheirElements) {
  // At 33 bytes, this is longer than the sixteen its text names.
  const std::string long_text = "a path of more than sixteen bytes";
  const std::pair<std::string, VariableTypes> cases[] = {
      {R"({"type": "path", "value": ["/a", "", ")" + long_text + R"(\n"]})",
       VariableTypes::string_list(VarKind::Path, {"/a", "", long_text + "\n"})},
      {R"({"value": ["/b", "/c"], "type": "path"})", VariableTypes::string_list(VarKind::Path, {"/b", "/c"})},
      {R"({"type": "path", "note": [1, {"x": null}], "value": ["/a"]})",
       VariableTypes::string_list(VarKind::Path, {"/a"})},
      {R"([4, ["p"]])", VariableTypes::string_list(VarKind::Package, {"p"})},
      {R"({"type": "uid", "value": [0, -2147483648, 2147483647]})",
       VariableTypes::uid_list({0, INT32_MIN, INT32_MAX})},
      {R"({"value": [7, -1], "type": "uid"})", VariableTypes::uid_list({7, -1})},
  };
  for (const auto& [value, expected] : cases) {
    auto r = parse_policy_json(var_doc(value));
    ASSERT_TRUE(r.ok()) << value << ": " << r.error().chain_text();
    EXPECT_EQ(r->modules.at("m").variables.at(0).value, expected) << value;
  }
}

// Runs of blanks of any length between tokens, and a byte that is no blank
// inside such a run.
TEST(SceneReaderEdgeTest, BlanksOfAnyLength) {
  // Runs of 0 to 40 blanks are tried on both sides of a newline before the priority value.
  for (size_t n = 0; n <= 40; ++n) {
    std::string blanks;
    // The blanks cycle through space, tab and carriage return; for n = 4 the run is space, tab,
    // CR, space.
    for (size_t i = 0; i < n; ++i) blanks += " \t\r"[i % 3];
    std::string in = doc("{}", blanks + "\n" + blanks + "5");
    auto r = parse_policy_json(in);
    ASSERT_TRUE(r.ok()) << n << ": " << r.error().chain_text();
    EXPECT_EQ(r->priority, 5);
    in = doc("{}", blanks + "\f" + blanks + "5");
    EXPECT_EQ(error_of(in), column_message(in, "expected value", in.find('\f') + 1)) << n;
  }
}

// Here 122 nested lists reach 127 levels and fail only as a value of no kind, while 123 reach 128
// and hit the limit. The million unclosed brackets also report the limit, since it is exceeded
// long before the end of input.
TEST(SceneReaderEdgeTest, NestingLimit) {
  // For example, nested(2) gives "[[]]".
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // The document, "modules", "m", "variables" and the variable hold 5
  // levels; 122 more make 127.
  auto value_at = [&](int depth) { return var_doc(nested(depth)); };
  std::string ok = error_of(value_at(122));
  EXPECT_EQ(ok.substr(0, ok.find(" at line ")), "data did not match any variant of untagged enum VariableTypes");
  std::string deep = error_of(value_at(123));
  EXPECT_EQ(deep.substr(0, deep.find(" at line ")), "recursion limit exceeded");
  std::string very = error_of(var_doc(std::string(1000000, '[')));
  EXPECT_EQ(very.substr(0, very.find(" at line ")), "recursion limit exceeded");
}

TEST(SceneReaderEdgeTest, Strings) {
  struct Case {
    std::string json;    // a string literal as the scene
    std::string result;  // the decoded scene, or the error message
    bool reads;
  };
  const Case cases[] = {
      {R"("a\/b\\c\"d\b\f\n\r\t")", "a/b\\c\"d\b\f\n\r\t", true},
      {R"("\u00e9\ud83d\ude00")", "é\xF0\x9F\x98\x80", true},
      {R"("\u0000")", std::string(1, '\0'), true},
      {R"("\x")", "invalid escape", false},
      {R"("\ud83d")", "unexpected end of hex escape", false},
      {R"("\ud83d\u0041")", "lone leading surrogate in hex escape", false},
      {R"("\ude00")", "lone leading surrogate in hex escape", false},
      {R"("\u12")", "invalid escape", false},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string", false},
      {"\"\xc3\xa9\"", "é", true},
      {"\"\xc3\"", "invalid unicode code point", false},
      // Bytes that are no UTF-8 before an escape, also across the blocks in
      // which plain runs are scanned.
      {"\"" + std::string(14, 'a') + "\xff\\n\"", "invalid unicode code point", false},
      {"\"" + std::string(20, 'a') + "\xc3\\t" + std::string(20, 'b') + "\"", "invalid unicode code point", false},
      {"\"" + std::string(15, 'a') + "\xc3\xa9\\t\"", std::string(15, 'a') + "é\t", true},
  };
  for (const Case& c : cases) {
    std::string in = doc();
    // The 12 covers zyv_corvel's 10 bytes plus its two quotes.
    in.replace(in.find("\"zyv_corvel\""), 12, c.json);
    auto r = parse_policy_json(in);
    if (c.reads) {
      ASSERT_TRUE(r.ok()) << c.json << ": " << r.error().chain_text();
      EXPECT_EQ(r->scene, c.result);
    } else {
      ASSERT_FALSE(r.ok()) << c.json;
      std::string msg = r.error().chain_text();
      EXPECT_EQ(msg.substr(0, msg.find(" at line ")), c.result) << c.json;
    }
  }
}

// A repeated module key is not an error, unlike a repeated struct field; the second module "b"
// replaces the first.
TEST(SceneReaderEdgeTest, DuplicateModuleKeyLaterWins) {
  auto r = parse_policy_json(doc(R"({"m": ["a", true, false, "notice", {}, [], [], ""], "m": ["b", true, false, "notice", {}, [], [], ""]})"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->modules.at("m").type, "b");
}

TEST(SceneReaderEdgeTest, OnlyTheFirstErrorIsReported) {
  // Priority comes before modules in doc(), so the float error is met first and the bad modules
  // value is never reported. Only a 20-byte prefix of the message is compared.
  EXPECT_EQ(error_of(doc("[]", "1.5")).substr(0, 20), "invalid type: floati");
}

}  // namespace
}  // namespace zelvo
