#include "policy/boundary/c_arrays.h"

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

namespace zelvo {
namespace {

// Fills one zeroed record; on error what was filled stays for the caller to free.
Status fill_entry(ExceptionPolicyEntry& entry, const ExceptionEntry& from) {
  Result<char*> name = copy_c_string(from.resource);
  if (!name) return std::move(name.error()).context("convert name failed");
  entry.resource = *name;

  const std::vector<std::string>& items = from.items;
  RecordsFault fault{};
  // No items still gives a (zero-length) block; unfilled slots stay NULL.
  char** array = c_record_block<char*>(items.size(), &fault);
  if (array == nullptr && fault == RecordsFault::TooMany) return Error::message("alloc failed");
  if (array == nullptr && !items.empty()) return Error::scene(SceneError::general("alloc failed"));
  entry.items = array;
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
  for (uint64_t k = 0; k < e.count; ++k) std::free(e.items[k]);
  std::free(e.items);
}

}  // namespace

Result<char*> copy_c_string(std::string_view text) {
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
  if (values.empty() || values.size() > std::numeric_limits<size_t>::max() / sizeof(char*)) return nullptr;
  auto** array = static_cast<char**>(std::malloc(values.size() * sizeof(char*)));
  if (array == nullptr) return nullptr;
  for (size_t i = 0; i < values.size(); ++i) {
    auto& v = values[i];
    array[i] = static_cast<char*>(std::malloc(v.size() + 1));
    if (array[i] == nullptr) {
      for (size_t j = 0; j < i; ++j) std::free(array[j]);
      std::free(array);
      return nullptr;
    }
    std::memcpy(array[i], v.c_str(), v.size() + 1);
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

void free_exception_entries(ExceptionPolicyEntry* entries, uint64_t n) { free_c_records(entries, n, release_entry); }

}  // namespace zelvo
