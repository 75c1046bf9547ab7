// The setup and title file readers, and a database read the way its setup
// says: the keys a Type 1 line gives, a Type 2 record's lines through its
// chain, with the key lengths and line counts a damaged setup may hold.
//
// Input: a kind byte, the setup file image (a part), the data file image (a
// part), the title file image (the rest).
//   kind % 4: 0 a .1CL, 1 a .2CL, 2 a .3CL, 3 the title file alone
// The data file only replaces the made one when the checker finds it sound
// (the store's own faults are the store target's). Last the indexes are
// rebuilt from the data file: the rebuilt indexes must pass the checker.
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/database_files.h"
#include "formats/setup_files.h"
#include "formats/type3_database.h"
#include "fuzz/fuzz_support.h"
#include "store/checker.h"
#include "store/store.h"
#include "store/store_lock.h"

namespace fenk::fuzz {
namespace {

constexpr int RecordLimit = 400;

// Puts the fuzzed data file in place of the made one when the checker finds
// it sound.
void PlaceData(const std::string& image) {
  WriteFile("FZCHK.DAT", image);
  if (CheckDataFile("FZCHK.DAT", DataRecordSize).empty()) WriteFile(DataFileName(".", "FZ"), image);
}

void ExpectSoundIndex(const std::string& path, int keyLength) {
  if (!CheckIndexFile(path, keyLength, true).empty()) std::abort();
}

void Type1(const std::string& image, const std::string& dataImage) {
  WriteFile("FZ.1CL", image);
  Type1Setup setup;
  if (ReadType1Setup("FZ.1CL", setup) != 0) return;
  Type1SetupFileName(setup);
  std::string line = "Smith      John       555-0100   Austin TX";
  for (int k = 1; k <= MaxKeys; ++k) {
    Type1KeyLength(setup, k);
    Type1Key(setup, k, line);
    Type1Key(setup, k, std::string(200, 'q'));
  }
  setup.DbName = std::string("FZ");
  if (!MakeType1Files(setup, ".")) return;
  PlaceData(dataImage);
  Type1Files files;
  if (!OpenType1Files(setup, ".", files)) return;
  try {
    ImportType1Line(setup, files, line);
    ImportType1Line(setup, files, std::string(100, 'A'));
    Type1Record record;
    const int32_t count = StoreRecordCount(files.data);
    for (int32_t n = 1; n < count && n <= RecordLimit; ++n) {
      GetRec(files.data, n, &record);
      for (int k = 1; k <= MaxKeys; ++k) Type1Key(setup, k, record.Text.str());
    }
    CloseType1Files(setup, files);
  } catch (const ProgramEnded&) {
    CloseStoreLock(files.lock);
    throw;
  }
  if (!RebuildType1Indexes(setup, ".").done) return;
  for (int k = 1; k <= MaxKeys; ++k)
    if (!setup.KeyPrompt[k - 1].empty()) ExpectSoundIndex(KeyIndexName(".", "FZ", k), Type1KeyLength(setup, k));
}

void Type2(const std::string& image, const std::string& dataImage) {
  WriteFile("FZ.2CL", image);
  Type2Setup setup;
  if (ReadType2Setup("FZ.2CL", setup) != 0) return;
  Type2SetupFileName(setup);
  for (const Type2KeyField& key : Type2KeyFields(setup)) Type2KeyLength(setup, key);
  setup.DbName = std::string("FZ");
  if (!MakeType2Files(setup, ".")) return;
  PlaceData(dataImage);
  Type2Files files;
  if (!OpenType2Files(setup, ".", files)) return;
  try {
    std::string values[MaxType2Lines][MaxLineFields];
    for (int i = 0; i < MaxType2Lines; ++i)
      for (int j = 0; j < MaxLineFields; ++j) values[i][j] = std::string(size_t(i * 5 + j), char('a' + j));
    AddType2Values(setup, files, values, "JOHN SMITH");
    Type2RecordLines lines;
    const int32_t count = StoreRecordCount(files.data);
    for (int32_t n = 1; n < count && n <= RecordLimit; ++n) {
      ReadType2Record(setup, files, n, lines);
      std::string split[MaxLineFields];
      for (int i = 1; i <= MaxType2Lines; ++i) SplitLineValues(lines[size_t(i)].Text.str(), split);
    }
    CloseType2Files(files);
  } catch (const ProgramEnded&) {
    CloseStoreLock(files.lock);
    throw;
  }
  if (!RebuildType2Indexes(setup, ".").done) return;
  const std::vector<Type2KeyField> keys = Type2KeyFields(setup);
  for (size_t k = 1; k <= keys.size(); ++k)
    ExpectSoundIndex(KeyIndexName(".", "FZ", int(k)), Type2KeyLength(setup, keys[k - 1]));
  ExpectSoundIndex(OwnerIndexName(".", "FZ"), MaxKeyLen);
}

void Type3(const std::string& image) {
  WriteFile("FZ.3CL", image);
  Type3Setup setup;
  if (ReadType3Setup("FZ.3CL", setup) != 0) return;
  Type3SetupFileName(setup);
  const std::string shortName = Type3ShortName(setup.DbfPath.str());
  Type3TablePath(setup, ".");
  for (int k = 1; k <= MaxKeys; ++k) Type3KeyIndexName(".", shortName, k);
  for (const Type3Field& field : setup.Fields) {
    IsKeyHandling(field.Handling);
    field.Label.str();
  }
}

}  // namespace
}  // namespace fenk::fuzz

FENK_FUZZ_TARGET(setup) {
  using namespace fenk;
  using namespace fenk::fuzz;
  PrepareProcess();
  DescriptorScope descriptors;
  Parts input(data, size);
  const int kind = input.Byte() % 4;
  const std::string setupImage = input.Take();
  const std::string dataImage = input.Take();
  WriteFile(TitleFileName, input.Rest());
  std::string title;
  ReadTitleFile(TitleFileName, title);
  InitRecordStore(8);
  try {
    if (kind == 0) Type1(setupImage, dataImage);
    if (kind == 1) Type2(setupImage, dataImage);
    if (kind == 2) Type3(setupImage);
  } catch (const ProgramEnded&) {
    // A damaged data record may end in the fatal report.
  }
  return 0;
}
