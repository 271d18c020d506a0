// Shared by the child-control library's end-to-end tests: the library
// loaded as the daemon loads it, the child-control document and its policy
// text built from a small description, a password database laid out in the
// sandbox, and readers for the C records.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harness/plugin_fixture.h"
#include "harness/sandbox_env.h"
#include "zelvo_scene_kidctl.h"

namespace zelvo::e2e::kidctl {

// Fixed sandbox paths of the kid document and of the policy text; the library writes both, and
// expect_files compares each byte for byte with what kid_document and kid_policy_text build.
inline constexpr const char* kKidJson = "/etc/zelvo-scene/scene/zyv_kidctl.json";
inline constexpr const char* kKidText = "/etc/zelvo-scene/policy/zyv_kidctl.policy";

// One pointer per exported C function, each typed with decltype of its header declaration, so a
// signature change in the header changes the pointer type and calls through it no longer compile.
struct Api {
  decltype(&zelvo_scene_kid_get_module_status) get_module_status;
  decltype(&zelvo_scene_kid_get_module_status_from_conf) get_module_status_from_conf;
  decltype(&zelvo_scene_kid_set_module_status) set_module_status;
  decltype(&zelvo_scene_add_kid_subject) add_subject;
  decltype(&zelvo_scene_remove_kid_subject) remove_subject;
  decltype(&zelvo_scene_get_kid_subject) get_subject;
  decltype(&zelvo_scene_add_kid_resource) add_resource;
  decltype(&zelvo_scene_remove_kid_resource) remove_resource;
  decltype(&zelvo_scene_get_kid_resource) get_resource;
  decltype(&zelvo_scene_add_kid_policy) add_policy;
  decltype(&zelvo_scene_remove_kid_policy) remove_policy;
  decltype(&zelvo_scene_get_kid_policy) get_policy;
  decltype(&zelvo_scene_get_kid_policy_by_subject) get_policy_by_subject;
  decltype(&zelvo_scene_kid_add_device_blacklist) add_device;
  decltype(&zelvo_scene_kid_remove_device_blacklist) remove_device;
  decltype(&zelvo_scene_kid_get_device_blacklist) get_device;
  decltype(&zelvo_scene_kid_get_device_blacklist_by_uid) get_device_by_uid;
};

// Built once, on first use, by the local static lambda; C++ makes that first initialisation happen
// once even if threads call at the same time. Api a{} starts every pointer as null, so a member
// that bind does not set stays null; SetUp checks add_subject.
inline const Api& api() {
  static const Api table = [] {
    Api a{};
    const PluginExports bind(ZELVO_KIDCTL_LIB);
    bind(a.get_module_status, "zelvo_scene_kid_get_module_status");
    bind(a.get_module_status_from_conf, "zelvo_scene_kid_get_module_status_from_conf");
    bind(a.set_module_status, "zelvo_scene_kid_set_module_status");
    bind(a.add_subject, "zelvo_scene_add_kid_subject");
    bind(a.remove_subject, "zelvo_scene_remove_kid_subject");
    bind(a.get_subject, "zelvo_scene_get_kid_subject");
    bind(a.add_resource, "zelvo_scene_add_kid_resource");
    bind(a.remove_resource, "zelvo_scene_remove_kid_resource");
    bind(a.get_resource, "zelvo_scene_get_kid_resource");
    bind(a.add_policy, "zelvo_scene_add_kid_policy");
    bind(a.remove_policy, "zelvo_scene_remove_kid_policy");
    bind(a.get_policy, "zelvo_scene_get_kid_policy");
    bind(a.get_policy_by_subject, "zelvo_scene_get_kid_policy_by_subject");
    bind(a.add_device, "zelvo_scene_kid_add_device_blacklist");
    bind(a.remove_device, "zelvo_scene_kid_remove_device_blacklist");
    bind(a.get_device, "zelvo_scene_kid_get_device_blacklist");
    bind(a.get_device_by_uid, "zelvo_scene_kid_get_device_blacklist_by_uid");
    return a;
  }();
  return table;
}

// The scene word is never read: a word that would select another document
// elsewhere proves it.
inline SceneOption option(int32_t policy_sync = 1) { return SceneOption{"qarn", policy_sync, 1}; }

// ---- records ----------------------------------------------------------------

inline KidApp path_app(std::string_view path) {
  // memset zeroes the whole record first, so name stays NUL-terminated and readable_name and
  // package_type read as empty and 0; take_apps then reports a path app as "1|/usr/bin/x||0".
  KidApp a;
  std::memset(&a, 0, sizeof a);
  a.type = 1;
  // At most sizeof name - 1 bytes are copied, so the last byte keeps its zero; a longer path loses
  // its tail without any error.
  std::memcpy(a.name, path.data(), std::min(path.size(), sizeof a.name - 1));
  return a;
}

// Starts from path_app for the zeroing and the name copy, then switches to type 2 and fills the
// package fields; readable_name is cut to fit in the same way as name.
inline KidApp package_app(std::string_view name, std::string_view readable, int32_t package_type = 3) {
  KidApp a = path_app(name);
  a.type = 2;
  std::memcpy(a.readable_name, readable.data(), std::min(readable.size(), sizeof a.readable_name - 1));
  a.package_type = package_type;
  return a;
}

// ---- the document and its policy text ---------------------------------------

struct KidPolicyEntry {
  std::string subject, user, object;
  // Words among "read", "write", "delete", "rename" and "execute"; kid_policy_text checks each of
  // the five against this list.
  std::vector<std::string> permission;  // JSON words
};
struct KidAppEntry {
  bool package = false;
  // In the document package_type is a JSON string (package_entry's default is "app"), while KidApp
  // carries an int; for path entries both extra fields stay empty and are never written.
  std::string name, readable_name, package_type;  // the last two for packages
};
struct KidDeviceEntry {
  std::string subject;
  // Written as a bare JSON number and, in the policy text, unquoted.
  uint32_t uid;
  std::string object;  // "camera", "microphone"
};
struct KidState {
  std::vector<KidPolicyEntry> policy;
  std::vector<KidAppEntry> app;
  std::vector<std::string> resource;
  std::vector<KidDeviceEntry> device;
  // enabled sets the module's "enabled" field and the "dynamic bool kidctl" value; interactive
  // only sets the module's "interactive" field, since kid_policy_text always writes interactive =
  // 2.
  bool enabled = true;
  std::string interactive = "notice";
};

inline KidAppEntry path_entry(std::string name) { return {false, std::move(name), "", ""}; }
inline KidAppEntry package_entry(std::string name, std::string readable, std::string type = "app") {
  return {true, std::move(name), std::move(readable), std::move(type)};
}

namespace detail {

// Two spaces per level: level 3 gives 6 spaces.
inline std::string pad(int level) { return std::string(static_cast<size_t>(level) * 2, ' '); }

// A JSON array of items at the level, each written by item(level + 1).
template <class T, class Item>
std::string array(const std::vector<T>& items, int level, Item item) {
  // An empty vector gives "[]" on one line, with no inner lines or indentation.
  if (items.empty()) return "[]";
  std::string out = "[";
  // The first item comes after a bare newline and later ones after ",\n", each indented one level
  // deeper than the bracket; two words at level 1 give "[\n    \"a\",\n    \"b\"\n  ]".
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ",\n" : "\n") + pad(level + 1) + item(items[i], level + 1);
  return out + "\n" + pad(level) + "]";
}

inline std::string words(const std::vector<std::string>& list, int level) {
  // A string item fits on one line, so the level handed to the item writer is ignored.
  return array(list, level, [](const std::string& s, int) { return json_string(s); });
}

// The kid record at level l, with its arrays at l + 1 in the order policy, app, resource, device;
// expect_files compares byte for byte, so key order and indentation must stay exactly as they are.
inline std::string kid_value(const KidState& s, int l) {
  const std::string policies = array(s.policy, l + 1, [](const KidPolicyEntry& p, int m) {
    return "{\n" + pad(m + 1) + "\"subject\": " + json_string(p.subject) + ",\n" + pad(m + 1) +
           "\"user\": " + json_string(p.user) + ",\n" + pad(m + 1) + "\"object\": " + json_string(p.object) +
           ",\n" + pad(m + 1) + "\"permission\": " + words(p.permission, m + 1) + "\n" + pad(m) + "}";
  });
  const std::string apps = array(s.app, l + 1, [](const KidAppEntry& a, int m) {
    // A path app is {"path": ...}; a package nests a "package" object holding name, readable_name
    // and package_type, two levels below the item.
    if (!a.package) return "{\n" + pad(m + 1) + "\"path\": " + json_string(a.name) + "\n" + pad(m) + "}";
    return "{\n" + pad(m + 1) + "\"package\": {\n" + pad(m + 2) + "\"name\": " + json_string(a.name) + ",\n" +
           pad(m + 2) + "\"readable_name\": " + json_string(a.readable_name) + ",\n" + pad(m + 2) +
           "\"package_type\": " + json_string(a.package_type) + "\n" + pad(m + 1) + "}\n" + pad(m) + "}";
  });
  const std::string devices = array(s.device, l + 1, [](const KidDeviceEntry& d, int m) {
    return "{\n" + pad(m + 1) + "\"subject\": " + json_string(d.subject) + ",\n" + pad(m + 1) +
           "\"uid\": " + std::to_string(d.uid) + ",\n" + pad(m + 1) + "\"object\": " + json_string(d.object) + "\n" +
           pad(m) + "}";
  });
  return "{\n" + pad(l + 1) + "\"policy\": " + policies + ",\n" + pad(l + 1) + "\"app\": " + apps + ",\n" +
         pad(l + 1) + "\"resource\": " + words(s.resource, l + 1) + ",\n" + pad(l + 1) + "\"device\": " + devices +
         "\n" + pad(l) + "}";
}

}  // namespace detail

// The child-control document, as the plug-in writes it: one module "kidctl"
// whose only variable is the kid record. `first_variable` replaces that
// variable's JSON when given.
inline std::string kid_document(const KidState& s, const std::string& first_variable = {}) {
  using detail::pad;
  // The variable object sits at level 4 inside "variables", its value at 5 and the kid record at
  // 6. A non-empty first_variable replaces the whole object as given, so an empty replacement
  // cannot be passed.
  const std::string variable =
      first_variable.empty()
          ? "{\n" + pad(5) + "\"name\": \"kid\",\n" + pad(5) + "\"value\": {\n" + pad(6) + "\"type\": \"kid\",\n" +
                pad(6) + "\"value\": " + detail::kid_value(s, 6) + "\n" + pad(5) + "}\n" + pad(4) + "}"
          : first_variable;
  // Everything except the module's enabled and interactive values is fixed, including the scene
  // name zyv_corvel that kid_policy_text also uses.
  return "{\n"
         "  \"scene\": \"zyv_corvel\",\n"
         "  \"enabled\": true,\n"
         "  \"addon\": \"\",\n"
         "  \"priority\": 10,\n"
         "  \"audit\": true,\n"
         "  \"interactive\": \"notice\",\n"
         "  \"third_party\": false,\n"
         "  \"version\": 2,\n"
         "  \"modules\": {\n"
         "    \"kidctl\": {\n"
         "      \"type\": \"kidctl\",\n"
         "      \"enabled\": " +
         std::string(s.enabled ? "true" : "false") +
         ",\n"
         "      \"interactive\": " +
         json_string(s.interactive) +
         ",\n"
         "      \"modules\": {},\n"
         "      \"rules\": [],\n"
         "      \"variables\": [\n" +
         pad(4) + variable +
         "\n"
         "      ],\n"
         "      \"addon\": \"kidctl\"\n"
         "    }\n"
         "  }\n"
         "}";
}

// Maps a JSON permission word to its rule word: delete becomes unlink and execute becomes exec,
// while read, write and rename stay unchanged.
inline std::string rule_word(const std::string& json_word) {
  if (json_word == "delete") return "unlink";
  if (json_word == "execute") return "exec";
  return json_word;
}

// The policy text of the document.
inline std::string kid_policy_text(const KidState& s) {
  // The namespace and the section header are fixed; interactive is 2 in both places whatever
  // s.interactive holds, and only the kidctl variable follows s.enabled.
  std::string text =
      "#@NAMESPACE\n"
      "string name = zyv_corvel\n"
      "int priority = 10\n"
      "bool audit = true\n"
      "int interactive = 2\n"
      "string module_name = zyv_corvel\n"
      "#@VARIABLES\n"
      "dynamic bool kidctl = " +
      std::string(s.enabled ? "true" : "false") +
      "\n"
      "#@RULES\n"
      "\n# rules start: kidctl\n"
      "\n%SECTION zyv_corvel_kidctl\n"
      "module_name = kidctl\n"
      "interactive = 2";
  // Each policy gives a rule only for the permissions it lacks. For {"read","write"} the missing
  // list is "unlink,rename,exec", in the fixed order read, write, delete, rename, execute; a
  // policy granting all five writes no line.
  for (const KidPolicyEntry& p : s.policy) {
    std::string missing;
    for (const char* w : {"read", "write", "delete", "rename", "execute"}) {
      if (std::find(p.permission.begin(), p.permission.end(), w) != p.permission.end()) continue;
      missing += (missing.empty() ? "" : ",") + rule_word(w);
    }
    if (missing.empty()) continue;
    for (const char* type : {"dir", "file"}) {
      text += "\ndisallow \"" + p.user + "\" \"" + p.subject + "\" \"" + p.object + "/*\" " + type + " {" + missing +
              "} if ($kidctl)";
    }
  }
  // Each device entry gives one line with the uid unquoted and any object; "camera" maps to video
  // and every other object to audio_mic.
  for (const KidDeviceEntry& d : s.device) {
    text += "\ndisallow " + std::to_string(d.uid) + " \"" + d.subject + "\" * " +
            (d.object == "camera" ? "video" : "audio_mic") + " {use, write} if ($kidctl)";
  }
  return text + "\n\n%ENDSEC\n# rules end: kidctl\n";
}

// ---- C records read back ------------------------------------------------------

// "type|name|readable_name|package_type" per app; the array is freed.
inline std::vector<std::string> take_apps(KidApp* array, const int& count) {
  // A null array gives an empty vector and nothing is freed. count is taken by reference because
  // in take_apps(get_subject(&count), count) the order of argument evaluation is unspecified;
  // passing by value could copy count before get_subject writes it.
  std::vector<std::string> out;
  if (array == nullptr) return out;
  for (int i = 0; i < count; ++i) {
    const KidApp& a = array[i];
    out.push_back(std::to_string(a.type) + "|" + a.name + "|" + a.readable_name + "|" +
                  std::to_string(a.package_type));
  }
  // The records are released here with std::free, so a caller must not touch the array afterwards.
  std::free(array);
  return out;
}

// "subject_type|subject|object|0x<permission>" per row; the array is freed.
inline std::vector<std::string> take_policies(KidPolicyRecord* array, const int& count) {
  std::vector<std::string> out;
  if (array == nullptr) return out;
  for (int i = 0; i < count; ++i) {
    const KidPolicyRecord& r = array[i];
    // 16 bytes hold "0x", up to 8 hex digits of a 32-bit value and the NUL. In the tests, 0x11111
    // is a row with all five permissions and 0x0 a row with none.
    char perm[16];
    std::snprintf(perm, sizeof perm, "0x%x", static_cast<unsigned>(r.permission));
    out.push_back(std::to_string(r.subject_type) + "|" + r.subject + "|" + r.object + "|" + perm);
  }
  std::free(array);
  return out;
}

// "subject_type|subject|object|uid" per entry, after checking that the
// reserved bytes are zero; the array is freed.
inline std::vector<std::string> take_devices(KidDeviceBlacklistRecord* array, const int& count) {
  std::vector<std::string> out;
  if (array == nullptr) return out;
  for (int i = 0; i < count; ++i) {
    const KidDeviceBlacklistRecord& r = array[i];
    // Each reserved byte that is not zero is reported with its record index, and the row is still
    // returned.
    for (char c : r.reserved) EXPECT_EQ(c, 0) << "reserved bytes of record " << i;
    out.push_back(std::to_string(r.subject_type) + "|" + r.subject + "|" + std::to_string(r.object) + "|" +
                  std::to_string(r.uid));
  }
  std::free(array);
  return out;
}

// ---- the password database ---------------------------------------------------

// One line of /etc/passwd.
inline std::string passwd_line(std::string_view name, uint32_t uid, std::string_view home, std::string_view shell) {
  // The uid is also used as the gid, the password is "x" and the comment field is empty: ("alice",
  // 1000, "/home/alice", "/bin/bash") gives "alice:x:1000:1000::/home/alice:/bin/bash\n".
  return std::string(name) + ":x:" + std::to_string(uid) + ":" + std::to_string(uid) + "::" + std::string(home) +
         ":" + std::string(shell) + "\n";
}

// Lays out /etc/passwd (read through the "files" source only).
inline void write_passwd(const std::string& lines) {
  // nsswitch.conf is written first so that any lookup of passwd or group reads only the file laid
  // out next.
  write_file("/etc/nsswitch.conf", "passwd: files\ngroup: files\n");
  write_file("/etc/passwd", lines);
}

// Two login users (alice, bob) and accounts that do not count.
inline std::string default_passwd() {
  // Following the LoginUsersOfThePasswordDatabase cases, root is dropped for its nologin shell,
  // and daemon and svc for homes outside /home/<name> and /root.
  return passwd_line("root", 0, "/root", "/usr/sbin/nologin") + passwd_line("daemon", 1, "/usr/sbin", "/bin/sh") +
         passwd_line("alice", 1000, "/home/alice", "/bin/bash") + passwd_line("svc", 998, "/var/lib/x", "/bin/sh") +
         passwd_line("bob", 1001, "/home/bob", "/bin/sh");
}

// Every test starts with the document of an empty kid record in place, no
// policy text, the default password database and a syslog socket.
class KidctlTest : public PluginTest {
 protected:
  KidctlTest() : PluginTest("zelvo-scene") {}

  // The base setup runs first, then the empty kid document and the password database are written;
  // the policy text is not written. The assert stops every test at once if the library's exports
  // were not bound.
  void SetUp() override {
    PluginTest::SetUp();
    write_document(KidState{});
    write_passwd(default_passwd());
    ASSERT_NE(api().add_subject, nullptr);
  }

  // Writes only the document; any existing policy text is left as it is.
  static void write_document(const KidState& s) { write_file(kKidJson, kid_document(s)); }

  const Api& lib() { return api(); }

  // The document and the policy text are those of the state.
  static void expect_files(const KidState& s) {
    // Both checks are exact, so any change in the library's JSON layout or rule order must be
    // matched in kid_document or kid_policy_text.
    EXPECT_EQ(content_of(kKidJson), kid_document(s));
    EXPECT_EQ(content_of(kKidText), kid_policy_text(s));
  }

  // Nothing changed: the document of an empty record, no outside call.
  static void expect_no_change() {
    // Compares against the empty record that SetUp writes; the policy text is not checked.
    EXPECT_EQ(content_of(kKidJson), kid_document(KidState{}));
    EXPECT_THAT(Standins::call_lines(), ::testing::IsEmpty());
  }

  // A call the library refuses, with its code and log lines.
  struct RefusedCall {
    const char* name;
    int code;
    std::vector<std::string> log;
    // Runs the library call and returns its code.
    std::function<int()> call;
  };

  // Every call returns its code, logs its lines and changes nothing.
  void expect_refused(std::span<const RefusedCall> cases) {
    // SCOPED_TRACE labels each failure with the case name. Taking the log leaves it empty for the
    // next case; because expect_no_change compares against the empty record, one case that does
    // change the document makes every later case fail too.
    for (const RefusedCall& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(c.call(), c.code);
      expect_no_change();
      EXPECT_EQ(log().take(), c.log);
    }
  }
};

}  // namespace zelvo::e2e::kidctl
