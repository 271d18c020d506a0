/*
 * Converts between the child-control model types and the fixed-size C records. Incoming KidApp
 * texts are read up to their NUL or the end of their array. Outgoing records are zero-filled first
 * and then get their texts cut to fit, so unused bytes stay zero and every array ends in NUL.
 */
#include "kidctl/kid_records.h"

#include <algorithm>
#include <cstring>

#include "kidctl/kid_ops.h"
#include "policy/base/utf8.h"

namespace zelvo::kidctl {
namespace {

// With N=4, "abcdef" becomes "abc" followed by NUL; shorter text leaves the earlier zero fill
// after its NUL.
template <size_t N>
void copy_cut(char (&dest)[N], std::string_view text) {
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(dest, text.data(), n);
  dest[n] = '\0';
}

// The type is judged from the text, not from App::Kind: a leading '/' gives 1, and anything else,
// empty text included, gives 2.
int32_t subject_type(std::string_view subject) { return !subject.empty() && subject.front() == '/' ? 1 : 2; }

}  // namespace

std::string_view record_text(const char* array, size_t size) { return {array, ::strnlen(array, size)}; }

std::optional<App> app_from_record(const KidApp& record) {
  // A name with invalid UTF-8 is converted rather than refused. The readable name falls back to
  // the name when it is not valid UTF-8.
  const std::string name = utf8_lossy(record_text(record.name, sizeof record.name));
  if (record.type == 1) return App::path(name);
  if (record.type != 2) return std::nullopt;
  const std::string_view readable = record_text(record.readable_name, sizeof record.readable_name);
  // Only package_type 3 maps to App; every other value becomes System.
  return App::package(name, is_utf8(readable) ? std::string(readable) : name,
                      record.package_type == 3 ? AppType::App : AppType::System);
}

KidApp app_record(const App& app) {
  KidApp out;
  std::memset(&out, 0, sizeof out);
  copy_cut(out.name, app.name);
  if (app.kind == App::Kind::Path) {
    out.type = 1;
    return out;
  }
  out.type = 2;
  copy_cut(out.readable_name, app.readable_name);
  // The AppType numbers are those of the C record, so the cast needs no table.
  out.package_type = static_cast<int32_t>(app.package_type);
  return out;
}

KidPolicyRecord policy_record(const KidPolicy& row) {
  KidPolicyRecord out;
  std::memset(&out, 0, sizeof out);
  out.subject_type = subject_type(row.subject);
  copy_cut(out.subject, row.subject);
  copy_cut(out.object, row.object);
  out.permission = static_cast<int32_t>(permission_bits(row.permission));
  return out;
}

KidDeviceBlacklistRecord device_record(const DeviceBlacklist& entry) {
  KidDeviceBlacklistRecord out;
  std::memset(&out, 0, sizeof out);
  out.subject_type = subject_type(entry.subject);
  copy_cut(out.subject, entry.subject);
  out.object = static_cast<int32_t>(entry.object);
  out.uid = entry.uid;
  return out;
}

}  // namespace zelvo::kidctl
