// merge: overlays laid over a base document into a known scene file.
#include "tool_fixture.h"

namespace zelvo::e2e::tool {
namespace {

using MergeTest = ToolTest;

constexpr const char* kBase = "/srv/base.json";
constexpr const char* kOverlay = "/srv/overlay.json";
// Outputs are matched by exact path text: NothingIsDoneWithoutOverlayOrForAnotherOutput shows that
// a doubled slash, a missing leading slash or another scene file name each leave the output
// unwritten.
constexpr const char* kZyvFilectl = "/etc/zelvo-scene/scene/zyv_filectl.json";

// One module "filectl" with one rule and the given variables (JSON text).
std::string document(std::string_view scene, int priority, std::string_view variables,
                     std::string_view rule_name = "r") {
  // Builds a compact one-line document whose only varying parts are the scene, the priority, the
  // single rule's name and the spliced variables list. An empty variables argument gives
  // "variables": []. The expected outputs are the tool's pretty-printed re-rendering, not this
  // input text.
  return std::string("{\"scene\": \"") + std::string(scene) + "\", \"enabled\": true, \"addon\": \"\", \"priority\": " +
         std::to_string(priority) +
         ", \"audit\": false, \"interactive\": \"disabled\", \"third_party\": false, \"version\": 1, \"modules\": "
         "{\"filectl\": {\"type\": \"filectl\", \"enabled\": true, \"interactive\": \"notice\", \"modules\": {}, "
         "\"rules\": [{\"name\": \"" +
         std::string(rule_name) +
         "\", \"operation\": \"deny\", \"user\": \"*\", \"subject\": \"*\", \"object\": \"o\", \"object_type\": "
         "\"file\", \"permission\": [\"read\"], \"func\": \"\", \"eval_func\": \"\"}], \"variables\": [" +
         std::string(variables) + "], \"addon\": \"\"}}}";
}

// Splices the values in as raw JSON array elements. For example, path_var("path", R"("/b")") gives
// {"name": "file_protect_list", "value": {"type": "path", "value": ["/b"]}}; the type argument is
// the variable's kind that merging compares.
std::string path_var(std::string_view type, std::string_view values) {
  return std::string("{\"name\": \"file_protect_list\", \"value\": {\"type\": \"") + std::string(type) +
         "\", \"value\": [" + std::string(values) + "]}}";
}

// The info record logged at the start of every merge. to_add is the overlay list as JSON array
// text, for example ["/srv/overlay.json"]. The base shown is fixed, so this fits only runs that
// pass kBase as -b.
std::string merge_line(std::string_view to_add, std::string_view output) {
  return tool_info("running merge command: /srv/base.json + " + std::string(to_add) + " => " + std::string(output));
}

// The overlay's top-level fields (scene qarn, priority 20) replace the base's. Both rules are
// kept. The path values are joined without duplicates and in sorted order: base /b,/a,/b plus
// overlay /c,/a gives /a,/b,/c.
TEST_F(MergeTest, WritesTheMergedDocument) {
  write_file(kBase, document("zyv_corvel", 10, path_var("path", R"("/b", "/a", "/b")"), "z"));
  write_file(kOverlay, document("qarn", 20, path_var("path", R"("/c", "/a")"), "a"));
  write_file(kZyvFilectl, "previous");
  // The arguments after the command line are the expected exit code, standard output and standard
  // error.
  expect_run({"merge", "-b", kBase, "-a", kOverlay, "-o", kZyvFilectl}, 0, "", "");
  // The pretty-printed rule as it sits inside "rules", indented eight spaces.
  const std::string rule_a =
      "        {\n          \"name\": \"a\",\n          \"operation\": \"deny\",\n          \"user\": \"*\",\n"
      "          \"subject\": \"*\",\n          \"object\": \"o\",\n          \"object_type\": \"file\",\n"
      "          \"permission\": [\n            \"read\"\n          ],\n          \"func\": \"\",\n"
      "          \"eval_func\": \"\"\n        }";
  std::string rule_z = rule_a;
  // The first quoted "a" in rule_a is the name value, so replacing those three characters gives
  // the base rule z with every other field unchanged.
  rule_z.replace(rule_z.find("\"a\""), 3, "\"z\"");
  EXPECT_EQ(content_of(kZyvFilectl),
            "{\n  \"scene\": \"qarn\",\n  \"enabled\": true,\n  \"addon\": \"\",\n  \"priority\": 20,\n"
            "  \"audit\": false,\n  \"interactive\": \"disabled\",\n  \"third_party\": false,\n  \"version\": 1,\n"
            "  \"modules\": {\n    \"filectl\": {\n      \"type\": \"filectl\",\n      \"enabled\": true,\n"
            "      \"interactive\": \"notice\",\n      \"modules\": {},\n      \"rules\": [\n" +
                rule_a + ",\n" + rule_z +
                "\n      ],\n      \"variables\": [\n        {\n          \"name\": \"file_protect_list\",\n"
                "          \"value\": {\n            \"type\": \"path\",\n            \"value\": [\n"
                "              \"/a\",\n              \"/b\",\n              \"/c\"\n            ]\n          }\n"
                "        }\n      ],\n      \"addon\": \"\"\n    }\n  }\n}");
  // Exactly one record is logged, naming the single overlay.
  EXPECT_EQ(log().take(), std::vector<std::string>{merge_line("[\"/srv/overlay.json\"]", kZyvFilectl)});
  EXPECT_EQ(Standins::calls(), std::vector<StandinCall>{});
}

// Both -a and --add append to the overlay list. Later overlays win on top-level fields, so second
// (priority 30) ends up in the output over first (20).
TEST_F(MergeTest, OverlaysApplyInOrder) {
  write_file(kBase, document("zyv_corvel", 10, path_var("path", R"("/b")")));
  write_file("/srv/a1.json", document("first", 20, path_var("path", R"("/a")")));
  write_file("/srv/a2.json", document("second", 30, path_var("path", R"("/c")")));
  expect_run({"merge", "-b", kBase, "-a", "/srv/a1.json", "--add", "/srv/a2.json", "-o", kZyvFilectl}, 0, "", "");
  const std::string out = content_of(kZyvFilectl);
  EXPECT_NE(out.find("\"scene\": \"second\",\n  \"enabled\": true,\n  \"addon\": \"\",\n  \"priority\": 30,"),
            std::string::npos)
      << out;
  // The values of all three documents are joined into one sorted list.
  EXPECT_NE(out.find("\"/a\",\n              \"/b\",\n              \"/c\"\n"), std::string::npos) << out;
  // The overlays appear in the record in command-line order.
  EXPECT_EQ(log().take(),
            std::vector<std::string>{merge_line("[\"/srv/a1.json\", \"/srv/a2.json\"]", kZyvFilectl)});
}

// Base and overlay differ only in the variable's kind (path against package). The merge still
// succeeds, keeps the base value and logs a warning under the identity paired with the output file
// name in this table.
TEST_F(MergeTest, TypeWarningCarriesTheIdentityOfTheOutputsInstance) {
  const std::vector<std::pair<std::string, std::string>> outputs = {
      {"zyv_pblkctl.json", "scene-exectl-plugin"}, {"qarn_pblkctl.json", "scene-exectl-plugin"},
      {"zyv_filectl.json", "zelvo-filectl"},       {"qarn_filectl.json", "zelvo-filectl"},
      {"zelvo_self_protect.json", "zelvo-filectl"}, {"zyv_kmodblk.json", "zelvo-kmodblk"},
      {"zyv_kmodctl.json", "zelvo-kmodctl"},       {"qarn_kmodctl.json", "zelvo-kmodctl"},
      {"zyv_netctl.json", "zelvo-netctl"},         {"zyv_taskctl.json", "zelvo-taskctl"},
      {"qarn_taskctl.json", "zelvo-taskctl"},
  };
  const std::string base = document("zyv_corvel", 10, path_var("path", R"("/b", "/a")"));
  write_file(kBase, base);
  write_file(kOverlay, document("zyv_corvel", 10, path_var("package", R"("/c")")));
  for (const auto& [file, identity] : outputs) {
    SCOPED_TRACE(file);
    const std::string output = kScene + file;
    // The take() below drains the log, so each output name is checked only against the records of
    // its own run.
    expect_run({"merge", "-b", kBase, "-a", kOverlay, "-o", output}, 0, "", "");
    EXPECT_EQ(log().take(),
              (std::vector<std::string>{
                  merge_line("[\"/srv/overlay.json\"]", output),
                  record(44, identity, "skip merging variables differ in type at zyv_corvel.filectl.file_protect_list")}));
    // The base value stays: "/b", "/a" in its order, of kind path.
    EXPECT_NE(content_of(output).find("\"type\": \"path\",\n            \"value\": [\n              \"/b\",\n"
                                      "              \"/a\"\n"),
              std::string::npos)
        << content_of(output);
  }
}

// /srv/base.json is never written here, yet every run exits 0. The checks for an overlay and for a
// known output therefore come before any input is read.
TEST_F(MergeTest, NothingIsDoneWithoutOverlayOrForAnotherOutput) {
  write_file(kOverlay, document("qarn", 20, ""));
  const std::vector<std::vector<std::string>> cases = {
      {"merge", "-b", "/srv/missing.json", "-o", kZyvFilectl},
      {"merge", "-b", kBase, "-a", kOverlay, "-o", "/etc/zelvo-scene/scene/zyv_kidctl.json"},
      {"merge", "-b", kBase, "-a", kOverlay, "-o", "/tmp/x.json"},
      {"merge", "-b", kBase, "-a", kOverlay, "-o", "/etc/zelvo-scene//scene/zyv_filectl.json"},
      {"merge", "-b", kBase, "-a", kOverlay, "-o", "etc/zelvo-scene/scene/zyv_filectl.json"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    expect_run(args, 0, "", "");
    // Only the merge line is logged, with no error record.
    EXPECT_EQ(log().take().size(), 1u);  // the merge line alone
  }
  // Checking kZyvFilectl also covers the doubled-slash spelling, which names the same file.
  for (const char* path : {kZyvFilectl, "/etc/zelvo-scene/scene/zyv_kidctl.json", "/tmp/x.json"})
    EXPECT_FALSE(exists(path)) << path;
}

// Base read failures that happen before parsing surface as the bare OS error. A base parse failure
// names the base path. An overlay failure gets the to_add context without a path. Overlays are
// read in order, and the first failure stops the command: missing before bad reports the missing
// file, and bad before missing reports the parse error.
TEST_F(MergeTest, NothingIsWrittenWhenAnInputFails) {
  const std::string good = document("qarn", 20, "");
  write_file("/srv/good.json", good);
  // The integer where a string is expected sits at column 11, right after "scene": and its space.
  write_file("/srv/bad.json", "{\"scene\": 5}");
  // A directory with a JSON name, so opening it for reading gives os error 21.
  make_dirs("/srv/dir.json");
  struct FailCase {
    std::vector<std::string> inputs;  // base, then overlays
    std::string err;
  };
  const std::vector<FailCase> cases = {
      {{"/srv/missing.json", "/srv/good.json"}, "No such file or directory (os error 2)"},
      {{"/srv/dir.json", "/srv/good.json"}, "Is a directory (os error 21)"},
      {{"/srv/bad.json", "/srv/good.json"},
       "failed to load base_on policy from /srv/bad.json: failed to deserialize policy: "
       "invalid type: integer `5`, expected a string at line 1 column 11"},
      {{"/srv/good.json", "/srv/good.json", "/srv/missing.json", "/srv/bad.json"},
       "failed to load to_add policy: No such file or directory (os error 2)"},
      {{"/srv/good.json", "/srv/bad.json", "/srv/missing.json"},
       "failed to load to_add policy: failed to deserialize policy: "
       "invalid type: integer `5`, expected a string at line 1 column 11"},
  };
  // Written once for all cases, so each "previous" check shows that no failing case wrote the
  // output.
  write_file(kZyvFilectl, "previous");
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.err);
    std::vector<std::string> args{"merge", "-b", c.inputs[0]};
    // Each overlay gets its own -a flag.
    for (size_t i = 1; i < c.inputs.size(); ++i) args.insert(args.end(), {"-a", c.inputs[i]});
    args.insert(args.end(), {"-o", kZyvFilectl});
    expect_run(args, 1, "", c.err + "\n");
    EXPECT_EQ(content_of(kZyvFilectl), "previous");
  }
}

// The base serves as its own overlay, so loading succeeds and only the save can fail. The
// read-only file keeps its content.
TEST_F(MergeTest, UnwritableOutputIsASaveError) {
  write_file(kBase, document("zyv_corvel", 10, ""));
  make_read_only(kZyvFilectl, "previous");
  expect_run({"merge", "-b", kBase, "-a", kBase, "-o", kZyvFilectl}, 1, "",
             "failed to save merged policy: Read-only file system (os error 30)\n");
  EXPECT_EQ(content_of(kZyvFilectl), "previous");
}

}  // namespace
}  // namespace zelvo::e2e::tool
