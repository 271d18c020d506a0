// The scene JSON reader on any bytes; a document it accepts must write the
// same bytes when read again from the same bytes, survive being written and
// read again unchanged, and read the same with a list tapped.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "kidctl/kid_model.h"
#include "policy/model/scene_json.h"

namespace {

// A document accepted with one kind set must write what a second read of
// the same bytes writes, module order included (the document a cycle whose
// edit failed hands to the next stands in for that read), and read back
// equal from its written text, with the same set.
void check_round_trip(std::string_view bytes, const zelvo::VariableKindSet& kinds) {
  auto first = zelvo::parse_policy_json(bytes, kinds);
  if (!first) {
    // Every refusal carries its position.
    ZELVO_FUZZ_CHECK(first.error().chain_text().find(" at line ") != std::string::npos);
    return;
  }
  const std::string written = zelvo::serialize_policy(*first, kinds);
  auto again = zelvo::parse_policy_json(bytes, kinds);
  ZELVO_FUZZ_CHECK(again.ok());
  ZELVO_FUZZ_CHECK(zelvo::serialize_policy(*again, kinds) == written);
  auto second = zelvo::parse_policy_json(written, kinds);
  ZELVO_FUZZ_CHECK(second.ok());
  // The change marks are never written, so they do not survive a round trip.
  zelvo::clear_change_marks(first->modules);
  ZELVO_FUZZ_CHECK(*second == *first);
  // Module maps keep no order, so the text may list modules differently; its
  // size may not change.
  ZELVO_FUZZ_CHECK(zelvo::serialize_policy(*second, kinds).size() == written.size());
}

// A read that taps a string list of the document gives the same document
// once the list the sink took is put back. The lists tapped are the first
// of each top-level module.
void check_tapped_reads(std::string_view bytes, const zelvo::Policy& plain) {
  for (const auto& [key, module] : plain.modules) {
    const auto list = std::find_if(module.variables.begin(), module.variables.end(),
                                   [](const zelvo::Variable& v) { return v.value.is_string_list(); });
    if (list == module.variables.end()) continue;
    zelvo::StringsSink sink;
    zelvo::ListTap tap{{key}, list->name, list->value.kind, &sink};
    auto tapped = zelvo::parse_policy_json(bytes, zelvo::base_variable_kinds(), std::span<zelvo::ListTap>(&tap, 1));
    ZELVO_FUZZ_CHECK(tapped.ok());
    if (tap.taken) {
      for (zelvo::Variable& v : tapped->modules.at(key).variables) {
        if (v.name != list->name) continue;
        ZELVO_FUZZ_CHECK(v.value.strings.empty());
        v.value.strings = sink.values;
        break;
      }
    }
    ZELVO_FUZZ_CHECK(*tapped == plain);
  }
}

}  // namespace

// The same bytes as every build reads them and as the child-control build
// (with its pvid, netcard and kid kinds) reads them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_round_trip(bytes, zelvo::base_variable_kinds());
  if (auto plain = zelvo::parse_policy_json(bytes)) check_tapped_reads(bytes, *plain);
  check_round_trip(bytes, zelvo::kidctl::kid_variable_kinds());
  return 0;
}
