#include "formats/database_files.h"

#include <algorithm>

#include "util/utilities.h"

namespace fenk {

namespace {

bool KeyUsed(const Type1Setup& setup, int k) { return !setup.KeyPrompt[k - 1].empty(); }

}  // namespace

bool MakeType1Files(const Type1Setup& setup, const std::string& dir) {
  StoreDatabaseChange change(StoreLockFileName(dir, setup.DbName));
  if (!change.held()) return false;
  Type1Files files;
  MakeFile(files.data, DataFileName(dir, setup.DbName), DataRecordSize);
  if (!StoreOk) return false;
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
  if (!StoreOk) {
    CloseStoreLock(files.lock);
    StoreOk = false;
    return false;
  }
  AttachStoreFile(files.lock, files.data);
  for (int k = 1; k <= MaxKeys; ++k) {
    if (!KeyUsed(setup, k)) continue;
    OpenIndex(files.keys[k - 1], KeyIndexName(dir, setup.DbName, k), Type1KeyLength(setup, k), true);
    if (!StoreOk) {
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
  std::string text = line.size() > 79 ? line.substr(0, 79) : line;
  if (TrimTrailing(text).empty()) return 0;
  Type1Record record;
  record.Text = text;
  int32_t number = 0;
  AddRec(files.data, number, &record);
  for (int k = 1; k <= MaxKeys; ++k) {
    if (!KeyUsed(setup, k)) continue;
    StoreKey key = Type1Key(setup, k, text);
    AddKey(files.keys[k - 1], number, key);
  }
  return number;
}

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
  files.keyCount = 0;
  OpenStoreLock(files.lock, StoreLockFileName(dir, setup.DbName));
  OpenFile(files.data, DataFileName(dir, setup.DbName), DataRecordSize);
  if (!StoreOk) {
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
    files.keyCount = int(k);
    AttachStoreIndex(files.lock, files.keys[k]);
  }
  std::string owner = OwnerIndexName(dir, setup.DbName);
  if (FileExists(owner)) {
    OpenIndex(files.owner, owner, MaxKeyLen, true);
  } else {
    // Made under the lock, so that two nodes never both make it.
    StoreChange change(files.lock);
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
  if (files.owner.file.handle >= 0) CloseIndex(files.owner);
  // Every index opened is closed, also one of a Key field on a line beyond
  // LineCount: an index left open would keep pages in the shared cache.
  for (int k = 1; k <= files.keyCount; ++k) CloseIndex(files.keys[k]);
  files.keyCount = 0;
}

namespace {

int RecordLineCount(const Type2Setup& setup) { return std::clamp<int>(setup.LineCount, 1, MaxType2Lines); }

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
    int32_t reference = first;
    DeleteKey(index, reference, key);
  });
}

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

void ReadType2Record(const Type2Setup& setup, Type2Files& files, int32_t first, Type2RecordLines& lines) {
  lines = {};
  int32_t n = first;
  for (int i = 1; i <= RecordLineCount(setup); ++i) {
    if (NamesRecord(files, n)) GetRec(files.data, n, &lines[i]);
    n = lines[i].NextLine;
  }
}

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
      if (!have && &index == &files.keys[1]) {
        wanted = key;
        have = true;
      }
    });
  if (!have) return true;
  if (wanted.size() > files.keys[1].keyLength) wanted.resize(files.keys[1].keyLength);
  StoreKey key = wanted;
  int32_t reference = 0;
  SearchKey(files.keys[1], reference, key);
  while (StoreOk && key == wanted && reference != first) NextKey(files.keys[1], reference, key);
  const bool found = StoreOk && key == wanted && reference == first;
  ResetIndexPosition(files.keys[1]);
  return found;
}

int32_t AddType2Values(const Type2Setup& setup, Type2Files& files,
                       const std::string values[MaxType2Lines][MaxLineFields],
                       const std::string& ownerName) {
  Type2RecordTexts texts;
  for (int i = 1; i <= MaxType2Lines; ++i) texts[i] = JoinLineValues(values[i - 1]);
  return StoreType2Record(setup, files, texts, ownerName);
}

}  // namespace fenk
