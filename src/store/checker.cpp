/*
 * Checks store files read-only and reports each problem as a line of text. Record 0 is a header
 * (free-list head, free count, root page, record size, then zeros). Free records are chained
 * through their first four bytes and end at -1. Index pages hold a count byte, a left child, and
 * items of key length plus 9 bytes: reference, child, key length byte and key. Open must succeed
 * before CheckHeaderAndFreeList, which fills the free map that CheckTree and PageEntries rely on.
 */
#include "store/checker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "store/store.h"

namespace fenk {
namespace {

// Once this many faults are listed, one closing line is added and the rest are dropped, so a list
// holds at most 1001 entries.
constexpr size_t MaxFaults = 1000;
// Bounds the recursion of CheckPage on a corrupt tree.
constexpr int MaxCheckedDepth = 16;

using Entry = IndexEntry;

class Checker {
 public:
  Checker(const std::string& path, int recordSize) : path_(path), recordSize_(recordSize) {}
  ~Checker() {
    if (fd_ >= 0) ::close(fd_);
  }
  Checker(const Checker&) = delete;
  Checker& operator=(const Checker&) = delete;

  std::vector<std::string> faults;

  void Fault(const std::string& text) {
    if (faults.size() < MaxFaults)
      faults.push_back(text);
    else if (faults.size() == MaxFaults)
      faults.push_back("further faults not listed");
  }

  // Opens the file and checks its length; false when nothing more can be read.
  bool Open() {
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      Fault("cannot open " + path_ + ": " + std::strerror(errno));
      return false;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      Fault(path_ + " is not a regular file");
      return false;
    }
    const int64_t size = st.st_size;
    if (size == 0) {
      Fault("file is empty: no header record");
      return false;
    }
    if (size < recordSize_) {
      Fault("file is " + std::to_string(size) + " bytes, shorter than one record of " +
            std::to_string(recordSize_));
      return false;
    }
    // A trailing partial record is reported but checking goes on with whole records: 1000 bytes at
    // 64 per record gives 15 records and a 40-byte remainder.
    if (size % recordSize_ != 0)
      Fault("file length " + std::to_string(size) + " is not a multiple of the record size " +
            std::to_string(recordSize_) + " (truncated last record)");
    count_ = static_cast<int32_t>(std::min<int64_t>(size / recordSize_, INT32_MAX));
    return true;
  }

  bool Read(int32_t record, uint8_t* buffer, size_t size) {
    const off_t offset = static_cast<off_t>(record) * recordSize_;
    // Any short read counts as failure, including one that ends at end of file.
    return ::pread(fd_, buffer, size, offset) == static_cast<ssize_t>(size);
  }

  // Header and free list; false when the header does not fit the file.
  bool CheckHeaderAndFreeList(bool indexFile) {
    std::vector<uint8_t> header(static_cast<size_t>(recordSize_));
    if (!Read(0, header.data(), header.size())) {
      Fault("cannot read the header record");
      return false;
    }
    int32_t freeHead, freeCount;
    int16_t storedSize;
    std::memcpy(&freeHead, &header[0], 4);
    std::memcpy(&freeCount, &header[4], 4);
    std::memcpy(&root_, &header[8], 4);
    std::memcpy(&storedSize, &header[12], 2);
    // A mismatch here means the rest of the header cannot be trusted, so the caller stops before
    // the free list or tree.
    if (storedSize != recordSize_) {
      Fault("header record size is " + std::to_string(storedSize) + ", expected " +
            std::to_string(recordSize_) + (indexFile ? " (wrong key length, or not an index file)" : ""));
      return false;
    }
    if (!indexFile && root_ != 0) Fault("header root page is " + std::to_string(root_) + ", expected 0 in a data file");
    if (std::any_of(header.begin() + 14, header.end(), [](uint8_t b) { return b != 0; }))
      Fault("header bytes after offset 14 are not zero");

    onFreeList_.assign(static_cast<size_t>(count_), 0);
    int32_t listed = 0;
    int32_t previous = 0;
    // Each record is marked on the free map as it is visited, so a chain that returns to a record
    // is caught as a loop instead of running forever. Link 0 is out of range because record 0 is
    // the header.
    for (int32_t n = freeHead; n != -1;) {
      if (n < 1 || n >= count_) {
        Fault("free-list link " + std::to_string(n) + (previous ? " in record " + std::to_string(previous) : " in the header") +
              " is outside 1.." + std::to_string(count_ - 1));
        break;
      }
      if (onFreeList_[n]) {
        Fault("free list loops back to record " + std::to_string(n) + " (from record " + std::to_string(previous) + ")");
        break;
      }
      onFreeList_[n] = 1;
      ++listed;
      previous = n;
      uint8_t link[4];
      if (!Read(n, link, 4)) {
        Fault("cannot read free record " + std::to_string(n));
        break;
      }
      std::memcpy(&n, link, 4);
    }
    if (listed != freeCount)
      Fault("header free count is " + std::to_string(freeCount) + " but the free list holds " +
            std::to_string(listed) + " records");
    // Free-list faults still return true; only header faults stop the caller.
    return true;
  }

  const std::vector<uint8_t>& FreeMap() const { return onFreeList_; }
  int32_t RecordCount() const { return count_; }

  // The items of every page off the free list, in page order.
  std::vector<Entry> PageEntries(int keyLength) {
    std::vector<Entry> entries;
    std::vector<uint8_t> page(static_cast<size_t>(recordSize_));
    const size_t itemSize = static_cast<size_t>(keyLength) + 9;
    for (int32_t n = 1; n < count_; ++n) {
      if (onFreeList_[n] || !Read(n, page.data(), page.size())) continue;
      const int count = std::min<int>(page[0], PageCapacity);
      for (int i = 1; i <= count; ++i) {
        const uint8_t* item = &page[5 + (i - 1) * itemSize];
        if (item[8] > keyLength) continue;
        Entry e;
        std::memcpy(&e.reference, item, 4);
        e.key.assign(reinterpret_cast<const char*>(item + 9), item[8]);
        entries.push_back(std::move(e));
      }
    }
    return entries;
  }

  void CheckTree(int keyLength, bool allowDuplicates) {
    keyLength_ = keyLength;
    allowDuplicates_ = allowDuplicates;
    inTree_.assign(static_cast<size_t>(count_), 0);
    page_.resize(static_cast<size_t>(recordSize_));
    // Tested before CheckPage, which indexes the visit map by page number; a root of 0 is an empty
    // tree.
    if (root_ < 0 || root_ >= count_) {
      Fault("root page " + std::to_string(root_) + " is outside 0.." + std::to_string(count_ - 1));
      return;
    }
    if (root_ != 0) CheckPage(root_, 1, std::nullopt, std::nullopt);
    // Runs after the walk so that every page reached from the root is already marked.
    for (int32_t n = 1; n < count_; ++n)
      if (!inTree_[n] && !onFreeList_[n])
        Fault("page " + std::to_string(n) + " is neither in the tree nor on the free list");
  }

 private:
  int Compare(const Entry& a, const Entry& b) const {
    const int c = a.key.compare(b.key);  // byte order; a proper prefix is smaller
    if (c != 0) return c < 0 ? -1 : 1;
    // With duplicates allowed, equal keys are ordered by reference; equal key and reference
    // compare equal, so the order checks flag them as duplicates.
    if (!allowDuplicates_ || a.reference == b.reference) return 0;
    return a.reference < b.reference ? -1 : 1;
  }

  void CheckPage(int32_t page, int depth, const std::optional<Entry>& lower, const std::optional<Entry>& upper) {
    const std::string at = "page " + std::to_string(page);
    if (inTree_[page]) {
      Fault(at + " is reached twice in the tree (a loop or a shared subtree)");
      return;
    }
    // Marked before the depth check so a page too deep to inspect is not also reported as missing
    // from the tree.
    inTree_[page] = 1;
    if (onFreeList_[page]) Fault(at + " is both in the tree and on the free list");
    if (depth > MaxCheckedDepth) {
      Fault(at + " lies deeper than " + std::to_string(MaxCheckedDepth) + " levels");
      return;
    }
    if (!Read(page, page_.data(), page_.size())) {
      Fault("cannot read " + at);
      return;
    }
    const int count = page_[0];
    // Stops before reading items, since a larger count would read past the page buffer.
    if (count > PageCapacity) {
      Fault(at + ": item count " + std::to_string(count) + " is above " + std::to_string(PageCapacity));
      return;
    }
    if (page == root_ && count == 0) Fault(at + ": the root holds no items");
    if (page != root_ && count < PageOrder)
      Fault(at + ": " + std::to_string(count) + " items, below the minimum of " + std::to_string(PageOrder));

    int32_t leftChild;
    std::memcpy(&leftChild, &page_[1], 4);
    std::vector<Entry> entries;
    std::vector<int32_t> children{leftChild};
    const size_t itemSize = static_cast<size_t>(keyLength_) + 9;
    for (int i = 1; i <= count; ++i) {
      const uint8_t* item = &page_[5 + (i - 1) * itemSize];
      Entry e;
      int32_t child;
      std::memcpy(&e.reference, item, 4);
      std::memcpy(&child, item + 4, 4);
      int length = item[8];
      if (length > keyLength_) {
        Fault(at + " item " + std::to_string(i) + ": key length " + std::to_string(length) + " is above " +
              std::to_string(keyLength_));
        // The length is clamped so the page can still be checked with the key cut short.
        length = keyLength_;
      }
      e.key.assign(reinterpret_cast<const char*>(item + 9), static_cast<size_t>(length));
      entries.push_back(std::move(e));
      children.push_back(child);
    }

    for (int i = 1; i < count; ++i)
      if (Compare(entries[i - 1], entries[i]) >= 0)
        Fault(at + ": items " + std::to_string(i) + " and " + std::to_string(i + 1) + " are out of order");
    for (int i = 0; i < count; ++i) {
      // Separators are exclusive bounds: an item must sort strictly after the lower one and
      // strictly before the upper one. Only the first offending item on a page is reported.
      if ((lower && Compare(*lower, entries[i]) >= 0) || (upper && Compare(entries[i], *upper) >= 0)) {
        Fault(at + " item " + std::to_string(i + 1) + ": key is not between the separators above the page");
        break;
      }
    }

    // A page is a leaf when its left child is 0; each item's child must agree, or the page is not
    // descended.
    const bool leaf = leftChild == 0;
    for (int i = 1; i <= count; ++i) {
      if ((children[i] == 0) != leaf) {
        Fault(at + ": leaf and inner child pointers mixed");
        return;
      }
    }
    if (leaf) {
      // The first leaf found sets the depth that every other leaf must match.
      if (leafDepth_ == 0)
        leafDepth_ = depth;
      else if (depth != leafDepth_)
        Fault(at + " is a leaf at depth " + std::to_string(depth) + ", other leaves are at depth " +
              std::to_string(leafDepth_));
      return;
    }
    for (int i = 0; i <= count; ++i) {
      const int32_t child = children[i];
      if (child < 1 || child >= count_) {
        Fault(at + ": child pointer " + std::to_string(child) + " is outside 1.." + std::to_string(count_ - 1));
        continue;
      }
      // For items "B" and "D", child 0 is bounded by (lower, "B"), child 1 by ("B", "D") and child
      // 2 by ("D", upper).
      const std::optional<Entry> below = i == 0 ? lower : std::optional<Entry>(entries[i - 1]);
      const std::optional<Entry> above = i == count ? upper : std::optional<Entry>(entries[i]);
      CheckPage(child, depth + 1, below, above);
    }
  }

  std::string path_;
  int recordSize_;
  int fd_ = -1;
  int32_t count_ = 0;
  int32_t root_ = 0;
  int keyLength_ = 0;
  bool allowDuplicates_ = true;
  int leafDepth_ = 0;
  std::vector<uint8_t> onFreeList_;
  std::vector<uint8_t> inTree_;
  std::vector<uint8_t> page_;
};

}  // namespace

std::vector<std::string> CheckDataFile(const std::string& path, int recordSize) {
  // The record size is checked before any file access, and a bad one is the only fault returned.
  if (recordSize < MinDataRecSize || recordSize > MaxDataRecSize)
    return {"record size " + std::to_string(recordSize) + " is outside " + std::to_string(MinDataRecSize) + ".." +
            std::to_string(MaxDataRecSize)};
  Checker checker(path, recordSize);
  // Only the header and free list are checked for data files; record contents are not read.
  if (checker.Open()) checker.CheckHeaderAndFreeList(false);
  return checker.faults;
}

std::vector<std::string> CheckIndexFile(const std::string& path, int keyLength, bool allowDuplicates) {
  if (keyLength < 0 || keyLength > MaxKeyLen)
    return {"key length " + std::to_string(keyLength) + " is outside 0.." + std::to_string(MaxKeyLen)};
  Checker checker(path, IndexRecordSize(keyLength));
  // The tree is walked only when the header's record size matches the one derived from the key
  // length.
  if (checker.Open() && checker.CheckHeaderAndFreeList(true)) checker.CheckTree(keyLength, allowDuplicates);
  return checker.faults;
}

bool ReadFreeRecords(const std::string& path, int recordSize, std::vector<bool>& free) {
  free.clear();
  if (recordSize < MinDataRecSize || recordSize > MaxDataRecSize) return false;
  Checker checker(path, recordSize);
  // Any fault at all, even a free-count mismatch, makes the free map unusable and returns false
  // with an empty vector.
  if (!checker.Open() || !checker.CheckHeaderAndFreeList(false) || !checker.faults.empty()) return false;
  free.assign(checker.FreeMap().begin(), checker.FreeMap().end());
  return true;
}

std::vector<IndexEntry> SalvageIndexEntries(const std::string& path, int keyLength) {
  if (keyLength < 0 || keyLength > MaxKeyLen) return {};
  Checker checker(path, IndexRecordSize(keyLength));
  // A missing file or an unreadable or mismatched header gives no entries rather than a partial
  // list.
  if (!checker.Open() || !checker.CheckHeaderAndFreeList(true)) return {};
  return checker.PageEntries(keyLength);
}

}  // namespace fenk
