// What a getter hands to its C caller: blocks allocated with the C
// allocator, which the caller frees. Operations return vectors; only the
// C boundary allocates.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "policy/base/error.h"
#include "policy/model/list_tap.h"
#include "policy/ops/exceptions.h"
#include "policy/scene/deliverable.h"
#include "zelvo_scene_types.h"

namespace zelvo {

// A malloc'ed NUL-terminated copy. A NUL byte inside the text cannot be kept:
// the plain message "nul byte found in provided data at position: {}".
Result<char*> copy_c_string(std::string_view text);

// A malloc'ed array of malloc'ed copies (values hold no NUL byte); nullptr
// for no values or when an allocation fails.
char** c_string_array(const std::vector<std::string>& values);
// The same, emptying each value once it is copied (the values are the
// caller's to drop): their blocks are freed as the copies are made, so the
// copies reuse them.
char** c_string_array(std::vector<std::string>&& values);

// A sink that copies each value of a list, as the document is read, into
// a malloc'ed C string: the list is copied once, into the memory handed
// out. An allocation that fails is remembered and ends the copying.
class CStringSink : public ListSink {
 public:
  CStringSink() = default;
  ~CStringSink() override { drop(); }
  CStringSink(const CStringSink&) = delete;
  CStringSink& operator=(const CStringSink&) = delete;

  // The copies, now the caller's; empty after a failed allocation (the
  // copies are then freed).
  std::vector<char*> take_copies();
  // As c_string_array: the copies in a malloc'ed array, or nullptr (for no
  // values, or when an allocation failed).
  char** take_array();
  std::string_view at(size_t i) const override { return {copies_[i], lengths_[i]}; }

 protected:
  void take(std::string_view value) override;
  void drop() override;

 private:
  std::vector<char*> copies_;
  std::vector<size_t> lengths_;  // a value may hold a NUL byte
  bool failed_ = false;
};

// The values of a string-list variable for a C getter (read_str_list),
// as c_string_array: nullptr when there is nothing to hand out or
// an allocation fails; *count is set only with an array.
char** get_str_list_c_array(const Deliverable& d, const std::string& json_path, std::string_view var_path,
                            uint8_t kind, int* count);

// Why no block of records was made.
enum class RecordsFault : uint8_t { TooMany, NoMemory };

// One zeroed block of n records from the C allocator (n = 0 included), or
// nullptr with the fault in `fault` when given.
template <class Record>
Record* c_record_block(size_t n, RecordsFault* fault = nullptr) {
  if (n > std::numeric_limits<size_t>::max() / sizeof(Record)) {
    if (fault != nullptr) *fault = RecordsFault::TooMany;
    return nullptr;
  }
  auto* block = static_cast<Record*>(std::calloc(n, sizeof(Record)));
  if (block == nullptr && fault != nullptr) *fault = RecordsFault::NoMemory;
  return block;
}

// release(record) on each of the n records (the unfilled ones are zero),
// then the block itself; a NULL block: nothing.
template <class Record>
void free_c_records(Record* block, size_t n, void (*release)(Record&)) {
  if (block == nullptr) return;
  for (size_t i = 0; i < n; ++i) release(block[i]);
  std::free(block);
}

// Fills the n records of a zeroed block with fill(record, i) -> Status. On
// the first failure the whole block is freed with free_c_records and the
// failure returned.
template <class Record, class Fill>
Status fill_c_records(Record* block, size_t n, Fill&& fill, void (*release)(Record&)) {
  for (size_t i = 0; i < n; ++i) {
    Status filled = fill(block[i], i);
    if (!filled) {
      free_c_records(block, n, release);
      return filled;
    }
  }
  return Status::success();
}

// The records of an exception getter (array, resources, item arrays and
// items are separate blocks); release with free_exception_entries.
Result<ExceptionPolicyEntry*> c_exception_entries(const std::vector<ExceptionEntry>& entries);
// Frees the records, their texts and item arrays; NULL fields are skipped.
void free_exception_entries(ExceptionPolicyEntry* entries, uint64_t n);

}  // namespace zelvo
