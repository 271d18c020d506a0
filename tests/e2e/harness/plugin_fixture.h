// Shared by the plug-in libraries' end-to-end tests: sample documents and
// their expected text, and readers for what a call leaves behind (files,
// syslog records, standard error, getter results).
#pragma once

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/sandbox_env.h"

namespace zelvo::e2e {

// ---- sample documents ---------------------------------------------------

// tests/fixtures/<name>, exactly as stored.
inline std::string fixture(std::string_view name) {
  const std::string dir = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "fixtures";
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

// The document text with the switch of the module set.
inline std::string with_module_status(std::string doc, std::string_view module_key, bool enabled,
                                      std::string_view interactive) {
  const size_t module = doc.find(json_string(module_key) + ": {");
  const size_t on = doc.find("\"enabled\": ", module);
  const size_t on_end = doc.find(',', on);
  doc.replace(on, on_end - on, std::string("\"enabled\": ") + (enabled ? "true" : "false"));
  const size_t mode = doc.find("\"interactive\": ", module);
  const size_t mode_end = doc.find(',', mode);
  doc.replace(mode, mode_end - mode, "\"interactive\": " + json_string(interactive));
  return doc;
}

// Name of the allow-list variable of a resource: the module name, "_" and
// the resource's bytes in lowercase hex.
inline std::string exception_var(std::string_view module, std::string_view resource) {
  static const char* hex = "0123456789abcdef";
  std::string out = std::string(module) + "_";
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

// ---- what a call leaves behind --------------------------------------------

// The merged scene policies the plug-in manager writes, and its merge calls.
inline constexpr const char* kMergedZyv = "/etc/mavu/policy/zyv_corvel.policy";
inline constexpr const char* kMergedQarn = "/etc/mavu/policy/qarn.policy";
inline const std::string kMergeZyv = "zelvo2_scene_plugin_merge_policy zyv_corvel";
inline const std::string kMergeQarn = "zelvo2_scene_plugin_merge_policy qarn";

inline std::string info(std::string_view message) { return "<46>" + std::string(message); }
inline std::string warning_line(std::string_view message) { return "<44>" + std::string(message); }
inline std::string error_line(std::string_view message) { return "<43>" + std::string(message); }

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
// the plug-in is checked for the plug-in's identity and for the pid of this
// process, or of the one given (-1: any process).
class PluginSyslog {
 public:
  explicit PluginSyslog(std::string identity)
      : identity_(std::move(identity)), sink_(std::make_unique<SyslogSink>()) {}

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
      EXPECT_EQ(r->identity, identity_) << raw;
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

  std::string identity_;
  std::unique_ptr<SyslogSink> sink_;
  int marker_ = 0;
};

// Standard error of this process while the object lives.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    char path[] = "/tmp/e2e-stderr-XXXXXX";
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


// ---- loading a plug-in library ------------------------------------------

// Opens the library (RTLD_NOW, so that a missing symbol shows at once);
// nullptr and a test failure when it cannot be loaded.
inline void* open_plugin(const char* path) {
  void* handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) ADD_FAILURE() << "dlopen " << path << ": " << ::dlerror();
  return handle;
}

// Resolves one export into `fn`; a missing export is a test failure.
template <class Fn>
void bind_export(void* handle, Fn& fn, const char* name) {
  fn = handle == nullptr ? nullptr : reinterpret_cast<Fn>(::dlsym(handle, name));
  if (fn == nullptr) ADD_FAILURE() << "missing export " << name;
}

// A library opened once, binding its exports by name:
//   const PluginExports bind(ZELVO_X_LIB); bind(a.get_policy, "x_get_policy");
class PluginExports {
 public:
  explicit PluginExports(const char* path) : handle_(open_plugin(path)) {}
  template <class Fn>
  void operator()(Fn& fn, const char* name) const {
    bind_export(handle_, fn, name);
  }

 private:
  void* handle_;
};

// The words of a sub-call's operation: its arguments after "--".
inline std::vector<std::string> subcall_operation(int argc, char** argv) {
  int first = 1;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--") first = i + 1;
  return std::vector<std::string>(argv + first, argv + argc);
}

// What writers racing the deletion of a lock file leave behind: some change
// went through (a writer gives up only when the changes of others kept
// replacing the document under it), and the values stored hold every
// acknowledged one, each at most once, and nothing never asked for.
inline void expect_acknowledged_values_kept(const std::vector<std::string>& asked,
                                            const std::vector<std::string>& acknowledged,
                                            const std::vector<std::string>& stored) {
  EXPECT_FALSE(acknowledged.empty());
  EXPECT_THAT(stored, ::testing::IsSupersetOf(acknowledged));
  EXPECT_THAT(asked, ::testing::IsSupersetOf(stored));
}

// ---- fixture -------------------------------------------------------------

// A plug-in test: the sandbox of SandboxTest and a syslog socket at
// "/dev/log" whose records must carry the plug-in's identity.
class PluginTest : public SandboxTest {
 protected:
  explicit PluginTest(std::string identity) : identity_(std::move(identity)) {}

  void SetUp() override {
    SandboxTest::SetUp();
    syslog_ = std::make_unique<PluginSyslog>(identity_);
  }
  void TearDown() override { syslog_.reset(); }

  PluginSyslog& log() { return *syslog_; }

  // Forgets the stand-in calls and the syslog records so far, for the next
  // row of a table.
  void forget_calls() {
    Standins::reset();
    log().take();
  }

  // The merged scene policy and the module's policy text in place and the
  // kernel module active: what a save needs to apply incrementally.
  static void ready_for_incremental(const char* merged_policy, const char* policy_text) {
    write_file(merged_policy, "merged\n");
    write_file(policy_text, "old text\n");
    set_mavu_status("1");
  }

 private:
  std::string identity_;
  std::unique_ptr<PluginSyslog> syslog_;
};

}  // namespace zelvo::e2e
