// The page cache: write-back only on eviction and close, least recently used
// page evicted first, growth up to its slot count before any eviction, and
// files that do not depend on the number of slots.
#include <array>
#include <random>

#include "store/checker.h"
#include "store_fixture.h"

namespace fenk::storetest {
namespace {

class PageCacheTest : public StoreTest {
 protected:
  static std::string Key(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "K%04d", i);
    return text;
  }
  static void AddKeys(StoreIndex& index, int from, int to) {
    for (int i = from; i <= to; ++i) {
      std::string key = Key(i);
      AddKey(index, i, key);
    }
  }
};

// A mixed workload on a data file and three indexes, closing and reopening
// on the way, as the manager's import and the door's edits do.
void RunWorkload() {
  std::mt19937 rng(4711);
  StoreFile data;
  StoreIndex keys[3];
  const int lengths[3] = {15, 12, 1};
  const bool duplicates[3] = {true, true, false};
  MakeFile(data, "WORK.DAT", 92);
  for (int k = 0; k < 3; ++k) MakeIndex(keys[k], "WORK" + std::to_string(k + 1) + ".IDX", lengths[k], duplicates[k]);
  std::vector<int32_t> live;
  for (int round = 0; round < 6; ++round) {
    for (int step = 0; step < 1500; ++step) {
      std::array<uint8_t, 92> record{};
      for (auto& b : record) b = static_cast<uint8_t>('A' + rng() % 26);
      std::string key[3];
      for (int k = 0; k < 3; ++k) key[k].assign(reinterpret_cast<const char*>(&record[10 * k]), 15);
      if (rng() % 4 != 0 || live.empty()) {
        int32_t n;
        AddRec(data, n, record.data());
        live.push_back(n);
        for (int k = 0; k < 3; ++k) AddKey(keys[k], n, key[k]);
      } else {
        const size_t at = rng() % live.size();
        const int32_t n = live[at];
        live.erase(live.begin() + static_cast<long>(at));
        GetRec(data, n, record.data());
        for (int k = 0; k < 3; ++k) {
          std::string stored(reinterpret_cast<const char*>(&record[10 * k]), 15);
          int32_t reference = n;
          DeleteKey(keys[k], reference, stored);
        }
        DeleteRec(data, n);
      }
    }
    CloseFile(data);
    for (int k = 0; k < 3; ++k) CloseIndex(keys[k]);
    OpenFile(data, "WORK.DAT", 92);
    for (int k = 0; k < 3; ++k) OpenIndex(keys[k], "WORK" + std::to_string(k + 1) + ".IDX", lengths[k], duplicates[k]);
  }
  CloseFile(data);
  for (int k = 0; k < 3; ++k) CloseIndex(keys[k]);
}

TEST_F(PageCacheTest, FilesAreTheSameWhateverTheNumberOfSlots) {
  std::vector<Bytes> reference;
  // Small counts evict all the time; counts above the initial one grow
  // first, once or several times; the default grows as far as it needs.
  for (int slots : {DefaultPageCacheSlots, 3, 4, 10, 97, InitialPageCacheSlots + 1, 3 * InitialPageCacheSlots}) {
    SCOPED_TRACE(slots);
    const std::string sub = "slots" + std::to_string(slots);
    std::filesystem::create_directory(sub);
    std::filesystem::current_path(sub);
    InitRecordStore(slots);
    RunWorkload();
    std::vector<Bytes> files;
    for (const char* name : {"WORK.DAT", "WORK1.IDX", "WORK2.IDX", "WORK3.IDX"}) files.push_back(ReadBytes(name));
    std::filesystem::current_path(dir_);
    if (reference.empty()) {
      reference = files;
      EXPECT_EQ(CheckDataFile(Path(sub + "/WORK.DAT"), 92), std::vector<std::string>{});
      EXPECT_EQ(CheckIndexFile(Path(sub + "/WORK1.IDX"), 15, true), std::vector<std::string>{});
      EXPECT_EQ(CheckIndexFile(Path(sub + "/WORK2.IDX"), 12, true), std::vector<std::string>{});
      EXPECT_EQ(CheckIndexFile(Path(sub + "/WORK3.IDX"), 1, false), std::vector<std::string>{});
      ASSERT_GT(files[1].size(), 50u * IndexRecordSize(15));
    } else {
      for (size_t i = 0; i < files.size(); ++i) EXPECT_TRUE(files[i] == reference[i]) << "file " << i;
    }
  }
}

TEST_F(PageCacheTest, ChangedPagesWaitForCloseWhileTheyFitTheCache) {
  StoreIndex index;
  MakeIndex(index, "KEYS.IDX", 5, false);
  AddKeys(index, 1, 1000);
  EXPECT_EQ(ReadBytes("KEYS.IDX").size(), static_cast<size_t>(IndexRecordSize(5)));
  CloseIndex(index);
  const size_t closedSize = ReadBytes("KEYS.IDX").size();
  EXPECT_GT(closedSize, 20u * IndexRecordSize(5));
  EXPECT_EQ(CheckIndexFile(Path("KEYS.IDX"), 5, false), std::vector<std::string>{});
}

TEST_F(PageCacheTest, CloseIndexWritesOnlyItsOwnPages) {
  StoreIndex a, b;
  MakeIndex(a, "A.IDX", 5, false);
  MakeIndex(b, "B.IDX", 5, false);
  AddKeys(a, 1, 300);
  AddKeys(b, 1, 300);
  CloseIndex(a);
  EXPECT_GT(ReadBytes("A.IDX").size(), 5u * IndexRecordSize(5));
  EXPECT_EQ(ReadBytes("B.IDX").size(), static_cast<size_t>(IndexRecordSize(5)));
  CloseIndex(b);
  EXPECT_EQ(ReadBytes("B.IDX"), ReadBytes("A.IDX"));
}

// A cache allowed more slots than it starts with grows before it evicts: no
// page is written before the close while the index fits the count, and
// pages are written early only once it does not.
TEST_F(PageCacheTest, TheCacheGrowsToItsCountBeforeItEvicts) {
  const struct {
    int slots;
    int keys;
    bool writtenEarly;
  } cases[] = {
      {4 * InitialPageCacheSlots, 6000, false},  // about 2.6 times the initial slots in pages
      {InitialPageCacheSlots + 8, 6000, true},
      {DefaultPageCacheSlots, 60000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slots);
    InitRecordStore(c.slots);
    StoreIndex index;
    MakeIndex(index, "GROW.IDX", 6, false);
    for (int i = 1; i <= c.keys; ++i) {
      char text[16];
      std::snprintf(text, sizeof text, "%06d", i);
      std::string key = text;
      AddKey(index, i, key);
    }
    const size_t page = static_cast<size_t>(IndexRecordSize(6));
    EXPECT_EQ(ReadBytes("GROW.IDX").size() > page, c.writtenEarly);
    CloseIndex(index);
    const size_t pages = ReadBytes("GROW.IDX").size() / page - 1;
    EXPECT_GT(pages, static_cast<size_t>(InitialPageCacheSlots));
    if (!c.writtenEarly) {
      EXPECT_LE(pages, static_cast<size_t>(c.slots));
    }
    EXPECT_EQ(CheckIndexFile(Path("GROW.IDX"), 6, false), std::vector<std::string>{});
  }
}

class SmallCacheTest : public PageCacheTest {
 protected:
  int CacheSlots() const override { return 3; }
};

TEST_F(SmallCacheTest, TheLeastRecentlyUsedPageIsWrittenBackFirst) {
  StoreIndex a, b;
  MakeIndex(a, "A.IDX", 5, false);
  // 73 keys: leaf 1, its new sibling 2 and the new root 3 fill the three
  // slots, used in that order.
  AddKeys(a, 1, 73);
  const size_t page = static_cast<size_t>(IndexRecordSize(5));
  EXPECT_EQ(ReadBytes("A.IDX").size(), page);
  // Searching touches the root and leaf 1, so leaf 2 is now the oldest.
  std::string key = Key(5);
  int32_t reference;
  SearchKey(a, reference, key);
  MakeIndex(b, "B.IDX", 5, false);
  AddKeys(b, 1, 1);  // needs one slot
  const Bytes file = ReadBytes("A.IDX");
  ASSERT_EQ(file.size(), 3 * page);
  EXPECT_EQ(ViewPage(file, 5, 2).keys.front(), Key(38));
  EXPECT_EQ(ViewPage(file, 5, 1).count, 0);  // not written yet: a hole
  // The root is next; leaf 1 stays unwritten.
  StoreIndex c;
  MakeIndex(c, "C.IDX", 5, false);
  AddKeys(c, 1, 1);
  const Bytes later = ReadBytes("A.IDX");
  ASSERT_EQ(later.size(), 4 * page);
  EXPECT_EQ(ViewPage(later, 5, 3).keys, std::vector<std::string>{Key(37)});
  EXPECT_EQ(ViewPage(later, 5, 1).count, 0);
  CloseIndex(a);
  CloseIndex(b);
  CloseIndex(c);
  EXPECT_EQ(CheckIndexFile(Path("A.IDX"), 5, false), std::vector<std::string>{});
}

TEST_F(SmallCacheTest, EvictionKeepsEveryIndexCorrect) {
  StoreIndex a, b;
  MakeIndex(a, "A.IDX", 5, false);
  MakeIndex(b, "B.IDX", 7, true);
  for (int i = 1; i <= 2000; ++i) {
    std::string ka = Key((i * 37) % 2000), kb = Key(i % 50);
    AddKey(a, i, ka);
    AddKey(b, i, kb);
  }
  ResetIndexPosition(a);
  int count = 0;
  std::string key, previous;
  int32_t reference;
  for (NextKey(a, reference, key); StoreOk; NextKey(a, reference, key)) {
    EXPECT_LT(previous, key);
    previous = key;
    ++count;
  }
  EXPECT_EQ(count, 2000);
  CloseIndex(a);
  CloseIndex(b);
  EXPECT_EQ(CheckIndexFile(Path("A.IDX"), 5, false), std::vector<std::string>{});
  EXPECT_EQ(CheckIndexFile(Path("B.IDX"), 7, true), std::vector<std::string>{});
}

// A descriptor opened again without being closed must not see the pages the
// cache still holds for the file it had before.
TEST_F(PageCacheTest, ReopeningADescriptorDropsItsOldPages) {
  StoreIndex index;
  MakeIndex(index, "A.IDX", 5, false);
  AddKeys(index, 1, 10);
  MakeIndex(index, "B.IDX", 5, false);
  std::string key;
  int32_t reference;
  NextKey(index, reference, key);
  EXPECT_FALSE(StoreOk);
  AddKeys(index, 500, 500);
  CloseIndex(index);
  EXPECT_EQ(ViewPage(ReadBytes("B.IDX"), 5, 1).keys, std::vector<std::string>{Key(500)});
}

}  // namespace
}  // namespace fenk::storetest
