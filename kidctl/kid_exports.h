// Steps shared by the child-control exports (internal to the plug-in).
#pragma once

#include <fmt/format.h>

#include <climits>
#include <optional>
#include <string>
#include <string_view>

#include "kidctl/kid_errors.h"
#include "kidctl/kidctl_deliverable.h"
#include "policy/boundary/c_arrays.h"
#include "policy/boundary/call_frame.h"
#include "policy/boundary/export_frame.h"
#include "policy/scene/error_codes.h"
#include "zelvo_scene_kidctl.h"

namespace zelvo::kidctl {

inline const Deliverable& deliverable() { return kidctl_deliverable(); }

// The opening of a change: the option record (refused rather than read when
// NULL), then the caller check and the document.
inline EarlyCode open_change(ExportFrame& f) {
  if (auto rc = f.require_option()) return rc;
  return f.resolve_fixed_json_path();
}

// The opening of a getter: the caller check and the document; the check's
// code goes to the count when it fails.
inline EarlyCode open_getter(ExportFrame& f, int* count) {
  auto rc = f.resolve_fixed_json_path();
  if (rc) *count = *rc;
  return rc;
}

// An operation's outcome as the code of a change.
inline int change_code(Status s, PolicySection section, PolicyOperation op) {
  return operation_result_to_code(deliverable(), std::move(s), section, op);
}

// The count of a getter's result, or nullopt (logged with the prefix) when
// it does not fit the int count.
inline std::optional<int> item_count(size_t n, std::string_view prefix) {
  if (n <= static_cast<size_t>(INT_MAX)) return static_cast<int>(n);
  deliverable().log().info(fmt::format("{}{} items do not fit the count", prefix, n));
  return std::nullopt;
}

// A malloc'ed array of n records made by make(i); nullptr (logged with the
// prefix) when the size overflows or the allocation fails.
template <class Record, class Make>
Record* record_array(size_t n, std::string_view prefix, Make&& make) {
  RecordsFault fault{};
  Record* out = c_record_block<Record>(n, &fault);
  if (out == nullptr) {
    deliverable().log().info(fault == RecordsFault::TooMany
                                 ? fmt::format("{}{} records do not fit in memory", prefix, n)
                                 : fmt::format("{}cannot allocate {} records", prefix, n));
    return nullptr;
  }
  for (size_t i = 0; i < n; ++i) out[i] = make(i);
  return out;
}

// The last steps of a getter: the read's failure (-100 in count, one line),
// the count, then the array (NULL for none; -100 when it cannot be made).
// `whole_chain`: the line carries the whole chain, else its outermost message.
template <class Record, class Items, class Make>
Record* hand_out(Result<Items> items, int* count, std::string_view prefix, bool whole_chain, Make&& make) {
  if (!items) {
    const Error& e = items.error();
    deliverable().log().info(std::string(prefix) + (whole_chain ? e.chain_text() : e.outermost()));
    *count = -100;
    return nullptr;
  }
  const size_t n = items->size();
  auto fits = item_count(n, prefix);
  if (!fits) {
    *count = -100;
    return nullptr;
  }
  if (n == 0) {
    *count = 0;
    return nullptr;
  }
  Record* out = record_array<Record>(n, prefix, [&](size_t i) { return make((*items)[i]); });
  *count = out ? *fits : -100;
  return out;
}

}  // namespace zelvo::kidctl
