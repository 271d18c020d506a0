// A tapped read keeps every value the untapped read keeps: the tapped list
// is in the sink (and the model's list empty) exactly when the first
// variable of its name in the module the document keeps is of its kind
// and its values came after its name and type.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "policy/model/list_tap.h"
#include "policy/model/module_path.h"
#include "policy/model/scene_json.h"

namespace zelvo {
namespace {


// Names one list to tap: the chain of module keys from the top record down, the variable's name,
// and the kind the tap expects, which stays Path unless a case sets it.
struct Target {
  std::vector<std::string> modules;
  std::string variable;
  VarKind kind = VarKind::Path;
};

// Reads the bytes with and without a tap on the target; both must agree,
// the tapped list put back. Whether the list went to the sink.
bool tapped_read_agrees(std::string_view bytes, const Target& t) {
  // The sink receives the strings the tap takes; the tap holds only the sink's address, so both
  // live for the whole call.
  StringsSink sink;
  ListTap tap{t.modules, t.variable, t.kind, &sink};
  // The plain read uses the default arguments; the tapped read passes base_variable_kinds() and a
  // span of exactly one tap.
  auto plain = parse_policy_json(bytes);
  auto tapped = parse_policy_json(bytes, base_variable_kinds(), std::span<ListTap>(&tap, 1));
  // Tapping must not change whether a document reads, and when both reads fail their error chains
  // must match word for word.
  EXPECT_EQ(plain.ok(), tapped.ok());
  if (!plain.ok() && !tapped.ok()) {
    EXPECT_EQ(plain.error().chain_text(), tapped.error().chain_text());
  }
  // A failed read reports the list as not taken, which is what the cases with valid set to false
  // expect.
  if (!plain.ok() || !tapped.ok()) return false;
  // When the tap took the list, the tapped model holds that variable with an empty list, so the
  // sink's values are put back before the models are compared.
  if (tap.taken) {
    auto module = find_module(*tapped, t.modules);
    EXPECT_TRUE(module.ok());
    if (!module.ok()) return true;
    // Only the first variable of the name is restored, matching the case where two variables share
    // the name and the first is of the tapped kind.
    for (Variable& v : (*module)->variables) {
      if (v.name != t.variable) continue;
      EXPECT_EQ(v.value.kind, t.kind);
      EXPECT_TRUE(v.value.strings.empty());
      EXPECT_EQ(sink.count(), sink.values.size());
      // After this copy the tapped model should equal the plain one field for field.
      v.value.strings = sink.values;
      break;
    }
  }
  // The models are compared whether or not the list was taken, so a tap that takes nothing must
  // also leave the model untouched.
  EXPECT_EQ(*tapped, *plain);
  return tap.taken;
}

// Splices the modules object into a top-level record with fixed scene fields and then appends the
// closing brace, so text added after the modules object, as in the "error after the list" case,
// lands just before that brace.
std::string doc(std::string_view modules) {
  return R"({"scene": "s", "enabled": true, "addon": "", "priority": 1, "audit": false, "interactive": "notice",
             "third_party": false, "version": 1, "modules": )" +
         std::string(modules) + "}";
}

// A module record around its variables (and sub-modules).
std::string module(std::string_view variables, std::string_view modules = "{}") {
  // The variables text goes last in the record, and sub-modules default to an empty object.
  return R"({"type": "t", "enabled": true, "interactive": "notice", "rules": [], "addon": "", "modules": )" +
         std::string(modules) + R"(, "variables": )" + std::string(variables) + "}";
}

TEST(ListTapTest, TakesOnlyTheListTheDocumentKeeps) {
  // Escaped characters, including a quote and a NUL, must reach the sink exactly as the plain read
  // decodes them, since the restored model is compared with the plain one.
  const std::string list = R"({"type": "path", "value": ["/a", "/b\u00e9", "/c\"\u0000"]})";
  // Each case gives the document, the target, whether the tap should take the list, and whether
  // the document reads at all.
  const struct {
    const char* what;
    std::string bytes;
    Target target;
    bool taken;
    bool valid = true;  // the document reads at all
  } cases[] = {
      {"name, then type and value", doc(R"({"m": )" + module(R"([{"name": "v", "value": )" + list + "}]") + "}"),
       {{"m"}, "v"}, true},
      {"record and value in their array forms", doc(R"({"m": )" + module(R"([["v", ["path", ["/a", "/b"]]]])") + "}"),
       {{"m"}, "v"}, true},
      {"value before name", doc(R"({"m": )" + module(R"([{"value": )" + list + R"(, "name": "v"}])") + "}"),
       {{"m"}, "v"}, false},
      {"value before type",
       doc(R"({"m": )" + module(R"([{"name": "v", "value": {"value": ["/a"], "type": "path"}}])") + "}"), {{"m"}, "v"},
       false},
      {"first of the name of another kind, second of the kind",
       doc(R"({"m": )" + module(R"([{"name": "v", "value": ["package", ["p"]]}, {"name": "v", "value": )" + list + "}]") +
           "}"),
       {{"m"}, "v"}, false},
      {"first of the name of the kind, second too",
       doc(R"({"m": )" + module(R"([{"name": "v", "value": ["path", ["/1"]]}, {"name": "v", "value": )" + list + "}]") +
           "}"),
       {{"m"}, "v"}, true},
      {"module given twice: the later one",
       doc(R"({"m": )" + module(R"([{"name": "v", "value": ["path", ["/old"]]}])") + R"(, "m": )" +
           module(R"([{"name": "v", "value": ["path", ["/new"]]}])") + "}"),
       {{"m"}, "v"}, true},
      {"module given twice, the later one without the list",
       doc(R"({"m": )" + module(R"([{"name": "v", "value": ["path", ["/old"]]}])") + R"(, "m": )" + module("[]") + "}"),
       {{"m"}, "v"}, false},
      {"parent given twice, the later one without the module",
       doc(R"({"p": )" + module("[]", R"({"m": )" + module(R"([{"name": "v", "value": ["path", ["/a"]]}])") + "}") +
           R"(, "p": )" + module("[]") + "}"),
       {{"p", "m"}, "v"}, false},
      {"nested module",
       doc(R"({"p": )" + module("[]", R"({"m": )" + module(R"([{"name": "v", "value": ["path", ["/a"]]}])") + "}") +
           "}"),
       {{"p", "m"}, "v"}, true},
      {"same name in another module", doc(R"({"x": )" + module(R"([{"name": "v", "value": )" + list + "}]") + "}"),
       {{"m"}, "v"}, false},
      {"empty list", doc(R"({"m": )" + module(R"([{"name": "v", "value": ["path", []]}])") + "}"), {{"m"}, "v"}, true},
      {"uid list", doc(R"({"m": )" + module(R"([{"name": "v", "value": ["uid", [1, 2]]}])") + "}"),
       {{"m"}, "v", VarKind::Uid}, false},
      {"error after the list", doc(R"({"m": )" + module(R"([{"name": "v", "value": )" + list + "}]") + "}, "),
       {{"m"}, "v"}, false, false},
      {"an element that is not a string",
       doc(R"({"m": )" + module(R"([{"name": "v", "value": ["path", ["/a", 1]]}])") + "}"), {{"m"}, "v"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Validity is checked with no tap, so a case expecting the list untaken fails loudly if its
    // document stops reading.
    EXPECT_EQ(parse_policy_json(c.bytes).ok(), c.valid);
    EXPECT_EQ(tapped_read_agrees(c.bytes, c.target), c.taken);
  }
}

TEST(ListTapTest, TheSinkSeesNulBytes) {
  StringsSink sink;
  ListTap tap{{"m"}, "v", VarKind::Path, &sink};
  auto p = parse_policy_json(doc(R"({"m": )" + module(R"([{"name": "v", "value": ["path", ["/a", "/b\u0000c"]]}])") + "}"),
                             base_variable_kinds(), std::span<ListTap>(&tap, 1));
  ASSERT_TRUE(p.ok());
  ASSERT_TRUE(tap.taken);
  EXPECT_TRUE(sink.holds_nul());
  // The length argument keeps the NUL inside the expected string rather than ending the literal
  // there.
  EXPECT_EQ(sink.values, (std::vector<std::string>{"/a", std::string("/b\0c", 4)}));
}

// Every list of every fixture document, tapped in turn.
TEST(ListTapTest, FixtureDocumentsReadTheSameTapped) {
  size_t taken = 0;
  // ZELVO_FIXTURES_DIR must be defined at build time, and subdirectories are searched too.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(ZELVO_FIXTURES_DIR)) {
    if (entry.path().extension() != ".json") continue;
    SCOPED_TRACE(entry.path().string());
    // Binary mode keeps the bytes exactly as stored.
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto plain = parse_policy_json(bytes.str());
    // Fixtures the plain read rejects give no targets and are skipped.
    if (!plain.ok()) continue;
    std::vector<Target> targets;
    // The lambda takes itself as its first argument so it can recurse. Each key is pushed onto
    // keys before its variables are recorded and popped after its sub-modules, so every target
    // carries its full path.
    const auto collect = [&](const auto& self, const ModuleMap& modules, std::vector<std::string> keys) -> void {
      for (const auto& [key, m] : modules) {
        keys.push_back(key);
        for (const Variable& v : m.variables)
          if (v.value.is_string_list()) targets.push_back({keys, v.name, v.value.kind});
        self(self, m.modules, keys);
        keys.pop_back();
      }
    };
    collect(collect, plain->modules, {});
    // Each list is tapped in its own read of the same bytes.
    for (const Target& t : targets) taken += tapped_read_agrees(bytes.str(), t) ? 1 : 0;
  }
  // At least one tapped list must be taken across all fixtures, so the loop cannot pass by taking
  // nothing.
  EXPECT_GT(taken, 0u);
}

}  // namespace
}  // namespace zelvo
