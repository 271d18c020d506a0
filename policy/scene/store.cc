/*
 * Carries a policy file's bytes through the encoded form of a call result before they are parsed.
 * A Success is a 12-byte header of tag and length followed by the bytes; a Failure is a tag, a
 * code and a message. load_policy_bytes reads the file straight in behind a zeroed header, fills
 * the header in and decodes the result as a view, so the pass copies nothing; a failed read is
 * encoded as a Failure and decoded back into a scene error. load_scene_document uses that pass or
 * a plain read, as the deliverable chooses, and then parses.
 */
#include "policy/scene/store.h"

#include <fmt/format.h>

#include "policy/base/byte_codec.h"
#include "policy/base/fs_util.h"
#include "policy/scene/document_reuse.h"

namespace zelvo {

namespace {

// Tag and length in front of the bytes of a Success.
constexpr size_t kSuccessHeader = 12;

// Writes the Success header into the room kept for it at the front of
// `encoded`; the rest of `encoded` is the bytes.
void put_success_header(std::string& encoded) {
  // The header is 4 bytes of tag plus 8 of length, which makes kSuccessHeader. The length counts
  // only what follows it: a 100-byte file in a 112-byte string gets n = 100.
  codec::Writer head;
  head.u32(0);
  head.u64(encoded.size() - kSuccessHeader);
  // replace swaps exactly the first 12 bytes, so the string keeps its size and the bytes stay
  // where they are.
  encoded.replace(0, kSuccessHeader, head.take());
}

}  // namespace

Result<std::string> encode_call_result(const CallResult& r) {
  if (const auto* ok = std::get_if<CallResult::Success>(&r.value)) {
    std::string out;
    out.reserve(kSuccessHeader + ok->bytes.size());
    out.resize(kSuccessHeader);
    out += ok->bytes;
    put_success_header(out);
    return out;
  }
  const auto& fail = std::get<CallResult::Failure>(r.value);
  codec::Writer out;
  out.u32(1);
  out.i32(fail.code);
  // If the writer refuses the message, its error is the result and nothing is encoded.
  if (Status s = out.text(fail.message); !s) return std::move(s).error();
  return out.take();
}

Result<CallResultView> decode_call_result_view(std::string_view bytes) {
  codec::Reader in(bytes);
  auto tag = in.u32();
  if (!tag) return std::move(tag).error();
  if (*tag == 0) {
    // The view points into `bytes`, so the caller must keep that buffer alive for as long as the
    // view is used.
    auto data = in.bytes_view();
    if (!data) return std::move(data).error();
    return CallResultView{*data};
  }
  if (*tag == 1) {
    auto code = in.i32();
    if (!code) return std::move(code).error();
    auto message = in.text();
    if (!message) return std::move(message).error();
    return CallResultView{CallResult::Failure{*code, std::move(*message)}};
  }
  return Error::encoding(fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < 2", *tag));
}

Result<CallResult> decode_call_result(std::string_view bytes) {
  auto view = decode_call_result_view(bytes);
  if (!view) return std::move(view).error();
  if (auto* ok = std::get_if<std::string_view>(&view->value)) return CallResult::success(std::string(*ok));
  return CallResult{std::move(std::get<CallResult::Failure>(view->value))};
}

Result<LoadedBytes> load_policy_bytes(const std::string& path) {
  // The file is read in behind the room for the Success header: the bytes
  // are encoded where they were read.
  std::string encoded(kSuccessHeader, '\0');
  if (Status read = append_regular_file(path, encoded); read) {
    put_success_header(encoded);
  } else {
    // A read failure is encoded as a Failure with kReadFailureCode and the root error's text. Both
    // outcomes therefore leave this branch as one encoded result.
    auto failure = encode_call_result(CallResult::failure(kReadFailureCode, read.error().root().text));
    if (!failure) return std::move(failure).error().context("failed to serialize local load error");
    encoded = std::move(failure).value();
  }
  auto decoded = decode_call_result_view(encoded);
  if (!decoded) return std::move(decoded).error().context("failed to deserialize dbus reply");
  if (auto* ok = std::get_if<std::string_view>(&decoded->value)) {
    // The place of the bytes is kept as an offset, not a view: moving `encoded` into LoadedBytes
    // can move the characters of a short string, but the offset stays right (12 for a Success read
    // here).
    const size_t offset = static_cast<size_t>(ok->data() - encoded.data());
    const size_t size = ok->size();
    return LoadedBytes(std::move(encoded), offset, size);
  }
  auto& fail = std::get<CallResult::Failure>(decoded->value);
  return Error::scene(SceneError::load_json_failed(path, std::move(fail.message))).context("when loading policy");
}

Result<Policy> load_policy_json(const std::string& path, const VariableKindSet& kinds, std::span<ListTap> taps) {
  auto bytes = load_policy_bytes(path);
  if (!bytes) return std::move(bytes).error();
  auto policy = parse_policy_json(bytes->view(), kinds, taps);
  if (!policy) return std::move(policy).error().context("when deserializing loaded json bytes to policy");
  return policy;
}

Result<Policy> load_scene_document(const Deliverable& d, const std::string& path, std::span<ListTap> taps) {
  auto bytes = [&]() -> Result<LoadedBytes> {
    if (d.load.call_result_pass) return load_policy_bytes(path);
    // Without the pass, the deliverable's flag decides what a failed read becomes: LoadJsonFailed
    // with the root error's text, or the error under the deliverable's read context followed by
    // the path.
    auto plain = read_regular_file(path);
    if (!plain && d.load.read_failure_as_load_error)
      return Error::scene(SceneError::load_json_failed(path, plain.error().root().text));
    if (!plain) return std::move(plain).error().context(std::string(d.load.read_failure_context) + path);
    const size_t size = plain->size();
    return LoadedBytes(std::move(*plain), 0, size);
  }();
  if (!bytes) return std::move(bytes).error();
  // What taps take is not in a kept document: with taps, the bytes are parsed.
  auto policy = [&]() -> Result<Policy> {
    if (!taps.empty()) return parse_policy_json(bytes->view(), *d.kinds, taps);
    // A document DocumentReuse still holds for this path, kinds and bytes is used in place of a
    // parse. Otherwise the bytes are handed to remember, and what it returns is parsed.
    if (auto kept = DocumentReuse::take(path, *d.kinds, bytes->view())) return std::move(*kept);
    return parse_policy_json(DocumentReuse::remember(path, *d.kinds, *bytes), *d.kinds);
  }();
  if (!policy) return std::move(policy).error().context("when deserializing loaded json bytes to policy");
  return policy;
}

}  // namespace zelvo
