// Pieces shared by the store's own files: the operation-name recording, the
// error check, the scratch buffer, the unpacked page and the page cache.
#pragma once
#include <bit>
#include <cstdint>
#include <string>

#include "store/store.h"

namespace fenk::store {

static_assert(std::endian::native == std::endian::little,
              "records are copied to and from disk as they are in memory");

// At the start of every public operation on a file: takes its database's
// lock when needed, shared for reading, exclusively for writing (a write
// outside a change section holds it until EndStoreSteps). False when a read
// step was given up: the operation then finds nothing.
bool EnterStep(StoreFile& file, bool write);
// True while the file's database lock is held as a read step only.
bool InReadStep(const StoreFile& file);
// CloseFile, MakeFile and OpenFile: the descriptor leaves its database.
void DetachFile(StoreFile& file);
void DetachIndex(StoreIndex& index);
// Writes the header record from the descriptor when it was changed.
void WriteChangedHeader(StoreFile& file);

// Codes of the store's own faults and of the I/O faults it raises itself.
enum StoreCode : int16_t {
  CodeReadError = 100,
  CodeWriteError = 101,
  CodeFileNotOpen = 103,
  CodeRangeError = 201,       // a damaged page or link: value outside its range
  CodeRecordTooLarge = 1000,
  CodeRecordTooSmall = 1001,
  CodeKeyTooLong = 1002,
  CodeDataSizeMismatch = 1003,
  CodeIndexSizeMismatch = 1004,
  CodeNoMemory = 1005,
};

// Records the operation's name for error reports for as long as it runs.
class OperationScope {
 public:
  explicit OperationScope(const char* name);
  ~OperationScope();
  OperationScope(const OperationScope&) = delete;
  OperationScope& operator=(const OperationScope&) = delete;
};

// Call depth 0 and both names empty (start-up).
void ResetOperationNames();

// Raises the fatal error for the file and record when StoreStatus is not 0.
void CheckStoreError(const StoreFile& file, int32_t recordNumber);
// Sets StoreStatus and raises the fatal error for the file and record.
[[noreturn]] void StoreFault(const StoreFile& file, int32_t recordNumber, int code);
// The fatal error with no file (start-up).
[[noreturn]] void StoreFatalError(const char* fileName, int32_t recordNumber);

// The 1742-byte buffer shared by all operations (header images, free links).
uint8_t* ScratchBuffer();
void AllocateScratchBuffer();

// Chooses the number for a new record: the free-list head, else the end.
int32_t TakeFreeRecord(StoreFile& file);

// Opens for the data and index operations: no sharing locks (the programs
// never change the same files at the same time). -1 and a DOS code on failure.
int CreateStoreFile(const std::string& name, int& dosError);
int OpenStoreFile(const std::string& name, int& dosError);
// Header record: a fresh one (free head -1, count 0, root 0) is written at
// make; ReadHeader loads it and the record count, returning the stored size.
void WriteFreshHeader(StoreFile& file);
int ReadHeader(StoreFile& file);

// One page as held in the cache: fixed 24-byte items, whatever the key length.
struct PageItem {
  int32_t reference;
  int32_t child;              // page right of this item, 0 on a leaf
  uint8_t keyLength;
  char key[MaxKeyLen];
};
static_assert(sizeof(PageItem) == 24);

struct IndexPage {
  uint8_t count;              // items in use, 0..72
  int32_t leftChild;          // page left of item 1, 0 on a leaf
  PageItem items[PageCapacity + 1];  // items[1..72]; items[0] is unused
};
static_assert(sizeof(IndexPage) == PageSlotBytes);

// Read cache of data file records (record_cache.cpp). A miss reads the
// block of records around the one asked for. 128 MiB holds the data file of
// about 1.4 million 92-byte records; memory is only touched as blocks fill.
constexpr size_t RecordCacheBytes = size_t{128} << 20;
constexpr size_t RecordCacheBlockBytes = 4096;
// Copies the record from the cache, reading its block on a miss; false when
// the plain read must do it (the header, index pages, the end of the file,
// a failed read).
bool ReadCachedRecord(const StoreFile& file, int32_t recordNumber, void* buffer);
// Drops every cached record: a file was written, made, opened or closed by
// this process, or another process changed a database.
void ForgetCachedRecords();

// Page cache: pages of all open indexes, least recently used one evicted.
bool InitPageCache(int slots);  // false when the memory cannot be had
IndexPage* FetchPage(StoreIndex& index, int32_t page);
IndexPage* AllocatePage(StoreIndex& index, int32_t& page);
void MarkPageDirty(IndexPage* page);
void ReleasePage(IndexPage* page);
// Writes back the changed pages of the indexes of a database, keeping them.
void WriteLockPages(const StoreLock& lock);
// Makes the cached pages of the index unreachable at once (they are clean:
// changes are written before a lock is released); they age out of the cache.
void ForgetCachedPages(StoreIndex& index);
// Writes back and gives up every slot of the index.
void FlushIndexPages(StoreIndex& index);
// Gives up every slot of the index without writing (a descriptor reused
// without being closed must not see the old file's pages).
void ForgetIndexPages(const StoreIndex& index);

// Page images on disk: item i at 5 + (i-1)(L+9), L+9 bytes each.
void PackPage(const IndexPage& page, int keyLength, uint8_t* record);
// Unpacks a page record; false when it cannot be a page of this key length.
bool UnpackPage(const uint8_t* record, int keyLength, IndexPage& page);

}  // namespace fenk::store
