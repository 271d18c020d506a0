// The tool's writers under attack: an unprivileged process that locks what
// it can, and a merge whose result no reader could take back.
#include <gmock/gmock.h>

#include "harness/lock_holder.h"
#include "tool_fixture.h"

namespace zelvo::e2e::tool {
namespace {

using ToolLockAttackTest = ToolTest;

constexpr const char* kZyvFilectl = "/etc/zelvo-scene/scene/zyv_filectl.json";

// A document whose one module, under the key, has one path list holding the
// value.
std::string document(std::string_view module, std::string_view value) {
  return "{\"scene\": \"zyv_corvel\", \"enabled\": true, \"addon\": \"\", \"priority\": 1, \"audit\": false, "
         "\"interactive\": \"disabled\", \"third_party\": false, \"version\": 1, \"modules\": {\"" +
         std::string(module) +
         "\": {\"type\": \"t\", \"enabled\": true, \"interactive\": \"notice\", \"modules\": {}, \"rules\": [], "
         "\"variables\": [{\"name\": \"v\", \"value\": {\"type\": \"path\", \"value\": [\"" +
         std::string(value) + "\"]}}], \"addon\": \"\"}}}";
}

TEST_F(ToolLockAttackTest, AnUnprivilegedLockHolderDelaysNoCommand) {
  write_file(kConfig, R"({"version": 1, "initialized": false, "sync_zelvo_utils": false, "box_enabled": false})");
  write_file(kZyvFilectl, document("m1", "/a"));
  write_file("/srv/overlay.json", document("m2", "/b"));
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

// Each input is within the read bound, their merge is not: it is refused as
// a failed write, and the output keeps its content.
TEST_F(ToolLockAttackTest, AMergeLargerThanTheReadBoundWritesNothing) {
  constexpr size_t kValue = size_t{130} << 20;
  const std::string before = document("m", "/before");
  write_file(kZyvFilectl, before);
  write_file("/srv/base.json", document("m", std::string(kValue, 'a')));
  write_file("/srv/overlay.json", document("m", std::string(kValue, 'b')));
  SubprocessResult r = run_tool({"merge", "-b", "/srv/base.json", "-a", "/srv/overlay.json", "-o", kZyvFilectl});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(content_of(kZyvFilectl) == before) << "the output was replaced";
  const std::vector<std::string> records = log().take();
  ASSERT_FALSE(records.empty());
  EXPECT_THAT(records.back(), ::testing::StartsWith(tool_error(std::string("failed to run command: failed to save merged "
                                                                           "policy\n\nCaused by:\n    ") +
                                                               kZyvFilectl + " is too large: ")));
  EXPECT_THAT(records.back(), ::testing::EndsWith(" bytes (at most 268435456)"));
  remove_path("/srv/base.json");
  remove_path("/srv/overlay.json");
  // What is there reads and syncs as before.
  EXPECT_EQ(run_tool({"sync", "path", kZyvFilectl}).exit_code, 0);
}

}  // namespace
}  // namespace zelvo::e2e::tool
