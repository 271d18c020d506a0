// Inputs the tool must refuse rather than wait on or take whole: a FIFO, a
// device, a file of tens of GB. Every command ends with its failure report
// and status 1, never hanging and never aborting.
#include <gmock/gmock.h>

#include "tool_fixture.h"

namespace zelvo::e2e::tool {
namespace {

using UnreadableInputTest = ToolTest;

constexpr const char* kZyvFilectl = "/etc/zelvo-scene/scene/zyv_filectl.json";
constexpr const char* kBase = "/srv/base.json";
constexpr const char* kOverlay = "/srv/overlay.json";
constexpr std::chrono::seconds kDeadline{20};

const std::string kValidDocument =
    "{\"scene\": \"zyv_corvel\", \"enabled\": true, \"addon\": \"\", \"priority\": 1, \"audit\": false, "
    "\"interactive\": \"disabled\", \"third_party\": false, \"version\": 1, \"modules\": {}}";

enum class Kind { Fifo, DeviceLink, Oversized };

struct KindCase {
  Kind kind;
  const char* name;
};
constexpr KindCase kKinds[] = {
    {Kind::Fifo, "FIFO"}, {Kind::DeviceLink, "link to /dev/zero"}, {Kind::Oversized, "sparse 32 GiB"}};

// Puts a file of the kind at the path; the cause its read fails with.
std::string plant(Kind kind, const std::string& path) {
  switch (kind) {
    case Kind::Fifo:
      make_fifo(path);
      return "not a regular file";
    case Kind::DeviceLink:
      remove_path(path);
      EXPECT_EQ(::symlink("/dev/zero", path.c_str()), 0) << std::strerror(errno);
      return "not a regular file";
    case Kind::Oversized:
      make_sparse(path, off_t{32} << 30);
      return path + " is too large: 34359738368 bytes (at most 268435456)";
  }
  return {};
}

// The syslog record of a failed command whose chain is the context (if
// any) over the cause.
std::string report(const std::string& context, const std::string& cause) {
  if (context.empty()) return tool_error("failed to run command: " + cause);
  return tool_error("failed to run command: " + context + "\n\nCaused by:\n    " + cause);
}

struct CommandCase {
  const char* what;
  std::string planted;  // the input that gets the bad file
  std::vector<std::string> args;
  std::string context;  // of the read failure in the command's chain
  std::vector<std::string> first_records = {};  // logged before the failure
};

TEST_F(UnreadableInputTest, EveryCommandRefusesTheFileAndReports) {
  const std::string merge_line =
      tool_info(std::string("running merge command: ") + kBase + " + [\"" + kOverlay + "\"] => " + kZyvFilectl);
  const std::vector<CommandCase> commands = {
      {"config get", kConfig, {"config", "get", "--initialized"}, "failed to load config from file"},
      {"config set", kConfig, {"config", "set", "--initialized", "true"}, "failed to load config from file"},
      {"sync all", kZyvFilectl, {"sync", "all"}, ""},
      {"sync path", kZyvFilectl, {"sync", "path", kZyvFilectl}, ""},
      {"merge base", kBase, {"merge", "-b", kBase, "-a", kOverlay, "-o", kZyvFilectl}, "", {merge_line}},
      {"merge overlay", kOverlay, {"merge", "-b", kBase, "-a", kOverlay, "-o", kZyvFilectl},
       "failed to load to_add policy", {merge_line}},
  };
  for (const KindCase& k : kKinds) {
    for (const CommandCase& c : commands) {
      SCOPED_TRACE(std::string(c.what) + " on " + k.name);
      write_file(kBase, kValidDocument);
      write_file(kOverlay, kValidDocument);
      write_file(kZyvFilectl, kValidDocument);
      const std::string cause = plant(k.kind, c.planted);
      // Little memory: a reader that took the file whole fails at once
      // instead of filling the machine's memory.
      const SubprocessResult r = finish_within(kDeadline, {c.planted},
                                               [&] { return run_tool(c.args, As::RootWithSmallMemory); });
      EXPECT_EQ(r.exit_code, 1) << "signal " << r.signal << ": " << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, (c.context.empty() ? "" : c.context + ": ") + cause + "\n");
      EXPECT_EQ(log().take(), lines({c.first_records, {report(c.context, cause)}}));
      EXPECT_FALSE(exists(std::string(kPolicy) + "zyv_filectl.json.policy")) << "nothing is rendered";
      EXPECT_THAT(Standins::call_lines(), ::testing::IsEmpty());
      remove_path(c.planted);
    }
  }
}

// Whatever a command throws ends in the failure report with status 1: here
// an allocation that fails for a document below the size bound.
TEST_F(UnreadableInputTest, AnExceptionIsReportedNotAnAbort) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer ends the process on a failed allocation";
#endif
  make_sparse(kConfig, off_t{200} << 20);
  const SubprocessResult r = run_tool({"config", "get", "--initialized"}, As::RootWithSmallMemory);
  EXPECT_EQ(r.exit_code, 1) << "signal " << r.signal << ": " << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "std::bad_alloc\n");
  EXPECT_EQ(log().take(), std::vector<std::string>{tool_error("failed to run command: std::bad_alloc")});
}

}  // namespace
}  // namespace zelvo::e2e::tool
