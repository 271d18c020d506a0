/*
 * Exercises the exception-list operations of the policy model. A resource path is encoded into a
 * variable name made of the module name, an underscore and the hex of the resource bytes. Items
 * are added to or removed from a PathPackage variable of that name inside a module. A module's
 * allow lists are exported as heap-allocated C records and freed again, and a name is rendered
 * into file-protection rule text. The entry builder writes the caller's count only after the
 * records exist, so any failure leaves that count as it was.
 */
#include "filectl/filectl_render.h"
#include "policy/boundary/c_arrays.h"
#include "policy/ops/exceptions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zelvo {
namespace {

using filectl::convert_exception_to_rule;
using filectl::file_permission_name;
using filectl::FilePermission;

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Strings = std::vector<std::string>;

Variable string_var(std::string name, VarKind kind, Strings values) {
  Variable v;
  v.name = std::move(name);
  v.value.kind = kind;
  v.value.strings = std::move(values);
  return v;
}

// Builds a change for module filectl whose variable name is derived from the resource. res_type
// and item_kind are fixed at 1 for every case.
ExceptionChange change_for(std::string resource, Strings items) {
  ExceptionChange c;
  // The resource is read here, before it is moved into c.resource, because the moved-from string's
  // contents are unspecified.
  c.var_name = exception_var_name("filectl", resource);
  c.resource = std::move(resource);
  c.items = std::move(items);
  c.res_type = 1;
  c.item_kind = 1;
  return c;
}

TEST(ExceptionNames, EncodeAndDecodeBack) {
  struct Case {
    std::string module, resource, name;
  };
  // Every byte becomes two lowercase hex digits, including NUL, control bytes and multi-byte
  // UTF-8. An empty resource leaves only the module name and the underscore.
  const Case cases[] = {
      {"filectl", "/tmp/a", "filectl_2f746d702f61"},
      {"filectl", "", "filectl_"},
      {"taskctl", "/a_b", "taskctl_2f615f62"},  // "_" of the resource stays inside the hex part
      {"filectl", "/\xc3\xa9", "filectl_2fc3a9"},
      {"filectl", std::string("a\0b", 3), "filectl_610062"},
      {"filectl", "\x7f\x01", "filectl_7f01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exception_var_name(c.module, c.resource), c.name);
    // Decoding each encoded name must give back the exact bytes, so the encoding round-trips.
    Result<std::string> back = decode_exception_var_name(c.name);
    ASSERT_TRUE(back.ok()) << c.name << ": " << back.error().chain_text();
    EXPECT_EQ(*back, c.resource) << c.name;
  }
}

TEST(ExceptionNames, DecodeTable) {
  struct Case {
    std::string name;
    std::optional<std::string> resource;  // nullopt: fails with `message`
    std::string message;
  };
  // Decoding accepts upper and mixed case hex and any prefix, even an empty one. A name with no
  // underscore, two in a row, or one after the hex fails as "invalid hex string". Length is
  // checked in bytes before the characters: the three non-hex bytes after "filectl_" report an odd
  // length, not a bad character. Decoded bytes must also form valid UTF-8.
  const Case cases[] = {
      {"filectl_2f746d702f61", "/tmp/a", ""},
      {"filectl_2F746D702F61", "/tmp/a", ""},
      {"foo_41", "A", ""},
      {"_41", "A", ""},
      {"filectl_", "", ""},
      {"filectl_c3A9", "\xc3\xa9", ""},
      {"filectl_2f7", std::nullopt, "Hex string length must be even"},
      {"filectl_zz", std::nullopt, "Invalid hex character"},
      {"filectl_2g", std::nullopt, "Invalid hex character"},
      {"filectl_ 4", std::nullopt, "Invalid hex character"},
      {"filectl_\xc3\xa9\xc3\xa9", std::nullopt, "Invalid hex character"},
      {"filectl_\xc3\xa9" "1", std::nullopt, "Hex string length must be even"},
      {"file_protect_list", std::nullopt, "invalid hex string"},
      {"filectl", std::nullopt, "invalid hex string"},
      {"", std::nullopt, "invalid hex string"},
      {"a__41", std::nullopt, "invalid hex string"},
      {"filectl_41_", std::nullopt, "invalid hex string"},
      {"filectl_ff", std::nullopt, "Invalid UTF-8 sequence"},
      {"filectl_e282", std::nullopt, "Invalid UTF-8 sequence"},
      {"filectl_eda080", std::nullopt, "Invalid UTF-8 sequence"},
  };
  for (const Case& c : cases) {
    Result<std::string> r = decode_exception_var_name(c.name);
    if (c.resource) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().chain_text();
      EXPECT_EQ(*r, *c.resource) << c.name;
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      // Each decode failure is a single plain-message link, with no scene kind and no context.
      EXPECT_EQ(r.error().chain().size(), 1u) << c.name;
      EXPECT_EQ(r.error().root().kind, Error::LinkKind::Message) << c.name;
      EXPECT_EQ(r.error().chain_text(), c.message) << c.name;
    }
  }
}

TEST(ExceptionAdd, SemanticsTable) {
  struct Case {
    const char* what;
    std::optional<Strings> existing;  // nullopt: no exception variable yet
    Strings items;
    std::optional<Strings> result;    // nullopt: ValueAreadyExists with `value`
    std::string value;
  };
  // A new variable takes the items exactly as given, duplicates and empty lists included. On an
  // existing list the result is the union without repeats, in first-seen order: existing b,a,b
  // plus c,a,c,d gives b,a,c,d, so an existing repeat also goes. When nothing is new the call
  // fails. It names the item if exactly one was given, and otherwise gives the fixed text.
  const Case cases[] = {
      {"new keeps order and duplicates", std::nullopt, {"/usr/bin/b", "/usr/bin/a", "/usr/bin/b"},
       Strings{"/usr/bin/b", "/usr/bin/a", "/usr/bin/b"}, ""},
      {"new with no items", std::nullopt, {}, Strings{}, ""},
      {"single listed item", Strings{"/usr/bin/a"}, {"/usr/bin/a"}, std::nullopt, "/usr/bin/a"},
      {"all listed", Strings{"/usr/bin/a", "/usr/bin/b"}, {"/usr/bin/a", "/usr/bin/b"}, std::nullopt,
       "all items exists in list"},
      {"same listed item twice", Strings{"/usr/bin/a"}, {"/usr/bin/a", "/usr/bin/a"}, std::nullopt,
       "all items exists in list"},
      {"no items on existing list", Strings{"/usr/bin/a"}, {}, std::nullopt, "all items exists in list"},
      {"no items on empty list", Strings{}, {}, std::nullopt, "all items exists in list"},
      {"one new one old", Strings{"/usr/bin/a"}, {"/usr/bin/a", "/usr/bin/c"}, Strings{"/usr/bin/a", "/usr/bin/c"},
       ""},
      {"single new item", Strings{"/usr/bin/a"}, {"/usr/bin/c"}, Strings{"/usr/bin/a", "/usr/bin/c"}, ""},
      {"duplicates collapse", Strings{"b", "a", "b"}, {"c", "a", "c", "d"}, Strings{"b", "a", "c", "d"}, ""},
      {"into empty list", Strings{}, {"x", "x"}, Strings{"x"}, ""},
  };
  for (const Case& c : cases) {
    Module m;
    m.variables.push_back(string_var("file_protect_list", VarKind::Path, {"/tmp/a"}));
    ExceptionChange change = change_for("/tmp/a", c.items);
    // The exception variable sits between two others, so the check can see that an existing one is
    // updated in place at index 1.
    if (c.existing) m.variables.push_back(string_var(change.var_name, VarKind::PathPackage, *c.existing));
    m.variables.push_back(string_var("after", VarKind::Path, {}));
    const size_t before = m.variables.size();

    Status s = add_exception_items(change, m);
    if (c.result) {
      ASSERT_TRUE(s.ok()) << c.what << ": " << s.error().chain_text();
      const size_t index = c.existing ? 1 : before;  // a new variable goes to the end
      ASSERT_EQ(m.variables.size(), c.existing ? before : before + 1) << c.what;
      EXPECT_EQ(m.variables[index].name, change.var_name) << c.what;
      EXPECT_EQ(m.variables[index].value.kind, VarKind::PathPackage) << c.what;
      EXPECT_EQ(m.variables[index].value.strings, *c.result) << c.what;
    } else {
      ASSERT_FALSE(s.ok()) << c.what;
      ASSERT_TRUE(s.error().root_is(SceneErrorKind::ValueAreadyExists)) << c.what;
      EXPECT_EQ(s.error().chain().size(), 1u) << c.what;  // no context
      // The error fields hold the variable name and then the value, the reverse of the message
      // order checked in the next test.
      EXPECT_EQ(s.error().root().scene->fields, (Strings{change.var_name, c.value})) << c.what;
      EXPECT_EQ(s.error().code(kFrameworkErrorTable), -2) << c.what;
      // A failed add leaves the module untouched: no variable is appended and the existing list is
      // intact.
      EXPECT_EQ(m.variables.size(), before) << c.what;
      EXPECT_EQ(m.variables[1].value.strings, *c.existing) << c.what;
    }
  }
}

TEST(ExceptionAdd, MessageNamesValueThenVariable) {
  Module m;
  ExceptionChange change = change_for("/a", {"/usr/bin/a"});
  m.variables.push_back(string_var(change.var_name, VarKind::PathPackage, {"/usr/bin/a"}));
  Status s = add_exception_items(change, m);
  ASSERT_FALSE(s.ok());
  // The variable appears in the message under its encoded name, not as the resource path.
  EXPECT_EQ(s.error().chain_text(), "value /usr/bin/a already exists in filectl_2f61");
}

TEST(ExceptionAdd, OtherKindUnderTheNameIsNotFound) {
  struct Case {
    const char* what;
    std::vector<Variable> vars;
  };
  const std::string name = exception_var_name("filectl", "/a");
  // Only the first variable with the name is looked at. If it is not PathPackage, the call reports
  // VariableNotFound with code -3, even when a later variable of that name has the right kind, and
  // the module stays unchanged.
  const Case cases[] = {
      {"path kind", {string_var(name, VarKind::Path, {"x"})}},
      {"first of the name decides", {string_var(name, VarKind::Func, {}), string_var(name, VarKind::PathPackage, {})}},
  };
  for (const Case& c : cases) {
    Module m;
    m.variables = c.vars;
    Status s = add_exception_items(change_for("/a", {"/usr/bin/a"}), m);
    ASSERT_FALSE(s.ok()) << c.what;
    EXPECT_TRUE(s.error().root_is(SceneErrorKind::VariableNotFound)) << c.what;
    EXPECT_EQ(s.error().chain_text(), "Variable filectl_2f61 not found") << c.what;
    EXPECT_EQ(s.error().code(kFrameworkErrorTable), -3) << c.what;
    EXPECT_EQ(m.variables, c.vars) << c.what;
  }
}

TEST(ExceptionRemove, ListedValues) {
  struct Case {
    Strings values, items, result;
  };
  // Every occurrence of each listed item is removed and the rest keep their order. Items that are
  // not present, and an empty item list, change nothing.
  const Case cases[] = {
      {{"a", "b", "a", "c"}, {"a"}, {"b", "c"}},
      {{"a", "b"}, {}, {"a", "b"}},
      {{"a", "b"}, {"x"}, {"a", "b"}},
      {{"a", "b", "c"}, {"c", "b", "a", "a"}, {}},
      {{}, {"a"}, {}},
  };
  for (const Case& c : cases) {
    Strings values = c.values;
    remove_listed_values(values, change_for("/r", c.items));
    EXPECT_EQ(values, c.result);
  }
}

TEST(ExceptionRemove, VariableByNameWhateverTheKind) {
  ExceptionChange change = change_for("/a", {});
  std::vector<Variable> vars = {
      string_var("one", VarKind::Path, {}),           string_var(change.var_name, VarKind::PathPackage, {"x"}),
      string_var("two", VarKind::PathPackage, {}),    string_var(change.var_name, VarKind::Path, {}),
      string_var(change.var_name + "0", VarKind::PathPackage, {}),
  };
  // Every variable carrying the change's name is removed whatever its kind, while a name that only
  // starts with it stays.
  remove_variable_by_name(vars, change);
  ASSERT_EQ(vars.size(), 3u);
  EXPECT_EQ(vars[0].name, "one");
  EXPECT_EQ(vars[1].name, "two");
  EXPECT_EQ(vars[2].name, "filectl_2f610");

  remove_variable_by_name(vars, change);  // nothing left of that name: no change
  EXPECT_EQ(vars.size(), 3u);
}

// What an exception getter does: the entries of the model handed out as C
// records, the count written only on success.
Result<ExceptionPolicyEntry*> build_exception_entries(std::string_view module_path, const Policy& policy,
                                                      int* out_count) {
  // Lookup fails first when the module path or the exception data is missing. The count is written
  // only after c_exception_entries succeeds, so a conversion failure such as a NUL byte also
  // leaves it alone.
  auto entries = list_exception_entries(module_path, policy);
  if (!entries) return std::move(entries).error();
  auto records = c_exception_entries(*entries);
  if (records) *out_count = static_cast<int>(entries->size());
  return records;
}

// Owns the records of one successful build.
struct Entries {
  ExceptionPolicyEntry* p = nullptr;
  int n = 0;
  // This runs even when an assertion ends a test early. In that case p is still null, and the free
  // call then gets a null array, which FreeSkipsMissingBlocks shows it accepts.
  ~Entries() { free_exception_entries(p, static_cast<uint64_t>(static_cast<int64_t>(n))); }
};

Strings items_of(const ExceptionPolicyEntry& e) {
  Strings out;
  // count gives the number of item pointers in the record's block.
  for (uint64_t i = 0; i < e.count; ++i) out.emplace_back(e.items[i]);
  return out;
}

// Wraps a module as the filectl root of a policy, the root name the entry tests look up.
Policy policy_with(Module filectl) {
  Policy p;
  p.scene = "zyv_corvel";
  p.modules.emplace("filectl", std::move(filectl));
  return p;
}

TEST(ExceptionEntries, ListsDecodableAllowListsInOrder) {
  Module m;
  // Only PathPackage variables whose name decodes become entries, in variable order.
  // file_protect_list, the undecodable filectl_zz and the Path-kind filectl_2f63 are skipped.
  m.variables.push_back(string_var("file_protect_list", VarKind::Path, {"/a"}));
  m.variables.push_back(string_var("filectl_2f61", VarKind::PathPackage, {"/usr/bin/x", "bash"}));
  m.variables.push_back(string_var("filectl_zz", VarKind::PathPackage, {"skipped"}));
  m.variables.push_back(string_var("filectl_2f63", VarKind::Path, {"other kind"}));
  m.variables.push_back(string_var("filectl_2f62", VarKind::PathPackage, {}));
  m.variables.push_back(string_var("taskctl_2f64", VarKind::PathPackage, {"/d"}));  // prefix not examined
  Policy p = policy_with(std::move(m));

  Entries e;
  // Starts at a value no build produces, so the check below proves that the count was written.
  e.n = -7;
  Result<ExceptionPolicyEntry*> r = build_exception_entries("filectl", p, &e.n);
  ASSERT_TRUE(r.ok()) << r.error().chain_text();
  e.p = *r;
  // Three entries come out, one for each decodable PathPackage name, and their resources are the
  // decoded hex suffixes.
  ASSERT_EQ(e.n, 3);
  EXPECT_STREQ(e.p[0].resource, "/a");
  EXPECT_EQ(e.p[0].count, 2u);
  EXPECT_EQ(items_of(e.p[0]), (Strings{"/usr/bin/x", "bash"}));
  EXPECT_STREQ(e.p[1].resource, "/b");
  EXPECT_EQ(e.p[1].count, 0u);
  EXPECT_NE(e.p[1].items, nullptr);  // a zero-length block, still its own
  EXPECT_STREQ(e.p[2].resource, "/d");
  EXPECT_EQ(items_of(e.p[2]), (Strings{"/d"}));
  // The records own copies, not views into the model.
  EXPECT_NE(static_cast<const void*>(e.p[0].items[0]),
            static_cast<const void*>(p.modules.at("filectl").variables[1].value.strings[0].data()));
}

TEST(ExceptionEntries, FollowsDottedModulePath) {
  Module sub;
  // A dotted path descends into submodules by name. Only the sub module's own variables are
  // listed, not its parent's.
  sub.variables.push_back(string_var("filectl_2f73", VarKind::PathPackage, {"i"}));
  Module m;
  m.variables.push_back(string_var("filectl_2f61", VarKind::PathPackage, {"top"}));
  m.modules.emplace("sub", std::move(sub));
  Policy p = policy_with(std::move(m));

  Entries e;
  Result<ExceptionPolicyEntry*> r = build_exception_entries("filectl.sub", p, &e.n);
  ASSERT_TRUE(r.ok()) << r.error().chain_text();
  e.p = *r;
  ASSERT_EQ(e.n, 1);
  EXPECT_STREQ(e.p[0].resource, "/s");
  EXPECT_EQ(items_of(e.p[0]), (Strings{"i"}));
}

TEST(ExceptionEntries, FailuresLeaveCountAlone) {
  Module with_sub;
  with_sub.variables.push_back(string_var("filectl_2f61", VarKind::PathPackage, {"ok"}));
  with_sub.variables.push_back(string_var("file_protect_list", VarKind::Path, {}));
  with_sub.modules.emplace("empty", Module{});
  Module bad_name;
  bad_name.variables.push_back(string_var("filectl_2f61", VarKind::PathPackage, {"ok", "fine"}));
  // The embedded NUL survives encoding and decoding, but a C string cannot hold it, so conversion
  // fails at its byte position, 2.
  bad_name.variables.push_back(string_var(exception_var_name("filectl", std::string("/a\0b", 4)),
                                          VarKind::PathPackage, {"x"}));
  Module bad_item;
  bad_item.variables.push_back(string_var("filectl_2f61", VarKind::PathPackage, {"ok"}));
  bad_item.variables.push_back(string_var("filectl_2f62", VarKind::PathPackage, {"good", std::string("b\0", 2)}));

  struct Case {
    const char* what;
    Module module;
    std::string path;
    std::string chain;
    int code;
  };
  // A missing root and a missing submodule give different general messages. A module with no
  // exception variables fails instead of returning zero entries. These are general errors with
  // code -100, while the NUL failures are plain-message roots with code 1.
  const Case cases[] = {
      {"root missing", with_sub, "taskctl", "Error: root module not found", -100},
      {"sub missing", with_sub, "filectl.nosub", "Error: failed to get mut ref", -100},
      {"sub of sub missing", with_sub, "filectl.empty.x", "Error: failed to get mut ref", -100},
      {"no exceptions", with_sub, "filectl.empty", "Error: no exception data", -100},
      {"nul in resource", bad_name, "filectl",
       "convert name failed: nul byte found in provided data at position: 2", 1},
      {"nul in item", bad_item, "filectl", "convert CString failed: nul byte found in provided data at position: 1",
       1},
  };
  for (const Case& c : cases) {
    Policy p = policy_with(c.module);
    // Each failing case must leave this 77 as it was.
    int count = 77;
    Result<ExceptionPolicyEntry*> r = build_exception_entries(c.path, p, &count);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().chain_text(), c.chain) << c.what;
    EXPECT_EQ(r.error().code(kFrameworkErrorTable), c.code) << c.what;
    EXPECT_EQ(count, 77) << c.what;
  }
}

TEST(ExceptionEntries, FreeSkipsMissingBlocks) {
  // A null array is accepted whatever the count.
  free_exception_entries(nullptr, 3);

  // calloc zeroes the records, so every pointer not set below is null.
  auto* entries = static_cast<ExceptionPolicyEntry*>(std::calloc(3, sizeof(ExceptionPolicyEntry)));
  ASSERT_NE(entries, nullptr);
  entries[0].resource = strdup("/a");
  entries[0].count = 2;
  entries[0].items = static_cast<char**>(std::calloc(2, sizeof(char*)));
  entries[0].items[1] = strdup("item");  // items[0] stays NULL
  entries[1].count = 5;                   // no items array at all
  entries[2].resource = nullptr;
  // Must neither touch the NULL fields nor leave a block behind (checked
  // under the leak sanitizer).
  free_exception_entries(entries, 3);
}

TEST(ExceptionRule, FileProtectionText) {
  // The eight permissions in the order the rule text lists them, which differs from the enum order
  // checked in PermissionWords.
  const std::string perms = "{read,write,open,truncate,setattr,setxattr,unlink,rename}";
  struct Case {
    std::string name, text;
  };
  // Each name yields a file rule and a dir rule joined by a newline and eight spaces. The variable
  // reference keeps the name as given, upper-case hex included, and the condition names $filectl
  // even for the x_ prefix.
  const Case cases[] = {
      {"filectl_2f61", "allow * $filectl_2f61 \"/a\" file " + perms + "  if ($filectl)\n        " +
                           "allow * $filectl_2f61 \"/a\" dir " + perms + "  if ($filectl)"},
      {"x_", "allow * $x_ \"\" file " + perms + "  if ($filectl)\n        allow * $x_ \"\" dir " + perms +
                 "  if ($filectl)"},
      {"filectl_2F22", "allow * $filectl_2F22 \"/\"\" file " + perms + "  if ($filectl)\n        " +
                           "allow * $filectl_2F22 \"/\"\" dir " + perms + "  if ($filectl)"},
  };
  for (const Case& c : cases) {
    Result<std::string> r = convert_exception_to_rule(c.name);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().chain_text();
    EXPECT_EQ(*r, c.text);
  }
}

TEST(ExceptionRule, Failures) {
  struct Case {
    std::string name, chain;
    int code;
  };
  // A name that is not in exception form at all is an invalid parameter with code -1. Hex and
  // UTF-8 faults keep the decoder's message under a context and give code 1.
  const Case cases[] = {
      {"file_protect_list", "invalid parameter exception convert rule", -1},
      {"filectl", "invalid parameter exception convert rule", -1},
      {"filectl_zz", "failed to decode var name: Invalid hex character", 1},
      {"filectl_2f7", "failed to decode var name: Hex string length must be even", 1},
      {"filectl_ff", "failed to decode var name: Invalid UTF-8 sequence", 1},
  };
  for (const Case& c : cases) {
    Result<std::string> r = convert_exception_to_rule(c.name);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().chain_text(), c.chain) << c.name;
    EXPECT_EQ(r.error().code(kFrameworkErrorTable), c.code) << c.name;
  }
}

TEST(ExceptionRule, PermissionWords) {
  const char* words[] = {"read", "open", "write", "truncate", "setattr", "setxattr", "rename", "unlink"};
  // The enum values 0 to 7 map to these words in this order.
  for (uint8_t i = 0; i < 8; ++i) EXPECT_STREQ(file_permission_name(static_cast<FilePermission>(i)), words[i]);
}

}  // namespace
}  // namespace zelvo
