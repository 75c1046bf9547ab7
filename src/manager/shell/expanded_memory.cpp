/*
 * Emulates an expanded memory driver over anonymous memory files: each handle's logical pages are
 * one memfd sized to the pages, and the page frame is a 64 KB reservation whose four 16 KB slots
 * are replaced one at a time by views of those files. shown_ records what each slot shows, saved_
 * is the copy SavePageMap takes and RestorePageMap maps again. PageFrame must have been called
 * before MapPage can succeed, because no slot exists until then.
 */
#include "manager/shell/expanded_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace fenk::shell {

// from_chars must consume the whole string: "12" gives 12; "12k", " 12", "+12", "-3" and values
// beyond int all give nothing.
std::optional<int> ExpandedMemory::ParseSetting(const char* value) {
  if (value == nullptr || *value == '\0') return std::nullopt;
  const char* end = value + std::strlen(value);
  int pages = 0;
  const auto [rest, err] = std::from_chars(value, end, pages);
  if (err != std::errc() || rest != end || pages < 0) return std::nullopt;
  return pages;
}

std::unique_ptr<ExpandedMemory> ExpandedMemory::FromSetting(const char* value) {
  const std::optional<int> pages = ParseSetting(value);
  if (!pages) return nullptr;
  return std::make_unique<ExpandedMemory>(*pages);
}

// A negative count becomes a driver with no free pages.
ExpandedMemory::ExpandedMemory(int freePages) : freePages_(freePages < 0 ? 0 : freePages) {}

ExpandedMemory::~ExpandedMemory() {
  // One munmap of the whole frame also removes every fixed mapping placed inside it.
  if (frame_ != nullptr) munmap(frame_, PageSize * PhysicalPages);
  for (auto& [handle, a] : handles_) close(a.fd);
}

bool ExpandedMemory::AllocatePages(int count, uint16_t& handle) {
  // Handle 0 means "nothing shown", so once the counter wraps past 65535 no further handle is
  // given out; freed handles are not reused.
  if (count <= 0 || count > freePages_ || nextHandle_ == 0) return false;
  const int fd = memfd_create("FENK EMS", MFD_CLOEXEC);
  if (fd < 0) return false;
  // The off_t casts keep the size out of int arithmetic; 3 pages gives 49152 bytes.
  if (ftruncate(fd, off_t(count) * off_t(PageSize)) != 0) {
    close(fd);
    return false;
  }
  handle = nextHandle_++;
  handles_[handle] = Allocation{fd, count};
  freePages_ -= count;
  return true;
}

bool ExpandedMemory::FreeHandle(uint16_t handle) {
  const auto it = handles_.find(handle);
  if (it == handles_.end()) return false;
  for (int p = 0; p < PhysicalPages; ++p) {
    // The slot goes back to inaccessible memory before the file is closed, so the frame no longer
    // shows the freed pages.
    if (shown_[p].handle == handle) Show(p, Mapping{});
    // Clearing the saved entry keeps RestorePageMap from looking up a handle that no longer
    // exists.
    if (saved_[p].handle == handle) saved_[p] = Mapping{};
  }
  close(it->second.fd);
  freePages_ += it->second.pages;
  handles_.erase(it);
  return true;
}

uint8_t* ExpandedMemory::PageFrame() {
  if (frame_ == nullptr) {
    // Reserves 4 × 16384 = 65536 bytes with no access and no backing; nothing is readable until a
    // page is mapped.
    void* p = mmap(nullptr, PageSize * PhysicalPages, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
    if (p != MAP_FAILED) frame_ = static_cast<uint8_t*>(p);
  }
  return frame_;
}

bool ExpandedMemory::Show(int physicalPage, const Mapping& m) {
  if (frame_ == nullptr) return false;
  // Physical page 2 starts at frame_ + 32768.
  uint8_t* at = frame_ + size_t(physicalPage) * PageSize;
  void* p;
  if (m.handle == 0) {
    p = mmap(at, PageSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
  } else {
    const Allocation& a = handles_.at(m.handle);
    // MAP_SHARED puts writes into the memory file, so they survive the slot being remapped;
    // logical page 3 is file offset 49152.
    p = mmap(at, PageSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, a.fd,
             off_t(m.logicalPage) * off_t(PageSize));
  }
  if (p == MAP_FAILED) return false;
  // shown_ changes only when the mapping took effect.
  shown_[physicalPage] = m;
  return true;
}

bool ExpandedMemory::MapPage(uint16_t handle, int logicalPage, int physicalPage) {
  if (physicalPage < 0 || physicalPage >= PhysicalPages || frame_ == nullptr) return false;
  const auto it = handles_.find(handle);
  if (it == handles_.end() || logicalPage < 0 || logicalPage >= it->second.pages) return false;
  return Show(physicalPage, Mapping{handle, logicalPage});
}

void ExpandedMemory::SavePageMap() {
  for (int p = 0; p < PhysicalPages; ++p) saved_[p] = shown_[p];
}

void ExpandedMemory::RestorePageMap() {
  // Each slot is mapped again from saved_; a failed slot keeps its present mapping and entry.
  for (int p = 0; p < PhysicalPages; ++p) Show(p, saved_[p]);
}

}  // namespace fenk::shell
