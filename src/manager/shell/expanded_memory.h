// The emulated expanded memory driver: the calls of the EMS interface that
// the swap needs, over memory that is not the manager's own.
//
//   EMS function   here
//   41h            PageFrame: the page frame, four physical pages of 16 KB
//   43h            AllocatePages: a handle for n logical pages
//   44h            MapPage: shows a logical page of a handle in a physical page
//   45h            FreeHandle
//   47h / 48h      SavePageMap / RestorePageMap
//
// The driver is present only when the setting FENK_EMS gives a number of
// free pages (FromSetting). Each handle's pages are one anonymous shared
// memory file named "FENK EMS", closed on exec, so a child program does not
// inherit it; the frame shows 16 KB windows of such files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace fenk::shell {

class ExpandedMemory {
 public:
  static constexpr size_t PageSize = 16384;
  static constexpr int PhysicalPages = 4;

  // The driver when value is a decimal number of free pages; nothing when
  // value is missing or anything else (no driver installed).
  static std::unique_ptr<ExpandedMemory> FromSetting(const char* value);
  // The number of free pages a setting gives, if it gives one.
  static std::optional<int> ParseSetting(const char* value);

  explicit ExpandedMemory(int freePages);
  ~ExpandedMemory();
  ExpandedMemory(const ExpandedMemory&) = delete;
  ExpandedMemory& operator=(const ExpandedMemory&) = delete;

  int FreePages() const { return freePages_; }
  // Allocates count logical pages; false when fewer are free or the memory
  // cannot be had.
  bool AllocatePages(int count, uint16_t& handle);
  bool FreeHandle(uint16_t handle);
  // The frame's first byte; nullptr when it cannot be had.
  uint8_t* PageFrame();
  bool MapPage(uint16_t handle, int logicalPage, int physicalPage);
  void SavePageMap();
  void RestorePageMap();

 private:
  struct Allocation {
    int fd = -1;
    int pages = 0;
  };
  struct Mapping {
    uint16_t handle = 0;  // 0: nothing shown in that physical page
    int logicalPage = 0;
  };
  bool Show(int physicalPage, const Mapping& m);

  int freePages_ = 0;
  uint16_t nextHandle_ = 1;
  std::map<uint16_t, Allocation> handles_;
  uint8_t* frame_ = nullptr;
  Mapping shown_[PhysicalPages]{};
  Mapping saved_[PhysicalPages]{};
};

}  // namespace fenk::shell
