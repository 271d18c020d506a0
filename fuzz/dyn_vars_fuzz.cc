// The decoder of the dynamic-variable change list on any bytes.
#include "change_list_fuzz.h"
#include "policy/model/change_lists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_change_list(data, size, zelvo::decode_dyn_vars, zelvo::encode_dyn_vars);
}
