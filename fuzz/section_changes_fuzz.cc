// The decoder of the section change list on any bytes.
#include "change_list_fuzz.h"
#include "policy/model/change_lists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_change_list(data, size, zelvo::decode_section_changes, zelvo::encode_section_changes);
}
