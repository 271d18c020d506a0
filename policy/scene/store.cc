#include "policy/scene/store.h"

#include <fmt/format.h>

#include "policy/base/byte_codec.h"
#include "policy/base/fs_util.h"

namespace zelvo {

Result<std::string> encode_call_result(const CallResult& r) {
  codec::Writer out;
  if (const auto* ok = std::get_if<CallResult::Success>(&r.value)) {
    out.u32(0);
    out.bytes(ok->bytes);
    return out.take();
  }
  const auto& fail = std::get<CallResult::Failure>(r.value);
  out.u32(1);
  out.i32(fail.code);
  if (Status s = out.text(fail.message); !s) return std::move(s).error();
  return out.take();
}

Result<CallResult> decode_call_result(std::string_view bytes) {
  codec::Reader in(bytes);
  auto tag = in.u32();
  if (!tag) return std::move(tag).error();
  if (*tag == 0) {
    auto data = in.bytes();
    if (!data) return std::move(data).error();
    return CallResult::success(std::move(*data));
  }
  if (*tag == 1) {
    auto code = in.i32();
    if (!code) return std::move(code).error();
    auto message = in.text();
    if (!message) return std::move(message).error();
    return CallResult::failure(*code, std::move(*message));
  }
  return Error::encoding(fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < 2", *tag));
}

Result<std::string> load_policy_bytes(const std::string& path) {
  auto read = read_file(path);
  Result<std::string> encoded = std::string();
  if (read) {
    encoded = encode_call_result(CallResult::success(std::move(*read)));
    if (!encoded) return std::move(encoded).error().context("failed to serialize local load result");
  } else {
    encoded = encode_call_result(CallResult::failure(kReadFailureCode, read.error().root().text));
    if (!encoded) return std::move(encoded).error().context("failed to serialize local load error");
  }
  auto decoded = decode_call_result(*encoded);
  if (!decoded) return std::move(decoded).error().context("failed to deserialize dbus reply");
  if (auto* ok = std::get_if<CallResult::Success>(&decoded->value)) return std::move(ok->bytes);
  auto& fail = std::get<CallResult::Failure>(decoded->value);
  return Error::scene(SceneError::load_json_failed(path, std::move(fail.message))).context("when loading policy");
}

Result<Policy> load_policy_json(const std::string& path, const VariableKindSet& kinds) {
  auto bytes = load_policy_bytes(path);
  if (!bytes) return std::move(bytes).error();
  auto policy = parse_policy_json(*bytes, kinds);
  if (!policy) return std::move(policy).error().context("when deserializing loaded json bytes to policy");
  return policy;
}

Result<Policy> load_scene_document(const Deliverable& d, const std::string& path) {
  if (d.load.call_result_pass) return load_policy_json(path, *d.kinds);
  auto bytes = read_file(path);
  if (!bytes && d.load.read_failure_as_load_error)
    return Error::scene(SceneError::load_json_failed(path, bytes.error().root().text));
  if (!bytes) return std::move(bytes).error().context(std::string(d.load.read_failure_context) + path);
  auto policy = parse_policy_json(*bytes, *d.kinds);
  if (!policy) return std::move(policy).error().context("when deserializing loaded json bytes to policy");
  return policy;
}

}  // namespace zelvo
