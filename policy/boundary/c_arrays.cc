/*
 * Builds the malloc'ed C data that getters hand to C callers, and the frees that match it.
 * copy_c_string and string_array make NUL-terminated copies. c_exception_entries takes a zeroed
 * block of records from c_record_block and fills each one with fill_entry, relying on
 * fill_c_records to release the whole block with release_entry on the first failure. CStringSink
 * owns the copies made while a list is read until take_array or take_copies hands them over; its
 * destructor frees whatever was not handed out.
 */
#include "policy/boundary/c_arrays.h"

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "policy/ops/list_ops.h"

namespace zelvo {
namespace {

// Fills one zeroed record; on error what was filled stays for the caller to free.
Status fill_entry(ExceptionPolicyEntry& entry, const ExceptionEntry& from) {
  Result<char*> name = copy_c_string(from.resource);
  if (!name) return std::move(name.error()).context("convert name failed");
  // resource is set before the items, so a later failure still lets release_entry free it.
  entry.resource = *name;

  const std::vector<std::string>& items = from.items;
  RecordsFault fault{};
  // No items still gives a (zero-length) block; unfilled slots stay NULL.
  char** array = c_record_block<char*>(items.size(), &fault);
  // An overflowing count is reported as a plain message and an out-of-memory block as a scene
  // error; a NULL block for zero items is accepted and leaves items NULL with count 0.
  if (array == nullptr && fault == RecordsFault::TooMany) return Error::message("alloc failed");
  if (array == nullptr && !items.empty()) return Error::scene(SceneError::general("alloc failed"));
  entry.items = array;
  // count is set before the slots are filled; release_entry frees all count slots, and the
  // unfilled ones are still NULL from calloc.
  entry.count = items.size();
  for (size_t i = 0; i < items.size(); ++i) {
    Result<char*> item = copy_c_string(items[i]);
    if (!item) return std::move(item.error()).context("convert CString failed");
    array[i] = *item;
  }
  return Status::success();
}

void release_entry(ExceptionPolicyEntry& e) {
  std::free(e.resource);
  if (e.items == nullptr) return;
  // Freeing a NULL slot does nothing, which is what lets partly filled records be released.
  for (uint64_t k = 0; k < e.count; ++k) std::free(e.items[k]);
  std::free(e.items);
}

}  // namespace

Result<char*> copy_c_string(std::string_view text) {
  // Example: "a\0b" is refused with position 1.
  size_t nul = text.find('\0');
  if (nul != std::string_view::npos)
    return Error::message(fmt::format("nul byte found in provided data at position: {}", nul));
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out == nullptr) return Error::scene(SceneError::general("alloc failed"));
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return out;
}

namespace {

// Values given as non-const are freed once copied, so that the copies reuse
// the blocks the values free instead of taking new ones.
template <class Values>
char** string_array(Values& values) {
  // No values, and a count whose array size would overflow, both give nullptr.
  if (values.empty() || values.size() > std::numeric_limits<size_t>::max() / sizeof(char*)) return nullptr;
  auto** array = static_cast<char**>(std::malloc(values.size() * sizeof(char*)));
  if (array == nullptr) return nullptr;
  for (size_t i = 0; i < values.size(); ++i) {
    auto& v = values[i];
    array[i] = static_cast<char*>(std::malloc(v.size() + 1));
    if (array[i] == nullptr) {
      // Only the copies already made are freed, then the array, so nothing leaks on a partial
      // failure.
      for (size_t j = 0; j < i; ++j) std::free(array[j]);
      std::free(array);
      return nullptr;
    }
    std::memcpy(array[i], v.c_str(), v.size() + 1);
    // Values is const for the const overload, so only the rvalue overload empties each string
    // after copying it.
    if constexpr (!std::is_const_v<Values>) std::string().swap(v);
  }
  return array;
}

}  // namespace

char** c_string_array(const std::vector<std::string>& values) {
  return string_array(values);
}

char** c_string_array(std::vector<std::string>&& values) { return string_array(values); }

Result<ExceptionPolicyEntry*> c_exception_entries(const std::vector<ExceptionEntry>& entries) {
  const size_t n = entries.size();
  RecordsFault fault{};
  auto* out = c_record_block<ExceptionPolicyEntry>(n, &fault);
  if (out == nullptr) {
    if (fault == RecordsFault::TooMany) return Error::message("alloc failed");
    return Error::scene(SceneError::general("alloc failed"));
  }
  Status filled = fill_c_records(
      out, n, [&](ExceptionPolicyEntry& e, size_t i) { return fill_entry(e, entries[i]); }, release_entry);
  if (!filled) return std::move(filled.error());
  return out;
}

void CStringSink::take(std::string_view value) {
  // After one failed allocation, later values are ignored until drop resets the flag.
  if (failed_) return;
  auto* copy = static_cast<char*>(std::malloc(value.size() + 1));
  if (copy == nullptr) {
    failed_ = true;
    return;
  }
  std::memcpy(copy, value.data(), value.size());
  copy[value.size()] = '\0';
  copies_.push_back(copy);
  // lengths_ keeps each size so that at() can return values holding NUL bytes.
  lengths_.push_back(value.size());
}

void CStringSink::drop() {
  for (char* c : copies_) std::free(c);
  copies_.clear();
  lengths_.clear();
  failed_ = false;
}

std::vector<char*> CStringSink::take_copies() {
  // One failed copy makes the whole list unusable, so everything is freed and an empty vector is
  // returned.
  if (failed_) drop();
  lengths_.clear();
  return std::exchange(copies_, {});
}

char** CStringSink::take_array() {
  if (failed_ || copies_.empty() || copies_.size() > std::numeric_limits<size_t>::max() / sizeof(char*)) {
    drop();
    return nullptr;
  }
  auto** array = static_cast<char**>(std::malloc(copies_.size() * sizeof(char*)));
  if (array == nullptr) {
    drop();
    return nullptr;
  }
  // The array takes over the copy pointers themselves; clearing copies_ afterwards keeps the
  // destructor's drop from freeing strings now owned by the caller.
  std::memcpy(array, copies_.data(), copies_.size() * sizeof(char*));
  copies_.clear();
  lengths_.clear();
  return array;
}

char** get_str_list_c_array(const Deliverable& d, const std::string& json_path, std::string_view var_path,
                            uint8_t kind, int* count) {
  CStringSink sink;
  std::vector<std::string> values;
  size_t n = 0;
  char** array = nullptr;
  switch (read_str_list(d, json_path, var_path, kind, sink, values)) {
    case ListFound::None:
      return nullptr;
    case ListFound::InSink:
      // The count is read before take_array, which empties the sink.
      n = sink.count();
      array = sink.take_array();
      break;
    case ListFound::InValues:
      n = values.size();
      array = c_string_array(std::move(values));
      break;
  }
  // *count is left untouched when nothing is returned.
  if (array != nullptr) *count = static_cast<int>(n);
  return array;
}

// The block from c_exception_entries is released with the same release_entry that its failure path
// uses.
void free_exception_entries(ExceptionPolicyEntry* entries, uint64_t n) { free_c_records(entries, n, release_entry); }

}  // namespace zelvo
