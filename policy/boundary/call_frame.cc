#include "policy/boundary/call_frame.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "policy/base/debug_text.h"
#include "policy/base/fs_util.h"
#include "policy/base/paths.h"
#include "policy/base/scene_lock.h"
#include "policy/base/utf8.h"

namespace zelvo {
namespace {

constexpr std::string_view kShellPython[] = {
    "/bin/sh",   "/usr/bin/sh",   "/bin/bash",        "/usr/bin/bash",         "/bin/dash",
    "/usr/bin/dash", "/bin/rbash", "/usr/bin/rbash", "/usr/bin/python3", "/usr/bin/python3.12",
};

bool is_daemon_program(std::string_view path) {
  return path == "/sbin/zelvo-daemon" || path == "/usr/sbin/zelvo-daemon";
}

}  // namespace

const std::span<const std::string_view> kShellPythonInterpreters{kShellPython};

std::string scene_word(const char* scene) { return scene ? utf8_lossy(scene) : std::string(); }

Result<std::string> cstr_strict(const char* s) {
  std::string_view bytes(s);
  if (auto fault = find_utf8_fault(bytes)) {
    return Error::scene_caused_by(SceneError::of(SceneErrorKind::CStrUtf8Error),
                                  Error::utf8(utf8_fault_message(*fault)));
  }
  return std::string(bytes);
}

std::vector<std::string> c_str_array_to_vec(const char* const* array, int count) {
  std::vector<std::string> out;
  if (!array || count <= 0) return out;
  out.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    if (array[i]) out.push_back(utf8_lossy(array[i]));
  }
  return out;
}

std::string pointer_text(const void* p) { return fmt::format("0x{:x}", reinterpret_cast<uintptr_t>(p)); }

Result<std::string> resolve_scene_json_path(const Deliverable& d, bool check, std::string_view word) {
  if (check) {
    if (Status s = check_caller(d); !s) return std::move(s).error();
  }
  const SceneDocuments& docs = d.documents;
  std::string_view document = docs.zyv_document;
  if (word == "qarn" && !docs.qarn_document.empty()) {
    document = docs.qarn_document;
  } else if (!word.empty() && word != docs.zyv_word) {
    std::string line = fmt::format("Unknown scene: {}\n", word);
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
  }
  return std::string(kSceneDir) + std::string(document);
}

bool caller_is_daemon(const Deliverable& d) {
  auto path = program_path_of_pid(d, static_cast<int32_t>(::getpid()));
  if (!path) return false;
  if (is_daemon_program(*path)) return true;
  if (d.caller.warn_refused) d.log().log(3, "caller auth failed: " + debug_quoted(*path));
  return false;
}

Status check_caller(const Deliverable& d) {
  auto path = program_path_of_pid(d, static_cast<int32_t>(::getpid()));
  if (!path && !d.caller.lookup_context.empty())
    return std::move(path).error().context(std::string(d.caller.lookup_context));
  if (!path || !is_daemon_program(*path)) return Error::scene(SceneError::of(SceneErrorKind::PermissionDenied));
  return {};
}

std::optional<std::string> read_mavu_program_path(const Deliverable& d, int32_t pid) {
  const std::string path = fmt::format("/proc/{}/attr/mavu/path", pid);
  if (!path_exists(path)) return std::nullopt;
  auto content = read_file(path);
  if (!content) {
    d.log().log(4, "get program path from mavu path failed: " + content.error().chain_text());
    return std::nullopt;
  }
  return utf8_lossy(*content);
}

std::string script_path_from_cmdline(const Deliverable& d, int32_t pid) {
  auto content = read_file(fmt::format("/proc/{}/cmdline", pid));
  if (!content) {
    d.log().log(d.caller.cmdline_failure_level, "get program path from cmdline failed: " + content.error().chain_text());
    return {};
  }
  std::string_view rest = *content;
  int piece = 0;
  while (!rest.empty()) {
    size_t nul = rest.find('\0');
    std::string_view part = rest.substr(0, nul);
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    if (part.empty()) continue;
    if (++piece == 2) return utf8_lossy(part);
  }
  return {};
}

Result<std::string> program_path_of_pid(const Deliverable& d, int32_t pid) {
  std::string candidate;
  if (d.caller.use_attr_file) {
    if (auto attr = read_mavu_program_path(d, pid); attr && !attr->empty()) candidate = std::move(*attr);
  }
  if (candidate.empty()) {
    char buf[PATH_MAX];
    const std::string exe = fmt::format("/proc/{}/exe", pid);
    ssize_t n = ::readlink(exe.c_str(), buf, sizeof buf);
    if (n < 0) return Error::os(errno).context("error when get exe path by pid");
    candidate = utf8_lossy(std::string_view(buf, static_cast<size_t>(n)));
  }
  const auto& interpreters = d.caller.interpreters;
  const bool interpreter = std::find(interpreters.begin(), interpreters.end(), candidate) != interpreters.end();
  if (!d.caller.program_must_exist) {
    if (interpreter) {
      std::string script = script_path_from_cmdline(d, pid);
      if (!script.empty()) candidate = std::move(script);
    }
    return candidate;
  }
  // The program judged must be a file that exists: for an interpreter its
  // script, which must be named.
  if (interpreter) candidate = script_path_from_cmdline(d, pid);
  if (candidate.empty() || !path_exists(candidate))
    return Error::scene(SceneError::general("get exec path failed from /proc"));
  if (interpreter) d.log().info("get exec path from /sys/cmdline");
  return candidate;
}

std::optional<int> qarn_reset(const Deliverable& d, uint32_t status, int32_t reset, std::string_view word) {
  if (status != 0 || reset != 1 || word != "qarn") return std::nullopt;
  if (d.documents.qarn_default.empty()) return std::nullopt;
  const std::string source = std::string(kPackagedPolicyDir) + std::string(d.documents.qarn_default);
  const std::string dest = std::string(kSceneDir) + std::string(d.documents.qarn_document);
  SceneLock lock = SceneLock::acquire(dest);
  auto bytes = read_file(source);
  Status copied = bytes ? write_file_atomic(dest, *bytes) : Status(std::move(bytes).error());
  if (!copied) {
    d.log().log(4, "failed to reset qarn pblk json file " + copied.error().chain_text());
    return -8;
  }
  d.log().info("reset qarn pblk json file");
  return std::nullopt;
}

}  // namespace zelvo
