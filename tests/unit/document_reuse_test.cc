#include "policy/scene/document_reuse.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "policy/base/fs_util.h"
#include "policy/model/scene_json.h"

namespace zelvo {
namespace {

Policy document(int32_t priority) {
  Policy p;
  p.scene = "zyv_corvel";
  p.priority = priority;
  Module m;
  m.type = "taskctl";
  m.variables.push_back({"list", VariableTypes::string_list(VarKind::Path, {"/bin/a", "/bin/b"})});
  p.modules.emplace("taskctl", std::move(m));
  return p;
}

// Loads of one document as both load variants read it. A document handed
// back is marked (its scene renamed) so that a test sees which one a load
// returns; real callers hand back only untouched documents.
class DocumentReuseTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(::testing::TempDir()) / ("document-reuse-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    d_.kinds = &base_variable_kinds();
    d_.load.call_result_pass = GetParam();
    write("a.json", 10);
    write("b.json", 10);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const char* name) const { return (dir_ / name).string(); }
  void write(const char* name, int32_t priority) const {
    ASSERT_TRUE(write_file_atomic(path(name), serialize_policy(document(priority))).ok());
  }
  Policy load(const char* name) const {
    auto p = load_scene_document(d_, path(name));
    EXPECT_TRUE(p.ok()) << p.error().chain_text();
    return p.ok() ? std::move(*p) : Policy{};
  }
  // Writes `p` to a.json as a save does and hands it back as written,
  // marked; returns the text written.
  std::string save_and_hand_back(Policy p) const {
    const std::string json = serialize_policy(p);
    EXPECT_TRUE(write_file_atomic(path("a.json"), json));
    DocumentReuse::remember_written(path("a.json"), *d_.kinds, json);
    p.scene = "handed back";
    DocumentReuse::hand_back_written(path("a.json"), *d_.kinds, std::move(p));
    return json;
  }
  void hand_back_marked(const char* name, Policy p) const {
    p.scene = "handed back";
    DocumentReuse::hand_back(path(name), *d_.kinds, std::move(p));
  }

  std::filesystem::path dir_;
  Deliverable d_{};
};

TEST_P(DocumentReuseTest, SameBytesTakeTheHandedBackDocument) {
  const DocumentReuse reuse;
  hand_back_marked("a.json", load("a.json"));
  Policy again = load("a.json");
  EXPECT_EQ(again.scene, "handed back");
  // Taken once: the next load parses unless it is handed back again.
  EXPECT_EQ(load("a.json"), document(10));
}

TEST_P(DocumentReuseTest, ParsesAgainWhenTheDocumentWasNotThisOne) {
  struct Case {
    const char* what;
    const char* handed_back;  // read, then handed back
    const char* loaded;
    int32_t rewrite_priority;  // 0: the file is left as it is
  };
  const Case cases[] = {
      {"the file changed meanwhile", "a.json", "a.json", 11},
      {"same bytes at another path", "a.json", "b.json", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DocumentReuse reuse;
    hand_back_marked(c.handed_back, load(c.handed_back));
    if (c.rewrite_priority != 0) write(c.loaded, c.rewrite_priority);
    EXPECT_EQ(load(c.loaded), document(c.rewrite_priority != 0 ? c.rewrite_priority : 10));
  }
}

TEST_P(DocumentReuseTest, NothingIsKeptOutsideAnOpenReuse) {
  {
    const DocumentReuse reuse;
    Policy p = load("a.json");
    hand_back_marked("a.json", std::move(p));
  }
  EXPECT_EQ(load("a.json"), document(10));  // closed: the kept document went with it
  hand_back_marked("a.json", load("a.json"));
  EXPECT_EQ(load("a.json"), document(10));
}

TEST_P(DocumentReuseTest, AHandBackOfAnotherDocumentIsIgnored) {
  const DocumentReuse reuse;
  Policy a = load("a.json");
  Policy b = load("b.json");          // the last one read
  hand_back_marked("a.json", std::move(a));
  EXPECT_EQ(load("a.json"), document(10));
  EXPECT_EQ(load("b.json"), document(10));
}

TEST_P(DocumentReuseTest, AWrittenDocumentIsTakenWithoutItsChangeMarks) {
  const DocumentReuse reuse;
  Policy p = load("a.json");
  p.priority = 12;
  p.modules.at("taskctl").section_changed = true;
  save_and_hand_back(std::move(p));
  const Policy again = load("a.json");
  EXPECT_EQ(again.scene, "handed back");
  EXPECT_EQ(again.priority, 12);
  EXPECT_FALSE(again.modules.at("taskctl").section_changed);
}

// A module map holding `keys` (each module of that type), inserted in that
// order into a table that first held `grow` other keys, removed again, or
// was reserved for `reserve`: maps of the same keys built otherwise.
ModuleMap modules_of(const std::vector<std::string>& keys, size_t grow = 0, size_t reserve = 0) {
  ModuleMap out;
  out.reserve(reserve);
  for (size_t i = 0; i < grow; ++i) out.emplace("gone " + std::to_string(i), Module{});
  out.clear();
  for (const std::string& k : keys) out.emplace(k, Module{.type = k});
  return out;
}

// A document taken in place of a read of the text it wrote writes what that
// read writes, byte for byte: module order included, however its maps were
// built.
TEST_P(DocumentReuseTest, AWrittenDocumentWritesTheBytesOfAFreshRead) {
  const std::vector<std::string> keys = {"taskctl", "other", "extra"};
  ModuleMap nested = modules_of({"outer", "taskctl"});
  nested.at("outer").modules = modules_of({"inner", "second", "third"}, 40);
  nested.at("outer").modules.at("inner").modules = modules_of({"a", "b"});
  struct {
    const char* what;
    ModuleMap modules;
  } cases[] = {
      {"inserted", modules_of(keys)},
      {"inserted in another order", modules_of({"extra", "taskctl", "other"})},
      {"in a table grown by modules since removed", modules_of(keys, 40)},
      {"in a reserved table", modules_of(keys, 0, 64)},
      {"nested maps built so too", std::move(nested)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DocumentReuse reuse;
    Policy p = document(10);
    p.modules = std::move(c.modules);
    p.modules.at("taskctl").section_changed = true;
    const std::string json = save_and_hand_back(std::move(p));
    Policy taken = load("a.json");
    ASSERT_EQ(taken.scene, "handed back");
    taken.scene = "zyv_corvel";
    auto fresh = parse_policy_json(json);
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ(serialize_policy(taken), serialize_policy(*fresh));
  }
}

TEST_P(DocumentReuseTest, AWrittenDocumentIsNotTakenOnceTheFileHoldsOtherBytes) {
  const DocumentReuse reuse;
  Policy p = load("a.json");
  DocumentReuse::remember_written(path("a.json"), *d_.kinds, serialize_policy(p));
  p.scene = "handed back";
  DocumentReuse::hand_back_written(path("a.json"), *d_.kinds, std::move(p));
  write("a.json", 13);
  EXPECT_EQ(load("a.json"), document(13));
}

TEST_P(DocumentReuseTest, OnlyTheDocumentOfTheLastWrittenTextIsHandedBackAsWritten) {
  const DocumentReuse reuse;
  Policy p = load("a.json");  // read, not written
  DocumentReuse::hand_back_written(path("a.json"), *d_.kinds, Policy(p));
  EXPECT_EQ(load("a.json"), document(10));
}

// What a saved document is taken for is what its written text reads into:
// a document read, then edited as the list changes edit it.
TEST(DocumentRoundTrip, AnEditedDocumentReadsBackAsItWasWithoutItsMarks) {
  Policy p = document(10);
  p.modules.emplace("other", Module{.type = "other"});
  p.modules.at("taskctl").section_changed = true;
  p.modules.at("taskctl").enable_dyn_changed = true;
  std::vector<std::string>& list = p.modules.at("taskctl").variables.at(0).value.strings;
  for (const char* v : {"/opt/\xc3\xa9t\xc3\xa9/prog", "/a b/$x", "/\xf0\x9f\x98\x80", "", "/x/'y'"}) list.push_back(v);
  list.erase(list.begin());
  auto read = parse_policy_json(serialize_policy(p));
  ASSERT_TRUE(read.ok()) << read.error().chain_text();
  make_read_back(p);
  EXPECT_EQ(*read, p);
  EXPECT_EQ(serialize_policy(p), serialize_policy(*read));
}

INSTANTIATE_TEST_SUITE_P(BothLoads, DocumentReuseTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "CallResultPass" : "PlainRead"; });

}  // namespace
}  // namespace zelvo
