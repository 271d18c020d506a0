// Shared by the two change-list targets: a decoded list encodes to a prefix
// of the input and decodes back to the same list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"

template <class Decode, class Encode>
int fuzz_change_list(const uint8_t* data, size_t size, Decode decode, Encode encode) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto decoded = decode(bytes);
  if (!decoded) return 0;
  auto encoded = encode(*decoded);
  ZELVO_FUZZ_CHECK(encoded.ok());
  ZELVO_FUZZ_CHECK(bytes.starts_with(*encoded));
  auto again = decode(*encoded);
  ZELVO_FUZZ_CHECK(again.ok() && *again == *decoded);
  return 0;
}
