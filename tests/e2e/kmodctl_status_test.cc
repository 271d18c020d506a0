// Getters, module status, self-protection exceptions, the caller check and
// the kernel-module build's save through the kernel-module control library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "kmodctl_fixture.h"

namespace zelvo::e2e::kmod {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The tests use this program as a caller the library refuses: OtherCallersAreRefused runs each
// export under it and expects -4 or a NULL result.
constexpr const char* kOtherProgram = "/usr/local/bin/module-tool";

// One export called from another program; prints the result, or
// "count=<n> null=<0|1>" for the list getter and "null=<0|1>" for the
// module-name getter. Operations after "--": add_name NAME, get_list,
// module_name PATH, set_status STATUS SCENE RESET, self_add TYPE VALUE.
ZELVO_E2E_SUBCALL_FN(kmodctl_op) {
  // An empty or unknown operation exits with 2, so the parent's check that the exit code is 0 also
  // proves that an export actually ran.
  const std::vector<std::string> op = subcall_operation(argc, argv);
  if (op.empty()) return 2;
  const CtlApi& a = ctl_api();
  // Every operation uses the default option except set_status, which builds its own: "set_status 1
  // qarn 0" calls set_module_status(1) with option("qarn", 1, 0).
  SceneOption o = option();
  if (op[0] == "add_name") {
    std::printf("%d", a.add_by_name(op.at(1).c_str(), &o));
  } else if (op[0] == "add_path") {
    std::printf("%d", a.add_by_path(op.at(1).c_str(), &o));
  } else if (op[0] == "get_list") {
    // The count starts at 7 so the output shows whether the getter wrote it. A refused call prints
    // count=-4, meaning the error code went into the count, while an empty list leaves it at 7.
    int count = 7;
    char** r = a.get_policy(&count, &o);
    std::printf("count=%d null=%d", count, r == nullptr);
    // take_string_array takes the returned array. When the result is NULL it gets zero entries, so
    // the count, which may hold an error code, is never used as a length.
    take_string_array(r, r ? count : 0);
  } else if (op[0] == "module_name") {
    char* r = a.module_name(op.at(1).c_str(), &o);
    std::printf("null=%d", r == nullptr);
    // The name is freed with std::free, as ModuleNameOfAFile does too; free(NULL) does nothing, so
    // a refused call needs no check.
    std::free(r);
  } else if (op[0] == "set_status") {
    o = option(op.at(2).c_str(), 1, std::stoi(op.at(3)));
    std::printf("%d", a.set_module_status(std::stoi(op.at(1)), &o));
  } else if (op[0] == "get_status") {
    std::printf("%d", a.get_module_status_from_json(&o));
  } else if (op[0] == "self_add") {
    // The type goes through stoul and then uint32_t, so "self_add 7 v" passes 7. That is out of
    // range and is rejected with -1 before the caller check.
    std::printf("%d", a.self_protect_add(static_cast<uint32_t>(std::stoul(op.at(1))), op.at(2).c_str(), &o));
  } else {
    return 2;
  }
  return 0;
}

// The leading "--" is what subcall_operation looks for. run_as(kOtherProgram, {"get_list"}) runs
// the kmodctl_op subcall with the arguments {"--", "get_list"} as that program.
SubprocessResult run_as(const std::string& program, const std::vector<std::string>& operation) {
  std::vector<std::string> args = {"--"};
  args.insert(args.end(), operation.begin(), operation.end());
  return run_subprocess_as(program, args, "kmodctl_op");
}

// This empty subclass only gives these tests their own suite name; all setup comes from
// KmodctlTest.
class StatusTest : public KmodctlTest {};

TEST_F(StatusTest, ListGetter) {
  const SceneOption o = option();
  int count = 7;
  // An empty list gives NULL and leaves the count untouched, so the 7 survives.
  EXPECT_EQ(lib().get_policy(&count, &o), nullptr) << "an empty list gives no array";
  EXPECT_EQ(count, 7);
  write_file(kZyvJson, zyv_with({"foo_mod", "ext4"}));
  char** array = lib().get_policy(&count, &o);
  EXPECT_EQ(take_string_array(array, count), (std::vector<std::string>{"foo_mod", "ext4"}));
  // Each get_policy call logs one scene line, with nothing after the colon because option() names
  // no scene.
  EXPECT_EQ(log().take(), (std::vector<std::string>{info("Using scene_str: "), info("Using scene_str: ")}));
}

// The name comes from the object inside the file, not the file name: foo.ko yields foo_mod. The
// extension is checked before the content is read, so the valid foo.o object is still refused.
TEST_F(StatusTest, ModuleNameOfAFile) {
  const struct {
    const char* what;
    std::string path;
    const char* name;             // nullptr: NULL
    std::vector<std::string> log;  // after "Using scene_str: "
  } cases[] = {
      {".ko", write_module("/srv/modules/foo.ko", "foo_mod", ElfForm::Be32), "foo_mod", {}},
      {".ko.xz", write_module_xz("/srv/modules/foo.ko.xz", "xz_mod"), "xz_mod", {}},
      {"valid object without the suffix", write_module("/srv/modules/foo.o", "foo_mod"), nullptr,
       {error_line("Invalid kernel module file extension: /srv/modules/foo.o")}},
      {"compressed without .ko", write_module_xz("/srv/modules/foo.xz", "foo_mod"), nullptr,
       {error_line("Invalid kernel module file extension: /srv/modules/foo.xz")}},
      {"text file", (write_file("/srv/modules/x.ko", "text\n"), "/srv/modules/x.ko"), nullptr,
       {info("error when getting module name: not an ELF image")}},
      {"not compressed", (write_file("/srv/modules/y.ko.xz", "text\n"), "/srv/modules/y.ko.xz"), nullptr,
       {info("error when getting module name: Malformed entity: 解压失败")}},
  };
  // The listing is taken before the .xz cases decompress anything, and it is compared again once
  // all cases are done.
  const std::vector<std::string> tmp_before = tmp_entries();
  const SceneOption o = option();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    char* name = lib().module_name(c.path.c_str(), &o);
    if (c.name) {
      ASSERT_NE(name, nullptr);
      EXPECT_STREQ(name, c.name);
    } else {
      EXPECT_EQ(name, nullptr);
    }
    std::free(name);
    // Each successful or failing read logs the scene line first, then only the lines its case
    // lists.
    EXPECT_EQ(log().take(), lines({{info("Using scene_str: ")}, c.log}));
  }
  // NULL and invalid UTF-8 give NULL silently; the scene is never touched.
  EXPECT_EQ(lib().module_name(nullptr, &o), nullptr);
  // NULL and a path holding the lone byte 0xfe return before the scene line is logged, which is
  // why the log stays empty.
  EXPECT_EQ(lib().module_name("/srv/modules/\xfe.ko", &o), nullptr);
  EXPECT_THAT(log().take(), IsEmpty());
  EXPECT_EQ(content_of(kZyvJson), fixture("zyv_kmodctl.json"));
  EXPECT_THAT(Standins::call_lines(), IsEmpty());
  EXPECT_EQ(tmp_entries(), tmp_before) << "nothing is left in /tmp";
}

// Statuses 0, 1 and 3 are accepted. Status 2 is refused with -100 and its own message, and 4 and
// -1 give 1. Each case starts the document in the opposite state, so a success visibly changes it:
// status 1 starts disabled with "disabled" and must end enabled with "notice".
TEST_F(StatusTest, SettingTheStatus) {
  const struct {
    int status;
    int result;
    bool enabled;
    const char* interactive;
    std::string refusal;  // the logged chain when refused
  } cases[] = {
      {0, 0, false, "disabled", ""},
      {1, 0, true, "notice", ""},
      {3, 0, true, "notice", ""},
      {2, -100, true, "notice", "Error: only exectl devctl netctl kidctl can set alarm status"},
      {4, 1, true, "notice", "status invalid"},
      {-1, 1, true, "notice", "status invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    fresh();
    write_file(kZyvJson,
               with_module_status(fixture("zyv_kmodctl.json"), "kmodctl", !c.enabled, c.enabled ? "disabled" : "notice"));
    const std::string before = content_of(kZyvJson);
    const SceneOption o = option();
    // Every outcome, accepted or refused, logs the scene line and then the policy_sync line.
    EXPECT_EQ(lib().set_module_status(c.status, &o), c.result);
    const std::vector<std::string> head = {info("Using scene_str: "), info("Using policy_sync: 1")};
    if (c.result == 0) {
      EXPECT_EQ(content_of(kZyvJson), with_module_status(fixture("zyv_kmodctl.json"), "kmodctl", c.enabled, c.interactive));
      // Statuses 1 and 3 both render module_interactive 2, and status 0 renders 0.
      EXPECT_EQ(content_of(kZyvText),
                kmod_policy_text({.enabled = c.enabled, .module_interactive = c.enabled ? 2 : 0}));
      EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeZyv));
      EXPECT_EQ(log().take(), lines({head, save_lines()}));
      // The enabled "notice" state reads back as 1; ReadingTheStatus shows "authorize" reads back
      // as 2.
      EXPECT_EQ(lib().get_module_status_from_json(&o), c.enabled ? 1 : 0);
    } else {
      EXPECT_EQ(content_of(kZyvJson), before);
      EXPECT_THAT(Standins::call_lines(), IsEmpty());
      EXPECT_EQ(log().take(), lines({head, {info(c.refusal)}}));
    }
  }
}

TEST_F(StatusTest, QarnResetRestoresThePackagedDocument) {
  // Scene "qarn" with a reset of 1 first restores the packaged qarn document, then applies status
  // 0 to it. The log shows the reset before policy_sync.
  const SceneOption o = option("qarn", 1, 1);
  ASSERT_EQ(lib().set_module_status(0, &o), 0);
  EXPECT_EQ(content_of(kQarnJson),
            with_module_status(fixture("packaged/qarn_kmodctl.json"), "kmodctl", false, "disabled"));
  EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeQarn));
  EXPECT_EQ(log().take(), lines({{info("Using scene_str: qarn"), info("reset qarn pblk json file"),
                                  info("Using policy_sync: 1")},
                                 save_lines()}));

  // A missing packaged document: -8 before the caller check.
  fresh();
  remove_path(kPackagedQarn);
  // Without the packaged copy the reset fails, the call returns -8 and the qarn document keeps its
  // fixture content.
  EXPECT_EQ(lib().set_module_status(0, &o), -8);
  EXPECT_EQ(content_of(kQarnJson), fixture("qarn_kmodctl.json"));
  EXPECT_EQ(log().take(), (std::vector<std::string>{
                              info("Using scene_str: qarn"),
                              error_line("failed to reset qarn pblk json file No such file or directory (os error 2)")}));
}

TEST_F(StatusTest, ReadingTheStatus) {
  const SceneOption o = option();
  // Kernel module inactive: 0 without reading the scene.
  remove_path(kZyvJson);
  // With the document removed, get_module_status returns 0 and logs that mavu is inactive.
  EXPECT_EQ(lib().get_module_status(&o), 0);
  EXPECT_EQ(log().take(), (std::vector<std::string>{info("Using scene_str: "),
                                                    info("mavu is disable or not support mavu")}));
  // From the document only: a missing one gives -1 without an error line.
  EXPECT_EQ(lib().get_module_status_from_json(&o), -1);
  EXPECT_EQ(log().take(), (std::vector<std::string>{info("Using scene_str: ")}));
  // Once mavu reports 1, the same missing document gives -1. After "authorize" is written, both
  // getters return 2.
  set_mavu_status("1");
  EXPECT_EQ(lib().get_module_status(&o), -1);
  write_file(kZyvJson, with_module_status(fixture("zyv_kmodctl.json"), "kmodctl", true, "authorize"));
  EXPECT_EQ(lib().get_module_status(&o), 2);
  EXPECT_EQ(lib().get_module_status_from_json(&o), 2);
  EXPECT_EQ(log().take(), (std::vector<std::string>{info("Using scene_str: "), info("Using scene_str: "),
                                                    info("Using scene_str: ")}));
}

TEST_F(StatusTest, SelfProtectionExceptions) {
  const SceneOption o = option("qarn");
  // Type 1 appends to the process exception list and type 3 to the app list, each after the entry
  // the fixture already holds. Each add merges zelvo_self_protect once.
  ASSERT_EQ(lib().self_protect_add(1, "/usr/bin/kmodtool", &o), 0);
  ASSERT_EQ(lib().self_protect_add(3, "kmod-pkg", &o), 0);
  std::string expected = fixture("zelvo_self_protect_kmodctl.json");
  expected = with_list(expected, "allow_exception_process_kmodctl", {"/usr/sbin/zelvo-daemon", "/usr/bin/kmodtool"});
  expected = with_list(expected, "allow_exception_app_kmodctl", {"zelvo2-control-module", "kmod-pkg"});
  EXPECT_EQ(content_of(kSelfJson), expected);
  EXPECT_THAT(Standins::call_lines(), ElementsAre("zelvo2_scene_plugin_merge_policy zelvo_self_protect",
                                                  "zelvo2_scene_plugin_merge_policy zelvo_self_protect"));
  EXPECT_EQ(content_of(kZyvJson), fixture("zyv_kmodctl.json"));
  EXPECT_EQ(content_of(kQarnJson), fixture("qarn_kmodctl.json"));
  EXPECT_EQ(log().take(), lines({{info("Using policy_sync: 1")}, save_lines(), {info("Using policy_sync: 1")},
                                 save_lines()}));

  EXPECT_EQ(lib().self_protect_remove(3, "kmod-pkg", &o), 0);
  // Removing a value twice gives -3 the second time. Adding a value already present gives -2, and
  // a value containing a double quote gives -1.
  EXPECT_EQ(lib().self_protect_remove(3, "kmod-pkg", &o), -3);
  EXPECT_EQ(lib().self_protect_add(1, "/usr/bin/kmodtool", &o), -2);
  EXPECT_EQ(lib().self_protect_add(1, "/usr/bin/\"x", &o), -1);
  log().take();

  // Out-of-range types: 5 and above before the caller check, 0, 2 and 4 after it.
  Standins::reset();
  for (uint32_t type : {0u, 2u, 4u}) {
    EXPECT_EQ(lib().self_protect_add(type, "v", &o), -1) << type;
    EXPECT_EQ(log().take(), (std::vector<std::string>{info("Using policy_sync: 1")})) << type;
  }
  for (uint32_t type : {5u, 7u, UINT32_MAX}) EXPECT_EQ(lib().self_protect_remove(type, "v", &o), -1) << type;
  EXPECT_EQ(lib().self_protect_add(1, nullptr, &o), -1);
  EXPECT_THAT(log().take(), IsEmpty());
  EXPECT_THAT(Standins::call_lines(), IsEmpty());
}

TEST_F(StatusTest, OtherCallersAreRefused) {
  const std::string ko = write_module("/srv/modules/foo.ko", "foo_mod");
  const struct {
    std::vector<std::string> op;
    std::string printed;
  } cases[] = {
      {{"add_name", "foo_mod"}, "-4"},
      {{"add_path", ko}, "-4"},
      {{"get_list"}, "count=-4 null=1"},
      {{"module_name", ko}, "null=1"},
      {{"get_status"}, "-4"},
      {{"set_status", "1", "qarn", "0"}, "-4"},
      {{"self_add", "7", "v"}, "-1"},
      {{"self_add", "2", "v"}, "-4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op.front());
    SubprocessResult r = run_as(kOtherProgram, c.op);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.printed);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> logged = log().take(-1);
    // Only the -1 case, type 7, is rejected before the caller check. Every other case ends its log
    // with the refusal line.
    if (c.printed == "-1") {
      EXPECT_THAT(logged, IsEmpty());
    } else {
      ASSERT_FALSE(logged.empty());
      EXPECT_EQ(logged.back(), info("not authorized, permission denied"));
    }
  }
  EXPECT_EQ(content_of(kZyvJson), fixture("zyv_kmodctl.json"));
  EXPECT_EQ(content_of(kSelfJson), fixture("zelvo_self_protect_kmodctl.json"));
  EXPECT_THAT(Standins::call_lines(), IsEmpty());

  // The qarn reset happens before the check and stays done.
  SubprocessResult r = run_as(kOtherProgram, {"set_status", "0", "qarn", "1"});
  EXPECT_EQ(r.out, "-4");
  EXPECT_EQ(content_of(kQarnJson), fixture("packaged/qarn_kmodctl.json"));
  EXPECT_EQ(log().take(-1), (std::vector<std::string>{info("Using scene_str: qarn"), info("reset qarn pblk json file"),
                                                      info("not authorized, permission denied")}));
}

// The kernel-module build's save: no self-protection start-up, allow-lists
// rendered as plain string lists, a policy text that cannot be written.
TEST_F(StatusTest, KernelModuleBuildOfTheSave) {
  // An allow-list variable, whether its name decodes or not, is a strlist
  // line and nothing else.
  std::string doc = fixture("zyv_kmodctl.json");
  // One allow-list variable has a name that decodes and one does not. Both render the same way, as
  // a plain strlist line.
  doc = with_variable(doc, "kmodctl_2f61", "path_package", {"/usr/bin/a"});
  doc = with_variable(doc, "not_decodable", "path_package", {"b"});
  write_file(kZyvJson, doc);
  const SceneOption o = option();
  ASSERT_EQ(lib().add_by_name("foo_mod", &o), 0);
  std::string text = kmod_policy_text({.values = {"foo_mod"}});
  const std::string list_line = strlist_line(kProtectList, {"foo_mod"});
  // The two strlist lines are expected right after the protect-list line, in the order the
  // variables were added.
  text.insert(text.find(list_line) + list_line.size(),
              "\nstrlist kmodctl_2f61 = \"/usr/bin/a\"\nstrlist not_decodable = \"b\"");
  EXPECT_EQ(content_of(kZyvText), text);
  // The self-protection text was missing and stays missing; only the scene is merged.
  EXPECT_EQ(content_of(kSelfText), "<missing>");
  EXPECT_THAT(Standins::call_lines(), ElementsAre(kMergeZyv));
  log().take();

  // A policy directory that cannot be written: -8 after the JSON is written.
  fresh();
  remove_path("/etc/zelvo-scene/policy");
  // A file where the policy directory belongs makes the text write fail with ENOTDIR. The JSON is
  // already saved with foo_mod by then, and no merge runs.
  write_file("/etc/zelvo-scene/policy", "not a directory");
  EXPECT_EQ(lib().add_by_name("foo_mod", &o), -8);
  EXPECT_EQ(content_of(kZyvJson), zyv_with({"foo_mod"}));
  EXPECT_THAT(Standins::call_lines(), IsEmpty());
  EXPECT_THAT(log().take(), ::testing::Contains(info("failed to save converted policy: Not a directory (os error 20)")));
}

TEST_F(StatusTest, FullApplyWithTheKernelModuleActive) {
  set_mavu_status("1");
  // With mavu active and 2 as the option's second argument instead of the default, the add goes on
  // to call deployPolicy after the merge.
  const SceneOption o = option(nullptr, 2);
  ASSERT_EQ(lib().add_by_name("foo_mod", &o), 0);
  EXPECT_THAT(Standins::functions(), ElementsAre("zelvo2_scene_plugin_merge_policy", "deployPolicy"));
  const std::vector<std::string> logged = log().take();
  // Only the last three log lines are compared: the architecture, the deploy result and the
  // export's return line.
  ASSERT_GE(logged.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(logged.end() - 3, logged.end()),
            (std::vector<std::string>{info("os arch: x86_64 Desktop"), info("deploy policy ok"),
                                      info("zelvo_scene_add_by_name_kmodctl returning: 0")}));
}

}  // namespace
}  // namespace zelvo::e2e::kmod
