// The order of the modules in what a change of several cycles writes: every
// cycle writes what it would have written had it read the text the cycle
// before it wrote, also when it works on that cycle's document instead.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "policy/model/scene_json.h"
#include "taskctl_fixture.h"

namespace zelvo::e2e::taskctl {
namespace {

constexpr const char* kWorker = "/srv/worker";
constexpr const char* kA = "/usr/bin/a";
constexpr const char* kB = "/usr/bin/b";
constexpr const char* kC = "/usr/bin/c";
constexpr const char* kD = "/usr/bin/d";

// The document with a second module, "other" (no rules, no variables),
// listed after the task-protection module.
std::string with_other_module(std::string doc) {
  const std::string end = "\"addon\": \"taskctl\"\n    }";
  const size_t at = doc.find(end);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no task-protection module";
    return doc;
  }
  doc.insert(at + end.size(),
             ",\n    \"other\": {\n      \"type\": \"other\",\n      \"enabled\": false,\n"
             "      \"interactive\": \"disabled\",\n      \"modules\": {},\n      \"rules\": [],\n"
             "      \"variables\": [],\n      \"addon\": \"\"\n    }");
  return doc;
}

// The two-module document with the three lists set.
std::string two_modules(const std::vector<std::string>& protect, const std::vector<std::string>& key = {},
                        const std::vector<std::string>& audit = {}) {
  return with_other_module(zyv_with_lists(protect, key, audit));
}

// The document with `list` under another name (hand-edited): a cycle on it
// finds no list and saves nothing.
std::string without(std::string doc, std::string_view list) {
  const std::string name = "\"name\": \"" + std::string(list) + "\"";
  const size_t at = doc.find(name);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no variable " << list;
    return doc;
  }
  doc.insert(at + name.size() - 1, "_retired");
  return doc;
}

// What `saves` cycles that each read the text the one before wrote leave:
// the calls here change lists only, never a module map, so it is `after`
// (the final content, modules in the first order) read and written that
// many times.
std::string after_fresh_reads(std::string after, int saves) {
  for (int i = 0; i < saves; ++i) {
    auto read = parse_policy_json(after);
    if (!read) {
      ADD_FAILURE() << read.error().chain_text();
      return after;
    }
    after = serialize_policy(*read);
  }
  return after;
}

// The keys of the top-level modules of a scene JSON document, in its order.
std::vector<std::string> modules_in_json(const std::string& json) {
  std::vector<std::string> out;
  std::istringstream in(json);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("    \"", 0) != 0 || !line.ends_with("\": {")) continue;
    out.push_back(line.substr(5, line.size() - 5 - 4));
  }
  return out;
}

// The modules of the sections of a policy text, in its order.
std::vector<std::string> modules_in_text(const std::string& text) {
  const std::string section = "%SECTION zyv_corvel_";
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(section, 0) == 0) out.push_back(line.substr(section.size()));
  return out;
}

class ModuleOrderTest : public TaskctlTest {};

// Each call saves in two of its cycles: the second writes what a read of
// the first one's text gives, which a document carried over from the first
// read would not. The multiple forms save in every cycle that finds its
// list, so their documents have one list under another name.
TEST_F(ModuleOrderTest, EveryCycleWritesTheModulesAsAReadOfTheTextBeforeWould) {
  RunningProgram worker(kWorker);
  const int pid = worker.pid();
  const struct {
    const char* name;
    std::string doc;
    std::function<int(const SceneOption&)> call;
    std::string after;  // modules in the first order
  } cases[] = {
      {"add by path: out of list 1, into list 2", two_modules({kA}),
       [&](const SceneOption& o) { return lib().add_by_path(2, kA, &o); }, two_modules({}, {kA})},
      {"remove by path: out of lists 1 and 2", two_modules({kA, kB}, {kA}),
       [&](const SceneOption& o) { return lib().remove_by_path(kA, &o); }, two_modules({kB})},
      {"multiple add by path: no list 2, out of list 3, into list 1",
       without(two_modules({kA}, {}, {kC}), kKeyProtect),
       [&](const SceneOption& o) {
         const char* paths[] = {kC, kD};
         return lib().multi_add_by_path(1, paths, 2, &o);
       },
       without(two_modules({kA, kC, kD}), kKeyProtect)},
      {"multiple remove by path: out of lists 1 and 2, no list 3",
       without(two_modules({kA, kC}, {kB}), kAuditProtect),
       [&](const SceneOption& o) {
         const char* paths[] = {kA, kB};
         return lib().multi_remove_by_path(paths, 2, &o);
       },
       without(two_modules({kC}), kAuditProtect)},
      {"add by pid: out of list 1, into list 2", two_modules({kWorker}),
       [&](const SceneOption& o) { return lib().add_by_pid(2, pid, &o); }, two_modules({}, {kWorker})},
      {"remove by pid: out of lists 1 and 2", two_modules({kWorker}, {kWorker}),
       [&](const SceneOption& o) { return lib().remove_by_pid(pid, &o); }, two_modules({})},
      {"multiple add by pid: no list 2, out of list 3, into list 1",
       without(two_modules({}, {}, {kWorker}), kKeyProtect),
       [&](const SceneOption& o) { return lib().multi_add_by_pid(1, &pid, 1, &o); },
       without(two_modules({kWorker}), kKeyProtect)},
      {"multiple remove by pid: out of lists 1 and 2, no list 3",
       without(two_modules({kWorker}, {kWorker}), kAuditProtect),
       [&](const SceneOption& o) { return lib().multi_remove_by_pid(&pid, 1, &o); },
       without(two_modules({}), kAuditProtect)},
  };
  const SceneOption o = option();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    write_file(kZyvJson, c.doc);
    EXPECT_EQ(c.call(o), 0);
    const std::string expected = after_fresh_reads(c.after, 2);
    EXPECT_EQ(content_of(kZyvJson), expected);
    const std::vector<std::string> order = modules_in_json(expected);
    EXPECT_EQ(order.size(), 2u);
    EXPECT_EQ(modules_in_text(content_of(kZyvText)), order);
    EXPECT_EQ(Standins::call_lines(), std::vector<std::string>(2, kMergeZyv));
  }
}

}  // namespace
}  // namespace zelvo::e2e::taskctl
