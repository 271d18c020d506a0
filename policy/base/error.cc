/*
 * Renders SceneError values to display and debug text through one table of per-variant names and
 * formats, and builds Error chains whose first link is the outermost context and last the root
 * cause. Each factory makes a one-link chain; context() puts a link in front, and scene_caused_by
 * appends the cause's links after the scene link, so the cause becomes the root. code() maps only
 * a Scene root to a number through a deliverable's ErrorTable, whose row order is the
 * discriminant; the framework table lists the first 22 kinds, so DBusReplyFailure gets -100 there.
 */
#include "policy/base/error.h"

#include <fmt/format.h>

#include <cstring>

#include "policy/base/debug_text.h"

namespace zelvo {
namespace {

using K = SceneErrorKind;

// An empty field_names makes debug() print the fields positionally, as a tuple.
struct VariantInfo {
  const char* name;
  const char* format;  // message with {} for each field, in message order
  std::initializer_list<const char*> field_names;
  bool swap_for_message;  // message lists (value, variable)
};

// The table is indexed by the enum value, so its rows must stay in the enum's declaration order,
// one row per kind.
const VariantInfo& info(K kind) {
  static const VariantInfo table[] = {
      {"General", "Error: {}", {}, false},
      {"InvalidParam", "invalid parameter {}", {}, false},
      {"LoadJsonFailed", "failed to load json from {}: {}", {"path", "err"}, false},
      {"WriteJsonFailed", "failed to write json to {}: {}", {"path", "err"}, false},
      {"WritePolicyFailed", "failed to write policy to {}: {}", {"path", "err"}, false},
      {"ModuleNotFound", "Module {} not found", {}, false},
      {"VariableNotFound", "Variable {} not found", {}, false},
      {"ValueAreadyExists", "value {} already exists in {}", {"variable", "value"}, true},
      {"PolicyPathNotFound", "Policy path {} not found", {}, false},
      {"ValueNotExists", "value {} not exists in {}", {"variable", "value"}, true},
      {"CStrUtf8Error", "invalid utf-8 cstr", {}, false},
      {"IoError", "io error", {}, false},
      {"InvalidDataFormat", "invalid data format: {}", {}, false},
      {"PermissionDenied", "not authorized, permission denied", {}, false},
      {"NotSupportMavu", "mavu is disable or not support mavu", {}, false},
      {"ReadonlyFilesystem", "readonly filesystem", {}, false},
      {"CompileInitPolicy", "failed to compile policy", {}, false},
      {"SyncPolicy", "failed to sync policy", {}, false},
      {"MergePolicy", "failed to merge policy", {}, false},
      {"DlopenError", "failed to dlopen {}", {"path"}, false},
      {"DlsymError", "failed to dlsym {} from {}", {"method", "path"}, false},
      {"UnknownError", "unknown error", {}, false},
      {"DBusReplyFailure", "dbus replied an error message: {}", {}, false},
  };
  return table[static_cast<size_t>(kind)];
}

// Each "{}" takes the next argument, a missing one yields nothing and extra ones are dropped:
// "Variable {} not found" with {"x"} gives "Variable x not found".
std::string fill(const char* format, const std::vector<std::string>& args) {
  std::string out;
  size_t next = 0;
  for (const char* p = format; *p; ++p) {
    if (p[0] == '{' && p[1] == '}') {
      if (next < args.size()) out += args[next++];
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// Row position is the discriminant, so reordering rows changes discriminants even where codes
// stay.
constexpr ErrorTable::Row kFrameworkRows[] = {
    {K::General, -100},          {K::InvalidParam, -1},       {K::LoadJsonFailed, -100},
    {K::WriteJsonFailed, -8},    {K::WritePolicyFailed, -8},  {K::ModuleNotFound, -100},
    {K::VariableNotFound, -3},   {K::ValueAreadyExists, -2},  {K::PolicyPathNotFound, -100},
    {K::ValueNotExists, -3},     {K::CStrUtf8Error, -100},    {K::IoError, -100},
    {K::InvalidDataFormat, -11}, {K::PermissionDenied, -4},   {K::NotSupportMavu, -5},
    {K::ReadonlyFilesystem, -6}, {K::CompileInitPolicy, -13}, {K::SyncPolicy, -10},
    {K::MergePolicy, -17},       {K::DlopenError, -15},       {K::DlsymError, -16},
    {K::UnknownError, -100},
};

}  // namespace

const ErrorTable kFrameworkErrorTable{kFrameworkRows};

const char* scene_error_name(SceneErrorKind kind) { return info(kind).name; }

std::string SceneError::message() const {
  const VariantInfo& v = info(kind);
  // Fields are stored as (variable, value) but the message names the value first: ("mode", "on")
  // gives "value on already exists in mode". Only exactly two fields are swapped.
  if (v.swap_for_message && fields.size() == 2) return fill(v.format, {fields[1], fields[0]});
  return fill(v.format, fields);
}

std::string SceneError::debug() const {
  const VariantInfo& v = info(kind);
  std::string out = v.name;
  // These two kinds print their bare name; their detail lives in the cause links.
  if (kind == K::CStrUtf8Error || kind == K::IoError || fields.empty()) return out;
  // Tuple form, e.g. InvalidParam with "x" gives InvalidParam("x").
  if (v.field_names.size() == 0) {
    out += '(';
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i) out += ", ";
      out += debug_quoted(fields[i]);
    }
    return out + ')';
  }
  out += " { ";
  size_t i = 0;
  for (const char* name : v.field_names) {
    if (i) out += ", ";
    out += name;
    out += ": ";
    // Named form, e.g. DlsymError with {"f", "/l.so"} gives DlsymError { method: "f", path:
    // "/l.so" }; a missing field shows as "".
    out += i < fields.size() ? debug_quoted(fields[i]) : "\"\"";
    ++i;
  }
  return out + " }";
}

// Linear search; the index of the first matching row is the discriminant.
std::optional<size_t> ErrorTable::discriminant(SceneErrorKind kind) const {
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].kind == kind) return i;
  return std::nullopt;
}

int32_t ErrorTable::code_of(SceneErrorKind kind) const {
  auto d = discriminant(kind);
  return d ? rows[*d].code : -100;
}

Error Error::scene(SceneError e) {
  Error out;
  std::string text = e.message();
  // The display text is computed once, here, from the fields.
  out.links_.push_back({LinkKind::Scene, std::move(text), std::move(e), 0});
  return out;
}

Error Error::scene_caused_by(SceneError e, Error cause) {
  Error out = scene(std::move(e));
  // Appended after the scene link, so root() now returns the cause's root.
  for (auto& l : cause.links_) out.links_.push_back(std::move(l));
  return out;
}

Error Error::os(int errnum) {
  Error out;
  out.links_.push_back({LinkKind::Os, os_error_text(errnum), std::nullopt, errnum});
  return out;
}

Error Error::message(std::string text) {
  Error out;
  out.links_.push_back({LinkKind::Message, std::move(text), std::nullopt, 0});
  return out;
}

Error Error::reader(std::string text) {
  Error out;
  out.links_.push_back({LinkKind::Reader, std::move(text), std::nullopt, 0});
  return out;
}

Error Error::utf8(std::string text) {
  Error out;
  out.links_.push_back({LinkKind::Utf8, std::move(text), std::nullopt, 0});
  return out;
}

Error Error::encoding(std::string text) {
  Error out;
  out.links_.push_back({LinkKind::Encoding, std::move(text), std::nullopt, 0});
  return out;
}

Error Error::context(std::string text) && {
  // Inserted at the front, making it the outermost link that outermost() returns.
  links_.insert(links_.begin(), Link{LinkKind::Context, std::move(text), std::nullopt, 0});
  return std::move(*this);
}

std::string Error::chain_text() const {
  std::string out;
  for (size_t i = 0; i < links_.size(); ++i) {
    if (i) out += ": ";
    out += links_[i].text;
  }
  return out;
}

int32_t Error::code(const ErrorTable& table) const {
  const Link& r = root();
  // Any root other than a Scene link, such as an Os or Encoding error, gives 1.
  if (r.kind == LinkKind::Scene && r.scene) return table.code_of(r.scene->kind);
  return 1;
}

bool Error::root_is(SceneErrorKind kind) const {
  const Link& r = root();
  return r.kind == LinkKind::Scene && r.scene && r.scene->kind == kind;
}

std::string os_error_text(int errnum) {
  char buf[256];
  // The GNU form may return a static string instead of filling buf, so its return value is what
  // gets formatted.
  const char* s = strerror_r(errnum, buf, sizeof buf);
  return fmt::format("{} (os error {})", s, errnum);
}

}  // namespace zelvo
