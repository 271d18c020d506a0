// Reading scene JSON documents. The bytes read pass through the encoded form
// of a local call result before they are parsed, as the daemon-side reader does.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "policy/base/error.h"
#include "policy/scene/deliverable.h"
#include "policy/model/model.h"
#include "policy/model/scene_json.h"

namespace zelvo {

// The result of one local read: the file's bytes, or a code and message.
struct CallResult {
  struct Success {
    std::string bytes;
    bool operator==(const Success&) const = default;
  };
  struct Failure {
    int32_t code = 0;
    std::string message;
    bool operator==(const Failure&) const = default;
  };
  std::variant<Success, Failure> value;

  static CallResult success(std::string bytes) { return {Success{std::move(bytes)}}; }
  static CallResult failure(int32_t code, std::string message) { return {Failure{code, std::move(message)}}; }
  bool operator==(const CallResult&) const = default;
};

// Code stored for every failed read.
inline constexpr int32_t kReadFailureCode = -8;

// Success: u32 tag 0, u64 n, n bytes. Failure: u32 tag 1, i32 code, u64 n,
// n bytes of message (UTF-8).
Result<std::string> encode_call_result(const CallResult& r);
Result<CallResult> decode_call_result(std::string_view bytes);

// A decoded call result whose Success bytes are left where they lie in the
// encoded input.
struct CallResultView {
  std::variant<std::string_view, CallResult::Failure> value;
};
Result<CallResultView> decode_call_result_view(std::string_view bytes);

// The bytes a load hands on: the decoded Success bytes, kept in the encoded
// result the file was read into.
class LoadedBytes {
 public:
  // The bytes at [offset, offset + size) of the encoded result.
  LoadedBytes(std::string encoded, size_t offset, size_t size)
      : encoded_(std::move(encoded)), offset_(offset), size_(size) {}
  std::string_view view() const { return std::string_view(encoded_).substr(offset_, size_); }

 private:
  std::string encoded_;
  size_t offset_;
  size_t size_;
};

// The file's bytes; a failed read becomes LoadJsonFailed {path, OS error text}
// under "when loading policy". The file is read straight into its encoded
// Success form, so the pass copies nothing.
Result<LoadedBytes> load_policy_bytes(const std::string& path);

// The file parsed as one scene document with the given variable kinds.
// With taps, the lists they name go to their sinks as they are read.
Result<Policy> load_policy_json(const std::string& path, const VariableKindSet& kinds = base_variable_kinds(),
                                std::span<ListTap> taps = {});

// The scene document as the deliverable's build reads it: through the call
// result pass, or read and parsed directly (a failed read is then the build's
// read context and the path over the I/O error).
Result<Policy> load_scene_document(const Deliverable& d, const std::string& path, std::span<ListTap> taps = {});

}  // namespace zelvo
