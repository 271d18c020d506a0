// Reading a scene document costs work in proportion to its size: passes
// over the input and allocations are counted (work_meter.h), not timed.
#include <gtest/gtest.h>

#include <string>

#include "policy/model/scene_json.h"
#include "work_meter.h"

namespace zelvo {
namespace {

using work::Work;

const std::string kValid = R"json({"scene": "s", "enabled": true, "addon": "", "priority": 1, "audit": false,
 "interactive": "notice", "third_party": false, "version": 1, "modules": {"m": {"type": "t", "enabled": true,
 "interactive": "notice", "modules": {}, "rules": [],
 "variables": [{"name": "x", "value": {"type": "func", "value": ["a", "b"]}}], "addon": ""}}})json";

// n escaped values in one list.
std::string list_document(size_t n) {
  std::string values;
  for (size_t i = 0; i < n; ++i) values += (i ? ",\"\\u00e9\\n/p" : "\"\\u00e9\\n/p") + std::to_string(i) + "\"";
  std::string s = kValid;
  s.replace(s.find("[\"a\", \"b\"]"), 10, "[" + values + "]");
  return s;
}

// n unknown members of one object, all on the first line, and an error at
// the very end: its line and column are counted over the whole input.
std::string members_document(size_t n) {
  std::string members;
  for (size_t i = 0; i < n; ++i) members += ", \"k" + std::to_string(i) + "\": [1, {\"a\": null}]";
  std::string s = kValid;
  s.insert(s.find("\"enabled\""), members.substr(2) + ", ");
  return s + " x";
}

Work read_work(const std::string& document, bool valid) {
  return work::measure_work(document,
                            [valid](std::string_view input) { EXPECT_EQ(parse_policy_json(input).ok(), valid); });
}

// Work within bounds that hold for any size. A quadratic reader stays within
// them only for small inputs: one that copies what it has read for each
// value, or that counts the line and column of each value from the start or
// back to the line's start, goes over the input again for each value.
bool within_linear_bounds(const Work& w) {
  // One pass to read, one to place the error: four are allowed.
  const bool passes = w.page_moves <= 2 * w.input_pages + 8;
  // The model holds the values once; vectors grow by doubling.
  const bool bytes = w.allocated_bytes <= 16 * w.input_bytes + (64 << 10);
  const bool allocations = w.allocations <= w.input_bytes / 8 + 256;
  EXPECT_TRUE(passes) << w.page_moves << " page moves over " << w.input_pages << " pages";
  EXPECT_TRUE(bytes) << w.allocated_bytes << " bytes allocated for " << w.input_bytes;
  EXPECT_TRUE(allocations) << w.allocations << " allocations for " << w.input_bytes << " bytes";
  return passes && bytes && allocations;
}

double per(size_t count, size_t size) { return static_cast<double>(count) / static_cast<double>(size); }

TEST(SceneReaderWorkTest, ReadingIsLinear) {
  // Shapes that make naive readers quadratic: many escapes, long lists, many
  // members in one object, a long line before the error position.
  const struct {
    const char* shape;
    std::string (*make)(size_t);
    bool valid;
  } cases[] = {{"list", list_document, true}, {"members", members_document, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    const Work small = read_work(c.make(10000), c.valid);
    if (!within_linear_bounds(small)) continue;  // no need to wait for the larger input
    const Work large = read_work(c.make(40000), c.valid);
    within_linear_bounds(large);
    // Four times the input, four times the work: per page and per byte the
    // larger input costs what the smaller one does; a quadratic reader four
    // times as much.
    EXPECT_LE(per(large.page_moves, large.input_pages), 1.25 * per(small.page_moves, small.input_pages) + 0.05)
        << small.page_moves << " page moves over " << small.input_pages << " pages, then " << large.page_moves
        << " over " << large.input_pages;
    EXPECT_LE(per(large.allocated_bytes, large.input_bytes),
              1.25 * per(small.allocated_bytes, small.input_bytes) + 0.05)
        << small.allocated_bytes << " bytes allocated for " << small.input_bytes << ", then " << large.allocated_bytes
        << " for " << large.input_bytes;
  }
}

}  // namespace
}  // namespace zelvo
