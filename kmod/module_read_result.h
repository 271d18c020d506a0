// What reading a module file gives: its bytes or its module name, or why
// there are none. Shared by the module-name reader and the decompressor.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace zelvo::kmod {

struct ModuleNameError {
  enum class Kind : uint8_t {
    Malformed,  // a fault of the module file found by the reader itself
    Io,         // opening or reading a file
    Elf,        // the ELF parser refused the image
  };
  Kind kind;
  std::string message;

  // The text callers log: "Malformed entity: <message>" for Malformed, the
  // message itself otherwise.
  std::string text() const;

  static ModuleNameError malformed(std::string m) { return {Kind::Malformed, std::move(m)}; }
  static ModuleNameError io(int errnum);
  static ModuleNameError elf(std::string m) { return {Kind::Elf, std::move(m)}; }
};

// Bytes read from a module file, or a module name; or why there are none.
class [[nodiscard]] ModuleReadResult {
 public:
  ModuleReadResult(std::string text) : v_(std::move(text)) {}
  ModuleReadResult(ModuleNameError e) : v_(std::move(e)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const std::string& value() const& { return std::get<0>(v_); }
  std::string&& value() && { return std::get<0>(std::move(v_)); }
  const ModuleNameError& error() const { return std::get<1>(v_); }

 private:
  std::variant<std::string, ModuleNameError> v_;
};

}  // namespace zelvo::kmod
