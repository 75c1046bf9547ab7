// The record store's readers on a file image: the checker first, then the
// store itself opens the file and walks it (header, records, every key,
// searches) and, when the first byte asks, changes it. Damage may end only
// in the fatal report; a file the checker finds sound must be walked without
// one.
//
// Input: a flags byte, then the file image. A header whose record size is an
// index page's (72 L + 653 for L = 1..15) makes it an index of key length L,
// anything else a data file.
//   bit 0  the index's keys are unique
//   bit 1  also add and delete keys or records
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "store/checker.h"
#include "store/store.h"

namespace fenk::fuzz {
namespace {

constexpr int WalkLimit = 20000;

int HeaderRecordSize(const std::string& image) {
  if (image.size() < 14) return 0;
  int16_t size;
  std::memcpy(&size, image.data() + 12, 2);
  return size;
}

int IndexKeyLength(int recordSize) {
  for (int length = 1; length <= MaxKeyLen; ++length)
    if (IndexRecordSize(length) == recordSize) return length;
  return 0;
}

void WalkIndex(StoreIndex& index, bool change, bool sound) {
  int32_t reference = 0;
  StoreKey key;
  StoreKey previous;
  std::vector<StoreKey> seen;
  for (int i = 0; i < WalkLimit; ++i) {
    NextKey(index, reference, key);
    if (!StoreOk) break;
    if (sound && key < previous) std::abort();
    previous = key;
    if (seen.size() < 8) seen.push_back(key);
  }
  for (StoreKey probe : {StoreKey(""), StoreKey("M"), StoreKey(index.keyLength, 'Z')}) SearchKey(index, reference, probe);
  for (StoreKey probe : seen) {
    SearchKey(index, reference, probe);
    if (StoreOk) NextKey(index, reference, key);
  }
  if (!change) return;
  for (int i = 0; i < 80; ++i) {
    StoreKey added = "K" + std::to_string(i * 7919 % 1000);
    AddKey(index, 100000 + i, added);
  }
  for (StoreKey gone : seen) {
    SearchKey(index, reference, gone);
    if (!StoreOk) continue;
    DeleteKey(index, reference, gone);
  }
  for (int i = 0; i < 80; i += 3) {
    StoreKey removed = "K" + std::to_string(i * 7919 % 1000);
    int32_t number = 100000 + i;
    DeleteKey(index, number, removed);
  }
}

void WalkData(StoreFile& file, bool change) {
  std::vector<uint8_t> record(static_cast<size_t>(file.recordSize), 0);
  CountUsedRecords(file);
  const int32_t count = StoreRecordCount(file);
  for (int32_t n = 1; n < count && n <= WalkLimit; ++n) GetRec(file, n, record.data());
  if (!change) return;
  int32_t added = 0;
  AddRec(file, added, record.data());
  PutRec(file, added, record.data());
  DeleteRec(file, added);
  AddRec(file, added, record.data());
  CountUsedRecords(file);
}

}  // namespace
}  // namespace fenk::fuzz

FENK_FUZZ_TARGET(store) {
  using namespace fenk;
  using namespace fenk::fuzz;
  PrepareProcess();
  DescriptorScope descriptors;
  Parts input(data, size);
  const uint8_t flags = input.Byte();
  const std::string image = input.Rest();
  const int recordSize = HeaderRecordSize(image);
  const int keyLength = IndexKeyLength(recordSize);
  const bool unique = (flags & 1) != 0;
  const bool change = (flags & 2) != 0;

  const std::string name = keyLength > 0 ? "FUZZ.IDX" : "FUZZ.DAT";
  const int dataSize = recordSize >= MinDataRecSize && recordSize <= MaxDataRecSize ? recordSize : MaxDataRecSize;
  WriteFile(name, image);
  const bool sound = keyLength > 0 ? CheckIndexFile(name, keyLength, !unique).empty()
                                   : CheckDataFile(name, dataSize).empty();

  InitRecordStore(8);  // a small cache, so that pages are written back and read again
  try {
    if (keyLength > 0) {
      StoreIndex index;
      OpenIndex(index, name, keyLength, !unique);
      if (StoreOk) {
        WalkIndex(index, change, sound);
        CloseIndex(index);
        if (sound && !CheckIndexFile(name, keyLength, !unique).empty()) std::abort();
      }
    } else {
      StoreFile file;
      OpenFile(file, name, dataSize);
      if (StoreOk) {
        WalkData(file, change);
        CloseFile(file);
        if (sound && !CheckDataFile(name, dataSize).empty()) std::abort();
      }
    }
  } catch (const ProgramEnded&) {
    // A damaged file ends in the fatal report. One the checker passed must not.
    if (sound) std::abort();
  }
  return 0;
}
