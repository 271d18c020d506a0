// config get and config set on the settings file.
#include <sys/stat.h>

#include "tool_fixture.h"

namespace zelvo::e2e::tool {
namespace {

using ConfigTest = ToolTest;

// Builds the exact text config set writes: two-space indentation, the keys in the order version,
// initialized, sync_zelvo_utils, box_enabled, and no trailing newline. Each argument goes in
// verbatim as a JSON literal, e.g. "null" or "7".
std::string written(const char* version, const char* initialized, const char* sync, const char* box) {
  return std::string("{\n  \"version\": ") + version + ",\n  \"initialized\": " + initialized +
         ",\n  \"sync_zelvo_utils\": " + sync + ",\n  \"box_enabled\": " + box + "\n}";
}

struct GetCase {
  std::string file;
  std::string flag;
  std::string printed;
};

// An absent or null setting prints as false, and unknown keys such as "extra" are ignored. A
// four-element array is read by position as version, initialized, sync_zelvo_utils, box_enabled,
// so [1, true, false, null] gives initialized true and sync false. get never rewrites the file.
TEST_F(ConfigTest, GetPrintsTheSettingWithoutNewline) {
  const std::vector<GetCase> cases = {
      {R"({"box_enabled": true})", "--box-enabled", "true"},
      {R"({"box_enabled": true})", "--initialized", "false"},
      {R"({"initialized": null})", "--initialized", "false"},
      {R"({"initialized": false})", "--initialized", "false"},
      {"{}", "--sync-zelvo-utils", "false"},
      {R"({"sync_zelvo_utils": true, "extra": 5})", "--sync-zelvo-utils", "true"},
      {"[1, true, false, null]", "--initialized", "true"},
      {"[1, true, false, null]", "--sync-zelvo-utils", "false"},
  };
  for (const GetCase& c : cases) {
    SCOPED_TRACE(c.file + " " + c.flag);
    write_file(kConfig, c.file);
    expect_run({"config", "get", c.flag}, 0, c.printed, "");
    EXPECT_EQ(content_of(kConfig), c.file);
  }
  EXPECT_EQ(log().take(), std::vector<std::string>{});
}

// set always rewrites the whole file, even with no options. Absent fields become null and unknown
// keys are dropped. Case 1: extra 5 is dropped, initialized becomes true, the rest null. Case 2:
// version 7 and box true are kept, initialized and sync are null. Case 3: the array keeps version
// 1 and initialized true, while sync becomes true and box false.
TEST_F(ConfigTest, SetRewritesTheFileInItsLayout) {
  struct SetCase {
    std::string file;
    std::vector<std::string> options;
    std::string result;
  };
  const std::vector<SetCase> cases = {
      {R"({"initialized": false, "extra": 5})", {"--initialized", "true"}, written("null", "true", "null", "null")},
      {R"({"version": 7, "box_enabled": true})", {}, written("7", "null", "null", "true")},
      {"[1, true, false, null]", {"--box-enabled", "false", "--sync-zelvo-utils", "true"},
       written("1", "true", "true", "false")},
      {written("3", "true", "true", "true"), {"--initialized", "false", "--sync-zelvo-utils", "false",
                                              "--box-enabled", "false"},
       written("3", "false", "false", "false")},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.file);
    // The file starts with mode 0640, and the permission bits must be exactly 0640 after each set.
    write_file(kConfig, c.file, 0640);
    std::vector<std::string> args{"config", "set"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    expect_run(args, 0, "", "");
    EXPECT_EQ(content_of(kConfig), c.result);
    struct stat st;
    ASSERT_EQ(::stat(kConfig, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
  EXPECT_EQ(log().take(), std::vector<std::string>{});
}

// With no settings file, get and set both fail with status 1 and the same message, set does not
// create the file, and each failure logs one record.
TEST_F(ConfigTest, MissingFileIsAnErrorAndIsNotCreated) {
  const std::string missing = "failed to load config from file: No such file or directory (os error 2)\n";
  expect_run({"config", "get", "--box-enabled"}, 1, "", missing);
  expect_run({"config", "set", "--box-enabled", "true"}, 1, "", missing);
  EXPECT_FALSE(exists(kConfig));
  EXPECT_EQ(log().take().size(), 2u);
}

// Each malformed content fails get and set alike with status 1. Standard error appends the
// reader's message to the top message, syslog lists it under "Caused by:", and the file keeps its
// bytes. The cases are empty input, truncation, a three-element array where four are needed, a
// version that is not a u32, a duplicate key, and text after the object.
TEST_F(ConfigTest, InvalidFilesAreReaderErrorsAndStayAsTheyWere) {
  struct BadCase {
    std::string file;
    std::string reader_message;
  };
  const std::vector<BadCase> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"initialized": tr)", "EOF while parsing a value at line 1 column 18"},
      {"[1, true, false]", "invalid length 3, expected struct Config with 4 elements at line 1 column 16"},
      {R"({"version": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 14"},
      {R"({"version": 1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 15"},
      {R"({"initialized": true, "initialized": false})", "duplicate field `initialized` at line 1 column 35"},
      {"{}\n{}", "trailing characters at line 2 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.file);
    write_file(kConfig, c.file);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"config", "get", "--initialized"},
          std::vector<std::string>{"config", "set", "--initialized", "true"}}) {
      expect_run(args, 1, "", "falied to deserialize config data: " + c.reader_message + "\n");
      EXPECT_EQ(log().take(), std::vector<std::string>{tool_error(
                                  "failed to run command: falied to deserialize config data\n\nCaused by:\n    " +
                                  c.reader_message)});
    }
    EXPECT_EQ(content_of(kConfig), c.file);
  }
}

TEST_F(ConfigTest, UnwritableFileIsASaveErrorAndKeepsItsContent) {
  // The path becomes a symlink into a read-only tmpfs, so even root's write fails with os error
  // 30. Loading succeeds, so the error comes from the save.
  make_read_only(kConfig, R"({"initialized": false})");
  expect_run({"config", "set", "--initialized", "true"}, 1, "",
             "failed to save config to file: Read-only file system (os error 30)\n");
  EXPECT_EQ(content_of(kConfig), R"({"initialized": false})");
  EXPECT_EQ(log().take(), std::vector<std::string>{tool_error(
                              "failed to run command: failed to save config to file\n\nCaused by:\n"
                              "    Read-only file system (os error 30)")});
}

TEST_F(ConfigTest, DirectoryInPlaceOfTheFileIsALoadError) {
  // A directory at the settings path fails at load with os error 21 and logs one record.
  make_dirs(kConfig);
  expect_run({"config", "get", "--initialized"}, 1, "",
             "failed to load config from file: Is a directory (os error 21)\n");
  EXPECT_EQ(log().take().size(), 1u);
}

}  // namespace
}  // namespace zelvo::e2e::tool

namespace zelvo::e2e::tool {
namespace {

// A config set that died before its rename left a temporary file; the next
// config set (which holds the settings file's lock) removes it, and only
// names of exactly that form that are regular files.
TEST_F(ConfigTest, SetRemovesLeftoverTemporaryFiles) {
  const std::string dir = "/etc/zelvo-scene/";
  // Each planted name and whether the next set must remove it. Only the first name's form is
  // removed. A nine-character suffix, uppercase letters, an extra leading character and a .bak
  // name are all kept.
  const struct {
    const char* name;
    bool removed;
  } planted[] = {
      {"config.json.tmp.a1b2c3d4e5", true},
      {"config.json.tmp.a1b2c3d4e", false},
      {"config.json.tmp.A1B2C3D4E5", false},
      {"xconfig.json.tmp.a1b2c3d4e5", false},
      {"config.json.bak", false},
  };
  for (const auto& p : planted) write_file(dir + p.name, "partial");
  // This name has the removable form but is a directory, so it must survive.
  make_dirs(dir + "config.json.tmp.0000000000");
  write_file(kConfig, R"({"initialized": false})");
  expect_run({"config", "get", "--initialized"}, 0, "false", "");
  EXPECT_TRUE(exists(dir + "config.json.tmp.a1b2c3d4e5")) << "config get takes no lock and removes nothing";
  expect_run({"config", "set", "--initialized", "true"}, 0, "", "");
  for (const auto& p : planted) EXPECT_EQ(exists(dir + p.name), !p.removed) << p.name;
  EXPECT_TRUE(exists(dir + "config.json.tmp.0000000000"));
  // After the cleanup, set still writes the whole file in written's layout, with fields that were
  // absent as null.
  EXPECT_EQ(content_of(kConfig), written("null", "true", "null", "null"));
}

}  // namespace
}  // namespace zelvo::e2e::tool
