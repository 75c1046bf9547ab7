#include "formats/database_files.h"

#include "util/utilities.h"

namespace fenk {

namespace {

bool KeyUsed(const Type1Setup& setup, int k) { return !setup.KeyPrompt[k - 1].empty(); }

}  // namespace

bool MakeType1Files(const Type1Setup& setup, const std::string& dir) {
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
  OpenFile(files.data, DataFileName(dir, setup.DbName), DataRecordSize);
  if (!StoreOk) return false;
  for (int k = 1; k <= MaxKeys; ++k) {
    if (!KeyUsed(setup, k)) continue;
    OpenIndex(files.keys[k - 1], KeyIndexName(dir, setup.DbName, k), Type1KeyLength(setup, k), true);
    if (!StoreOk) {
      for (int done = 1; done < k; ++done)
        if (KeyUsed(setup, done)) CloseIndex(files.keys[done - 1]);
      CloseFile(files.data);
      StoreOk = false;
      return false;
    }
  }
  return true;
}

void CloseType1Files(const Type1Setup& setup, Type1Files& files) {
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
  Type2Files files;
  MakeFile(files.data, DataFileName(dir, setup.DbName), DataRecordSize);
  if (!StoreOk) return false;
  CloseFile(files.data);
  std::vector<Type2KeyField> keys = Type2KeyFields(setup);
  for (size_t k = 0; k < keys.size(); ++k) {
    MakeIndex(files.keys[k], KeyIndexName(dir, setup.DbName, int(k) + 1), Type2KeyLength(setup, keys[k]),
              true);
    if (!StoreOk) return false;
    CloseIndex(files.keys[k]);
  }
  MakeIndex(files.owner, OwnerIndexName(dir, setup.DbName), MaxKeyLen, true);
  if (!StoreOk) return false;
  CloseIndex(files.owner);
  return true;
}

bool OpenType2Files(const Type2Setup& setup, const std::string& dir, Type2Files& files) {
  OpenFile(files.data, DataFileName(dir, setup.DbName), DataRecordSize);
  if (!StoreOk) return false;
  std::vector<Type2KeyField> keys = Type2KeyFields(setup);
  files.keyCount = 0;
  for (size_t k = 0; k < keys.size(); ++k) {
    OpenIndex(files.keys[k], KeyIndexName(dir, setup.DbName, int(k) + 1), Type2KeyLength(setup, keys[k]),
              true);
    if (!StoreOk) {
      CloseType2Files(files);
      StoreOk = false;
      return false;
    }
    files.keyCount = int(k) + 1;
  }
  std::string owner = OwnerIndexName(dir, setup.DbName);
  if (FileExists(owner))
    OpenIndex(files.owner, owner, MaxKeyLen, true);
  else
    MakeIndex(files.owner, owner, MaxKeyLen, true);
  return StoreOk;
}

void CloseType2Files(Type2Files& files) {
  CloseFile(files.data);
  if (files.owner.file.handle >= 0) CloseIndex(files.owner);
  for (int k = 0; k < files.keyCount; ++k) CloseIndex(files.keys[k]);
  files.keyCount = 0;
}

int32_t AddType2Values(const Type2Setup& setup, Type2Files& files,
                       const std::string values[MaxType2Lines][MaxLineFields],
                       const std::string& ownerName) {
  int lineCount = setup.LineCount;
  if (lineCount < 1) lineCount = 1;
  if (lineCount > MaxType2Lines) lineCount = MaxType2Lines;
  int32_t numbers[MaxType2Lines] = {};
  int keyNumber = 0;
  for (int i = 0; i < lineCount; ++i) {
    Type2LineRecord record;
    record.Text = JoinLineValues(values[i]);
    record.NextLine = 0;
    record.FirstLine = i == 0 ? 0 : numbers[0];
    AddRec(files.data, numbers[i], &record);
    for (int j = 0; j < MaxLineFields; ++j) {
      if (setup.Lines[i].FieldKind[j] != FieldKey) continue;
      ++keyNumber;
      if (keyNumber > files.keyCount) continue;
      StoreKey key = MakeKey(values[i][j].substr(0, 80));
      AddKey(files.keys[keyNumber - 1], numbers[0], key);
    }
  }
  StoreKey owner = ownerName.substr(0, 15);
  if (!owner.empty() && ownerName != "SYSOP") AddKey(files.owner, numbers[0], owner);
  for (int i = 0; i + 1 < lineCount; ++i) {
    Type2LineRecord record;
    GetRec(files.data, numbers[i], &record);
    record.NextLine = numbers[i + 1];
    PutRec(files.data, numbers[i], &record);
  }
  return numbers[0];
}

}  // namespace fenk
