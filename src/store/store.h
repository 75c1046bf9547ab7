// The keyed record store: fixed-record data files and B-tree index files,
// shared by the door and the manager.
//
// A data file is a sequence of equal-sized records numbered from 0; record 0
// is the header (free-list head, free count, root page, record size), the
// others hold the caller's records. Deleted records form a free list that
// AddRec reuses last-deleted-first, so record numbers stay stable.
//
// An index file is a data file whose records are B-tree pages of order 36
// (at most 72 items each). Pages are cached, unpacked, in one page cache
// shared by every open index; changed pages reach the disk when they leave
// the cache or when their index is closed.
//
// Soft outcomes are reported in StoreOk (and StoreStatus after a failed
// open). Hard faults never return: they beep, draw an error box on the local
// screen, write TACCESS.ERR in the current directory and end the program with
// exit code 0.
//
// File names are DOS-style names, resolved with the platform's case-blind
// lookup. Descriptors are plain structs owned by the caller; an open index
// must be closed before its descriptor goes away (the cache refers to it).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace fenk {

constexpr int MaxDataRecSize = 92;
constexpr int MinDataRecSize = 14;      // the header must fit
constexpr int MaxKeyLen = 15;
constexpr int PageOrder = 36;           // minimum items on a non-root page
constexpr int PageCapacity = 72;        // maximum items on a page
constexpr int ScratchRecordSize = 1742;

// Levels of the position path. A tree of 32-bit page numbers is at most 7
// levels deep (every non-root page holds at least 36 items).
constexpr int IndexPathDepth = 8;

// The page cache grows with the indexes' work, from InitialPageCacheSlots
// slots up to the count given to InitRecordStore; by default up to a memory
// budget of PageCacheBudgetBytes of unpacked pages (PageSlotBytes each).
// Memory is only touched as slots are used, so the budget costs nothing for
// small files.
constexpr size_t PageCacheBudgetBytes = size_t{512} << 20;
constexpr int PageSlotBytes = 1760;
constexpr int DefaultPageCacheSlots = static_cast<int>(PageCacheBudgetBytes / PageSlotBytes);
constexpr int InitialPageCacheSlots = 64;
constexpr int MinPageCacheSlots = 3;    // an operation holds up to three pages

// Size of every record of an index file of key length keyLength.
constexpr int IndexRecordSize(int keyLength) { return 72 * keyLength + 653; }

using StoreKey = std::string;  // at most MaxKeyLen characters in an index

struct StoreLock;  // store_lock.h: the lock of the database a file belongs to

struct StoreFile {
  int handle = -1;              // -1 when not open
  std::string name;             // the name given at open, for error reports
  int32_t firstFree = 0;        // free-list head, -1 when none is free
  int32_t freeCount = 0;
  int32_t rootPage = 0;         // header field; used by index files only
  int16_t recordSize = 0;
  int32_t recordCount = 0;      // records including the header
  bool headerChanged = false;   // free list or root changed since the header was read
  StoreLock* lock = nullptr;    // the database's lock when the file is shared
  uint64_t journalSerial = 0;   // the change whose journal knows this file as journalEntry
  int32_t journalEntry = -1;
};

struct IndexPosition {
  int32_t page = 0;
  int32_t item = 0;             // item last passed on the page, 0 = before the first
};

struct StoreIndex {
  StoreFile file;
  bool allowDuplicates = false;
  uint8_t keyLength = 0;
  int32_t rootPage = 0;         // working copy; written to the header at close
  int32_t pathLength = 0;       // 0 = no current position
  IndexPosition path[IndexPathDepth];
  // The entry NextKey or SearchKey returned last. When another process
  // changed the file, the path is lost and NextKey goes on after this entry.
  bool positionLost = false;
  uint8_t lastKeyLength = 0;
  char lastKey[MaxKeyLen] = {};
  int32_t lastReference = 0;
  uint32_t cacheTag = 0;        // the cache's pages of this index carry it
};

// Result of the last operation that sets it; true at start.
extern bool StoreOk;
// Code of the last error found: 0 none, a DOS or I/O code (1-204), or the
// store's own 1000-1005.
extern int16_t StoreStatus;

// Once at program start (tests may call it again with no index open):
// resets the status and allocates the page cache and the scratch buffer.
void InitRecordStore(int pageCacheSlots = DefaultPageCacheSlots);

// Data files. Callers test StoreOk after MakeFile and OpenFile; the other
// operations either succeed or end the program.
void MakeFile(StoreFile& file, const std::string& name, int recordSize);
void OpenFile(StoreFile& file, const std::string& name, int recordSize);
void CloseFile(StoreFile& file);
void AddRec(StoreFile& file, int32_t& recordNumber, const void* buffer);
void DeleteRec(StoreFile& file, int32_t recordNumber);
void GetRec(StoreFile& file, int32_t recordNumber, void* buffer);
void PutRec(StoreFile& file, int32_t recordNumber, const void* buffer);
int32_t CountUsedRecords(StoreFile& file);
// Records including the header, as they are now (for range checks of record
// numbers kept from an earlier step).
int32_t StoreRecordCount(StoreFile& file);

// Index files. Keys are cut to the index's key length in the caller's
// variable. AddKey and DeleteKey leave no current position; NextKey with no
// position returns the first entry; SearchKey positions on the entry it
// returns (the first not less than the key).
void MakeIndex(StoreIndex& index, const std::string& name, int keyLength, bool allowDuplicates);
void OpenIndex(StoreIndex& index, const std::string& name, int keyLength, bool allowDuplicates);
void CloseIndex(StoreIndex& index);
void AddKey(StoreIndex& index, int32_t reference, StoreKey& key);
void DeleteKey(StoreIndex& index, int32_t& reference, StoreKey& key);
void NextKey(StoreIndex& index, int32_t& reference, StoreKey& key);
void SearchKey(StoreIndex& index, int32_t& reference, StoreKey& key);
void ResetIndexPosition(StoreIndex& index);

// The report text for a status code ("" for codes without one).
const char* StoreErrorText(int code);

}  // namespace fenk
