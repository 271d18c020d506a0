// Loading scene documents from the system's scene directory.
#include <sys/stat.h>

#include <cstdio>

#include "harness/sandbox_env.h"
#include "policy/scene/store.h"

namespace zelvo::e2e {
namespace {

constexpr const char* kZyvFilectl = "/etc/zelvo-scene/scene/zyv_filectl.json";

// Prints the outcome of load_policy_bytes(argv[1]) as an unprivileged user.
ZELVO_E2E_SUBCALL_FN(load_as_nobody) {
  // Exit code 100 marks a missing argument or a failed privilege drop, so the parent can tell it
  // apart from a finished load, which returns 0.
  if (argc < 2 || !drop_privileges()) return 100;
  auto bytes = load_policy_bytes(argv[1]);
  // Only the outcome is written, either "ok" or the full error chain, with no newline, so the
  // parent can compare captured stdout to an exact string.
  std::fputs(bytes ? "ok" : bytes.error().chain_text().c_str(), stdout);
  return 0;
}

using StoreTest = SandboxTest;

TEST_F(StoreTest, MissingSceneFileIsLoadJsonFailedUnderLoadingContext) {
  // Nothing has been written at kZyvFilectl in this test, so opening it fails with ENOENT.
  auto policy = load_policy_json(kZyvFilectl);
  ASSERT_FALSE(policy.ok());
  const Error& e = policy.error();
  EXPECT_EQ(e.chain_text(),
            "when loading policy: failed to load json from /etc/zelvo-scene/scene/zyv_filectl.json: "
            "No such file or directory (os error 2)");
  EXPECT_EQ(e.outermost(), "when loading policy");
  ASSERT_TRUE(e.root_is(SceneErrorKind::LoadJsonFailed));
  // The root scene error keeps the path and the operating system text as separate fields, in that
  // order.
  EXPECT_EQ(e.root().scene->fields,
            (std::vector<std::string>{kZyvFilectl, "No such file or directory (os error 2)"}));
  // A load failure maps to -100 in kFrameworkErrorTable, while the parse failure in the next test
  // maps to 1.
  EXPECT_EQ(e.code(kFrameworkErrorTable), -100);
}

TEST_F(StoreTest, EmptySceneFileFailsInTheJsonParser) {
  // An empty file reads without error; the failure comes only when the zero bytes reach the JSON
  // deserializer.
  write_file(kZyvFilectl, "");
  auto bytes = load_policy_bytes(kZyvFilectl);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(bytes->view(), "");

  auto policy = load_policy_json(kZyvFilectl);
  ASSERT_FALSE(policy.ok());
  EXPECT_EQ(policy.error().outermost(), "when deserializing loaded json bytes to policy");
  EXPECT_EQ(policy.error().code(kFrameworkErrorTable), 1);
}

TEST_F(StoreTest, BytesPassThroughUnchanged) {
  // The length argument of 24 keeps the embedded NUL: 17 bytes of JSON, the newline, 0xff, 0x00
  // and the four bytes of tail. Without it the string would stop at the NUL.
  const std::string content("{\"not\": \"parsed\"}\n\xff\x00tail", 24);
  write_file(kZyvFilectl, content);
  auto bytes = load_policy_bytes(kZyvFilectl);
  ASSERT_TRUE(bytes.ok()) << bytes.error().chain_text();
  // Comparing the whole view shows the loader neither parses nor trims the bytes, and does not
  // stop at invalid UTF-8 or at NUL.
  EXPECT_EQ(bytes->view(), content);
}

TEST_F(StoreTest, ReadErrorsCarryTheOperatingSystemText) {
  // A directory at a document path gives EISDIR, in the same chain form as a missing file.
  make_dirs("/etc/zelvo-scene/scene/dir.json");
  auto dir = load_policy_bytes("/etc/zelvo-scene/scene/dir.json");
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().chain_text(),
            "when loading policy: failed to load json from /etc/zelvo-scene/scene/dir.json: "
            "Is a directory (os error 21)");

  // Mode 0600 leaves the file readable only by its owner, so the child that drops to nobody gets
  // EACCES.
  write_file(kZyvFilectl, "{}", 0600);
  auto denied = run_subprocess_as("/usr/bin/other-tool", {kZyvFilectl}, "load_as_nobody");
  EXPECT_EQ(denied.exit_code, 0) << denied.err;
  EXPECT_EQ(denied.out,
            "when loading policy: failed to load json from /etc/zelvo-scene/scene/zyv_filectl.json: "
            "Permission denied (os error 13)");
}

// A document that is not a regular file, or far larger than any real one,
// is a read failure found before anything is read or allocated.
TEST_F(StoreTest, DocumentThatIsNotARegularFileOrTooLargeIsALoadFailure) {
  const std::string prefix = std::string("when loading policy: failed to load json from ") + kZyvFilectl + ": ";
  const struct {
    const char* what;
    void (*plant)();
    std::string cause;
  } cases[] = {
      {"FIFO", [] { make_fifo(kZyvFilectl); }, "not a regular file"},
      {"link to a device",
       [] {
         remove_path(kZyvFilectl);
         // Any earlier object at the path is removed first, because symlink fails on a name that
         // already exists.
         ASSERT_EQ(::symlink("/dev/zero", kZyvFilectl), 0);
       },
       "not a regular file"},
      {"sparse 300 MiB", [] { make_sparse(kZyvFilectl, off_t{300} << 20); },
       std::string(kZyvFilectl) + " is too large: 314572800 bytes (at most 268435456)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    // The ten-second bound turns a hang into a failure: opening a FIFO for reading blocks while no
    // writer holds it, and /dev/zero never reaches end of file.
    auto policy = finish_within(std::chrono::seconds(10), {kZyvFilectl}, [] { return load_policy_json(kZyvFilectl); });
    ASSERT_FALSE(policy.ok());
    // In the sparse case, 300 << 20 is 314572800 bytes, above the 268435456-byte (256 MiB) limit,
    // yet the file has that size without its data on disk.
    EXPECT_EQ(policy.error().chain_text(), prefix + c.cause);
    EXPECT_EQ(policy.error().code(kFrameworkErrorTable), -100);
    // Every case plants its own object at the same path, so the previous one is removed before the
    // next begins.
    remove_path(kZyvFilectl);
  }
}

TEST_F(StoreTest, ValidDocumentLoads) {
  // Every field of the format is present, though only some of them are checked below.
  write_file(kZyvFilectl, R"({
  "scene": "zyv_corvel",
  "enabled": true,
  "addon": "",
  "priority": 7,
  "audit": false,
  "interactive": "notice",
  "third_party": false,
  "version": 2,
  "modules": {}
})");
  auto policy = load_policy_json(kZyvFilectl);
  ASSERT_TRUE(policy.ok()) << policy.error().chain_text();
  EXPECT_EQ(policy->scene, "zyv_corvel");
  EXPECT_EQ(policy->priority, 7);
  EXPECT_EQ(policy->interactive, Interactive::Notice);
  EXPECT_EQ(policy->version, 2);
  EXPECT_TRUE(policy->modules.empty());
}

}  // namespace
}  // namespace zelvo::e2e
