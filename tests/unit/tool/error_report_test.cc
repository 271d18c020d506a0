// How the tool renders a failed command and its merge log line.
#include <gtest/gtest.h>

#include "tool/run_command.h"

namespace zelvo::tool {
namespace {

// A lone error renders as its bare text. With causes, the outermost text comes first, then a blank
// line and "Caused by:", then the inner texts from outer to inner. A single cause is indented with
// no number; two or more are numbered from 0.
TEST(ErrorReport, CausesFollowUnderCausedBy) {
  EXPECT_EQ(error_report(Error::message("alone")), "alone");
  EXPECT_EQ(error_report(Error::os(2).context("failed to load config from file")),
            "failed to load config from file\n\nCaused by:\n    No such file or directory (os error 2)");
  Error three = Error::reader("EOF while parsing a value at line 1 column 0")
                    .context("failed to deserialize policy")
                    .context("failed to load base_on policy from /b");
  EXPECT_EQ(error_report(three),
            "failed to load base_on policy from /b\n\nCaused by:\n"
            "    0: failed to deserialize policy\n"
            "    1: EOF while parsing a value at line 1 column 0");
  // Eleven contexts over "root" give causes 0: c9 down to 9: c0 and 10: root. The numbers are
  // right-aligned, so the one-digit 9 gets one more space than 10 and the colons line up.
  Error twelve = Error::message("root");
  for (int i = 0; i < 11; ++i) twelve = std::move(twelve).context("c" + std::to_string(i));
  const std::string report = error_report(twelve);
  EXPECT_NE(report.find("\n    9: c0\n   10: root"), std::string::npos) << report;
}

TEST(MergeLogLine, ListsTheOverlaysQuoted) {
  // Overlays are shown as debug-quoted strings, with quote, backslash and newline escaped. An
  // empty overlay list prints as [].
  EXPECT_EQ(merge_log_line({"/b", {}, "/o"}), "running merge command: /b + [] => /o");
  EXPECT_EQ(merge_log_line({"/b", {"/a1", "a \"q\" \\ \n"}, "/o"}),
            "running merge command: /b + [\"/a1\", \"a \\\"q\\\" \\\\ \\n\"] => /o");
}

}  // namespace
}  // namespace zelvo::tool
