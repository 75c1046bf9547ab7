// Index files: a B-tree of order 36 over the records of a data file. Pages
// come from the page cache and are fetched again after every recursive step,
// since the recursion may have pushed them out.
#include <algorithm>
#include <cstring>

#include "store/store_internal.h"

namespace fenk {
namespace store {
namespace {

// The entry being added, deleted or searched for.
struct Probe {
  // The index whose pages are searched and whose allowDuplicates setting decides how equal keys
  // compare.
  StoreIndex& index;
  const char* key;
  int keyLength;
  // Used only when duplicates are allowed; without them an equal key matches whatever its
  // reference.
  int32_t reference;
};

// Orders bytes first, then length, so a key that is a prefix of another sorts before it: "AB"
// against "ABC" compares two equal bytes, then 2 < 3 gives -1. Only with allowDuplicates does the
// reference break a tie.
int CompareKeys(const Probe& probe, const PageItem& item, bool allowDuplicates) {
  const int common = std::min<int>(probe.keyLength, item.keyLength);
  const int c = std::memcmp(probe.key, item.key, static_cast<size_t>(common));
  if (c != 0) return c > 0 ? 1 : -1;
  if (probe.keyLength != item.keyLength) return probe.keyLength > item.keyLength ? 1 : -1;
  if (!allowDuplicates || probe.reference == item.reference) return 0;
  return probe.reference > item.reference ? 1 : -1;
}

// Item positions are 1-based: items[1] to items[count].
struct PageSearch {
  bool found;
  int hi;  // items smaller than the probe; the found item is hi + 1
};

// Binary search over items 1..count. On an equal compare both bounds move past m, so lo ends two
// above hi; otherwise the loop ends with lo == hi + 1. Example, keys 10, 20, 30: probe 20 ends lo
// 3, hi 1, found at 2; probe 25 ends lo 3, hi 2, not found, two items smaller.
PageSearch SearchPage(const IndexPage& page, const Probe& probe) {
  int lo = 1, hi = page.count;
  const bool duplicates = probe.index.allowDuplicates;
  while (lo <= hi) {
    const int m = (lo + hi) / 2;
    const int c = CompareKeys(probe, page.items[m], duplicates);
    if (c <= 0) hi = m - 1;
    if (c >= 0) lo = m + 1;
  }
  return {lo - hi > 1, hi};
}

// The subtree between items position-1 and position: leftChild holds keys below items[1], and each
// item's child holds keys between it and the next item.
int32_t ChildLeftOf(const IndexPage& page, int position) {
  return position <= 1 ? page.leftChild : page.items[position - 1].child;
}

// Cuts the caller's own string, so callers see the shortened key afterwards.
void CutKey(const StoreIndex& index, StoreKey& key) {
  if (key.size() > index.keyLength) key.resize(index.keyLength);
}

// A tree deeper than any tree of 32-bit page numbers can be has a looping
// child pointer.
void CheckDepth(StoreIndex& index, int depth, int32_t page) {
  if (depth > IndexPathDepth) StoreFault(index.file, page, CodeRangeError);
}

// memmove because source and target overlap when items shift within a page; a count of zero or
// less moves nothing.
void MoveItems(PageItem* to, const PageItem* from, int count) {
  if (count > 0) std::memmove(to, from, static_cast<size_t>(count) * sizeof(PageItem));
}

// Inserts the probe below page p; true when an item is passed up.
bool InsertStep(const Probe& probe, int32_t p, int depth, PageItem& up) {
  StoreIndex& index = probe.index;
  // Below a leaf: the new entry becomes an item with no child, passed up so the leaf takes it in.
  if (p == 0) {
    up = PageItem{};
    up.reference = probe.reference;
    up.child = 0;
    up.keyLength = static_cast<uint8_t>(probe.keyLength);
    std::memcpy(up.key, probe.key, static_cast<size_t>(probe.keyLength));
    return true;
  }
  CheckDepth(index, depth, p);
  IndexPage* page = FetchPage(index, p);
  const PageSearch search = SearchPage(*page, probe);
  // An entry that compares equal is not added again and nothing changes; with duplicates allowed
  // that means the same key and the same reference.
  if (search.found) {
    StoreOk = false;
    return false;
  }
  int h = search.hi;
  PageItem u;
  // Descends into the subtree between items h and h + 1, where the probe belongs.
  if (!InsertStep(probe, ChildLeftOf(*page, h + 1), depth + 1, u)) return false;

  page = FetchPage(index, p);
  PageItem* items = page->items;
  // Room left: the new count is used, so count - 1 - h is the old count minus h. Example: 3 items,
  // h 1, items 2..3 move to 3..4 and u goes in at 2.
  if (page->count < PageCapacity) {
    const int count = ++page->count;
    MoveItems(&items[h + 2], &items[h + 1], count - 1 - h);
    items[h + 1] = u;
    MarkPageDirty(page);
    return false;
  }

  // Full page: the 72 items plus u make 73; the 37th goes up as v, 36 stay here and 36 move to the
  // new page q.
  int32_t q;
  IndexPage* right = AllocatePage(index, q);
  PageItem v;
  if (h <= PageOrder) {
    // u is itself the 37th of the 73 and goes up; the right page takes old items 37..72.
    if (h == PageOrder) {
      v = u;
    } else {
      // u lands in the left half, so old item 36 becomes the 37th; items h+1..35 shift up one to
      // make room for u.
      v = items[PageOrder];
      MoveItems(&items[h + 2], &items[h + 1], PageOrder - 1 - h);
      items[h + 1] = u;
    }
    MoveItems(&right->items[1], &items[PageOrder + 1], PageOrder);
  } else {
    // u lands in the right half and old item 37 goes up. Example h 40: h becomes 4, the right page
    // takes old 38..40 at 1..3, u at 4, and old 41..72 at 5..36.
    h -= PageOrder;
    v = items[PageOrder + 1];
    MoveItems(&right->items[1], &items[PageOrder + 2], h - 1);
    right->items[h] = u;
    MoveItems(&right->items[h + 1], &items[h + PageOrder + 1], PageOrder - h);
  }
  page->count = PageOrder;
  right->count = PageOrder;
  // v's old right subtree becomes the left subtree of q, and v now points at q, so the parent sees
  // q just right of v.
  right->leftChild = v.child;
  v.child = q;
  MarkPageDirty(right);
  MarkPageDirty(page);
  up = v;
  return true;
}

// Joins the underflowing child a (pointer at position s of parent u: 0 the
// left child, else the right child of item s) with a sibling, by borrowing or
// merging. Returns whether u became too small.
bool Rebalance(StoreIndex& index, int32_t u, int32_t a, int s) {
  // The child holds 35 items here: it fell one below the minimum of 36 after a single removal.
  IndexPage* parent = FetchPage(index, u);
  IndexPage* child = FetchPage(index, a);
  const int mu = parent->count;
  bool tooSmall;
  // A sibling to the right exists. Its separator comes down to child item 36, and k is how many
  // items the sibling gives up so both end near equal.
  if (s < mu) {
    ++s;
    const int32_t b = parent->items[s].child;
    if (b == a || b == u) StoreFault(index.file, u, CodeRangeError);
    IndexPage* sibling = FetchPage(index, b);
    const int mb = sibling->count;
    // Example: a sibling of 45 gives k 5, and both pages end with 40; a sibling of 36 gives k 0
    // and the two pages merge.
    const int k = (mb - 35) / 2;
    child->items[PageOrder] = parent->items[s];
    child->items[PageOrder].child = sibling->leftChild;
    // Borrowing: child takes the separator and k - 1 sibling items; sibling item k becomes the new
    // separator, its child becoming the sibling's leftChild.
    if (k > 0) {
      MoveItems(&child->items[PageOrder + 1], &sibling->items[1], k - 1);
      parent->items[s] = sibling->items[k];
      parent->items[s].child = b;
      sibling->leftChild = sibling->items[k].child;
      sibling->count = static_cast<uint8_t>(mb - k);
      MoveItems(&sibling->items[1], &sibling->items[k + 1], mb - k);
      child->count = static_cast<uint8_t>(35 + k);
      tooSmall = false;
      MarkPageDirty(sibling);
    } else {
      // Merging: separator at 36 and the sibling's 36 items at 37..72 fill the child; the parent
      // closes the gap left by item s.
      MoveItems(&child->items[PageOrder + 1], &sibling->items[1], PageOrder);
      MoveItems(&parent->items[s], &parent->items[s + 1], mu - s);
      child->count = PageCapacity;
      parent->count = static_cast<uint8_t>(mu - 1);
      ReleasePage(sibling);
      tooSmall = parent->count < PageOrder;
    }
    MarkPageDirty(child);
  } else {
    // Otherwise the child is the parent's rightmost, so its left sibling is used and item s is the
    // separator between them.
    if (s < 1) StoreFault(index.file, u, CodeRangeError);  // an empty parent
    const int32_t b = s == 1 ? parent->leftChild : parent->items[s - 1].child;
    if (b == a || b == u) StoreFault(index.file, u, CodeRangeError);
    IndexPage* sibling = FetchPage(index, b);
    // mb starts one past the sibling's last item. Example: a sibling of 45 gives mb 46 and k 5;
    // the child's 35 items move to 6..40, the separator to 5, sibling items 42..45 to 1..4, and
    // sibling item 41 goes up, leaving 40.
    int mb = sibling->count + 1;
    const int k = (sibling->count - 35) / 2;
    if (k > 0) {
      MoveItems(&child->items[1 + k], &child->items[1], 35);
      child->items[k] = parent->items[s];
      child->items[k].child = child->leftChild;
      mb -= k;
      MoveItems(&child->items[1], &sibling->items[mb + 1], k - 1);
      child->leftChild = sibling->items[mb].child;
      parent->items[s] = sibling->items[mb];
      parent->items[s].child = a;
      sibling->count = static_cast<uint8_t>(mb - 1);
      child->count = static_cast<uint8_t>(35 + k);
      tooSmall = false;
      MarkPageDirty(child);
    } else {
      // Merging: the separator follows the sibling's 36 items, then the child's 35, making 72; the
      // separator was the parent's last item, so nothing shifts.
      sibling->items[mb] = parent->items[s];
      sibling->items[mb].child = child->leftChild;
      MoveItems(&sibling->items[mb + 1], &child->items[1], 35);
      sibling->count = PageCapacity;
      parent->count = static_cast<uint8_t>(mu - 1);
      ReleasePage(child);
      tooSmall = parent->count < PageOrder;
    }
    MarkPageDirty(sibling);
  }
  MarkPageDirty(parent);
  return tooSmall;
}

// Replaces item m of page p by its predecessor, the last entry of subtree q.
bool PredecessorStep(StoreIndex& index, int32_t q, int32_t p, int m, int depth) {
  // Walks the rightmost child pointers of q down to a leaf, whose last item is the largest entry
  // below item m.
  CheckDepth(index, depth, q);
  IndexPage* page = FetchPage(index, q);
  const int n = page->count;
  if (n == 0) StoreFault(index.file, q, CodeRangeError);
  const int32_t y = page->items[n].child;
  if (y != 0) {
    const bool tooSmall = PredecessorStep(index, y, p, m, depth + 1);
    return tooSmall && Rebalance(index, q, y, n);
  }
  IndexPage* found = FetchPage(index, p);
  // The predecessor takes over item m's child pointer before it is copied in, so the page above
  // keeps its subtree links.
  page->items[n].child = found->items[m].child;
  found->items[m] = page->items[n];
  page->count = static_cast<uint8_t>(n - 1);
  MarkPageDirty(found);
  MarkPageDirty(page);
  // True when the leaf dropped below 36; each level on the way up then rebalances its rightmost
  // child at position n.
  return n - 1 < PageOrder;
}

// Deletes the probe below page p; returns whether p became too small.
bool DeleteStep(const Probe& probe, int32_t p, int depth, int32_t& reference) {
  StoreIndex& index = probe.index;
  // Reached below a leaf without a match: the key is not in the tree and nothing is removed.
  if (p == 0) {
    StoreOk = false;
    return false;
  }
  CheckDepth(index, depth, p);
  IndexPage* page = FetchPage(index, p);
  const PageSearch search = SearchPage(*page, probe);
  // When the probe is found this is the subtree of smaller keys, where its predecessor lives.
  const int32_t x = ChildLeftOf(*page, search.hi + 1);
  bool tooSmall;
  if (search.found) {
    const int m = search.hi + 1;
    // The stored reference, which without duplicates can differ from the probe's.
    reference = page->items[m].reference;
    if (x == 0) {
      const int count = --page->count;
      tooSmall = count < PageOrder;
      // count + 1 - m is the old count minus m: items m+1 onward shift down one.
      MoveItems(&page->items[m], &page->items[m + 1], count + 1 - m);
      MarkPageDirty(page);
      return tooSmall;
    }
    tooSmall = PredecessorStep(index, x, p, m, depth + 1);
  } else {
    tooSmall = DeleteStep(probe, x, depth + 1, reference);
  }
  // x sits at position search.hi in Rebalance's terms: leftChild for 0, else items[hi].child.
  return tooSmall && Rebalance(index, p, x, search.hi);
}

// Saved so that a walk whose path was lost can seek back to this entry.
void RememberEntry(StoreIndex& index, const PageItem& item) {
  index.lastKeyLength = item.keyLength;
  std::memcpy(index.lastKey, item.key, item.keyLength);
  index.lastReference = item.reference;
  index.positionLost = false;
}

void PushLevel(StoreIndex& index, int32_t page) {
  if (index.pathLength >= IndexPathDepth) StoreFault(index.file, page, CodeRangeError);
  index.path[index.pathLength++] = IndexPosition{page, 0};
}

// Each path level holds a page and the item last returned there, 0 before its first; an empty path
// starts from the root.
void NextKeyInternal(StoreIndex& index, int32_t& reference, StoreKey& key) {
  int32_t p;
  IndexPage* page = nullptr;
  if (index.pathLength == 0) {
    p = index.rootPage;
  } else {
    const IndexPosition& last = index.path[index.pathLength - 1];
    page = FetchPage(index, last.page);
    if (last.item > page->count) StoreFault(index.file, last.page, CodeRangeError);
    // Next come the entries right of the last returned item, so the walk descends into its child.
    p = last.item == 0 ? page->leftChild : page->items[last.item].child;
  }
  // Goes to the leftmost leaf of that subtree, each new level at item 0.
  while (p != 0) {
    PushLevel(index, p);
    page = FetchPage(index, p);
    p = page->leftChild;
  }
  if (index.pathLength != 0) {
    // Levels whose items have all been returned are dropped; their parent's next item follows.
    while (index.pathLength > 1 && index.path[index.pathLength - 1].item >= page->count) {
      --index.pathLength;
      page = FetchPage(index, index.path[index.pathLength - 1].page);
    }
    IndexPosition& last = index.path[index.pathLength - 1];
    if (last.item < page->count) {
      ++last.item;
      const PageItem& item = page->items[last.item];
      reference = item.reference;
      key.assign(item.key, item.keyLength);
      RememberEntry(index, item);
    } else {
      // Past the last entry: the path empties and StoreOk is false, so a further call starts over
      // from the first entry. An empty tree also ends here.
      index.pathLength = 0;
    }
  }
  StoreOk = index.pathLength != 0;
}

// Builds the path down to the probe: on the entry equal to it (true), else
// just before the first entry greater than it.
bool Seek(StoreIndex& index, const Probe& probe, int32_t& reference) {
  bool found = false;
  index.pathLength = 0;
  int32_t p = index.rootPage;
  while (p != 0 && !found) {
    PushLevel(index, p);
    const IndexPage* page = FetchPage(index, p);
    const PageSearch search = SearchPage(*page, probe);
    int hi = search.hi;
    if (search.found) {
      hi = search.hi + 1;
      reference = page->items[hi].reference;
      RememberEntry(index, page->items[hi]);
      found = true;
    }
    // Records how many items precede the probe, so the walk resumes with items[hi + 1]; on a match
    // the level points at the matched item itself.
    index.path[index.pathLength - 1].item = hi;
    p = hi == 0 ? page->leftChild : page->items[hi].child;
  }
  // Trailing levels at item 0 are dropped; when every level is at 0 the probe lies before all
  // entries and the path empties, so the walk starts from the first entry.
  if (!found && index.pathLength != 0) {
    while (index.pathLength > 1 && index.path[index.pathLength - 1].item == 0) --index.pathLength;
    if (index.path[index.pathLength - 1].item == 0) index.pathLength = 0;
  }
  return found;
}

// The path was lost to another process's change: the walk goes on with the
// first entry after the one returned last, whatever became of that one.
void NextAfterLost(StoreIndex& index, int32_t& reference, StoreKey& key) {
  // Whether the saved entry is still there or not, the path ends just before the first entry
  // greater than it.
  const Probe probe{index, index.lastKey, index.lastKeyLength, index.lastReference};
  int32_t found = 0;
  Seek(index, probe, found);
  index.positionLost = false;
  NextKeyInternal(index, reference, key);
}

}  // namespace
}  // namespace store

using namespace store;

void MakeIndex(StoreIndex& index, const std::string& name, int keyLength, bool allowDuplicates) {
  OperationScope scope("MakeIndex");
  const uint8_t length = static_cast<uint8_t>(keyLength);
  DetachIndex(index);
  ForgetIndexPages(index);
  index = StoreIndex{};
  index.file.name = name;
  int dosError = 0;
  index.file.handle = CreateStoreFile(name, dosError);
  // The record size follows from the key length, so the header written next records it.
  index.file.recordSize = static_cast<int16_t>(IndexRecordSize(length));
  StoreStatus = static_cast<int16_t>(dosError);
  if (length > MaxKeyLen) StoreStatus = CodeKeyTooLong;
  CheckStoreError(index.file, 0);
  WriteFreshHeader(index.file);
  StoreOk = true;
  index.allowDuplicates = allowDuplicates;
  index.keyLength = length;
}

void OpenIndex(StoreIndex& index, const std::string& name, int keyLength, bool allowDuplicates) {
  OperationScope scope("OpenIndex");
  const uint8_t length = static_cast<uint8_t>(keyLength);
  const int recordSize = IndexRecordSize(length);
  DetachIndex(index);
  ForgetIndexPages(index);
  index = StoreIndex{};
  index.file.name = name;
  int dosError = 0;
  const int fd = OpenStoreFile(name, dosError);
  StoreStatus = static_cast<int16_t>(dosError);
  StoreOk = dosError == 0;
  if (!StoreOk) return;
  index.file.handle = fd;
  index.file.recordSize = static_cast<int16_t>(recordSize);
  if (length > MaxKeyLen) StoreStatus = CodeKeyTooLong;
  CheckStoreError(index.file, 0);
  // A header written for another key length stores another record size and is reported as a
  // mismatch.
  if (ReadHeader(index.file) != recordSize) StoreStatus = CodeIndexSizeMismatch;
  CheckStoreError(index.file, 0);
  if (index.file.recordCount < 1) StoreFault(index.file, 0, CodeReadError);  // shorter than its header
  index.allowDuplicates = allowDuplicates;
  index.keyLength = length;
  index.rootPage = index.file.rootPage;
  index.pathLength = 0;
}

void CloseIndex(StoreIndex& index) {
  OperationScope scope("CloseIndex");
  DetachIndex(index);
  FlushIndexPages(index);
  // Marking the header changed lets CloseFile write record 0 with the new root; pages are flushed
  // before it.
  if (index.file.rootPage != index.rootPage) {
    index.file.rootPage = index.rootPage;
    index.file.headerChanged = true;
  }
  CloseFile(index.file);
}

void AddKey(StoreIndex& index, int32_t reference, StoreKey& key) {
  OperationScope scope("AddKey");
  EnterStep(index.file, true);
  CutKey(index, key);
  StoreOk = true;
  const Probe probe{index, key.data(), static_cast<int>(key.size()), reference};
  PageItem up;
  // A split root, or the first entry into an empty tree (root 0), gets a new root page whose
  // leftChild is the old root.
  if (InsertStep(probe, index.rootPage, 1, up)) {
    const int32_t old = index.rootPage;
    IndexPage* root = AllocatePage(index, index.rootPage);
    root->count = 1;
    root->leftChild = old;
    root->items[1] = up;
    MarkPageDirty(root);
  }
  // Any walk in progress restarts from the first entry.
  index.pathLength = 0;
  index.positionLost = false;
}

void DeleteKey(StoreIndex& index, int32_t& reference, StoreKey& key) {
  OperationScope scope("DeleteKey");
  EnterStep(index.file, true);
  CutKey(index, key);
  StoreOk = true;
  const Probe probe{index, key.data(), static_cast<int>(key.size()), reference};
  // Holds the removed item's reference; handed back only when an entry was found.
  int32_t removed = reference;
  if (DeleteStep(probe, index.rootPage, 1, removed)) {
    IndexPage* root = FetchPage(index, index.rootPage);
    // Only an emptied root goes; its one child becomes the root, or 0 when a leaf root lost its
    // last entry.
    if (root->count == 0) {
      index.rootPage = root->leftChild;
      ReleasePage(root);
    }
  }
  if (StoreOk) reference = removed;
  index.pathLength = 0;
  index.positionLost = false;
}

void NextKey(StoreIndex& index, int32_t& reference, StoreKey& key) {
  OperationScope scope("NextKey");
  // No step: the outputs are left as they are.
  if (!EnterStep(index.file, false)) return;
  if (index.positionLost)
    NextAfterLost(index, reference, key);
  else
    NextKeyInternal(index, reference, key);
}

void SearchKey(StoreIndex& index, int32_t& reference, StoreKey& key) {
  OperationScope scope("SearchKey");
  CutKey(index, key);
  if (!EnterStep(index.file, false)) return;
  index.positionLost = false;
  // Reference 0: with duplicates an equal key usually sorts after the probe, so the walk goes on
  // to the first entry with that key.
  const Probe probe{index, key.data(), static_cast<int>(key.size()), 0};
  StoreOk = Seek(index, probe, reference);
  // Not found: the next entry after the probe's place, if any, is returned, and StoreOk tells
  // whether there was one.
  if (!StoreOk) NextKey(index, reference, key);
}

void ResetIndexPosition(StoreIndex& index) {
  OperationScope scope("ResetIndexPosition");
  // The next NextKey starts from the first entry.
  index.pathLength = 0;
  index.positionLost = false;
}

}  // namespace fenk
