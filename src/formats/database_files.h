// Making, opening and filling the files of Type 1 and Type 2 databases the
// way the manager does: the data file of 92-byte records, one key index per
// key (key length min(length, 15), duplicates allowed) and, for Type 2, the
// owner index. Shared by the manager, the door's tools and the demo maker.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/setup_files.h"
#include "store/store.h"
#include "store/store_lock.h"

namespace fenk {

// The open files of a database hold its lock (NAME.LCK beside them, see
// store_lock.h) from open to close: reads take it for a step, changes run
// inside BeginStoreChange / EndStoreChange.
struct Type1Files {
  StoreLock lock;
  StoreFile data;
  StoreIndex keys[MaxKeys];  // key k in [k - 1]; open only where KeyPrompt[k] is not empty
};

// Creates the data file and the indexes of the used keys, then closes them.
// False when a file cannot be created.
bool MakeType1Files(const Type1Setup& setup, const std::string& dir);
// Opens the data file and the used keys' indexes; false (nothing left open)
// when a file is missing.
bool OpenType1Files(const Type1Setup& setup, const std::string& dir, Type1Files& files);
// Closes the data file, then the indexes in key order.
void CloseType1Files(const Type1Setup& setup, Type1Files& files);

// Stores one imported line (at most 79 characters are used): a Type1Record
// with the line as read, and key k of the line in index k for every used key.
// A line that is empty or all blanks is skipped (returns 0); otherwise the
// new record's number.
int32_t ImportType1Line(const Type1Setup& setup, Type1Files& files, const std::string& line);
// Imports every line of a text file. Returns the number of records stored, or
// -1 when the file cannot be opened.
int32_t ImportType1File(const Type1Setup& setup, Type1Files& files, const std::string& path);

struct Type2Files {
  StoreLock lock;
  StoreFile data;
  std::array<StoreIndex, MaxKeys + 1> keys;  // key k in [k], k = 1..keyCount; [0] unused
  int keyCount = 0;                          // one per Key field (Type2KeyFields), in order
  StoreIndex owner;
};

// Creates the data file, the key indexes and the owner index, then closes
// them. False when a file cannot be created.
bool MakeType2Files(const Type2Setup& setup, const std::string& dir);
// Opens them (the owner index is made when missing); false (nothing left
// open, StoreOk false, StoreStatus the failure's code) when the data file or
// a key index is missing or the owner index cannot be made.
bool OpenType2Files(const Type2Setup& setup, const std::string& dir, Type2Files& files);
// Closes the data file, the owner index and every key index opened.
void CloseType2Files(Type2Files& files);

// ---- The writer of Type 2 records ---------------------------------------------
//
// Every change to a Type 2 database goes through these three, so that the
// keys filed for a record are always the ones its removal looks for. A key is
// taken from the line text as stored (values joined and cut at 80): a value
// cut short there lost its closing separator and is keyed as empty. Key
// fields are numbered over the record in line, then field order; only the
// first five have an index. The record has LineCount lines (kept in 1..5).

// Lines and line texts of one record, lines 1..5 in [1..5]; [0] is unused.
using Type2RecordLines = std::array<Type2LineRecord, MaxType2Lines + 1>;
using Type2RecordTexts = std::array<std::string, MaxType2Lines + 1>;

// Stores a new record: its line records chained by NextLine (FirstLine =
// line 1's number in the later lines), their keys, and the owner's name (cut
// to 15) in the owner index unless it is empty or "SYSOP". Returns line 1's
// record number, which every key and the owner entry refer to.
int32_t StoreType2Record(const Type2Setup& setup, Type2Files& files, const Type2RecordTexts& texts,
                         const std::string& ownerName);

// Reads the lines of record first, following NextLine; a number that names
// no record of the data file leaves its line and the ones after it cleared.
void ReadType2Record(const Type2Setup& setup, Type2Files& files, int32_t first, Type2RecordLines& lines);

// Rewrites record first, whose lines were read as oldLines: line by line,
// while the number reached names a record, the keys of the old text go, the
// new text is written with the old NextLine and FirstLine, and its keys are
// added. The owner entry stays. Returns the number of lines rewritten.
int RewriteType2Record(const Type2Setup& setup, Type2Files& files, int32_t first, const Type2RecordLines& oldLines,
                       const Type2RecordTexts& texts);

// Removes record first, whose lines were read as lines: line by line until a
// NextLine of 0, the keys of its text go and, while the number names a
// record, the line record is deleted; then the record's owner entry, looked
// for from the owner index's first entry whoever removes the record (record
// numbers are reused, and a stale entry would hand its owner rights over a
// later record). Returns the number of lines whose keys were removed.
int RemoveType2Record(const Type2Setup& setup, Type2Files& files, int32_t first, const Type2RecordLines& lines);

// Inside a change: record first is still the record whose lines were read as
// lines (another node may have killed it, its number may be reused, or it
// may have been edited): its lines read the same now and, when the database
// has a key index, the first Key field's entry points at it.
bool Type2RecordUnchanged(const Type2Setup& setup, Type2Files& files, int32_t first, const Type2RecordLines& lines);

// StoreType2Record of values[i][j], field j + 1 of line i + 1: the way the
// manager's read-in and the demo maker fill a database.
int32_t AddType2Values(const Type2Setup& setup, Type2Files& files,
                       const std::string values[MaxType2Lines][MaxLineFields],
                       const std::string& ownerName);

// ---- Rebuilding the indexes (fenkcheck --rebuild-indexes) -------------------
//
// Makes every key index of the database anew from its data file: each record
// that is on no free list (for Type 2 each record's line 1, a live line whose
// FirstLine is 0) is keyed exactly as the import and the Type 2 writer key
// it. For Type 2 the owner index is made anew too, from the entries its pages
// still hold (also when its tree is damaged), less those that name no record.
// All of it runs under the database's exclusive lock. Nothing is written when
// the lock cannot be had or the data file has a fault (the checker's list):
// its live records could not be told then.
struct RebuildReport {
  bool done = false;
  std::vector<std::string> lines;  // what was done, or why nothing was
};
RebuildReport RebuildType1Indexes(const Type1Setup& setup, const std::string& dir);
RebuildReport RebuildType2Indexes(const Type2Setup& setup, const std::string& dir);

}  // namespace fenk
