/*
 * Checks the pblkctl variable hook one variable at a time. A uid list renders as an intlist and
 * the string kinds as quoted strlists, and an empty list of either renders as NULL. Each call may
 * add header lines but no body entries.
 */
#include "pblkctl/pblkctl_render.h"

#include <gtest/gtest.h>

namespace zelvo::pblkctl {
namespace {

// Sets only the string list and leaves the int list empty.
Variable strings(const char* name, VarKind kind, std::vector<std::string> values) {
  Variable v;
  v.name = name;
  v.value.kind = kind;
  v.value.strings = std::move(values);
  return v;
}

// Fixes the kind to Uid and fills only the int list.
Variable ints(const char* name, std::vector<int32_t> values) {
  Variable v;
  v.name = name;
  v.value.kind = VarKind::Uid;
  v.value.ints = std::move(values);
  return v;
}

TEST(PblkctlRenderTest, OneVariable) {
  const struct {
    const char* name;
    Variable var;
    std::vector<std::string> header;
  } cases[] = {
      // The empty intlist keeps its blank before "=".
      {"empty uids", ints("uids", {}), {"intlist uids = NULL"}},
      {"uids", ints("uids", {0, -1}), {"intlist uids = 0, -1"}},
      {"path", strings("pblk_list", VarKind::Path, {"/a", "/b"}), {"strlist pblk_list = \"/a\", \"/b\""}},
      {"empty package", strings("pblk_package_list", VarKind::Package, {}), {"strlist pblk_package_list = NULL"}},
      {"username", strings("users", VarKind::Username, {"root"}), {"strlist users = \"root\""}},
      {"kmod", strings("mods", VarKind::Kmod, {}), {"strlist mods = NULL"}},
      // Allow-lists and functions leave no trace.
      {"allow-list", strings("pblkctl_2f61", VarKind::PathPackage, {"/usr/bin/b"}), {}},
      {"func", strings("f", VarKind::Func, {"x"}), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh context for each case, so header lines from earlier cases do not pile up.
    RenderContext ctx;
    render_variable_pblkctl(ctx, c.var);
    EXPECT_EQ(ctx.header, c.header);
    // This hook adds no rules, so the body stays empty for every kind.
    EXPECT_TRUE(ctx.body.empty());
  }
}

}  // namespace
}  // namespace zelvo::pblkctl
