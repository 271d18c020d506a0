// Shared by the file-protection library's end-to-end tests: the library
// loaded as the daemon loads it, the sample documents laid out in the
// sandbox, and readers for what a call leaves behind (files, stand-in calls,
// syslog records, standard error).
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <type_traits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/sandbox_env.h"
#include "zelvo_scene_filectl.h"

namespace zelvo::e2e::filectl {

inline constexpr const char* kZyvJson = "/etc/zelvo-scene/scene/zyv_filectl.json";
inline constexpr const char* kQarnJson = "/etc/zelvo-scene/scene/qarn_filectl.json";
inline constexpr const char* kSelfJson = "/etc/zelvo-scene/scene/zelvo_self_protect.json";
inline constexpr const char* kPackagedQarn = "/usr/share/zelvo2-control-module/policy/qarn_filectl.json";
inline constexpr const char* kZyvText = "/etc/zelvo-scene/policy/zyv_filectl.json.policy";
inline constexpr const char* kQarnText = "/etc/zelvo-scene/policy/qarn_filectl.json.policy";
inline constexpr const char* kSelfText = "/etc/zelvo-scene/policy/zelvo_self_protect.json.policy";
inline constexpr const char* kMergedZyv = "/etc/mavu/policy/zyv_corvel.policy";
inline constexpr const char* kMergedQarn = "/etc/mavu/policy/qarn.policy";

// The exports, resolved with dlsym from the built library.
struct Api {
  decltype(&zelvo_scene_add_by_path_filectl) add_by_path;
  decltype(&zelvo_scene_remove_by_path_filectl) remove_by_path;
  decltype(&zelvo_scene_multi_add_by_path_filectl) multi_add_by_path;
  decltype(&zelvo_scene_multi_remove_by_path_filectl) multi_remove_by_path;
  decltype(&zelvo_scene_get_policy_filectl) get_policy;
  decltype(&zelvo_scene_add_by_pkg_filectl) add_by_pkg;
  decltype(&zelvo_scene_remove_by_pkg_filectl) remove_by_pkg;
  decltype(&zelvo_scene_multi_add_by_pkg_filectl) multi_add_by_pkg;
  decltype(&zelvo_scene_multi_remove_by_pkg_filectl) multi_remove_by_pkg;
  decltype(&zelvo_scene_get_pkg_policy_filectl) get_pkg_policy;
  decltype(&zelvo_scene_exception_add_filectl) exception_add;
  decltype(&zelvo_scene_exception_remove_filectl) exception_remove;
  decltype(&zelvo_scene_exception_multi_add_filectl) exception_multi_add;
  decltype(&zelvo_scene_exception_multi_remove_filectl) exception_multi_remove;
  decltype(&zelvo_scene_exception_clear_resource_policy_filectl) exception_clear;
  decltype(&zelvo_scene_exception_get_policy_filectl) exception_get;
  decltype(&zelvo_scene_exception_policy_free_filectl) exception_free;
  decltype(&zelvo_scene_self_protect_exception_add_filectl) self_protect_add;
  decltype(&zelvo_scene_self_protect_exception_remove_filectl) self_protect_remove;
  decltype(&zelvo_scene_set_module_status_filectl) set_module_status;
  decltype(&zelvo_scene_get_module_status_filectl) get_module_status;
  decltype(&zelvo_scene_get_module_status_from_json_filectl) get_module_status_from_json;
};

// Loads the library once per process (RTLD_NOW, so that a missing symbol
// shows at once). Every export must resolve.
inline const Api& api() {
  static const Api table = [] {
    Api a{};
    void* handle = ::dlopen(ZELVO_FILECTL_LIB, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      ADD_FAILURE() << "dlopen " << ZELVO_FILECTL_LIB << ": " << ::dlerror();
      return a;
    }
    auto bind = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(handle, name));
      if (fn == nullptr) ADD_FAILURE() << "missing export " << name;
    };
    bind(a.add_by_path, "zelvo_scene_add_by_path_filectl");
    bind(a.remove_by_path, "zelvo_scene_remove_by_path_filectl");
    bind(a.multi_add_by_path, "zelvo_scene_multi_add_by_path_filectl");
    bind(a.multi_remove_by_path, "zelvo_scene_multi_remove_by_path_filectl");
    bind(a.get_policy, "zelvo_scene_get_policy_filectl");
    bind(a.add_by_pkg, "zelvo_scene_add_by_pkg_filectl");
    bind(a.remove_by_pkg, "zelvo_scene_remove_by_pkg_filectl");
    bind(a.multi_add_by_pkg, "zelvo_scene_multi_add_by_pkg_filectl");
    bind(a.multi_remove_by_pkg, "zelvo_scene_multi_remove_by_pkg_filectl");
    bind(a.get_pkg_policy, "zelvo_scene_get_pkg_policy_filectl");
    bind(a.exception_add, "zelvo_scene_exception_add_filectl");
    bind(a.exception_remove, "zelvo_scene_exception_remove_filectl");
    bind(a.exception_multi_add, "zelvo_scene_exception_multi_add_filectl");
    bind(a.exception_multi_remove, "zelvo_scene_exception_multi_remove_filectl");
    bind(a.exception_clear, "zelvo_scene_exception_clear_resource_policy_filectl");
    bind(a.exception_get, "zelvo_scene_exception_get_policy_filectl");
    bind(a.exception_free, "zelvo_scene_exception_policy_free_filectl");
    bind(a.self_protect_add, "zelvo_scene_self_protect_exception_add_filectl");
    bind(a.self_protect_remove, "zelvo_scene_self_protect_exception_remove_filectl");
    bind(a.set_module_status, "zelvo_scene_set_module_status_filectl");
    bind(a.get_module_status, "zelvo_scene_get_module_status_filectl");
    bind(a.get_module_status_from_json, "zelvo_scene_get_module_status_from_json_filectl");
    return a;
  }();
  return table;
}

inline SceneOption option(const char* scene = nullptr, int32_t policy_sync = 1, int32_t reset = 0) {
  return SceneOption{scene, policy_sync, reset};
}


// ---- sample documents ---------------------------------------------------

// tests/fixtures/<name>, exactly as stored.
inline std::string fixture(std::string_view name) {
  const std::string dir = std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures";
  auto text = read_file(dir + "/" + std::string(name));
  if (!text) ADD_FAILURE() << "missing fixture " << name;
  return text.value_or("");
}

// A JSON string as the plug-in writes it.
inline std::string json_string(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          static const char* hex = "0123456789abcdef";
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

namespace detail {

inline size_t line_indent(const std::string& doc, size_t pos) {
  size_t start = doc.rfind('\n', pos);
  start = start == std::string::npos ? 0 : start + 1;
  size_t n = 0;
  while (doc[start + n] == ' ') ++n;
  return n;
}

// Position of the bracket that closes the one at `open`, strings skipped.
inline size_t matching_close(const std::string& doc, size_t open) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = open; i < doc.size(); ++i) {
    char c = doc[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') ++depth;
    else if ((c == ']' || c == '}') && --depth == 0) return i;
  }
  ADD_FAILURE() << "unbalanced document";
  return doc.size();
}

inline std::string list_text(const std::vector<std::string>& values, size_t indent) {
  if (values.empty()) return "[]";
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    out += (i ? ",\n" : "\n") + std::string(indent + 2, ' ') + json_string(values[i]);
  }
  return out + "\n" + std::string(indent, ' ') + "]";
}

}  // namespace detail

// The document text with the string list of the variable replaced, in the
// layout the plug-in writes.
inline std::string with_list(std::string doc, std::string_view variable, const std::vector<std::string>& values) {
  const size_t name = doc.find("\"name\": " + json_string(variable) + ",");
  if (name == std::string::npos) {
    ADD_FAILURE() << "no variable " << variable;
    return doc;
  }
  const size_t key = doc.find("\"value\": [", name);
  const size_t open = doc.find('[', key);
  const size_t close = detail::matching_close(doc, open);
  doc.replace(open, close - open + 1, detail::list_text(values, detail::line_indent(doc, open)));
  return doc;
}

// The document text with one more variable at the end of the variables of
// its (only) module, of the tagged kind given ("path_package" for an
// allow-list).
inline std::string with_variable(std::string doc, std::string_view name, std::string_view type,
                                 const std::vector<std::string>& values) {
  const size_t key = doc.find("\"variables\": [");
  const size_t open = doc.find('[', key);
  const size_t close = detail::matching_close(doc, open);
  const size_t indent = detail::line_indent(doc, open);
  const std::string pad(indent + 2, ' ');
  std::string element = pad + "{\n" + pad + "  \"name\": " + json_string(name) + ",\n" + pad + "  \"value\": {\n" +
                        pad + "    \"type\": " + json_string(type) + ",\n" + pad +
                        "    \"value\": " + detail::list_text(values, indent + 6) + "\n" + pad + "  }\n" + pad + "}";
  if (close == open + 1) {
    doc.replace(open, 2, "[\n" + element + "\n" + std::string(indent, ' ') + "]");
  } else {
    doc.insert(doc.rfind('\n', close), ",\n" + element);
  }
  return doc;
}

// The document text with the switch of module "filectl" set.
inline std::string with_module_status(std::string doc, bool enabled, std::string_view interactive) {
  const size_t module = doc.find("\"filectl\": {");
  const size_t on = doc.find("\"enabled\": ", module);
  const size_t on_end = doc.find(',', on);
  doc.replace(on, on_end - on, std::string("\"enabled\": ") + (enabled ? "true" : "false"));
  const size_t mode = doc.find("\"interactive\": ", module);
  const size_t mode_end = doc.find(',', mode);
  doc.replace(mode, mode_end - mode, "\"interactive\": " + json_string(interactive));
  return doc;
}

// Name of the allow-list variable of a resource: "filectl_" and its bytes in
// lowercase hex.
inline std::string exception_var(std::string_view resource) {
  static const char* hex = "0123456789abcdef";
  std::string out = "filectl_";
  for (unsigned char c : resource) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

inline std::string strlist_line(std::string_view name, const std::vector<std::string>& values) {
  std::string out = "strlist " + std::string(name) + " = ";
  if (values.empty()) return out + "NULL";
  for (size_t i = 0; i < values.size(); ++i) out += (i ? ", \"" : "\"") + values[i] + "\"";
  return out;
}

// The two allow rules of an allow-list (one entry of the policy text).
inline std::string exception_rule_text(std::string_view resource) {
  const std::string name = exception_var(resource);
  const std::string perms = "{read,write,open,truncate,setattr,setxattr,unlink,rename}";
  return "allow * $" + name + " \"" + std::string(resource) + "\" file " + perms + "  if ($filectl)\n        " +
         "allow * $" + name + " \"" + std::string(resource) + "\" dir " + perms + "  if ($filectl)";
}

// The policy text of the zyv sample document as the plug-in renders it.
struct ZyvText {
  std::vector<std::string> paths;
  std::vector<std::string> packages;
  std::vector<std::pair<std::string, std::vector<std::string>>> exceptions;  // resource, items
  bool enabled = true;
  int module_interactive = 2;
};

inline std::string zyv_policy_text(const ZyvText& t) {
  std::string header =
      "#@NAMESPACE\n"
      "string name = zyv_corvel\n"
      "int priority = 10\n"
      "bool audit = true\n"
      "int interactive = 2\n"
      "string module_name = zyv_corvel\n"
      "#@VARIABLES\n";
  header += std::string("dynamic bool filectl = ") + (t.enabled ? "true" : "false") + "\n";
  header += strlist_line("file_protect_list", t.paths) + "\n";
  header += strlist_line("package_protect_list", t.packages);
  std::string body = "#@RULES\n\n# rules start: filectl\n\n%SECTION zyv_corvel_filectl\n";
  body += "interactive = " + std::to_string(t.module_interactive) + "\nmodule_name = filectl\n";
  for (const auto& [resource, items] : t.exceptions) {
    header += "\n" + strlist_line(exception_var(resource), items);
    body += exception_rule_text(resource) + "\n";
  }
  body +=
      "deny * * $file_protect_list file {write,truncate,setattr,setxattr,unlink,rename} if ($filectl)\n"
      "deny * * $package_protect_list package {write,unlink,rename} if ($filectl)\n"
      "\n%ENDSEC\n"
      "# rules end: filectl\n";
  return header + "\n" + body;
}

// The policy text of the self-protection sample document.
inline std::string self_protect_policy_text() {
  return "#@NAMESPACE\n"
         "string name = zelvo_self_protect\n"
         "int priority = 100\n"
         "bool audit = false\n"
         "int interactive = 0\n"
         "string module_name = zelvo_self_protect\n"
         "#@VARIABLES\n"
         "dynamic bool filectl = true\n"
         "strlist zelvo_files = \"/etc/zelvo-scene/*\", \"/usr/sbin/zelvo-daemon\"\n"
         "strlist allow_exception_process_filectl = \"/usr/sbin/zelvo-daemon\"\n"
         "strlist allow_exception_app_filectl = \"zelvo2-control-module\"\n"
         "#@RULES\n"
         "\n# rules start: filectl\n"
         "\n%SECTION zelvo_self_protect_filectl\n"
         "interactive = 0\n"
         "module_name = zelvo_self_protect\n"
         "deny * * $zelvo_files file {write,truncate,setattr,setxattr,unlink,rename} "
         "if (!in_list($allow_exception_process_filectl))\n"
         "\n%ENDSEC\n"
         "# rules end: filectl\n";
}

// ---- what a call leaves behind --------------------------------------------

inline std::string info(std::string_view message) { return "<46>" + std::string(message); }
inline std::string error_line(std::string_view message) { return "<43>" + std::string(message); }

// The lines of a save that stops after the plug-in manager merge (policy_sync
// 1): the existence check of the files that decide the apply mode, then the
// library location.
struct SaveLines {
  bool merged_exists = false;
  bool text_exists = false;
  std::string_view scene = "zyv_corvel";
  std::string_view document = "zyv_filectl.json";
};
inline std::vector<std::string> save_lines(const SaveLines& s = {}) {
  auto yes = [](bool b) { return b ? "true" : "false"; };
  return {info("checking incremental sync: scene_policy='/etc/mavu/policy/" + std::string(s.scene) +
               ".policy' (exists=" + yes(s.merged_exists) + "), module_policy='/etc/zelvo-scene/policy/" +
               std::string(s.document) + ".policy' (exists=" + yes(s.text_exists) + ")"),
          info("os arch: x86_64 Desktop")};
}

// The lists one after the other.
inline std::vector<std::string> lines(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline std::string pointer_text(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
  return buf;
}

// The syslog records of the calls, as "<priority>message". Every record of
// the plug-in is checked for the identity "zelvo-filectl" and for the pid of
// this process, or of the one given (-1: any process).
class Syslog {
 public:
  Syslog() : sink_(std::make_unique<SyslogSink>()) {}

  // The records that arrived since the last take. A marker record sent after
  // the calls makes sure that all of theirs arrived.
  std::vector<std::string> take(long pid = 0) {
    const std::string marker = "marker-" + std::to_string(++marker_);
    send_marker(marker);
    EXPECT_TRUE(sink_->wait_for_message(marker)) << "syslog marker lost";
    std::vector<std::string> out;
    for (const std::string& raw : sink_->records()) {
      auto r = parse_syslog_record(raw);
      if (!r) {
        ADD_FAILURE() << "not a syslog record: " << raw;
        continue;
      }
      if (r->message == marker) break;
      EXPECT_EQ(r->identity, "zelvo-filectl") << raw;
      if (pid != -1) {
        EXPECT_EQ(r->pid, pid ? pid : static_cast<long>(::getpid())) << raw;
      }
      out.push_back("<" + std::to_string(r->priority) + ">" + r->message);
    }
    sink_->clear();
    return out;
  }

 private:
  void send_marker(const std::string& marker) {
    const std::string record = "<47>Jan 01 00:00:00 e2e-marker[1]: " + marker;
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, sink_->path().c_str(), sizeof addr.sun_path - 1);
    if (fd < 0 || ::sendto(fd, record.data(), record.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0)
      ADD_FAILURE() << "cannot send the syslog marker: " << std::strerror(errno);
    if (fd >= 0) ::close(fd);
  }

  std::unique_ptr<SyslogSink> sink_;
  int marker_ = 0;
};

// Standard error of this process while the object lives.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    char path[] = "/tmp/filectl-stderr-XXXXXX";
    file_ = ::mkstemp(path);
    ::unlink(path);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(file_, STDERR_FILENO);
  }
  ~StderrCapture() { finish(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Restores standard error and returns what was written.
  std::string finish() {
    if (saved_ < 0) return captured_;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
    ::lseek(file_, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(file_, buf, sizeof buf)) > 0) captured_.append(buf, static_cast<size_t>(n));
    ::close(file_);
    return captured_;
  }

 private:
  int saved_ = -1;
  int file_ = -1;
  std::string captured_;
};

// A file's content; "<missing>" when there is none.
inline std::string content_of(const std::string& path) { return read_file(path).value_or("<missing>"); }

// The values of a string-list getter's result, which is freed. The count is
// taken by reference so that it is read after the getter wrote it.
inline std::vector<std::string> take_string_array(char** array, const int& count) {
  std::vector<std::string> out;
  if (array == nullptr) return out;
  for (int i = 0; i < count; ++i) {
    out.emplace_back(array[i]);
    std::free(array[i]);
  }
  std::free(array);
  return out;
}

// ---- another program calling ---------------------------------------------

// Runs one export in a process whose program is `program` (program_args are
// the program's own arguments, e.g. the script of an interpreter) and
// returns what it printed: the result for the int exports, "count=<n>
// null=<0|1>" for the getters. Operations, after "--": add_path PATH SCENE,
// get_paths SCENE, get_exceptions SCENE, get_status SCENE, set_status STATUS
// SCENE RESET, self_add TYPE VALUE SCENE, exception_add TYPE RESOURCE KIND
// ITEM SCENE ("-" for a scene: NULL).
ZELVO_E2E_SUBCALL_FN(filectl_op) {
  int first = 1;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--") == 0) first = i + 1;
  std::vector<std::string> op(argv + first, argv + argc);
  if (op.empty()) return 2;
  const Api& a = api();
  auto scene = [&](size_t i) { return op.at(i) == "-" ? nullptr : op.at(i).c_str(); };
  if (op[0] == "add_path") {
    SceneOption o = option(scene(2));
    std::printf("%d", a.add_by_path(op.at(1).c_str(), &o));
  } else if (op[0] == "get_paths") {
    SceneOption o = option(scene(1));
    int count = 7;
    char** r = a.get_policy(&count, &o);
    std::printf("count=%d null=%d", count, r == nullptr);
    take_string_array(r, r ? count : 0);
  } else if (op[0] == "get_exceptions") {
    SceneOption o = option(scene(1));
    int count = 7;
    ExceptionPolicyEntry* r = a.exception_get(&count, &o);
    std::printf("count=%d null=%d", count, r == nullptr);
    if (r) a.exception_free(r, count);
  } else if (op[0] == "get_status") {
    SceneOption o = option(scene(1));
    std::printf("%d", a.get_module_status_from_json(&o));
  } else if (op[0] == "set_status") {
    SceneOption o = option(scene(2), 1, std::stoi(op.at(3)));
    std::printf("%d", a.set_module_status(static_cast<uint32_t>(std::stoul(op.at(1))), &o));
  } else if (op[0] == "exception_add") {
    SceneOption o = option(scene(5));
    std::printf("%d", a.exception_add(static_cast<uint32_t>(std::stoul(op.at(1))), op.at(2).c_str(),
                                      std::stoi(op.at(3)), op.at(4).c_str(), &o));
  } else if (op[0] == "self_add") {
    SceneOption o = option(scene(3));
    std::printf("%d", a.self_protect_add(static_cast<uint32_t>(std::stoul(op.at(1))), op.at(2).c_str(), &o));
  } else {
    return 2;
  }
  return 0;
}

inline SubprocessResult run_as(const std::string& program, std::vector<std::string> program_args,
                               const std::vector<std::string>& operation) {
  program_args.push_back("--");
  program_args.insert(program_args.end(), operation.begin(), operation.end());
  return run_subprocess_as(program, program_args, "filectl_op");
}

// Every test starts with the sample documents in place (the zyv and qarn
// documents, the packaged qarn default, the self-protection document and its
// policy text, so that no self-protection start-up is due) and a syslog
// socket at "/dev/log".
class FilectlTest : public SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    write_file(kZyvJson, fixture("zyv_filectl.json"));
    write_file(kQarnJson, fixture("qarn_filectl.json"));
    write_file(kPackagedQarn, fixture("packaged/qarn_filectl.json"));
    write_file(kSelfJson, fixture("zelvo_self_protect.json"));
    write_file(kSelfText, self_protect_policy_text());
    remove_path(kData);
    make_dirs(kData);
    syslog_ = std::make_unique<Syslog>();
    ASSERT_NE(api().add_by_path, nullptr);
  }

  void TearDown() override {
    syslog_.reset();
    remove_path(kData);
  }

  const Api& lib() { return api(); }
  Syslog& log() { return *syslog_; }

  // A directory that exists in every test.
  static constexpr const char* kData = "/srv/data";

 private:
  std::unique_ptr<Syslog> syslog_;
};

}  // namespace zelvo::e2e::filectl
