/*
 * Measures a call's work on its input by counting rather than timing. The replacement global
 * operator new and new[] forms count allocations and bytes while a shared flag is set. A SIGSEGV
 * handler counts how often the call moves between pages of a private copy of the input.
 * measure_work copies the input into an anonymous mapping, installs the handler, makes the mapping
 * unreadable, runs the call with counting on, then restores the previous handler and unmaps. The
 * file-scope Watched state links measure_work to the handler, so only one measurement may run at a
 * time.
 */
#include "work_meter.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Set only around the measured call, so allocations made by the test harness itself are not
// counted.
std::atomic<bool> counting{false};
std::atomic<size_t> allocation_count{0};
std::atomic<size_t> allocation_bytes{0};

void* allocate(std::size_t n) {
  if (counting.load(std::memory_order_relaxed)) {
    allocation_count.fetch_add(1, std::memory_order_relaxed);
    allocation_bytes.fetch_add(n, std::memory_order_relaxed);
  }
  // malloc(0) may return null, so asking for one byte keeps a successful zero-size new from
  // throwing bad_alloc.
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

// The nothrow forms reuse the counting path and turn its bad_alloc into null.
void* allocate_or_null(std::size_t n) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

// Every allocation of this binary is counted while a call is measured; the
// aligned forms are left to the library, which pairs them among themselves.
void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate_or_null(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate_or_null(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace zelvo::work {
namespace {

// The input being watched, for the fault handler.
struct Watched {
  char* base = nullptr;
  size_t length = 0;  // whole pages
  size_t page = 0;
  // Faults inside the input so far; when this reaches most_moves the window is dropped and the
  // whole input becomes readable.
  size_t moves = 0;
  size_t most_moves = 0;
  struct sigaction previous {};
};
Watched watched;

void on_fault(int, siginfo_t* info, void*) {
  char* const at = static_cast<char*>(info->si_addr);
  // A fault outside the mapping is not counted: the previous handler is put back, and on return
  // the faulting access runs again under it.
  if (at < watched.base || at >= watched.base + watched.length) {
    // Not ours: the fault comes again under the handler there was before.
    sigaction(SIGSEGV, &watched.previous, nullptr);
    return;
  }
  // At the limit the whole input becomes readable, so no further fault comes and moves stays at
  // most_moves.
  if (++watched.moves == watched.most_moves) {
    mprotect(watched.base, watched.length, PROT_READ);
    return;
  }
  // Example with 4096-byte pages and a 10-page input: a fault at offset 20000 is page 4, so pages
  // 3 to 5 open; at page 0 the window is pages 0 and 1, and at page 9 it is clipped to pages 8 and
  // 9.
  const size_t page = static_cast<size_t>(at - watched.base) / watched.page;
  const size_t first = page == 0 ? 0 : page - 1;
  const size_t end = std::min(page + 2, watched.length / watched.page);
  // Everything is closed first so that the previous window does not stay readable.
  mprotect(watched.base, watched.length, PROT_NONE);
  mprotect(watched.base + first * watched.page, (end - first) * watched.page, PROT_READ);
}

}  // namespace

Work measure_work(std::string_view input, const std::function<void(std::string_view)>& call) {
  Work work;
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  work.input_bytes = input.size();
  // An empty input still gets one page, so the mapping is never of zero bytes; 5000 bytes with
  // 4096-byte pages give 2 pages.
  work.input_pages = std::max<size_t>(1, (input.size() + page - 1) / page);
  const size_t length = work.input_pages * page;
  void* mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    ADD_FAILURE() << "mmap of " << length << " bytes: " << std::strerror(errno);
    return work;
  }
  char* const base = static_cast<char*>(mapped);
  // The copy is written while the mapping is still writable; afterwards it is only ever opened for
  // reading.
  std::memcpy(base, input.data(), input.size());
  // The limit is 16 moves per page plus 64, e.g. 96 for two pages, so even short inputs allow
  // several passes.
  watched = Watched{base, length, page, 0, kMostMovesPerPage * work.input_pages + 64, {}};
  struct sigaction on {};
  on.sa_sigaction = on_fault;
  on.sa_flags = SA_SIGINFO;
  sigemptyset(&on.sa_mask);
  ::sigaction(SIGSEGV, &on, &watched.previous);
  ::mprotect(base, length, PROT_NONE);

  // Reset before counting starts so that no earlier allocation reaches this result.
  allocation_count = 0;
  allocation_bytes = 0;
  counting = true;
  // The call gets the mapped copy, not the caller's buffer, so its reads of the input fault.
  call(std::string_view(base, input.size()));
  counting = false;

  ::sigaction(SIGSEGV, &watched.previous, nullptr);
  work.page_moves = watched.moves;
  work.allocations = allocation_count;
  work.allocated_bytes = allocation_bytes;
  watched = Watched{};
  ::munmap(base, length);
  return work;
}

}  // namespace zelvo::work
