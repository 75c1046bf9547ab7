// A Type 3 database: a dBase table (dbase/dbf_table.h) with the system's own
// key indexes over it, one per key field (at most five), and an owner index
// naming the caller who added each record. The index entries point straight
// at dBase record numbers (1 = the table's first record).
//
// Files, all in the home directory: the table (the file-name part of
// DbfPath), ShortName + k + ".IDX" for key k, ShortName + "O.IDX".
//
// Keys come from the stored record bytes (RecordBuffer), never from texts
// being edited, so the key removed from an index is always the one added:
//   door form   trailing blanks off, numbers cleaned (no leading blanks or
//               zeros), first 15 characters, a-z upper-cased; the door's
//               adds and edits and the manager's index build file it
//   built form  what earlier builds filed: the same without the number
//               clean-up (numbers kept their leading blanks)
// An empty key is never stored. The two forms differ only for numeric
// fields; edit and kill remove the door form and, when it is absent, the
// built form, so indexes built before still work.
//
// A key index that has never been built holds the placeholder "~" (record 1)
// alone; "~" sorts after every key this system makes.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "dbase/dbf_table.h"
#include "formats/setup_files.h"
#include "store/store.h"
#include "store/store_lock.h"

namespace fenk {

constexpr const char* PlaceholderKey = "~";
constexpr const char* SysopName = "SYSOP";

struct Type3Database {
  StoreLock lock;                           // ShortName.LCK: covers the indexes and the table's changes
  Type3Setup setup;                         // in-memory copy: date keys read '*'
  DbfTable table;
  std::string ShortName;
  std::array<int, MaxKeys + 1> KeyFields{}; // [k] = field number of key k
  int KeyCount = 0;                         // key fields found (all of them)
  int FirstKeyField = 0;                    // KeyFields[1], 0 without keys
  std::array<StoreIndex, MaxKeys + 1> keys; // [k], open where keyOpen[k]
  std::array<bool, MaxKeys + 1> keyOpen{};
  StoreIndex owner;
  bool ownerOpen = false;
  bool IndexHasData = false;                // every key index opened and built
  bool IndexesOpen = false;
  bool OwnerFlag = false;

  int indexedKeys() const { return KeyCount < MaxKeys ? KeyCount : MaxKeys; }
  // The twenty handling letters of the in-memory setup.
  std::string handling() const;
};

// The key texts of one record, [k] for key k.
struct Type3RecordKeys {
  std::array<std::string, MaxKeys + 1> door;
  std::array<std::string, MaxKeys + 1> built;
};

bool IsKeyHandling(char handling);  // 'K' or '*'

// The table's path in the home directory: the file-name part of DbfPath
// (split on "\", "/" and a drive) joined to homeDir.
std::string Type3TablePath(const Type3Setup& setup, const std::string& homeDir);
// Index file names of the database whose short name is given.
std::string Type3KeyIndexName(const std::string& homeDir, const std::string& shortName, int k);
std::string Type3OwnerIndexName(const std::string& homeDir, const std::string& shortName);
// Key length of a key index over field i: min(field length, 15), at least 1.
int Type3KeyLength(const DbfTable& table, int i);

// Opens the table and, when that worked, the indexes. Never fails hard: a
// table that cannot be used leaves DbfOpen false with Type3ErrorText; a
// database without key fields, with a key index missing or holding only the
// placeholder leaves IndexHasData false ("Index to data is empty"). The owner
// index is made when missing.
void OpenType3Database(Type3Database& db, const Type3Setup& setup, const std::string& homeDir);
// Closes exactly what OpenType3Database opened.
void CloseType3Database(Type3Database& db);
// An index opened again since (the owner index) belongs to the database's
// lock again; call inside a change, before it ends.
void ReattachType3Indexes(Type3Database& db);

std::string DoorKeyOf(const DbfTable& table, int i);
std::string BuiltKeyOf(const DbfTable& table, int i);
// The keys of the record in RecordBuffer.
Type3RecordKeys RecordKeysOf(const Type3Database& db);

// After a save of record n: in mode 'E' removes oldKeys, then adds the keys
// of RecordBuffer (the record as written); in mode 'A' also the owner entry
// of callerName unless it is SYSOP.
void UpdateRecordKeys(Type3Database& db, char mode, int32_t n, const Type3RecordKeys& oldKeys,
                      const std::string& callerName);
// After record n was killed: removes its keys and its owner entry (looked for
// from the owner index's first entry, whoever killed it).
void RemoveRecordKeys(Type3Database& db, int32_t n, const Type3RecordKeys& keys);

// The caller owns at least one record (sets OwnerFlag).
bool TestOwner(Type3Database& db, const std::string& callerName);
// The owner index holds an entry of callerName for record n.
bool OwnsRecord(Type3Database& db, const std::string& callerName, int32_t n);

// ---- The manager's side: making and building the indexes ------------------

// Makes (anew, emptied) the key indexes of the first five key fields, each
// holding the placeholder. False when a file cannot be made.
bool MakeType3KeyIndexes(const Type3Setup& setup, const DbfTable& table, const std::string& homeDir);
// MakeType3KeyIndexes and the empty owner index.
bool MakeType3Indexes(const Type3Setup& setup, const DbfTable& table, const std::string& homeDir);
// The index test: true when any key index holds an entry other than the
// placeholder ("~", record 1). Missing indexes hold nothing.
bool Type3IndexesHoldKeys(const Type3Setup& setup, const DbfTable& table, const std::string& homeDir);

struct Type3BuildResult {
  bool tableOpened = false;
  std::string errorText;     // the table's Type3ErrorText when it did not open
  int32_t records = 0;       // live records indexed
  int64_t keysAdded = 0;
};
// Builds the key indexes from the table at tablePath: removes the
// placeholder from each, then adds the door's key of every key field of every
// live record among the whole records the file holds, index after index, in
// record order. Keys already in an index stay (MakeType3KeyIndexes empties).
Type3BuildResult BuildType3Indexes(const Type3Setup& setup, const std::string& tablePath,
                                   const std::string& homeDir);

}  // namespace fenk
