// A NULL option record or count pointer is refused, never read.
#include <gtest/gtest.h>

#include "filectl_fixture.h"

namespace zelvo::e2e::filectl {
namespace {

class NullOptionTest : public FilectlTest {};

TEST_F(NullOptionTest, ExportsRefuseWithoutTouchingTheDocuments) {
  // A snapshot of the zyv document taken before any call; it is compared at the end to show that
  // no export wrote it.
  const std::string before = *read_file(kZyvJson);
  const std::string dir = std::string(kData);
  const char* paths[] = {dir.c_str()};
  const char* pkgs[] = {"pkg"};
  // The results are gathered while the array is initialized, so every export runs before any
  // expectation is checked; the name labels the row that fails.
  const struct {
    const char* name;
    int result;
  } calls[] = {
      {"add_by_path", lib().add_by_path(dir.c_str(), nullptr)},
      {"remove_by_path", lib().remove_by_path(dir.c_str(), nullptr)},
      {"multi_add_by_path", lib().multi_add_by_path(paths, 1, nullptr)},
      {"multi_remove_by_path", lib().multi_remove_by_path(paths, 1, nullptr)},
      {"add_by_pkg", lib().add_by_pkg("pkg", nullptr)},
      {"remove_by_pkg", lib().remove_by_pkg("pkg", nullptr)},
      {"multi_add_by_pkg", lib().multi_add_by_pkg(pkgs, 1, nullptr)},
      {"multi_remove_by_pkg", lib().multi_remove_by_pkg(pkgs, 1, nullptr)},
      {"exception_add", lib().exception_add(2, dir.c_str(), 0, "x", nullptr)},
      {"exception_remove", lib().exception_remove(2, dir.c_str(), 0, "x", nullptr)},
      {"exception_multi_add", lib().exception_multi_add(2, dir.c_str(), 0, pkgs, 1, nullptr)},
      {"exception_multi_remove", lib().exception_multi_remove(2, dir.c_str(), 0, pkgs, 1, nullptr)},
      {"exception_clear", lib().exception_clear(2, dir.c_str(), nullptr)},
      {"self_protect_add", lib().self_protect_add(1, "/x", nullptr)},
      {"self_protect_remove", lib().self_protect_remove(1, "/x", nullptr)},
      {"set_module_status", lib().set_module_status(0, nullptr)},
      {"get_module_status", lib().get_module_status(nullptr)},
      {"get_module_status_from_json", lib().get_module_status_from_json(nullptr)},
  };
  for (const auto& c : calls) EXPECT_EQ(c.result, -1) << c.name;
  // 7 works as a sentinel. A refusing getter must leave the count as it found it, which is checked
  // after all three getters have run.
  int count = 7;
  EXPECT_EQ(lib().get_policy(&count, nullptr), nullptr);
  EXPECT_EQ(lib().get_pkg_policy(&count, nullptr), nullptr);
  EXPECT_EQ(lib().exception_get(&count, nullptr), nullptr);
  EXPECT_EQ(count, 7);
  // The second half passes a valid option but a NULL count pointer. It must also be refused with
  // NULL and never written through.
  const SceneOption o = option();
  EXPECT_EQ(lib().get_policy(nullptr, &o), nullptr);
  EXPECT_EQ(lib().get_pkg_policy(nullptr, &o), nullptr);
  EXPECT_EQ(lib().exception_get(nullptr, &o), nullptr);
  EXPECT_EQ(*read_file(kZyvJson), before);
  EXPECT_TRUE(Standins::call_lines().empty());
}

}  // namespace
}  // namespace zelvo::e2e::filectl
