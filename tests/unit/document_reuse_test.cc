#include "policy/scene/document_reuse.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

// The document taken stands in for a parse of the same bytes: it writes
// what that parse writes, byte for byte, module order included, with
// several modules (nested ones too) in a text that lists them in an order
// their maps do not keep.
TEST_P(DocumentReuseTest, ATakenDocumentWritesTheBytesOfAFreshRead) {
  Policy p = document(10);
  p.modules.emplace("other", Module{.type = "other"});
  Module outer{.type = "outer"};
  for (const char* key : {"inner", "second", "third"}) outer.modules.emplace(key, Module{.type = key});
  p.modules.emplace("outer", std::move(outer));
  const std::string text = serialize_policy(p);
  ASSERT_TRUE(write_file_atomic(path("a.json"), text));
  const DocumentReuse reuse;
  hand_back_marked("a.json", load("a.json"));
  Policy taken = load("a.json");
  ASSERT_EQ(taken.scene, "handed back");
  taken.scene = p.scene;
  auto fresh = parse_policy_json(text);
  ASSERT_TRUE(fresh.ok()) << fresh.error().chain_text();
  EXPECT_EQ(serialize_policy(taken), serialize_policy(*fresh));
}

INSTANTIATE_TEST_SUITE_P(BothLoads, DocumentReuseTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "CallResultPass" : "PlainRead"; });

}  // namespace
}  // namespace zelvo
