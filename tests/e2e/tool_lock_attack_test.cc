// The tool's writers under attack: an unprivileged process that locks what
// it can holds up no command.
#include <gmock/gmock.h>

#include "harness/lock_holder.h"
#include "tool_fixture.h"

namespace zelvo::e2e::tool {
namespace {

using ToolLockAttackTest = ToolTest;

constexpr const char* kZyvFilectl = "/etc/zelvo-scene/scene/zyv_filectl.json";

// A document whose one module, under the key, carries an addon of the size.
std::string document(std::string_view module, size_t addon_size) {
  return "{\"scene\": \"zyv_corvel\", \"enabled\": true, \"addon\": \"\", \"priority\": 1, \"audit\": false, "
         "\"interactive\": \"disabled\", \"third_party\": false, \"version\": 1, \"modules\": {\"" +
         std::string(module) +
         "\": {\"type\": \"t\", \"enabled\": true, \"interactive\": \"notice\", \"modules\": {}, \"rules\": [], "
         "\"variables\": [], \"addon\": \"" +
         std::string(addon_size, 'a') + "\"}}}";
}

TEST_F(ToolLockAttackTest, AnUnprivilegedLockHolderDelaysNoCommand) {
  write_file(kConfig, R"({"version": 1, "initialized": false, "sync_zelvo_utils": false, "box_enabled": false})");
  write_file(kZyvFilectl, document("m1", 1));
  write_file("/srv/overlay.json", document("m2", 1));
  const std::vector<std::vector<std::string>> commands = {
      {"config", "set", "--initialized", "true"},
      {"merge", "-b", kZyvFilectl, "-a", "/srv/overlay.json", "-o", kZyvFilectl},
      {"sync", "path", kZyvFilectl},
      {"sync", "all"},
  };
  // Once first, so that every lock file is there for the holder to try.
  for (const auto& args : commands) ASSERT_EQ(run_tool(args).exit_code, 0);
  UnprivilegedLockHolder holder("/etc/zelvo-scene");
  EXPECT_THAT(holder.locked(), ::testing::HasSubstr("/etc/zelvo-scene/scene\n"));
  EXPECT_THAT(holder.locked(), ::testing::HasSubstr(std::string(kConfig) + "\n"));
  EXPECT_THAT(holder.locked(), ::testing::Not(::testing::HasSubstr(".lock\n")));
  for (const auto& args : commands) {
    SCOPED_TRACE(testing::PrintToString(args));
    SubprocessResult r = finish_within(std::chrono::seconds(60), {}, [&] { return run_tool(args); });
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  log().take();
}

}  // namespace
}  // namespace zelvo::e2e::tool
