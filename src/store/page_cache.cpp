// The page cache shared by all open indexes: unpacked pages in slots, a hash
// from (index, page number) to slot, and an order list from least to most
// recently used. A changed page is written back when its slot is taken for
// another page and when its index is closed.
//
// The cache grows with the work: it starts with InitialPageCacheSlots slots
// and doubles whenever the least recently used slot holds a page, up to the
// count given at start-up. New slots and slots given up join the order list
// at its oldest end, so they are used before any page is evicted and before
// the cache grows again. The page memory for the largest count is calloc'd
// at once, so pages never move and slots never used cost no memory.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "store/journal_internal.h"
#include "store/store_internal.h"

namespace fenk::store {
namespace {

struct Slot {
  StoreIndex* owner = nullptr;
  uint32_t tag = 0;     // the owner's cacheTag when the page was read
  int32_t page = 0;
  bool dirty = false;
  bool listed = false;  // on the dirty list (once, however often made dirty)
  int32_t older = -1;   // order list neighbours
  int32_t newer = -1;
};

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

std::unique_ptr<IndexPage[], FreeDeleter> pages;  // calloc'd: untouched slots cost no memory
std::vector<Slot> slots;
int32_t oldest = -1;
int32_t newest = -1;

int32_t slotLimit = 0;       // the count the cache may grow to
std::vector<int32_t> table;  // open addressing, -1 empty
// Slots made dirty since the list was last compacted (some may be clean
// again): what a change writes back before its lock is released. A slot is
// on it at most once, so it never holds more entries than there are slots;
// with duplicates it grew without bound under eviction, and trimming it on
// every change cost more than the import itself.
std::vector<int32_t> dirtyList;
uint32_t lastTag = 0;
uint32_t tableMask = 0;

uint8_t recordBuffer[ScratchRecordSize];

uint32_t HashOf(const StoreIndex* owner, int32_t page) {
  uint64_t x = reinterpret_cast<uintptr_t>(owner) ^ (static_cast<uint64_t>(static_cast<uint32_t>(page)) * 0x9E3779B97F4A7C15ull);
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 29;
  return static_cast<uint32_t>(x);
}

int32_t Lookup(const StoreIndex* owner, int32_t page) {
  for (uint32_t i = HashOf(owner, page) & tableMask;; i = (i + 1) & tableMask) {
    const int32_t s = table[i];
    if (s < 0) return -1;
    if (slots[s].owner == owner && slots[s].page == page && slots[s].tag == owner->cacheTag) return s;
  }
}

void Insert(int32_t s) {
  uint32_t i = HashOf(slots[s].owner, slots[s].page) & tableMask;
  while (table[i] >= 0) i = (i + 1) & tableMask;
  table[i] = s;
}

// Backward-shift deletion keeps every probe chain unbroken.
void Remove(int32_t s) {
  uint32_t i = HashOf(slots[s].owner, slots[s].page) & tableMask;
  while (table[i] != s) i = (i + 1) & tableMask;
  uint32_t hole = i;
  for (uint32_t j = (hole + 1) & tableMask; table[j] >= 0; j = (j + 1) & tableMask) {
    const int32_t t = table[j];
    const uint32_t home = HashOf(slots[t].owner, slots[t].page) & tableMask;
    // Move t into the hole unless its home lies cyclically in (hole, j].
    const bool homeBetween = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
    if (!homeBetween) {
      table[hole] = t;
      hole = j;
    }
  }
  table[hole] = -1;
}

void MakeNewest(int32_t s) {
  if (s == newest) return;
  Slot& slot = slots[s];
  if (slot.older >= 0)
    slots[slot.older].newer = slot.newer;
  else
    oldest = slot.newer;
  slots[slot.newer].older = slot.older;
  slot.older = newest;
  slot.newer = -1;
  slots[newest].newer = s;
  newest = s;
}

// Moves a slot that holds no page to the oldest end of the order list.
void MakeOldest(int32_t s) {
  if (s == oldest) return;
  Slot& slot = slots[s];
  slots[slot.older].newer = slot.newer;
  if (slot.newer >= 0)
    slots[slot.newer].older = slot.older;
  else
    newest = slot.older;
  slot.older = -1;
  slot.newer = oldest;
  slots[oldest].older = s;
  oldest = s;
}

// Sizes the hash table for the slot count and files every held page again.
void BuildTable() {
  uint32_t capacity = 1;
  while (capacity < static_cast<uint32_t>(slots.size()) * 2) capacity <<= 1;
  table.assign(capacity, -1);
  tableMask = capacity - 1;
  for (int32_t s = 0; s < static_cast<int32_t>(slots.size()); ++s)
    if (slots[s].owner) Insert(s);
}

// Adds slots (at most up to the limit) at the oldest end of the order list.
void Grow() {
  const int32_t from = static_cast<int32_t>(slots.size());
  const int32_t to = std::min(slotLimit, std::max(from * 2, InitialPageCacheSlots));
  slots.resize(static_cast<size_t>(to));
  for (int32_t s = from; s < to; ++s) {
    slots[s].older = s - 1;
    slots[s].newer = s + 1;
  }
  slots[from].older = -1;
  slots[to - 1].newer = oldest;
  if (oldest >= 0)
    slots[oldest].older = to - 1;
  else
    newest = to - 1;
  oldest = from;
  BuildTable();
}

void WriteBack(int32_t s) {
  Slot& slot = slots[s];
  StoreIndex& owner = *slot.owner;
  PackPage(pages[s], owner.keyLength, recordBuffer);
  PutRec(owner.file, slot.page, recordBuffer);
  slot.dirty = false;
}

void Disown(int32_t s) {
  Remove(s);
  slots[s].owner = nullptr;
  slots[s].dirty = false;
}

// Frees the least recently used slot, writing its page back if changed;
// while the cache may grow, a new slot is taken instead of evicting.
int32_t TakeOldestSlot() {
  if (slots[oldest].owner && static_cast<int32_t>(slots.size()) < slotLimit) Grow();
  const int32_t s = oldest;
  if (slots[s].owner) {
    if (slots[s].dirty) WriteBack(s);
    Disown(s);
  }
  return s;
}

void Claim(int32_t s, StoreIndex& index, int32_t page) {
  slots[s].owner = &index;
  slots[s].tag = index.cacheTag;
  slots[s].page = page;
  slots[s].dirty = false;
  Insert(s);
  MakeNewest(s);
}

int32_t SlotOf(const IndexPage* page) { return static_cast<int32_t>(page - pages.get()); }

}  // namespace

bool InitPageCache(int count) {
  count = std::max(count, MinPageCacheSlots);
  pages.reset(static_cast<IndexPage*>(std::calloc(static_cast<size_t>(count), sizeof(IndexPage))));
  if (!pages) return false;
  slotLimit = count;
  slots.clear();
  oldest = newest = -1;
  dirtyList.clear();
  Grow();
  return true;
}

// A program that forgot InitRecordStore still gets a working cache.
void EnsureCache() {
  if (slots.empty() && !InitPageCache(DefaultPageCacheSlots)) {
    StoreStatus = CodeNoMemory;
    StoreFatalError("", 0);
  }
}

IndexPage* FetchPage(StoreIndex& index, int32_t page) {
  EnsureCache();
  if (page < 1) StoreFault(index.file, page, CodeRangeError);
  int32_t s = Lookup(&index, page);
  if (s >= 0) {
    MakeNewest(s);
    return &pages[s];
  }
  // Every page below the record count is in the cache or on the disk; one
  // beyond it comes from a damaged link.
  if (page >= index.file.recordCount) StoreFault(index.file, page, CodeReadError);
  s = TakeOldestSlot();
  GetRec(index.file, page, recordBuffer);
  if (!UnpackPage(recordBuffer, index.keyLength, pages[s])) StoreFault(index.file, page, CodeRangeError);
  Claim(s, index, page);
  return &pages[s];
}

IndexPage* AllocatePage(StoreIndex& index, int32_t& page) {
  EnsureCache();
  const int32_t s = TakeOldestSlot();
  page = TakeFreeRecord(index.file);
  // A free-list link to a page that is in use means the file is damaged.
  if (Lookup(&index, page) >= 0) StoreFault(index.file, page, CodeRangeError);
  std::memset(&pages[s], 0, sizeof(IndexPage));
  Claim(s, index, page);
  return &pages[s];
}

void MarkPageDirty(IndexPage* page) {
  Slot& slot = slots[SlotOf(page)];
  if (slot.dirty) return;
  slot.dirty = true;
  if (slot.listed) return;
  slot.listed = true;
  dirtyList.push_back(SlotOf(page));
}

void WriteLockPages(const StoreLock& lock) {
  for (int32_t s : dirtyList) {
    const Slot& slot = slots[s];
    if (slot.dirty && slot.owner && slot.owner->file.lock == &lock) WriteBack(s);
  }
  std::erase_if(dirtyList, [](int32_t d) {
    if (slots[d].dirty) return false;
    slots[d].listed = false;
    return true;
  });
}

void SaveLockPages(const StoreLock& lock) {
  for (int32_t s : dirtyList) {
    const Slot& slot = slots[s];
    if (slot.dirty && slot.owner && slot.owner->file.lock == &lock) JournalSaveStoreRecord(slot.owner->file, slot.page);
  }
}

void ForgetCachedPages(StoreIndex& index) { index.cacheTag = ++lastTag; }

void ReleasePage(IndexPage* page) {
  const int32_t s = SlotOf(page);
  DeleteRec(slots[s].owner->file, slots[s].page);
  Disown(s);
  MakeOldest(s);
}

void FlushIndexPages(StoreIndex& index) {
  for (int32_t s = 0; s < static_cast<int32_t>(slots.size()); ++s) {
    if (slots[s].owner != &index) continue;
    const bool dirty = slots[s].dirty;
    Remove(s);
    slots[s].owner = nullptr;
    if (dirty) {
      slots[s].dirty = false;
      PackPage(pages[s], index.keyLength, recordBuffer);
      PutRec(index.file, slots[s].page, recordBuffer);
    }
    MakeOldest(s);
  }
}

void ForgetIndexPages(const StoreIndex& index) {
  for (int32_t s = 0; s < static_cast<int32_t>(slots.size()); ++s)
    if (slots[s].owner == &index) {
      Disown(s);
      MakeOldest(s);
    }
}

void PackPage(const IndexPage& page, int keyLength, uint8_t* record) {
  const size_t itemSize = static_cast<size_t>(keyLength) + 9;
  record[0] = page.count;
  std::memcpy(record + 1, &page.leftChild, 4);
  uint8_t* out = record + 5;
  const int count = std::min<int>(page.count, PageCapacity);
  for (int i = 1; i <= count; ++i, out += itemSize) {
    const PageItem& item = page.items[i];
    const int length = std::min<int>(item.keyLength, keyLength);
    std::memcpy(out, &item, 8);
    out[8] = static_cast<uint8_t>(length);
    std::memcpy(out + 9, item.key, static_cast<size_t>(length));
    std::memset(out + 9 + length, 0, static_cast<size_t>(keyLength - length));
  }
  std::memset(out, 0, static_cast<size_t>(PageCapacity - count) * itemSize);
}

bool UnpackPage(const uint8_t* record, int keyLength, IndexPage& page) {
  const int count = record[0];
  if (count > PageCapacity) return false;
  const size_t itemSize = static_cast<size_t>(keyLength) + 9;
  page.count = static_cast<uint8_t>(count);
  std::memcpy(&page.leftChild, record + 1, 4);
  const uint8_t* in = record + 5;
  for (int i = 1; i <= count; ++i, in += itemSize) {
    PageItem& item = page.items[i];
    std::memcpy(&item, in, itemSize);
    if (item.keyLength > keyLength) return false;
  }
  std::memset(&page.items[count + 1], 0, static_cast<size_t>(PageCapacity - count) * sizeof(PageItem));
  return true;
}

}  // namespace fenk::store
