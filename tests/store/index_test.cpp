// Index files: adding, deleting, walking and searching, and the position rules.
#include <algorithm>
#include <optional>

#include "store/checker.h"
#include "store_fixture.h"

namespace fenk::storetest {
namespace {

// One stored entry as the tests see it: a key and its reference. The defaulted equality lets whole
// walks be compared as vectors.
struct Entry {
  std::string key;
  int32_t reference;
  bool operator==(const Entry&) const = default;
};

// Lets gtest print entries when an expectation fails, for example "(K0037, 37)".
std::ostream& operator<<(std::ostream& os, const Entry& e) { return os << '(' << e.key << ", " << e.reference << ')'; }

// Wraps the index calls so that each reports success through StoreOk as a bool or an optional. It
// remembers the key length and the duplicates flag so that Reopen and Check reopen the file with
// the settings it was made with.
class IndexTest : public StoreTest {
 protected:
  void Make(int keyLength, bool duplicates) {
    keyLength_ = keyLength;
    duplicates_ = duplicates;
    MakeIndex(index_, "KEYS.IDX", keyLength, duplicates);
    ASSERT_TRUE(StoreOk);
  }
  void Reopen() {
    CloseIndex(index_);
    OpenIndex(index_, "KEYS.IDX", keyLength_, duplicates_);
    ASSERT_TRUE(StoreOk);
  }
  // The key is taken by value because AddKey cuts the variable it is given to the key length. The
  // caller's string stays as it was.
  bool Add(std::string key, int32_t reference) {
    AddKey(index_, reference, key);
    return StoreOk;
  }
  bool Delete(std::string key, int32_t& reference) {
    DeleteKey(index_, reference, key);
    return StoreOk;
  }
  bool Delete(std::string key) {
    int32_t reference = 0;
    return Delete(std::move(key), reference);
  }
  // The placeholder values are overwritten on success. A failed NextKey means the end of the
  // entries or an empty index, and it comes back as nullopt.
  std::optional<Entry> Next() {
    Entry e{"?", -7};
    NextKey(index_, e.reference, e.key);
    if (!StoreOk) return std::nullopt;
    return e;
  }
  // What comes back is the key SearchKey leaves in the variable. That is the key found, or the
  // next larger stored key.
  std::optional<Entry> Search(std::string key) {
    Entry e{std::move(key), -7};
    SearchKey(index_, e.reference, e.key);
    if (!StoreOk) return std::nullopt;
    return e;
  }
  // Resets the position and reads until the first failure. This gives exactly one pass, because
  // NextKey fails once after the last entry before it wraps around.
  std::vector<Entry> Walk() {
    ResetIndexPosition(index_);
    std::vector<Entry> all;
    while (auto e = Next()) all.push_back(*e);
    return all;
  }
  // Closes the index so the checker reads the file as a closed index leaves it. It then reopens
  // the index with the same settings so the test can go on using index_.
  std::vector<std::string> Check() {
    CloseIndex(index_);
    auto faults = CheckIndexFile(Path("KEYS.IDX"), keyLength_, duplicates_);
    OpenIndex(index_, "KEYS.IDX", keyLength_, duplicates_);
    return faults;
  }

  // The zero padding makes byte order match number order, so Key(36) = "K0036" sorts before
  // Key(37) = "K0037". Five characters plus the terminator fit in the 8-byte buffer for any i up
  // to 9999.
  static std::string Key(int i) {
    char text[8];
    std::snprintf(text, sizeof text, "K%04d", i);
    return text;
  }

  StoreIndex index_;
  int keyLength_ = 0;
  bool duplicates_ = false;
};

TEST_F(IndexTest, EmptyIndexHasNothingToFindOrDelete) {
  Make(10, true);
  EXPECT_EQ(Next(), std::nullopt);
  EXPECT_EQ(Search(""), std::nullopt);
  EXPECT_FALSE(Delete("A"));
  CloseIndex(index_);
  // Nothing was ever added, so the file holds only its header record, with 0 in the root field.
  EXPECT_EQ(ReadBytes("KEYS.IDX"), HeaderRecord(IndexRecordSize(10), -1, 0, 0));
}

TEST_F(IndexTest, FirstKeyMakesLeafPageOne) {
  Make(5, false);
  EXPECT_TRUE(Add("HELLO", 42));
  CloseIndex(index_);
  const Bytes file = ReadBytes("KEYS.IDX");
  // The file holds the header record plus page 1. Offset 8 holds the root page number.
  ASSERT_EQ(file.size(), 2u * IndexRecordSize(5));
  EXPECT_EQ(GetInt32(file, 8), 1);  // root
  const PageView page = ViewPage(file, 5, 1);
  EXPECT_EQ(page.count, 1);
  EXPECT_EQ(page.leftChild, 0);
  EXPECT_EQ(page.keys, std::vector<std::string>{"HELLO"});
  EXPECT_EQ(page.references, std::vector<int32_t>{42});
}

// Adding the 73rd key splits the one leaf. The 73 items divide as 36 + 1 + 36: Key(37) goes up
// into a new root, with Key(1)..Key(36) on its left and Key(38)..Key(73) on its right.
TEST_F(IndexTest, SeventyThreeKeysSplitTheRootIntoHalves) {
  Make(5, false);
  for (int i = 1; i <= 73; ++i) ASSERT_TRUE(Add(Key(i), i));
  CloseIndex(index_);
  const Bytes file = ReadBytes("KEYS.IDX");
  const int32_t root = GetInt32(file, 8);
  const PageView top = ViewPage(file, 5, root);
  ASSERT_EQ(top.count, 1);
  EXPECT_EQ(top.keys[0], Key(37));
  const PageView left = ViewPage(file, 5, top.leftChild);
  const PageView right = ViewPage(file, 5, top.children[0]);
  EXPECT_EQ(left.count, 36);
  EXPECT_EQ(right.count, 36);
  EXPECT_EQ(left.keys.front(), Key(1));
  EXPECT_EQ(left.keys.back(), Key(36));
  EXPECT_EQ(right.keys.front(), Key(38));
  EXPECT_EQ(right.keys.back(), Key(73));
  EXPECT_EQ(left.leftChild, 0);
  EXPECT_EQ(right.leftChild, 0);
}

// Where a split puts the new item decides which item goes up; each insert
// position around the middle must keep all 73 entries in order.
TEST_F(IndexTest, SplitKeepsOrderWhereverTheNewKeyFalls) {
  // Each pass builds a fresh index from the other 72 keys and then adds the held-back key, which
  // forces the split. The positions cover the first item, the three items around the middle and
  // the last item.
  for (int position : {1, 35, 36, 37, 38, 73}) {
    SCOPED_TRACE(position);
    Make(5, false);
    std::vector<Entry> expected;
    for (int i = 1; i <= 73; ++i) {
      if (i != position) {
        ASSERT_TRUE(Add(Key(i), i));
      }
      expected.push_back({Key(i), i});
    }
    ASSERT_TRUE(Add(Key(position), position));
    EXPECT_EQ(Walk(), expected);
    EXPECT_EQ(Check(), std::vector<std::string>{});
    // Closing before the next pass lets Make create a new KEYS.IDX for an index that is not open.
    CloseIndex(index_);
  }
}

// With duplicates, entries sharing a key are kept in reference order, and only the exact key and
// reference pair is refused. A search lands on the smallest reference. A delete must name the
// reference, and a delete that finds nothing leaves the reference as it was.
TEST_F(IndexTest, DuplicateKeysAreOrderedByReference) {
  Make(8, true);
  EXPECT_TRUE(Add("SMITH", 5));
  EXPECT_TRUE(Add("SMITH", 3));
  EXPECT_TRUE(Add("JONES", 9));
  EXPECT_FALSE(Add("SMITH", 5));  // the same pair again
  EXPECT_EQ(Walk(), (std::vector<Entry>{{"JONES", 9}, {"SMITH", 3}, {"SMITH", 5}}));
  EXPECT_EQ(Search("SMITH"), (Entry{"SMITH", 3}));
  int32_t reference = 5;
  EXPECT_TRUE(Delete("SMITH", reference));
  EXPECT_EQ(reference, 5);
  EXPECT_EQ(Walk(), (std::vector<Entry>{{"JONES", 9}, {"SMITH", 3}}));
  reference = 4;
  EXPECT_FALSE(Delete("SMITH", reference));
  EXPECT_EQ(reference, 4);
}

// Without duplicates, a second add of the key is refused. The delete ignores the reference it is
// given and writes back the stored one, 5.
TEST_F(IndexTest, WithoutDuplicatesTheFirstReferenceStays) {
  Make(8, false);
  EXPECT_TRUE(Add("SMITH", 5));
  EXPECT_FALSE(Add("SMITH", 3));
  EXPECT_EQ(Walk(), (std::vector<Entry>{{"SMITH", 5}}));
  int32_t reference = 77;  // the reference given does not matter without duplicates
  EXPECT_TRUE(Delete("SMITH", reference));
  EXPECT_EQ(reference, 5);
  EXPECT_EQ(Walk(), std::vector<Entry>{});
}

// The store functions are called directly here, since the wrappers copy the key. Add, search and
// delete all cut the caller's own string to 4 bytes.
TEST_F(IndexTest, KeysAreCutToTheKeyLengthInTheCallersVariable) {
  Make(4, false);
  std::string key = "ABCDEFG";
  AddKey(index_, 1, key);
  EXPECT_EQ(key, "ABCD");
  std::string probe = "ABCDXYZ";
  int32_t reference = 0;
  SearchKey(index_, reference, probe);
  EXPECT_TRUE(StoreOk);
  EXPECT_EQ(probe, "ABCD");
  EXPECT_EQ(reference, 1);
  std::string gone = "ABCDQ";
  DeleteKey(index_, reference, gone);
  EXPECT_TRUE(StoreOk);
  EXPECT_EQ(gone, "ABCD");
}

TEST_F(IndexTest, KeysCompareAsBytesWithPrefixesFirst) {
  Make(6, false);
  // The order shows a byte comparison: the empty key comes first, each prefix comes before its
  // extensions, and 'B' (0x42) comes before 'a' (0x61). 0xE9 is compared as an unsigned byte and
  // lands last.
  for (const char* k : {"B", "AB", "A", "", "\xE9", "ABC", "a"}) ASSERT_TRUE(Add(k, 1));
  std::vector<std::string> keys;
  for (const Entry& e : Walk()) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"", "A", "AB", "ABC", "B", "a", "\xE9"}));
}

TEST_F(IndexTest, NextKeyWrapsToTheFirstEntryAfterTheEnd) {
  Make(5, false);
  // 200 keys span several pages, so the walk crosses page boundaries. After the last entry, one
  // call fails and the next one starts again at Key(1).
  for (int i = 1; i <= 200; ++i) ASSERT_TRUE(Add(Key(i), i));
  ResetIndexPosition(index_);
  for (int i = 1; i <= 200; ++i) ASSERT_EQ(Next(), (Entry{Key(i), i}));
  EXPECT_EQ(Next(), std::nullopt);
  EXPECT_EQ(Next(), (Entry{Key(1), 1}));
}

TEST_F(IndexTest, SearchKeyPositionRules) {
  Make(5, false);
  // The stored keys are Key(10), Key(20) and so on up to Key(400), one for each multiple of ten.
  for (int i = 10; i <= 400; i += 10) ASSERT_TRUE(Add(Key(i), i));
  // Exact key: found, the caller's key untouched, walking goes on after it.
  EXPECT_EQ(Search(Key(150)), (Entry{Key(150), 150}));
  EXPECT_EQ(Next(), (Entry{Key(160), 160}));
  // Between keys: the next larger key comes back in the caller's variable.
  EXPECT_EQ(Search(Key(155)), (Entry{Key(160), 160}));
  EXPECT_EQ(Next(), (Entry{Key(170), 170}));
  // Before every key, at a separator and at the last key.
  EXPECT_EQ(Search("A"), (Entry{Key(10), 10}));
  EXPECT_EQ(Next(), (Entry{Key(20), 20}));
  EXPECT_EQ(Search(Key(400)), (Entry{Key(400), 400}));
  EXPECT_EQ(Next(), std::nullopt);
  // Past every key: nothing, and the next NextKey starts from the first entry.
  EXPECT_EQ(Search("Z"), std::nullopt);
  EXPECT_EQ(Next(), (Entry{Key(10), 10}));
  // Every key between two stored ones lands on the right one.
  for (int i = 1; i <= 401; ++i) {
    const auto found = Search(Key(i));
    if (i > 400) {
      EXPECT_EQ(found, std::nullopt);
    } else {
      // This is the smallest stored multiple of ten not below i. For example, 155 gives 164 / 10 *
      // 10 = 160, and 150 gives 159 / 10 * 10 = 150.
      const int expected = (i + 9) / 10 * 10;
      EXPECT_EQ(found, (Entry{Key(expected), expected})) << i;
    }
  }
}

// A search sets a position, and add and delete both drop it, so the next NextKey starts at the
// first entry. Duplicates are on here, so re-adding the pair Key(50) and 50 fails and still clears
// the position.
TEST_F(IndexTest, AddAndDeleteClearThePosition) {
  Make(5, true);
  for (int i = 1; i <= 100; ++i) ASSERT_TRUE(Add(Key(i), i));
  Search(Key(50));
  Add(Key(500), 500);
  EXPECT_EQ(Next(), (Entry{Key(1), 1}));
  Search(Key(50));
  int32_t reference = 500;
  Delete(Key(500), reference);
  EXPECT_EQ(Next(), (Entry{Key(1), 1}));
  Search(Key(50));
  EXPECT_FALSE(Add(Key(50), 50));  // even when nothing was added
  EXPECT_EQ(Next(), (Entry{Key(1), 1}));
}

TEST_F(IndexTest, WithDuplicatesSearchFindsTheSmallestReference) {
  Make(3, true);
  // The 150 "ABB" keys and the 150 "ABD" keys spread over several pages around the three "ABC"
  // entries. The search must still land on reference 10, and NextKey must go on in reference order
  // into "ABD".
  for (int32_t r : {30, 10, 20}) ASSERT_TRUE(Add("ABC", r));
  for (int i = 1; i <= 150; ++i) ASSERT_TRUE(Add("ABB", i));
  for (int i = 1; i <= 150; ++i) ASSERT_TRUE(Add("ABD", i));
  EXPECT_EQ(Search("ABC"), (Entry{"ABC", 10}));
  EXPECT_EQ(Next(), (Entry{"ABC", 20}));
  EXPECT_EQ(Next(), (Entry{"ABC", 30}));
  EXPECT_EQ(Next(), (Entry{"ABD", 1}));
}

TEST_F(IndexTest, DeletingEveryKeyLeavesRootZeroAndEveryPageFree) {
  Make(15, false);
  constexpr int Count = 3000;
  // Both 7919 and 104729 share no factor with 3000. So i * p % 3000 visits each of 0..2999 exactly
  // once, and the insert and delete orders are two different shuffles.
  for (int i = 0; i < Count; ++i) ASSERT_TRUE(Add(Key((i * 7919) % Count), i + 1));
  EXPECT_EQ(Check(), std::vector<std::string>{});
  // recordCount less the header record is the number of index pages in use.
  const int32_t pages = index_.file.recordCount - 1;
  ASSERT_GT(pages, 50);
  for (int i = 0; i < Count; ++i) ASSERT_TRUE(Delete(Key((i * 104729) % Count))) << i;
  EXPECT_EQ(index_.rootPage, 0);
  EXPECT_EQ(Walk(), std::vector<Entry>{});
  CloseIndex(index_);
  const Bytes file = ReadBytes("KEYS.IDX");
  EXPECT_EQ(GetInt32(file, 8), 0);
  // Offset 4 now equals the page count, so every page is on the free list and the file did not
  // shrink.
  EXPECT_EQ(GetInt32(file, 4), pages);
  EXPECT_EQ(CheckIndexFile(Path("KEYS.IDX"), 15, false), std::vector<std::string>{});
  // The pages are reused before the file grows.
  OpenIndex(index_, "KEYS.IDX", 15, false);
  for (int i = 0; i < Count; ++i) ASSERT_TRUE(Add(Key((i * 7919) % Count), i + 1));
  CloseIndex(index_);
  // Re-adding the same keys in the same order yields the same file size, because the freed pages
  // are taken again.
  EXPECT_EQ(ReadBytes("KEYS.IDX").size(), file.size());
}

// Deleting from one end of the key range drains leaves that then borrow from
// their right siblings or merge with them; from the other end, with their
// left siblings. Both must leave a sound tree holding exactly the rest.
TEST_F(IndexTest, BorrowAndMergeFromEitherSide) {
  for (bool fromFront : {true, false}) {
    SCOPED_TRACE(fromFront);
    Make(5, false);
    constexpr int Count = 2000;
    for (int i = 1; i <= Count; ++i) ASSERT_TRUE(Add(Key(i), i));
    std::vector<Entry> rest;
    for (int i = 1; i <= Count; ++i) rest.push_back({Key(i), i});
    // Deleting all but 10 keys drains leaves from one end. Every 150 steps, starting at step 0,
    // the walk and the file checks are run on the tree as it stands mid-way.
    for (int step = 0; step < Count - 10; ++step) {
      const Entry victim = fromFront ? rest.front() : rest.back();
      int32_t reference = 0;
      ASSERT_TRUE(Delete(victim.key, reference));
      // The delete writes back the reference that was stored for the key.
      EXPECT_EQ(reference, victim.reference);
      rest.erase(fromFront ? rest.begin() : rest.end() - 1);
      if (step % 150 == 0) {
        ASSERT_EQ(Walk(), rest);
        ASSERT_EQ(Check(), std::vector<std::string>{});
      }
    }
    EXPECT_EQ(Walk(), rest);
    EXPECT_EQ(Check(), std::vector<std::string>{});
    CloseIndex(index_);
  }
}

TEST_F(IndexTest, DeletingInnerKeysUsesTheirPredecessors) {
  Make(5, false);
  for (int i = 1; i <= 3000; ++i) ASSERT_TRUE(Add(Key(i), i));
  Reopen();
  // The separators of the root and of the level below it are inner items.
  std::vector<Entry> rest;
  for (int i = 1; i <= 3000; ++i) rest.push_back({Key(i), i});
  // Each round closes the index, reads the root from disk and reopens it, since the root changes
  // as keys go. The round number picks a different root key each time.
  for (int round = 0; round < 40; ++round) {
    CloseIndex(index_);
    const Bytes file = ReadBytes("KEYS.IDX");
    OpenIndex(index_, "KEYS.IDX", 5, false);
    const PageView root = ViewPage(file, 5, GetInt32(file, 8));
    ASSERT_GT(root.count, 0);
    const std::string victim = root.keys[static_cast<size_t>(round) % root.keys.size()];
    ASSERT_TRUE(Delete(victim));
    rest.erase(std::find_if(rest.begin(), rest.end(), [&](const Entry& e) { return e.key == victim; }));
  }
  EXPECT_EQ(Walk(), rest);
  EXPECT_EQ(Check(), std::vector<std::string>{});
}

TEST_F(IndexTest, RootAndPagesSurviveCloseAndOpen) {
  Make(12, true);
  // Only 37 distinct keys exist, so each key holds 13 or 14 references, for 500 entries in all.
  for (int i = 1; i <= 500; ++i) ASSERT_TRUE(Add(Key(i % 37), i));
  const std::vector<Entry> before = Walk();
  Reopen();
  EXPECT_EQ(Walk(), before);
  EXPECT_EQ(before.size(), 500u);
}

// Adds to the two indexes alternate, so their pages are in use at the same time.
TEST_F(IndexTest, SeveralIndexesShareTheCache) {
  StoreIndex a, b;
  MakeIndex(a, "A.IDX", 5, false);
  MakeIndex(b, "B.IDX", 9, false);
  for (int i = 1; i <= 1000; ++i) {
    std::string ka = Key(i), kb = Key(2000 - i) + "B";
    AddKey(a, i, ka);
    AddKey(b, -i, kb);
  }
  CloseIndex(a);
  CloseIndex(b);
  EXPECT_EQ(CheckIndexFile(Path("A.IDX"), 5, false), std::vector<std::string>{});
  EXPECT_EQ(CheckIndexFile(Path("B.IDX"), 9, false), std::vector<std::string>{});
  OpenIndex(b, "B.IDX", 9, false);
  int32_t reference;
  std::string key;
  // On the freshly opened index, NextKey starts at the first entry without a reset. In B the
  // smallest key comes from i = 1000, so it is Key(1000) + "B" with reference -1000.
  NextKey(b, reference, key);
  EXPECT_EQ(key, Key(1000) + "B");
  EXPECT_EQ(reference, -1000);
  CloseIndex(b);
}

TEST_F(IndexTest, OpenMissingIndexIsSoft) {
  OpenIndex(index_, "NONE.IDX", 15, true);
  EXPECT_FALSE(StoreOk);
  EXPECT_EQ(StoreStatus, 2);
  // An index that failed to open reads as empty.
  EXPECT_EQ(Next(), std::nullopt);
}

}  // namespace
}  // namespace fenk::storetest
