// Opening and closing a Type 3 database, keeping its key and owner indexes in
// step with the table, and the manager's making and building of the indexes.
#include "formats/type3_database.h"

#include <algorithm>

#include "platform/dosfile.h"
#include "platform/file_io.h"
#include "platform/runtime_error.h"
#include "store/journal.h"
#include "util/utilities.h"

namespace fenk {

namespace {

// Stored as the table's Type3ErrorText by OpenIndexes whenever IndexHasData ends false.
constexpr const char* EmptyIndexText = "Index to data is empty";
// The record number the placeholder entry points at; it is added with this number and is also
// looked for and removed with it.
constexpr int32_t PlaceholderRecord = 1;

// Keeps what follows the last backslash, slash or colon. For example, "C:\DATA\CLUB.DBF" and
// "C:CLUB.DBF" both give "CLUB.DBF"; a path without any of these comes back whole.
std::string FileNamePart(const std::string& dbfPath) {
  const size_t cut = dbfPath.find_last_of("\\/:");
  return cut == std::string::npos ? dbfPath : dbfPath.substr(cut + 1);
}

// The built form of a key. Blanks are trimmed before the cut to MaxKeyLen, so trailing blanks
// never take key room, and the result is upper-cased.
std::string KeyText(std::string text) {
  text = WithoutTrailingBlanks(text);
  if (text.size() > size_t(MaxKeyLen)) text.resize(size_t(MaxKeyLen));
  UpperCaseText(text);
  return text;
}

// The field types whose door key goes through CleanNumberText.
bool IsNumberType(char type) { return type == 'N' || type == 'F' || type == 'M'; }

// The door's key of a field's stored bytes (see the header), into key
// without temporary strings for the other types: the build forms one key
// per record and index.
void DoorKeyInto(char type, const char* field, size_t length, StoreKey& key) {
  while (length > 0 && field[length - 1] == ' ') --length;
  // Numbers take a temporary string for CleanNumberText; KeyText then trims, cuts and upper-cases
  // the cleaned text. Per the header, a stored "  042" becomes "42".
  if (IsNumberType(type)) {
    key = KeyText(CleanNumberText(std::string(field, length)));
    return;
  }
  // Other types are copied straight into key's storage, cut to MaxKeyLen. An all-blank field
  // leaves key empty, and callers then store nothing.
  key.assign(field, std::min(length, size_t(MaxKeyLen)));
  UpperCaseText(key);
}

// True when the index holds no entry but the placeholder ("~", record 1).
// Two entries are read: keys above "~" (bytes past 7Eh) sort after the
// placeholder, so a first entry "~" alone proves nothing. Leaves the index
// without a position.
bool HoldsOnlyPlaceholder(StoreIndex& index) {
  // The read must start at the index's first entry, whatever position an earlier search left.
  ResetIndexPosition(index);
  int32_t reference = 0;
  StoreKey key;
  NextKey(index, reference, key);
  // An index with no entry at all also counts as holding only the placeholder.
  bool empty = !StoreOk;
  // A first entry that is not the placeholder leaves empty false. After the placeholder, the
  // result is true only when no second entry follows.
  if (!empty && key == PlaceholderKey && reference == PlaceholderRecord) {
    NextKey(index, reference, key);
    empty = !StoreOk;
  }
  ResetIndexPosition(index);
  return empty;
}

// RemoveKey reads StoreOk after this call to decide whether to try the built form too.
void DeleteEntry(StoreIndex& index, int32_t n, const std::string& text) {
  StoreKey key = text;
  int32_t reference = n;
  DeleteKey(index, reference, key);
}

void AddEntry(StoreIndex& index, int32_t n, const std::string& text) {
  // An empty key is never filed, matching what DoorKeyInto yields for a blank field.
  if (text.empty()) return;
  StoreKey key = text;
  AddKey(index, n, key);
}

// Removes key k of record n: the door's form, or the manager's built form
// where the door's is not there.
void RemoveKey(Type3Database& db, int k, int32_t n, const Type3RecordKeys& keys) {
  // A key index that did not open is left alone.
  if (!db.keyOpen[size_t(k)]) return;
  DeleteEntry(db.keys[size_t(k)], n, keys.door[size_t(k)]);
  // The built form is tried only when removing the door form failed and the two forms differ,
  // which happens only for numeric fields. For example, an index built earlier holding "  42"
  // loses that entry here after the door key "42" was not found.
  if (!StoreOk && keys.built[size_t(k)] != keys.door[size_t(k)])
    DeleteEntry(db.keys[size_t(k)], n, keys.built[size_t(k)]);
}

// The owner's name is not known here, so the owner index is scanned in key order from its first
// entry until an entry points at n. Only that first match is deleted.
void RemoveOwnerEntry(Type3Database& db, int32_t n) {
  if (!db.ownerOpen) return;
  ResetIndexPosition(db.owner);
  int32_t reference = 0;
  StoreKey key;
  NextKey(db.owner, reference, key);
  while (StoreOk && reference != n) NextKey(db.owner, reference, key);
  if (StoreOk) DeleteKey(db.owner, reference, key);
  ResetIndexPosition(db.owner);
}

// Key fields 1..used of a setup in field order ('K' or '*').
std::vector<int> KeyFieldsOf(const Type3Setup& setup, int used) {
  std::vector<int> fields;
  for (int i = 1; i <= std::min(used, MaxType3Fields); ++i)
    if (IsKeyHandling(setup.Fields[i - 1].Handling)) fields.push_back(i);
  return fields;
}

void OpenIndexes(Type3Database& db, const std::string& homeDir) {
  // IndexHasData starts true and is cleared by any key index that is missing, fails to open or
  // holds only the placeholder.
  db.IndexHasData = true;
  std::vector<int> fields = KeyFieldsOf(db.setup, db.table.UsedFields);
  db.KeyCount = int(fields.size());
  for (int k = 1; k <= db.KeyCount; ++k) {
    const int i = fields[size_t(k - 1)];
    // Date key fields become '*' in the in-memory setup copy only; this is done for every key
    // field, even those beyond MaxKeys.
    if (db.table.field(i).type() == 'D') db.setup.Fields[i - 1].Handling = '*';
    // Key fields past MaxKeys still count in KeyCount but get no index and no KeyFields entry.
    if (k > MaxKeys) continue;
    db.KeyFields[size_t(k)] = i;
    const std::string name = Type3KeyIndexName(homeDir, db.ShortName, k);
    // A missing key index is not made here; it stays closed and marks the database as having no
    // index data.
    if (!FileExists(name)) {
      db.IndexHasData = false;
      continue;
    }
    OpenIndex(db.keys[size_t(k)], name, Type3KeyLength(db.table, i), true);
    db.keyOpen[size_t(k)] = StoreOk;
    // Each open key index is attached to the database's lock, as the table and memo files are.
    if (StoreOk) AttachStoreIndex(db.lock, db.keys[size_t(k)]);
    if (!StoreOk || HoldsOnlyPlaceholder(db.keys[size_t(k)])) db.IndexHasData = false;
  }
  // KeyFields was filled with 0 by OpenType3Database, so without key fields this is 0.
  db.FirstKeyField = db.KeyFields[1];
  if (db.KeyCount == 0) db.IndexHasData = false;
  if (!db.IndexHasData) db.table.Type3ErrorText = EmptyIndexText;
  // Without key fields the owner index is not touched, and IndexesOpen stays false.
  if (db.KeyCount == 0) return;
  const std::string owner = Type3OwnerIndexName(homeDir, db.ShortName);
  if (FileExists(owner)) {
    OpenIndex(db.owner, owner, MaxKeyLen, true);
  } else {
    // Made under the lock, so that two nodes never both make it.
    StoreChange change(db.lock);
    // The existence check is repeated inside the change, because another node may have made the
    // file between the first check and getting the lock.
    if (FileExists(owner))
      OpenIndex(db.owner, owner, MaxKeyLen, true);
    else
      MakeIndex(db.owner, owner, MaxKeyLen, true);
    // The change is marked only when the owner index was opened or made.
    if (StoreOk) MarkStoreChanged(db.lock);
  }
  db.ownerOpen = StoreOk;
  if (db.ownerOpen) AttachStoreIndex(db.lock, db.owner);
  // IndexesOpen is set even when the owner index failed; ownerOpen records that failure on its
  // own.
  db.IndexesOpen = true;
}

}  // namespace

// One handling letter per setup field, in field order.
std::string Type3Database::handling() const {
  std::string letters;
  for (const Type3Field& f : setup.Fields) letters += f.Handling;
  return letters;
}

bool IsKeyHandling(char handling) { return handling == 'K' || handling == '*'; }

std::string Type3TablePath(const Type3Setup& setup, const std::string& homeDir) {
  return platform::JoinPath(homeDir, FileNamePart(setup.DbfPath.str()));
}

// For example, short name "CLUB" and k = 2 give "CLUB2.IDX" in homeDir.
std::string Type3KeyIndexName(const std::string& homeDir, const std::string& shortName, int k) {
  return platform::JoinPath(homeDir, shortName + std::to_string(k) + ".IDX");
}

// For example, "CLUB" gives "CLUBO.IDX".
std::string Type3OwnerIndexName(const std::string& homeDir, const std::string& shortName) {
  return platform::JoinPath(homeDir, shortName + "O.IDX");
}

int Type3KeyLength(const DbfTable& table, int i) {
  // Per the header's limit of 15, a 30-character field gives 15 and a zero-length field gives 1.
  return std::clamp(table.field(i).length(), 1, MaxKeyLen);
}

void OpenType3Database(Type3Database& db, const Type3Setup& setup, const std::string& homeDir) {
  // Every flag and slot is cleared first, so a failed open leaves a state that CloseType3Database
  // can close.
  db.setup = setup;
  db.ShortName = Type3ShortName(setup.DbfPath.str());
  db.KeyFields.fill(0);
  db.keyOpen.fill(false);
  db.KeyCount = db.FirstKeyField = 0;
  db.ownerOpen = db.IndexesOpen = db.IndexHasData = false;
  // The table is read inside the read step the lock's open starts: a save
  // on another node holds the lock for its whole write, so the open waits it
  // out instead of finding the table locked or half written.
  const std::string tablePath = Type3TablePath(setup, homeDir);
  const std::string lockPath = StoreLockFileName(homeDir, db.ShortName);
  // The lock is opened before the table only when the table file exists.
  if (FileExists(tablePath)) OpenStoreLock(db.lock, lockPath);
  OpenDbfFile(db.table, tablePath);
  if (db.table.DbfOpen) {
    // The lock is opened now if it was not opened before the table.
    if (db.lock.fd < 0) OpenStoreLock(db.lock, lockPath);
    // The table and memo file change with the indexes: journaled with them.
    AttachStorePath(db.lock, db.table.resolvedPath);
    if (!db.table.MemoName.empty()) AttachStorePath(db.lock, db.table.MemoName);
    OpenIndexes(db, homeDir);
  }
}

void ReattachType3Indexes(Type3Database& db) {
  // The owner index is reattached only when its file's lock pointer no longer points at this
  // database's lock.
  if (db.ownerOpen && db.owner.file.lock != &db.lock) AttachStoreIndex(db.lock, db.owner);
}

void CloseType3Database(Type3Database& db) {
  // The lock goes first: what changed is written under it.
  CloseStoreLock(db.lock);
  for (int k = 1; k <= MaxKeys; ++k) {
    // The flags are cleared as each index closes, so a second close leaves the indexes alone.
    if (db.keyOpen[size_t(k)]) CloseIndex(db.keys[size_t(k)]);
    db.keyOpen[size_t(k)] = false;
  }
  if (db.ownerOpen) CloseIndex(db.owner);
  db.ownerOpen = false;
  db.IndexesOpen = false;
  // CloseDbfFile is called even when the indexes were never opened.
  CloseDbfFile(db.table);
}

std::string DoorKeyOf(const DbfTable& table, int i) {
  StoreKey key;
  // The key comes from the field's stored bytes in RecordBuffer, not from edited text.
  const std::string raw = RawFieldBytes(table, i);
  DoorKeyInto(table.field(i).type(), raw.data(), raw.size(), key);
  return key;
}

std::string BuiltKeyOf(const DbfTable& table, int i) {
  // Only the first FieldDisplayCut bytes count, and there is no number clean-up, so leading blanks
  // stay.
  return KeyText(RawFieldBytes(table, i).substr(0, size_t(FieldDisplayCut)));
}

Type3RecordKeys RecordKeysOf(const Type3Database& db) {
  Type3RecordKeys keys;
  // Only the indexed keys are filled; the slots above indexedKeys() stay empty strings.
  for (int k = 1; k <= db.indexedKeys(); ++k) {
    keys.door[size_t(k)] = DoorKeyOf(db.table, db.KeyFields[size_t(k)]);
    keys.built[size_t(k)] = BuiltKeyOf(db.table, db.KeyFields[size_t(k)]);
  }
  return keys;
}

void UpdateRecordKeys(Type3Database& db, char mode, int32_t n, const Type3RecordKeys& oldKeys,
                      const std::string& callerName) {
  // The new keys are read from RecordBuffer after the save, while oldKeys must have been taken
  // before it.
  const Type3RecordKeys now = RecordKeysOf(db);
  for (int k = 1; k <= db.indexedKeys(); ++k) {
    if (!db.keyOpen[size_t(k)]) continue;
    // In mode 'E' the old key is removed before the new one is added, so an unchanged key ends up
    // filed once.
    if (mode == 'E') RemoveKey(db, k, n, oldKeys);
    AddEntry(db.keys[size_t(k)], n, now.door[size_t(k)]);
  }
  // The owner entry is added only for new records. The name is cut to 15 characters, and an exact
  // "SYSOP" is skipped.
  if (mode == 'A' && db.ownerOpen && callerName != SysopName) AddEntry(db.owner, n, callerName.substr(0, 15));
}

void RemoveRecordKeys(Type3Database& db, int32_t n, const Type3RecordKeys& keys) {
  for (int k = 1; k <= db.indexedKeys(); ++k) RemoveKey(db, k, n, keys);
  RemoveOwnerEntry(db, n);
}

bool TestOwner(Type3Database& db, const std::string& callerName) {
  // OwnerFlag is cleared first, so every early return leaves it false.
  db.OwnerFlag = false;
  if (!db.ownerOpen) return false;
  StoreKey key = callerName.substr(0, 15);
  int32_t reference = 0;
  SearchKey(db.owner, reference, key);
  // The found entry counts only if StoreOk is set, its key equals the same number of leading
  // characters of callerName, and it points at a real record (above 0).
  db.OwnerFlag = StoreOk && key == callerName.substr(0, key.size()) && reference > 0;
  ResetIndexPosition(db.owner);
  return db.OwnerFlag;
}

bool OwnsRecord(Type3Database& db, const std::string& callerName, int32_t n) {
  if (!db.ownerOpen) return false;
  const std::string name = callerName.substr(0, 15);
  StoreKey key = name;
  int32_t reference = 0;
  SearchKey(db.owner, reference, key);
  bool found = false;
  // The walk goes through the entries whose key is exactly the 15-character name until one points
  // at n or the run of that name ends.
  while (StoreOk && key == name && !found) {
    found = reference == n;
    if (!found) NextKey(db.owner, reference, key);
  }
  ResetIndexPosition(db.owner);
  return found;
}

// ---- The manager's side ------------------------------------------------------

namespace {

bool MakeKeyIndexes(const Type3Setup& setup, const DbfTable& table, const std::string& homeDir) {
  // For each of up to MaxKeys key fields, a fresh index is made and the placeholder added. The
  // first failure returns false, and indexes already made stay.
  const std::string shortName = Type3ShortName(setup.DbfPath.str());
  std::vector<int> fields = KeyFieldsOf(setup, table.UsedFields);
  for (int k = 1; k <= std::min<int>(int(fields.size()), MaxKeys); ++k) {
    StoreIndex index;
    MakeIndex(index, Type3KeyIndexName(homeDir, shortName, k), Type3KeyLength(table, fields[size_t(k - 1)]), true);
    if (!StoreOk) return false;
    StoreKey key = PlaceholderKey;
    AddKey(index, PlaceholderRecord, key);
    CloseIndex(index);
  }
  return true;
}

std::string LockFileOf(const Type3Setup& setup, const std::string& homeDir) {
  return StoreLockFileName(homeDir, Type3ShortName(setup.DbfPath.str()));
}

}  // namespace

bool MakeType3KeyIndexes(const Type3Setup& setup, const DbfTable& table, const std::string& homeDir) {
  // The change holds the database's lock file; when it cannot be held, nothing is made and the
  // result is false.
  StoreDatabaseChange change(LockFileOf(setup, homeDir));
  return change.held() && MakeKeyIndexes(setup, table, homeDir);
}

bool MakeType3Indexes(const Type3Setup& setup, const DbfTable& table, const std::string& homeDir) {
  StoreDatabaseChange change(LockFileOf(setup, homeDir));
  if (!change.held() || !MakeKeyIndexes(setup, table, homeDir)) return false;
  StoreIndex owner;
  // The owner index is made empty, with no placeholder; only key indexes carry one.
  MakeIndex(owner, Type3OwnerIndexName(homeDir, Type3ShortName(setup.DbfPath.str())), MaxKeyLen, true);
  if (!StoreOk) return false;
  CloseIndex(owner);
  return true;
}

bool Type3IndexesHoldKeys(const Type3Setup& setup, const DbfTable& table, const std::string& homeDir) {
  const std::string shortName = Type3ShortName(setup.DbfPath.str());
  std::vector<int> fields = KeyFieldsOf(setup, table.UsedFields);
  bool holdsKeys = false;
  // Every existing key index is opened and closed, even after one is found holding keys. A missing
  // index, or one that fails to open, counts as holding nothing.
  for (int k = 1; k <= std::min<int>(int(fields.size()), MaxKeys); ++k) {
    const std::string name = Type3KeyIndexName(homeDir, shortName, k);
    if (!FileExists(name)) continue;
    StoreIndex index;
    OpenIndex(index, name, Type3KeyLength(table, fields[size_t(k - 1)]), true);
    if (!StoreOk) continue;
    if (!HoldsOnlyPlaceholder(index)) holdsKeys = true;
    CloseIndex(index);
  }
  return holdsKeys;
}

namespace {

// Reads the table's records in large runs and calls each(r, record) for
// every live one.
template <typename Each>
void ForEachLiveRecord(const DbfTable& table, Each each) {
  constexpr int64_t RunBytes = 1 << 20;
  // Runs are about 1 MiB of whole records, at least one record each. For example, a record length
  // of 200 gives 5242 records per run, or 1048400 bytes.
  const int64_t perRun = std::max<int64_t>(1, RunBytes / table.RecordLength);
  std::vector<uint8_t> run(size_t(perRun * table.RecordLength));
  for (int64_t first = 1; first <= table.recordsAvailable; first += perRun) {
    const int64_t count = std::min<int64_t>(perRun, table.recordsAvailable - first + 1);
    const size_t bytes = size_t(count * table.RecordLength);
    // Records are numbered from 1 and start right after the header: record r sits at HeaderLength
    // + (r - 1) * RecordLength.
    const int64_t got = platform::ReadAt(table.fd, table.HeaderLength + (first - 1) * table.RecordLength,
                                         run.data(), bytes);
    // A failed read raises DosReadPastEnd.
    if (got < 0) platform::RuntimeError(platform::DosReadPastEnd);
    // After a short read, only whole records inside the bytes read are handled; the loop then goes
    // on with the next run.
    for (int64_t j = 0; j < count && (j + 1) * table.RecordLength <= got; ++j) {
      const uint8_t* record = run.data() + j * table.RecordLength;
      // The index work between two records pushes the run out of the nearer
      // caches: ask for the record after next ahead of time.
      if (j + 2 < count) __builtin_prefetch(record + 2 * table.RecordLength);
      // Records carrying the deleted flag are skipped. Each record's number is first + j, the same
      // number the index entries point at.
      if (record[0] != dbf::DeletedFlag) each(int32_t(first + j), record);
    }
  }
}

}  // namespace

Type3BuildResult BuildType3Indexes(const Type3Setup& setup, const std::string& tablePath,
                                   const std::string& homeDir) {
  Type3BuildResult result;
  DbfTable table;
  // The build opens its own table at tablePath rather than using an open database's table.
  OpenDbfFile(table, tablePath);
  result.tableOpened = table.DbfOpen;
  if (!table.DbfOpen) {
    result.errorText = table.Type3ErrorText;
    CloseDbfFile(table);
    return result;
  }
  const std::string shortName = Type3ShortName(setup.DbfPath.str());
  StoreDatabaseChange change(LockFileOf(setup, homeDir));
  // When the lock is not held, the result reports that the table opened but holds no records and
  // no keys.
  if (!change.held()) {
    CloseDbfFile(table);
    return result;
  }
  std::vector<int> fields = KeyFieldsOf(setup, table.UsedFields);
  const int keys = std::min<int>(int(fields.size()), MaxKeys);
  for (int k = 1; k <= keys; ++k) {
    const int i = fields[size_t(k - 1)];
    StoreIndex index;
    OpenIndex(index, Type3KeyIndexName(homeDir, shortName, k), Type3KeyLength(table, i), true);
    if (!StoreOk) continue;
    // The placeholder is removed before any key is added. If the index has no placeholder, the
    // delete simply finds nothing.
    DeleteEntry(index, PlaceholderRecord, PlaceholderKey);
    // The key is read straight from each record's bytes at this field's offset, with no per-field
    // copy.
    const int start = table.fieldStart[size_t(i)];
    const size_t length = size_t(table.field(i).length());
    const char type = table.field(i).type();
    int32_t records = 0;
    StoreKey key;
    ForEachLiveRecord(table, [&](int32_t r, const uint8_t* record) {
      // Every live record is counted, even one whose key is empty and so is not filed.
      ++records;
      DoorKeyInto(type, reinterpret_cast<const char*>(record) + start, length, key);
      if (key.empty()) return;
      AddKey(index, r, key);
      ++result.keysAdded;
    });
    // Each built index sets records from the same table, so the last index built sets the final
    // count.
    result.records = records;
    CloseIndex(index);
  }
  // Without key fields, the live records are still counted by a pass that adds no keys.
  if (keys == 0) ForEachLiveRecord(table, [&](int32_t, const uint8_t*) { ++result.records; });
  CloseDbfFile(table);
  return result;
}

}  // namespace fenk
