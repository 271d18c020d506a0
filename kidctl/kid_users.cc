// Login users of the password database.
#include <pwd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "kidctl/kid_ops.h"
#include "policy/base/utf8.h"

namespace zelvo::kidctl {
namespace {

bool is_login_user(const passwd& pw) {
  if (pw.pw_name == nullptr || pw.pw_dir == nullptr || pw.pw_shell == nullptr) return false;
  if (std::string_view(pw.pw_shell) == "/usr/sbin/nologin") return false;
  const std::string home = utf8_lossy(pw.pw_dir);
  return (home.size() > 4 && home.starts_with("/root")) || (home.size() > 5 && home.starts_with("/home/"));
}

}  // namespace

std::vector<std::string> login_users() {
  // The enumeration position is shared by the whole process: two policy
  // reads at once in the daemon each get the whole database in turn.
  static std::mutex enumeration;
  std::lock_guard<std::mutex> hold(enumeration);
  std::vector<std::string> users;
  std::vector<char> buffer(4096);
  ::setpwent();
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int rc = ::getpwent_r(&entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);  // the same entry is read again
      continue;
    }
    if (rc != 0 || found == nullptr) break;
    if (is_login_user(entry)) users.push_back(utf8_lossy(entry.pw_name));
  }
  ::endpwent();
  return users;
}

}  // namespace zelvo::kidctl
