// What a getter hands to its C caller: blocks allocated with the C
// allocator, which the caller frees. Operations return vectors; only the
// C boundary allocates.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "policy/base/error.h"
#include "policy/ops/exceptions.h"
#include "zelvo_scene_types.h"

namespace zelvo {

// A malloc'ed NUL-terminated copy. A NUL byte inside the text cannot be kept:
// the plain message "nul byte found in provided data at position: {}".
Result<char*> copy_c_string(std::string_view text);

// A malloc'ed array of malloc'ed copies (values hold no NUL byte); nullptr
// for no values or when an allocation fails.
char** c_string_array(const std::vector<std::string>& values);

// The records of an exception getter (array, resources, item arrays and
// items are separate blocks); release with free_exception_entries.
Result<ExceptionPolicyEntry*> c_exception_entries(const std::vector<ExceptionEntry>& entries);
// Frees the records, their texts and item arrays; NULL fields are skipped.
void free_exception_entries(ExceptionPolicyEntry* entries, uint64_t n);

}  // namespace zelvo
