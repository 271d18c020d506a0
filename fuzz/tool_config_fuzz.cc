// The tool's settings reader on any bytes; a settings document it accepts
// must read back equal from the text the tool writes for it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "tool/config_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto config = zelvo::tool::parse_config(bytes);
  if (!config) {
    // Every refusal carries its position.
    ZELVO_FUZZ_CHECK(config.error().chain_text().find(" at line ") != std::string::npos);
    return 0;
  }
  const std::string written = zelvo::tool::serialize_config(*config);
  auto again = zelvo::tool::parse_config(written);
  ZELVO_FUZZ_CHECK(again.ok());
  ZELVO_FUZZ_CHECK(*again == *config);
  ZELVO_FUZZ_CHECK(zelvo::tool::serialize_config(*again) == written);
  return 0;
}
