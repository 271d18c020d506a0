// The scene JSON reader on any bytes; a document it accepts must survive
// being written and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "policy/model/scene_json.h"

namespace {

// The change marks are never written, so they do not survive a round trip.
void clear_change_marks(zelvo::ModuleMap& modules) {
  for (auto& [key, m] : modules) {
    m.enable_dyn_changed = false;
    m.section_changed = false;
    clear_change_marks(m.modules);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto first = zelvo::parse_policy_json(bytes);
  if (!first) {
    // Every refusal carries its position.
    ZELVO_FUZZ_CHECK(first.error().chain_text().find(" at line ") != std::string::npos);
    return 0;
  }
  const std::string written = zelvo::serialize_policy(*first);
  auto second = zelvo::parse_policy_json(written);
  ZELVO_FUZZ_CHECK(second.ok());
  clear_change_marks(first->modules);
  ZELVO_FUZZ_CHECK(*second == *first);
  // Module maps keep no order, so the text may list modules differently; its
  // size may not change.
  ZELVO_FUZZ_CHECK(zelvo::serialize_policy(*second).size() == written.size());
  return 0;
}
