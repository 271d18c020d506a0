// App equality, the accessors of the kid value and the debug texts the
// operation messages carry.
#include <gtest/gtest.h>

#include "kidctl/kid_debug_text.h"
#include "kidctl/kid_model.h"

namespace zelvo::kidctl {
namespace {

TEST(KidModelTest, AppEqualityIsKindAndFirstText) {
  struct Case {
    App a, b;
    bool equal;
  };
  // Equality compares only the kind and the first text: packages differing in readable name and
  // type are equal, a path never equals a package of the same text, and paths match as exact
  // strings, so a trailing slash differs.
  const Case cases[] = {
      {App::package("a.b", "A", AppType::App), App::package("a.b", "Other", AppType::System), true},
      {App::path("/usr/bin/x"), App::path("/usr/bin/x"), true},
      {App::path("a.b"), App::package("a.b", "a.b", AppType::System), false},
      {App::package("a.b", "A", AppType::App), App::package("a.c", "A", AppType::App), false},
      {App::path("/x"), App::path("/x/"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << debug_text(c.a) << " vs " << debug_text(c.b);
    // The reversed comparison keeps operator== symmetric.
    EXPECT_EQ(c.b == c.a, c.equal);
  }
}

TEST(KidModelTest, KidAccessorsFollowTheKind) {
  // kid_of hands back a pointer into the variable's own Kid, so the push_back is seen through the
  // const overload below.
  Variable v{"k", kid_value(Kid{})};
  ASSERT_NE(kid_of(v), nullptr);
  kid_of(v)->resource.push_back("/root/x");
  const Variable& cv = v;
  EXPECT_EQ(kid_of(cv)->resource, std::vector<std::string>{"/root/x"});
  // Each accessor gives null unless the value's kind matches it.
  EXPECT_EQ(pvids_of(v), nullptr);

  // A copy is deep: changing it leaves the original alone.
  Variable copy = v;
  kid_of(copy)->resource.clear();
  EXPECT_EQ(kid_of(v)->resource.size(), 1u);
  // Clearing the copy's resources makes the two unequal, so Variable equality reaches into the Kid
  // payload.
  EXPECT_FALSE(copy == v);

  Variable list{"p", VariableTypes::string_list(VarKind::Path, {"/a"})};
  EXPECT_EQ(kid_of(list), nullptr);
  Variable cards{"n", netcard_value({})};
  EXPECT_EQ(kid_of(cards), nullptr);
  EXPECT_NE(netcards_of(cards), nullptr);
}

TEST(KidModelTest, DebugTexts) {
  EXPECT_EQ(debug_text(App::path("/usr/bin/x")), R"(Path("/usr/bin/x"))");
  // Quotes are escaped and the tab is written as \t, while the non-ASCII letter passes through as
  // is.
  EXPECT_EQ(debug_text(App::package("a\"b", "Bé\t", AppType::App)),
            R"(Package { name: "a\"b", readable_name: "Bé\t", package_type: App })");
  EXPECT_EQ(debug_text(App::package("p", "", AppType::System)),
            R"(Package { name: "p", readable_name: "", package_type: System })");
  EXPECT_EQ(debug_text(KidPolicy{"s", "u", "/home/u/d", {}}),
            R"(Policy { subject: "s", user: "u", object: "/home/u/d", permission: [] })");
  // Permissions print in stored order, not sorted.
  EXPECT_EQ(debug_text(KidPolicy{"s", "u", "/home/u/d", {Permission::Read, Permission::Execute, Permission::Delete,
                                                         Permission::Rename, Permission::Write}}),
            R"(Policy { subject: "s", user: "u", object: "/home/u/d", permission: [Read, Execute, Delete, Rename, Write] })");
  // The uid prints as an unsigned decimal, so the largest 32-bit value stays 4294967295; the
  // newline in the subject is escaped.
  EXPECT_EQ(debug_text(DeviceBlacklist{"s\n", 4294967295u, DeviceResource::Microphone}),
            R"(DeviceBlacklist { subject: "s\n", uid: 4294967295, object: Microphone })");
  EXPECT_EQ(debug_text(DeviceBlacklist{"s", 0, DeviceResource::Camera}),
            R"(DeviceBlacklist { subject: "s", uid: 0, object: Camera })");
}

}  // namespace
}  // namespace zelvo::kidctl
