// Damaged files: every operation ends in the fatal report, never a crash, a
// hang or a read out of bounds; the checker names the fault.
#include <array>
#include <cstdint>
#include <random>

#include "sample_files.h"
#include "store/checker.h"

namespace fenk::storetest {
namespace {

// Header offset 8 holds the root page number; FirstLeaf reads the child pointer right after the
// root page's count byte, a leaf in the two-level trees built here.
int32_t Root(const Bytes& b) { return GetInt32(b, 8); }
int32_t FirstLeaf(const Bytes& b) { return GetInt32(b, PageAt(Root(b)) + 1); }

// Steps through the index with NextKey until StoreOk turns false, so each page on the walk is
// read; on a damaged file the walk has to end in the fatal report.
void WalkIndex() {
  StoreIndex index;
  OpenIndex(index, "KEYS.IDX", KeyLength, false);
  int32_t reference;
  std::string key;
  do NextKey(index, reference, key);
  while (StoreOk);
}

// A search for Key(1) has to go down from the root through its child pointers; the index is left
// open, as the damage is expected to end the run first.
void SearchIndex() {
  StoreIndex index;
  OpenIndex(index, "KEYS.IDX", KeyLength, false);
  int32_t reference;
  std::string key = Key(1);
  SearchKey(index, reference, key);
}

// Adds the keys A0 to A99 with references 1000 to 1099, enough that new pages are needed in the
// damaged tree.
void AddToIndex() {
  StoreIndex index;
  OpenIndex(index, "KEYS.IDX", KeyLength, false);
  for (int i = 0; i < 100; ++i) {
    std::string key = "A" + std::to_string(i);
    AddKey(index, 1000 + i, key);
  }
  CloseIndex(index);
}

void DeleteFromIndex() {
  StoreIndex index;
  OpenIndex(index, "KEYS.IDX", KeyLength, false);
  int32_t reference = 0;
  std::string key = Key(1);
  DeleteKey(index, reference, key);
}

void AddToData() {
  StoreFile f;
  OpenFile(f, "DATA.DAT", 92);
  std::array<uint8_t, 92> record{};
  int32_t n;
  AddRec(f, n, record.data());
}

void CountData() {
  StoreFile f;
  OpenFile(f, "DATA.DAT", 92);
  CountUsedRecords(f);
}

// Overwrites every byte from a fixed seed, so each run sees the same garbage and the file keeps
// its length.
void Garbage(Bytes& b) {
  std::mt19937 rng(99);
  for (auto& byte : b) byte = static_cast<uint8_t>(rng());
}

struct DamageCase {
  const char* name;
  // True for cases on KEYS.IDX, false for those on DATA.DAT.
  bool indexFile;
  void (*damage)(Bytes&);
  void (*operation)();
  const char* reportLine;  // the "Error ..." line of TACCESS.ERR
  const char* fault;       // part of a fault the checker reports
};

// Each case is run twice on the same damaged bytes: once for the fatal report of its operation and
// once for the checker's fault.
const DamageCase damageCases[] = {
    {"TruncatedIndex", true, [](Bytes& b) { b.resize(b.size() - PageSize / 2); }, WalkIndex,
     "Error 100: Disk read error", "not a multiple of the record size"},
    {"GarbageIndex", true, Garbage, WalkIndex, "Error 1004: Index File created with different key or page size",
     "header record size"},
    {"RootItemCountAbove72", true, [](Bytes& b) { b[PageAt(Root(b))] = 73; }, WalkIndex,
     "Error 201: Range check error", "item count 73 is above 72"},
    {"LeafItemCountAbove72", true, [](Bytes& b) { b[PageAt(FirstLeaf(b))] = 255; }, SearchIndex,
     "Error 201: Range check error", "item count 255 is above 72"},
    {"ChildBeyondTheFile", true, [](Bytes& b) { PutInt32(b, PageAt(Root(b)) + 1, 9999); }, WalkIndex,
     "Error 100: Disk read error", "child pointer 9999 is outside"},
    {"ChildNegative", true, [](Bytes& b) { PutInt32(b, PageAt(Root(b)) + 1, -3); }, SearchIndex,
     "Error 201: Range check error", "child pointer -3 is outside"},
    {"ChildLoopsWhileWalking", true, [](Bytes& b) { PutInt32(b, PageAt(Root(b)) + 1, Root(b)); }, WalkIndex,
     "Error 201: Range check error", "reached twice"},
    {"ChildLoopsWhileSearching", true, [](Bytes& b) { PutInt32(b, PageAt(Root(b)) + 1, Root(b)); }, SearchIndex,
     "Error 201: Range check error", "reached twice"},
    {"ChildLoopsWhileAdding", true, [](Bytes& b) { PutInt32(b, PageAt(Root(b)) + 1, Root(b)); }, AddToIndex,
     "Error 201: Range check error", "reached twice"},
    {"ChildLoopsWhileDeleting", true, [](Bytes& b) { PutInt32(b, PageAt(Root(b)) + 1, Root(b)); },
     DeleteFromIndex, "Error 201: Range check error", "reached twice"},
    {"KeyLengthAboveTheIndexKeyLength", true, [](Bytes& b) { b[PageAt(FirstLeaf(b)) + 5 + 8] = 9; }, WalkIndex,
     "Error 201: Range check error", "key length 9 is above 5"},
    {"RootBeyondTheFile", true, [](Bytes& b) { PutInt32(b, 8, 5000); }, WalkIndex, "Error 100: Disk read error",
     "root page 5000 is outside"},
    {"FreeListIntoTheTree", true,
     [](Bytes& b) {
       // The free-list head now names the first leaf, still used by the tree, and a count of 1
       // keeps head and count in step, so a page taken from the free list would be a live leaf.
       PutInt32(b, 0, FirstLeaf(b));
       PutInt32(b, 4, 1);
     },
     AddToIndex, "Error 201: Range check error", "both in the tree and on the free list"},
    {"GarbageData", false, Garbage, AddToData, "Error 1003: Data File created with different record size",
     "header record size"},
    {"DataShorterThanItsHeader", false, [](Bytes& b) { b.resize(5); }, AddToData,
     "Error 1003: Data File created with different record size", "shorter than one record"},
    {"DataFreeHeadIsTheHeader", false, [](Bytes& b) { PutInt32(b, 0, 0); }, AddToData,
     "Error 201: Range check error", "free-list link 0 in the header is outside"},
    {"DataFreeHeadBeyondTheFile", false, [](Bytes& b) { PutInt32(b, 0, 50); }, AddToData,
     "Error 100: Disk read error", "free-list link 50 in the header is outside"},
    {"DataFreeHeadNegative", false, [](Bytes& b) { PutInt32(b, 0, -7); }, AddToData, "Error 201: Range check error",
     "free-list link -7 in the header is outside"},
    {"DataFreeCountLowest", false, [](Bytes& b) { PutInt32(b, 4, INT32_MIN); }, CountData,
     "Error 201: Range check error", "header free count is -2147483648"},
    {"DataFreeCountNegative", false, [](Bytes& b) { PutInt32(b, 4, -1); }, CountData,
     "Error 201: Range check error", "header free count is -1"},
    {"DataFreeCountAboveTheRecords", false, [](Bytes& b) { PutInt32(b, 4, INT32_MAX); }, CountData,
     "Error 201: Range check error", "header free count is 2147483647"},
};

class DamageTest : public StoreTest, public ::testing::WithParamInterface<DamageCase> {
 protected:
  // Builds a fresh file of the case's kind, applies the case's damage to its raw bytes and writes
  // them back, returning the name for the checker.
  std::string Damage() {
    const DamageCase& c = GetParam();
    const std::string name = c.indexFile ? "KEYS.IDX" : "DATA.DAT";
    if (c.indexFile)
      MakeIndexOf(300, false);  // two levels: a root over nine leaves
    else
      MakeDataOf(5, {3});
    Bytes bytes = ReadBytes(name);
    c.damage(bytes);
    WriteBytes(name, bytes);
    return name;
  }
};

TEST_P(DamageTest, EndsInTheFatalReport) {
  Damage();
  EXPECT_STORE_FATAL(GetParam().operation());
  const std::vector<std::string> lines = CrLfLines(ReadText("TACCESS.ERR"));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2], GetParam().reportLine);
}

TEST_P(DamageTest, CheckerNamesTheFault) {
  const std::string name = Damage();
  // The checker gets the same key length, unique keys and record size the file was built with, so
  // only the damage can give faults.
  const auto faults = GetParam().indexFile ? CheckIndexFile(Path(name), KeyLength, false) : CheckDataFile(Path(name), 92);
  bool named = false;
  // Passes when any fault contains the case's phrase; other faults from the same damage are
  // allowed.
  for (const std::string& f : faults) named = named || f.find(GetParam().fault) != std::string::npos;
  EXPECT_TRUE(named) << ::testing::PrintToString(faults);
}

// Test names come from each case's name field, which must therefore stay unique and a valid
// identifier.
INSTANTIATE_TEST_SUITE_P(Cases, DamageTest, ::testing::ValuesIn(damageCases),
                         [](const ::testing::TestParamInfo<DamageCase>& param) { return param.param.name; });

}  // namespace
}  // namespace fenk::storetest
