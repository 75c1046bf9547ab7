#include "manager/shell/swap_arena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>

namespace fenk::shell {
namespace {

// Pages are committed in steps of this many bytes, so small allocations do
// not call the system every time.
constexpr size_t CommitStep = size_t(64) << 10;

size_t RoundUp(size_t n, size_t step) { return (n + step - 1) / step * step; }

size_t PageBytes() {
  static const size_t page = size_t(sysconf(_SC_PAGESIZE));
  return page;
}

}  // namespace

SwapArena::SwapArena(size_t capacity) : capacity_(RoundUp(capacity ? capacity : 1, PageBytes())) {
  // Address space only: no page counts as used memory until committed.
  void* p = mmap(nullptr, capacity_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  base_ = static_cast<uint8_t*>(p);
}

SwapArena::~SwapArena() { munmap(base_, capacity_); }

bool SwapArena::CommitUpTo(size_t size) {
  if (size <= committed_) return true;
  const size_t want = std::min(RoundUp(size, CommitStep), capacity_);
  if (mprotect(base_ + committed_, want - committed_, PROT_READ | PROT_WRITE) != 0) return false;
  committed_ = want;
  return true;
}

void* SwapArena::do_allocate(size_t bytes, size_t alignment) {
  assert(resident_ && "the arena is swapped out");
  const size_t start = RoundUp(used_, alignment ? alignment : 1);
  if (start > capacity_ || bytes > capacity_ - start) throw std::bad_alloc();
  if (!CommitUpTo(start + bytes)) throw std::bad_alloc();
  used_ = start + bytes;
  lastBlock_ = start;
  return base_ + start;
}

void SwapArena::do_deallocate(void* p, size_t bytes, size_t) {
  assert(resident_ && "the arena is swapped out");
  // Only the block handed out last goes back; the rest stays until the end.
  const auto* block = static_cast<uint8_t*>(p);
  if (block == base_ + lastBlock_ && lastBlock_ + bytes == used_) {
    used_ = lastBlock_;
  }
}

bool SwapArena::do_is_equal(const std::pmr::memory_resource& other) const noexcept {
  return this == &other;
}

bool SwapArena::Release() {
  assert(resident_);
  if (committed_ > 0) {
    // Replacing the pages drops their contents and their memory at once.
    void* p = mmap(base_, committed_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED,
                   -1, 0);
    if (p == MAP_FAILED) return false;
  }
  resident_ = false;
  return true;
}

bool SwapArena::Regrow() {
  assert(!resident_);
  if (committed_ > 0) {
    // Unmapped and mapped anew, so that the system's memory limits apply to
    // the pages as to any new memory; the fresh pages read as zeros. Nothing
    // runs in between that could map into the gap, and NOREPLACE refuses
    // rather than overwrite anything that did.
    if (munmap(base_, committed_) != 0) return false;
    void* p = mmap(base_, committed_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE,
                   -1, 0);
    if (p == MAP_FAILED) return false;
    if (p != base_) {  // a kernel that took the address as a hint only
      munmap(p, committed_);
      return false;
    }
  }
  resident_ = true;
  return true;
}

}  // namespace fenk::shell
