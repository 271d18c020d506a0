// The decoder of a local call result on any bytes; what it accepts encodes
// to a prefix of the input and decodes back to the same result.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "policy/scene/store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto decoded = zelvo::decode_call_result(bytes);
  if (!decoded) return 0;
  auto encoded = zelvo::encode_call_result(*decoded);
  ZELVO_FUZZ_CHECK(encoded.ok());
  ZELVO_FUZZ_CHECK(bytes.starts_with(*encoded));
  auto again = zelvo::decode_call_result(*encoded);
  ZELVO_FUZZ_CHECK(again.ok() && *again == *decoded);
  return 0;
}
