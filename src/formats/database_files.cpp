#include "formats/database_files.h"

#include <algorithm>
#include <vector>

#include "platform/dosfile.h"
#include "store/checker.h"

#include "util/utilities.h"

namespace fenk {

namespace {

// Key k (1-based) is used when its prompt is not empty.
bool KeyUsed(const Type1Setup& setup, int k) { return !setup.KeyPrompt[k - 1].empty(); }

// Key k of a line in index k for every used key: the one way a Type 1
// record is keyed, by the import and by the index rebuild.
void AddType1Keys(const Type1Setup& setup, StoreIndex keys[MaxKeys], int32_t number, const std::string& text) {
  // Type 1 indexes sit at k - 1, unlike Type 2's 1-based keys array.
  for (int k = 1; k <= MaxKeys; ++k) {
    if (!KeyUsed(setup, k)) continue;
    StoreKey key = Type1Key(setup, k, text);
    AddKey(keys[k - 1], number, key);
  }
}

}  // namespace

// Makes the files under the database change lock; returns false when the lock is held elsewhere or
// when any make fails. A failure returns at once, leaving the files made before it in place.
bool MakeType1Files(const Type1Setup& setup, const std::string& dir) {
  StoreDatabaseChange change(StoreLockFileName(dir, setup.DbName));
  if (!change.held()) return false;
  Type1Files files;
  MakeFile(files.data, DataFileName(dir, setup.DbName), DataRecordSize);
  if (!StoreOk) return false;
  // Each file is closed right after it is made, since this only creates the files.
  CloseFile(files.data);
  for (int k = 1; k <= MaxKeys; ++k) {
    if (!KeyUsed(setup, k)) continue;
    MakeIndex(files.keys[k - 1], KeyIndexName(dir, setup.DbName, k), Type1KeyLength(setup, k), true);
    if (!StoreOk) return false;
    CloseIndex(files.keys[k - 1]);
  }
  return true;
}

bool OpenType1Files(const Type1Setup& setup, const std::string& dir, Type1Files& files) {
  OpenStoreLock(files.lock, StoreLockFileName(dir, setup.DbName));
  OpenFile(files.data, DataFileName(dir, setup.DbName), DataRecordSize);
  // If the data file will not open, only the lock has been opened, so only the lock is closed.
  if (!StoreOk) {
    CloseStoreLock(files.lock);
    // StoreOk is set false again after closing, so the caller sees the failure.
    StoreOk = false;
    return false;
  }
  AttachStoreFile(files.lock, files.data);
  for (int k = 1; k <= MaxKeys; ++k) {
    if (!KeyUsed(setup, k)) continue;
    OpenIndex(files.keys[k - 1], KeyIndexName(dir, setup.DbName, k), Type1KeyLength(setup, k), true);
    if (!StoreOk) {
      // An index failure closes the lock, the indexes opened before k, and the data file.
      CloseStoreLock(files.lock);
      for (int done = 1; done < k; ++done)
        if (KeyUsed(setup, done)) CloseIndex(files.keys[done - 1]);
      CloseFile(files.data);
      StoreOk = false;
      return false;
    }
    AttachStoreIndex(files.lock, files.keys[k - 1]);
  }
  return true;
}

void CloseType1Files(const Type1Setup& setup, Type1Files& files) {
  // The lock goes first: what changed is written under it.
  CloseStoreLock(files.lock);
  CloseFile(files.data);
  for (int k = 1; k <= MaxKeys; ++k)
    if (KeyUsed(setup, k)) CloseIndex(files.keys[k - 1]);
}

int32_t ImportType1Line(const Type1Setup& setup, Type1Files& files, const std::string& line) {
  // A line is cut to 79 characters; a line that is blank after trimming is not stored and gives 0.
  std::string text = line.size() > 79 ? line.substr(0, 79) : line;
  if (TrimTrailing(text).empty()) return 0;
  Type1Record record;
  record.Text = text;
  int32_t number = 0;
  // AddRec sets number to the new record's number, which its keys are then filed under.
  AddRec(files.data, number, &record);
  AddType1Keys(setup, files.keys, number, text);
  return number;
}

// Returns -1 when the file cannot be opened, otherwise the number of lines stored.
int32_t ImportType1File(const Type1Setup& setup, Type1Files& files, const std::string& path) {
  TextFile file;
  if (!OpenTextShared('R', path, file)) return -1;
  int32_t stored = 0;
  std::string line;
  while (ReadTextLine(file, line))
    if (ImportType1Line(setup, files, line) != 0) ++stored;
  CloseText(file);
  return stored;
}

bool MakeType2Files(const Type2Setup& setup, const std::string& dir) {
  StoreDatabaseChange change(StoreLockFileName(dir, setup.DbName));
  if (!change.held()) return false;
  Type2Files files;
  MakeFile(files.data, DataFileName(dir, setup.DbName), DataRecordSize);
  if (!StoreOk) return false;
  CloseFile(files.data);
  std::vector<Type2KeyField> keys = Type2KeyFields(setup);
  // Type 2 key indexes are 1-based in files.keys, one for each Key field returned by
  // Type2KeyFields.
  for (size_t k = 1; k <= keys.size(); ++k) {
    MakeIndex(files.keys[k], KeyIndexName(dir, setup.DbName, int(k)), Type2KeyLength(setup, keys[k - 1]), true);
    if (!StoreOk) return false;
    CloseIndex(files.keys[k]);
  }
  MakeIndex(files.owner, OwnerIndexName(dir, setup.DbName), MaxKeyLen, true);
  if (!StoreOk) return false;
  CloseIndex(files.owner);
  return true;
}

bool OpenType2Files(const Type2Setup& setup, const std::string& dir, Type2Files& files) {
  // Cleared first, so a close after a failure only touches the indexes actually opened.
  files.keyCount = 0;
  OpenStoreLock(files.lock, StoreLockFileName(dir, setup.DbName));
  OpenFile(files.data, DataFileName(dir, setup.DbName), DataRecordSize);
  if (!StoreOk) {
    // The status is kept across CloseStoreLock so the caller can report the original failure.
    const int16_t status = StoreStatus;
    CloseStoreLock(files.lock);
    StoreOk = false;
    StoreStatus = status;
    return false;
  }
  AttachStoreFile(files.lock, files.data);
  // Closing what was opened resets the status; the caller reports the one
  // of the failure.
  auto fail = [&files] {
    const int16_t status = StoreStatus;
    CloseType2Files(files);
    StoreOk = false;
    StoreStatus = status;
    return false;
  };
  std::vector<Type2KeyField> keys = Type2KeyFields(setup);
  for (size_t k = 1; k <= keys.size(); ++k) {
    OpenIndex(files.keys[k], KeyIndexName(dir, setup.DbName, int(k)), Type2KeyLength(setup, keys[k - 1]), true);
    if (!StoreOk) return fail();
    // Raised after each successful open, so fail() closes exactly the indexes opened so far.
    files.keyCount = int(k);
    AttachStoreIndex(files.lock, files.keys[k]);
  }
  std::string owner = OwnerIndexName(dir, setup.DbName);
  if (FileExists(owner)) {
    OpenIndex(files.owner, owner, MaxKeyLen, true);
  } else {
    // Made under the lock, so that two nodes never both make it.
    StoreChange change(files.lock);
    // Checked again under the lock, in case the file was made between the first check and taking
    // the lock.
    if (FileExists(owner))
      OpenIndex(files.owner, owner, MaxKeyLen, true);
    else
      MakeIndex(files.owner, owner, MaxKeyLen, true);
    if (StoreOk) MarkStoreChanged(files.lock);
  }
  if (!StoreOk) return fail();
  AttachStoreIndex(files.lock, files.owner);
  return true;
}

void CloseType2Files(Type2Files& files) {
  // The lock goes first: what changed is written under it.
  CloseStoreLock(files.lock);
  CloseFile(files.data);
  // The owner index is closed only when it has a handle, since a failure among the key indexes
  // returns before it is opened.
  if (files.owner.file.handle >= 0) CloseIndex(files.owner);
  // Every index opened is closed, also one of a Key field on a line beyond
  // LineCount: an index left open would keep pages in the shared cache.
  for (int k = 1; k <= files.keyCount; ++k) CloseIndex(files.keys[k]);
  files.keyCount = 0;
}

namespace {

// Clamps LineCount to 1 through MaxType2Lines; for example, 0 gives 1.
int RecordLineCount(const Type2Setup& setup) { return std::clamp<int>(setup.LineCount, 1, MaxType2Lines); }

// Valid numbers run from 1 to one below StoreRecordCount; 0, the end of a NextLine chain, is never
// a record.
bool NamesRecord(Type2Files& files, int32_t n) { return n >= 1 && n < StoreRecordCount(files.data); }

// Calls each(index, key) for the Key fields of line i (1-based) with an
// index, their values taken from the line text; k counts the Key fields of
// the record so far.
template <typename Each>
void ForEachKey(const Type2Setup& setup, Type2Files& files, int i, const std::string& text, int& k, Each each) {
  std::string values[MaxLineFields];
  SplitLineValues(text, values);
  for (int j = 0; j < MaxLineFields; ++j) {
    if (setup.Lines[i - 1].FieldKind[j] != FieldKey) continue;
    ++k;
    // Key fields beyond keyCount are still counted, so numbering stays aligned across lines, but
    // they have no index to file into.
    if (k <= files.keyCount) {
      StoreKey key = MakeKey(values[j]);
      each(files.keys[k], key);
    }
  }
}

void AddLineKeys(const Type2Setup& setup, Type2Files& files, int i, const std::string& text, int& k,
                 int32_t first) {
  ForEachKey(setup, files, i, text, k, [first](StoreIndex& index, StoreKey& key) { AddKey(index, first, key); });
}

void RemoveLineKeys(const Type2Setup& setup, Type2Files& files, int i, const std::string& text, int& k,
                    int32_t first) {
  ForEachKey(setup, files, i, text, k, [first](StoreIndex& index, StoreKey& key) {
    // Copied because DeleteKey takes the reference by non-const reference.
    int32_t reference = first;
    DeleteKey(index, reference, key);
  });
}

// Scans the owner index from its start for the entry referring to first and deletes only the first
// match; nothing is deleted when no entry matches.
void RemoveOwnerEntry(Type2Files& files, int32_t first) {
  ResetIndexPosition(files.owner);
  int32_t reference = 0;
  StoreKey key;
  NextKey(files.owner, reference, key);
  while (StoreOk && reference != first) NextKey(files.owner, reference, key);
  if (StoreOk) DeleteKey(files.owner, reference, key);
}

}  // namespace

int32_t StoreType2Record(const Type2Setup& setup, Type2Files& files, const Type2RecordTexts& texts,
                         const std::string& ownerName) {
  const int lineCount = RecordLineCount(setup);
  int32_t numbers[MaxType2Lines + 1] = {};
  int k = 0;
  for (int i = 1; i <= lineCount; ++i) {
    Type2LineRecord record;
    record.Text = texts[i];
    record.NextLine = 0;
    record.FirstLine = i == 1 ? 0 : numbers[1];
    AddRec(files.data, numbers[i], &record);
    AddLineKeys(setup, files, i, record.Text.str(), k, numbers[1]);
  }
  // The owner key is cut to 15 characters; an empty owner name, or exactly "SYSOP", gets no owner
  // entry.
  StoreKey owner = ownerName.substr(0, 15);
  if (!owner.empty() && ownerName != "SYSOP") AddKey(files.owner, numbers[1], owner);
  // Each line learns its successor's number once that line is stored.
  for (int i = 1; i < lineCount; ++i) {
    Type2LineRecord record;
    GetRec(files.data, numbers[i], &record);
    record.NextLine = numbers[i + 1];
    PutRec(files.data, numbers[i], &record);
  }
  return numbers[1];
}

// Follows the chain from first. A number that names no record leaves that line zeroed, so its
// NextLine of 0 ends the chain and the remaining lines stay empty.
void ReadType2Record(const Type2Setup& setup, Type2Files& files, int32_t first, Type2RecordLines& lines) {
  lines = {};
  int32_t n = first;
  for (int i = 1; i <= RecordLineCount(setup); ++i) {
    if (NamesRecord(files, n)) GetRec(files.data, n, &lines[i]);
    n = lines[i].NextLine;
  }
}

// Rewrites the lines in place along the old chain, replacing each line's keys. It stops at the
// first broken link and returns how many lines were rewritten. removed and added keep separate
// Key-field counts for the old and new texts.
int RewriteType2Record(const Type2Setup& setup, Type2Files& files, int32_t first, const Type2RecordLines& oldLines,
                       const Type2RecordTexts& texts) {
  const int lineCount = RecordLineCount(setup);
  int32_t n = first;
  int removed = 0, added = 0;
  int i = 1;
  for (; i <= lineCount && NamesRecord(files, n); ++i) {
    RemoveLineKeys(setup, files, i, oldLines[i].Text.str(), removed, first);
    // A copy of the old line keeps its NextLine and FirstLine.
    Type2LineRecord record = oldLines[i];
    record.Text = texts[i];
    PutRec(files.data, n, &record);
    AddLineKeys(setup, files, i, record.Text.str(), added, first);
    n = oldLines[i].NextLine;
  }
  return i - 1;
}

// Keys of a line are removed even when its number no longer names a record; the walk then stops
// there. The owner entry is removed last, and the count of lines visited is returned.
int RemoveType2Record(const Type2Setup& setup, Type2Files& files, int32_t first, const Type2RecordLines& lines) {
  const int lineCount = RecordLineCount(setup);
  int32_t n = first;
  int k = 0;
  int visited = 0;
  for (int i = 1; i <= lineCount && n != 0; ++i) {
    ++visited;
    RemoveLineKeys(setup, files, i, lines[i].Text.str(), k, first);
    if (!NamesRecord(files, n)) break;
    DeleteRec(files.data, n);
    n = lines[i].NextLine;
  }
  RemoveOwnerEntry(files, first);
  return visited;
}

// False when first is no longer a record, any line's text or links differ from the given copy, or
// the first key index has no entry for this record under the record's first Key value.
bool Type2RecordUnchanged(const Type2Setup& setup, Type2Files& files, int32_t first, const Type2RecordLines& lines) {
  if (!NamesRecord(files, first)) return false;
  Type2RecordLines now;
  ReadType2Record(setup, files, first, now);
  for (int i = 1; i <= RecordLineCount(setup); ++i) {
    if (now[i].Text.str() != lines[i].Text.str() || now[i].NextLine != lines[i].NextLine ||
        now[i].FirstLine != lines[i].FirstLine)
      return false;
  }
  if (files.keyCount == 0) return true;
  // The first Key field of the record, as its key was filed.
  StoreKey wanted;
  bool have = false;
  int k = 0;
  for (int i = 1; i <= RecordLineCount(setup) && !have; ++i)
    ForEachKey(setup, files, i, lines[i].Text.str(), k, [&](StoreIndex& index, StoreKey& key) {
      // Only the key bound for files.keys[1], which is the record's first Key field, is taken.
      if (!have && &index == &files.keys[1]) {
        wanted = key;
        have = true;
      }
    });
  // A record with no value for index 1 passes on its lines alone.
  if (!have) return true;
  // Cut to the index's key length so that it can equal the stored key; for example, with a length
  // of 10, a 14-character value is compared by its first 10 characters.
  if (wanted.size() > files.keys[1].keyLength) wanted.resize(files.keys[1].keyLength);
  StoreKey key = wanted;
  int32_t reference = 0;
  SearchKey(files.keys[1], reference, key);
  while (StoreOk && key == wanted && reference != first) NextKey(files.keys[1], reference, key);
  const bool found = StoreOk && key == wanted && reference == first;
  ResetIndexPosition(files.keys[1]);
  return found;
}

// Values are 0-based by line and field, while texts are 1-based; every one of the MaxType2Lines
// lines is joined, though only LineCount lines are stored.
int32_t AddType2Values(const Type2Setup& setup, Type2Files& files,
                       const std::string values[MaxType2Lines][MaxLineFields],
                       const std::string& ownerName) {
  Type2RecordTexts texts;
  for (int i = 1; i <= MaxType2Lines; ++i) texts[i] = JoinLineValues(values[i - 1]);
  return StoreType2Record(setup, files, texts, ownerName);
}

// ---- Rebuilding the indexes ---------------------------------------------------

namespace {

// Picks the singular or plural word; for example, 1 gives "1 record" and 3 gives "3 records".
std::string Count(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The free records of the data file; false, with the reason in the report,
// when the data file itself has faults: its live records cannot be told then.
bool ReadLiveMap(const std::string& dataPath, std::vector<bool>& free, RebuildReport& report) {
  if (!FileExists(dataPath)) {
    report.lines.push_back(dataPath + ": no data file; nothing was changed");
    return false;
  }
  // free is indexed by record number; entry 0 is not a record and is skipped in every count.
  if (!ReadFreeRecords(platform::ResolveDosPath(dataPath), DataRecordSize, free)) {
    report.lines.push_back(dataPath + ": the data file has faults (fenkcheck " + dataPath +
                           " 92 lists them); nothing was changed");
    return false;
  }
  return true;
}

// True, with a report line, when the change lock is held elsewhere.
bool Refused(const StoreDatabaseChange& change, const std::string& dbName, RebuildReport& report) {
  if (change.held()) return false;
  report.lines.push_back(dbName + ": another program is changing the database; nothing was changed");
  return true;
}

std::string LiveLine(const std::string& dataPath, const std::vector<bool>& free, size_t live) {
  const size_t freeCount = static_cast<size_t>(std::count(free.begin() + 1, free.end(), true));
  return dataPath + ": " + Count(live, "record", "records") + " (" + Count(freeCount, "free record", "free records") +
         ")";
}

}  // namespace

// Remakes every used key index from scratch and files each live record once per used key.
// report.done is set only once the rebuild reaches its end.
RebuildReport RebuildType1Indexes(const Type1Setup& setup, const std::string& dir) {
  RebuildReport report;
  StoreDatabaseChange change(StoreLockFileName(dir, setup.DbName));
  if (Refused(change, setup.DbName, report)) return report;
  const std::string dataPath = DataFileName(dir, setup.DbName);
  std::vector<bool> free;
  if (!ReadLiveMap(dataPath, free, report)) return report;

  Type1Files files;
  OpenFile(files.data, dataPath, DataRecordSize);
  // Nothing has been changed at this point, because the indexes are made only after the data file
  // opens.
  if (!StoreOk) {
    report.lines.push_back(dataPath + ": cannot be opened; nothing was changed");
    return report;
  }
  for (int k = 1; k <= MaxKeys; ++k)
    if (KeyUsed(setup, k)) MakeIndex(files.keys[k - 1], KeyIndexName(dir, setup.DbName, k), Type1KeyLength(setup, k), true);
  size_t live = 0;
  Type1Record record;
  for (int32_t n = 1; n < static_cast<int32_t>(free.size()); ++n) {
    if (free[size_t(n)]) continue;
    GetRec(files.data, n, &record);
    AddType1Keys(setup, files.keys, n, record.Text.str());
    ++live;
  }
  CloseFile(files.data);
  report.lines.push_back(LiveLine(dataPath, free, live));
  for (int k = 1; k <= MaxKeys; ++k) {
    if (!KeyUsed(setup, k)) continue;
    CloseIndex(files.keys[k - 1]);
    // Each index gets one key per live record, so its count equals live.
    report.lines.push_back(KeyIndexName(dir, setup.DbName, k) + ": made anew, " + Count(live, "key", "keys"));
  }
  report.done = true;
  return report;
}

RebuildReport RebuildType2Indexes(const Type2Setup& setup, const std::string& dir) {
  RebuildReport report;
  StoreDatabaseChange change(StoreLockFileName(dir, setup.DbName));
  if (Refused(change, setup.DbName, report)) return report;
  const std::string dataPath = DataFileName(dir, setup.DbName);
  std::vector<bool> free;
  if (!ReadLiveMap(dataPath, free, report)) return report;

  // What the owner index still holds, read before it is made anew.
  const std::string ownerPath = OwnerIndexName(dir, setup.DbName);
  const bool ownerFound = FileExists(ownerPath);
  const std::string ownerFile = platform::ResolveDosPath(ownerPath);
  // The index is sound only when CheckIndexFile finds no faults; its entries are salvaged even
  // from a damaged file.
  const bool ownerSound = ownerFound && CheckIndexFile(ownerFile, MaxKeyLen, true).empty();
  std::vector<IndexEntry> owners = ownerFound ? SalvageIndexEntries(ownerFile, MaxKeyLen) : std::vector<IndexEntry>{};

  Type2Files files;
  OpenFile(files.data, dataPath, DataRecordSize);
  if (!StoreOk) {
    report.lines.push_back(dataPath + ": cannot be opened; nothing was changed");
    return report;
  }
  const std::vector<Type2KeyField> keyFields = Type2KeyFields(setup);
  files.keyCount = static_cast<int>(keyFields.size());
  for (int k = 1; k <= files.keyCount; ++k)
    MakeIndex(files.keys[size_t(k)], KeyIndexName(dir, setup.DbName, k), Type2KeyLength(setup, keyFields[size_t(k - 1)]),
              true);
  MakeIndex(files.owner, ownerPath, MaxKeyLen, true);

  // A record is named by its line 1: a live line record whose FirstLine is 0.
  const int32_t count = static_cast<int32_t>(free.size());
  std::vector<bool> first(free.size(), false);
  std::vector<int32_t> firstOf(free.size(), 0);
  Type2LineRecord line;
  for (int32_t n = 1; n < count; ++n) {
    if (free[size_t(n)]) continue;
    GetRec(files.data, n, &line);
    first[size_t(n)] = line.FirstLine == 0;
    firstOf[size_t(n)] = line.FirstLine;
  }
  size_t records = 0, strays = 0;
  Type2RecordLines lines;
  for (int32_t n = 1; n < count; ++n) {
    if (free[size_t(n)]) continue;
    if (!first[size_t(n)]) {
      const int32_t head = firstOf[size_t(n)];
      // A non-head line is a stray when its FirstLine is not a live head, for example when it
      // names a free record; strays are counted but never removed.
      if (head < 1 || head >= count || !first[size_t(head)]) ++strays;
      continue;
    }
    ReadType2Record(setup, files, n, lines);
    int k = 0;
    // Keys are filed under the head's number n, matching StoreType2Record.
    for (int i = 1; i <= RecordLineCount(setup); ++i) AddLineKeys(setup, files, i, lines[size_t(i)].Text.str(), k, n);
    ++records;
  }

  // Sorting by key and then by reference puts exact duplicates together, so unique removes them.
  std::sort(owners.begin(), owners.end(), [](const IndexEntry& a, const IndexEntry& b) {
    return a.key != b.key ? a.key < b.key : a.reference < b.reference;
  });
  owners.erase(std::unique(owners.begin(), owners.end(),
                           [](const IndexEntry& a, const IndexEntry& b) {
                             return a.key == b.key && a.reference == b.reference;
                           }),
               owners.end());
  size_t kept = 0;
  std::vector<int32_t> dropped;
  for (IndexEntry& entry : owners) {
    const int32_t r = entry.reference;
    // An owner entry is kept only when it names a live head; every other entry is dropped and
    // listed.
    if (r < 1 || r >= count || free[size_t(r)] || !first[size_t(r)]) {
      dropped.push_back(r);
      continue;
    }
    AddKey(files.owner, r, entry.key);
    ++kept;
  }

  CloseFile(files.data);
  CloseIndex(files.owner);
  for (int k = 1; k <= files.keyCount; ++k) CloseIndex(files.keys[size_t(k)]);

  // The record count is reported next to all live line records, heads and other lines alike.
  report.lines.push_back(dataPath + ": " + Count(records, "record", "records") + " in " +
                         Count(static_cast<size_t>(std::count(free.begin() + 1, free.end(), false)), "line record",
                               "line records"));
  if (strays > 0)
    report.lines.push_back(dataPath + ": " + Count(strays, "line record belongs", "line records belong") +
                           " to no record (left as they are)");
  for (int k = 1; k <= files.keyCount; ++k)
    report.lines.push_back(KeyIndexName(dir, setup.DbName, k) + ": made anew, " + Count(records, "key", "keys"));
  std::string ownerLine = ownerPath + ": made anew, " + Count(kept, "owner entry", "owner entries") + " kept";
  if (!ownerFound) ownerLine += " (there was no owner index)";
  if (ownerFound && !ownerSound) ownerLine += " (saved from a damaged index)";
  report.lines.push_back(ownerLine);
  if (!dropped.empty()) {
    std::string numbers;
    // At most the first 10 dropped numbers are listed, followed by ", ..." when there are more.
    for (size_t i = 0; i < dropped.size() && i < 10; ++i) numbers += (i ? ", " : "") + std::to_string(dropped[i]);
    if (dropped.size() > 10) numbers += ", ...";
    report.lines.push_back(ownerPath + ": " + Count(dropped.size(), "entry", "entries") +
                           " dropped, naming no record (" + numbers + ")");
  }
  report.done = true;
  return report;
}

}  // namespace fenk
