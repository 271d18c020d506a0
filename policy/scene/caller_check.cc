/*
 * Finds the program a process runs and decides whether the own process is the daemon.
 * program_path_of_pid reads the kernel module's attribute file when the deliverable enables it and
 * falls back to the /proc exe link. For a listed interpreter it takes the script from the command
 * line instead. caller_is_daemon and check_caller compare that path with the two daemon locations:
 * the first answers yes or no, the second returns an error.
 */
#include "policy/scene/caller_check.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include <fmt/format.h>

#include "policy/base/debug_text.h"
#include "policy/base/fs_util.h"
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

bool caller_is_daemon(const Deliverable& d) {
  auto path = program_path_of_pid(d, static_cast<int32_t>(::getpid()));
  if (!path) return false;
  if (is_daemon_program(*path)) return true;
  if (d.caller.warn_refused) d.log().log(3, "caller auth failed: " + debug_quoted(*path));
  return false;
}

Status check_caller(const Deliverable& d) {
  auto path = program_path_of_pid(d, static_cast<int32_t>(::getpid()));
  // Only with a lookup context is the failed lookup itself returned; without one it becomes the
  // plain PermissionDenied below.
  if (!path && !d.caller.lookup_context.empty())
    return std::move(path).error().context(std::string(d.caller.lookup_context));
  if (!path || !is_daemon_program(*path)) return Error::scene(SceneError::of(SceneErrorKind::PermissionDenied));
  return {};
}

std::optional<std::string> read_mavu_program_path(const Deliverable& d, int32_t pid) {
  const std::string path = fmt::format("/proc/{}/attr/mavu/path", pid);
  // A missing attribute file gives nothing without logging; only a failed read of an existing one
  // is logged, at level 4.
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
  // Arguments are NUL-separated; empty pieces are skipped and the second non-empty one is the
  // script, e.g. "/usr/bin/python3\0/opt/x.py\0-v" gives "/opt/x.py". Fewer than two pieces give
  // an empty string.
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
    // An empty attribute counts as absent and falls through to the exe link.
    if (auto attr = read_mavu_program_path(d, pid); attr && !attr->empty()) candidate = std::move(*attr);
  }
  if (candidate.empty()) {
    char buf[PATH_MAX];
    const std::string exe = fmt::format("/proc/{}/exe", pid);
    // readlink does not terminate the buffer, so n bounds the copy; a longer target is cut at
    // PATH_MAX bytes.
    ssize_t n = ::readlink(exe.c_str(), buf, sizeof buf);
    if (n < 0) return Error::os(errno).context("error when get exe path by pid");
    candidate = utf8_lossy(std::string_view(buf, static_cast<size_t>(n)));
  }
  const auto& interpreters = d.caller.interpreters;
  // Exact string match, so an interpreter path not spelled as in the list is judged as the program
  // itself.
  const bool interpreter = std::find(interpreters.begin(), interpreters.end(), candidate) != interpreters.end();
  // Lenient mode: an interpreter with no script argument is returned itself, and nothing is
  // checked on disk.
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
  // Catches both an interpreter run without a script argument and a path no longer on disk.
  if (candidate.empty() || !path_exists(candidate))
    return Error::scene(SceneError::general("get exec path failed from /proc"));
  if (interpreter) d.log().info("get exec path from /sys/cmdline");
  return candidate;
}

}  // namespace zelvo
