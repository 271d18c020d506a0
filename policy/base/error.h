// Error values: a chain of context messages over a root cause.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace zelvo {

// Every variant any deliverable knows. A deliverable's ErrorTable says which
// of them it has, in which order (the discriminant) and with which code.
enum class SceneErrorKind : uint8_t {
  General,
  InvalidParam,
  LoadJsonFailed,
  WriteJsonFailed,
  WritePolicyFailed,
  ModuleNotFound,
  VariableNotFound,
  ValueAreadyExists,
  PolicyPathNotFound,
  ValueNotExists,
  CStrUtf8Error,
  IoError,
  InvalidDataFormat,
  PermissionDenied,
  NotSupportMavu,
  ReadonlyFilesystem,
  CompileInitPolicy,
  SyncPolicy,
  MergePolicy,
  DlopenError,
  DlsymError,
  UnknownError,
  DBusReplyFailure,
};

struct SceneError {
  SceneErrorKind kind;
  // Field values in the order of the variant's fields:
  // LoadJsonFailed/WriteJsonFailed/WritePolicyFailed: path, err
  // ValueAreadyExists/ValueNotExists: variable, value
  // DlopenError: path; DlsymError: method, path; one-text variants: the text.
  std::vector<std::string> fields;

  std::string message() const;  // display text
  std::string debug() const;    // variant name and fields

  static SceneError general(std::string text) { return {SceneErrorKind::General, {std::move(text)}}; }
  static SceneError invalid_param(std::string t) { return {SceneErrorKind::InvalidParam, {std::move(t)}}; }
  static SceneError variable_not_found(std::string n) { return {SceneErrorKind::VariableNotFound, {std::move(n)}}; }
  static SceneError value_already_exists(std::string variable, std::string value) {
    return {SceneErrorKind::ValueAreadyExists, {std::move(variable), std::move(value)}};
  }
  static SceneError value_not_exists(std::string variable, std::string value) {
    return {SceneErrorKind::ValueNotExists, {std::move(variable), std::move(value)}};
  }
  static SceneError load_json_failed(std::string path, std::string err) {
    return {SceneErrorKind::LoadJsonFailed, {std::move(path), std::move(err)}};
  }
  static SceneError write_json_failed(std::string path, std::string err) {
    return {SceneErrorKind::WriteJsonFailed, {std::move(path), std::move(err)}};
  }
  static SceneError of(SceneErrorKind k) { return {k, {}}; }
};

const char* scene_error_name(SceneErrorKind kind);

// One deliverable's error enumeration: row i is the variant with discriminant i.
struct ErrorTable {
  struct Row {
    SceneErrorKind kind;
    int32_t code;
  };
  std::span<const Row> rows;

  std::optional<size_t> discriminant(SceneErrorKind kind) const;
  // Code of a root SceneError; a variant outside the table gives -100.
  int32_t code_of(SceneErrorKind kind) const;
};

extern const ErrorTable kFrameworkErrorTable;   // 22 variants

class Error {
 public:
  enum class LinkKind : uint8_t { Context, Scene, Os, Message, Reader, Utf8, Encoding };
  struct Link {
    LinkKind kind;
    std::string text;                // display text of this element
    std::optional<SceneError> scene; // for LinkKind::Scene
    int errnum = 0;                  // for LinkKind::Os
  };

  static Error scene(SceneError e);
  // A SceneError whose cause is another error (CStrUtf8Error, IoError).
  static Error scene_caused_by(SceneError e, Error cause);
  static Error os(int errnum);
  static Error message(std::string text);
  static Error reader(std::string text);
  static Error utf8(std::string text);
  static Error encoding(std::string text);

  // Puts a context message over the chain.
  Error context(std::string text) &&;

  const std::vector<Link>& chain() const { return links_; }
  const Link& root() const { return links_.back(); }
  const std::string& outermost() const { return links_.front().text; }
  std::string chain_text() const;  // display texts joined by ": "
  // The code of the root cause by a deliverable's table; 1 for any other root.
  int32_t code(const ErrorTable& table) const;
  bool root_is(SceneErrorKind kind) const;

 private:
  std::vector<Link> links_;  // outermost first, never empty
};

// Display text of an operating-system error number, as the system logs it.
std::string os_error_text(int errnum);

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T v) : v_(std::move(v)) {}
  Result(Error e) : v_(std::move(e)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  Error& error() & { return std::get<1>(v_); }
  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

// Success or an error.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error e) : e_(std::move(e)) {}
  static Status success() { return {}; }
  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }
  Error& error() & { return *e_; }
  const Error& error() const& { return *e_; }
  Error&& error() && { return std::move(*e_); }
  std::optional<Error>& optional() { return e_; }

 private:
  std::optional<Error> e_;
};

}  // namespace zelvo
