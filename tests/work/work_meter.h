// The work a call does on its input, counted instead of timed, so that a
// test can bound it by the size of the input on any machine and under any
// load: the allocations it makes (operator new of this test binary) and the
// passes it makes over the input.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace zelvo::work {

inline constexpr size_t kMostMovesPerPage = 16;

struct Work {
  size_t input_bytes = 0;
  size_t input_pages = 0;
  // How often the call went on to another page of the input. The input is
  // readable only in a window of three pages, the one last reached and its
  // neighbours, which moves on each fault: one pass over the input moves it
  // about once every two pages, whatever the pass's direction and however
  // often each byte is read; every further pass moves it as often again.
  // Past kMostMovesPerPage moves per page (some thirty passes) the input is
  // left readable and the count stops there: enough to tell a call that
  // goes over it again for each value, without waiting for all its passes.
  size_t page_moves = 0;
  size_t allocations = 0;
  size_t allocated_bytes = 0;
};

// Runs the call on a copy of the input and counts its work. One at a time.
Work measure_work(std::string_view input, const std::function<void(std::string_view)>& call);

}  // namespace zelvo::work
