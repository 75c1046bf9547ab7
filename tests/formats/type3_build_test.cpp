// The manager's index build against the obvious one: indexes made with their
// placeholder, the placeholder deleted, then one AddKey per key of every live
// record in record order, the keys taken by DoorKeyOf (the door's form). The files must come
// out byte for byte the same.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "dbase/dbf_table.h"
#include "dbase/dbf_writer.h"
#include "formats/setup_files.h"
#include "formats/type3_database.h"
#include "store/store.h"

namespace fenk {
namespace {

namespace fs = std::filesystem;

// The table lies in home_, and setup_.DbfPath ends in the same name, so Type3ShortName gives
// MEMBERS for the index file names.
constexpr const char* TableName = "MEMBERS.DBF";
// NAME, BORN, NUMBER and REMARK are key fields; CITY is not.
const std::vector<int> KeyFields = {1, 2, 4, 5};

using Row = std::vector<std::string>;  // NAME, BORN, CITY, NUMBER, REMARK

// Tallies from the reference build, the records read and the keys added, which are compared with
// what BuildType3Indexes reports.
struct Counts {
  int32_t records = 0;
  int64_t keys = 0;
};

class Type3BuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/fenk-t3build-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    home_ = dir_ + "/home";
    reference_ = dir_ + "/reference";
    fs::create_directories(home_);
    fs::create_directories(reference_);
    // The global record store is reset before each test, and TearDown resets it again before the
    // directory is removed.
    InitRecordStore();
    setup_.DbfPath = std::string("C:\\BBS\\DOORS\\") + TableName;
    // The Handling letters match KeyFields: fields 1, 2, 4 and 5 are 'K', and field 3, CITY, is
    // 'N'.
    const char handling[5] = {'K', 'K', 'N', 'K', 'K'};
    for (int i = 0; i < 5; ++i) setup_.Fields[i].Handling = handling[i];
  }
  void TearDown() override {
    InitRecordStore();
    fs::remove_all(dir_);
  }

  std::string TablePath() const { return home_ + "/" + TableName; }

  void WriteTable(const std::vector<Row>& rows, const std::vector<bool>& deleted) {
    DbfTableWriter writer;
    ASSERT_TRUE(writer.Create(TablePath(), {{"NAME", 'C', 30},
                                            {"BORN", 'D', 8},
                                            {"CITY", 'C', 20},
                                            {"NUMBER", 'N', 6},
                                            {"REMARK", 'C', 70}}));
    // rows and deleted run in step, and each row is added with its own deleted flag.
    for (size_t n = 0; n < rows.size(); ++n) ASSERT_TRUE(writer.Add(rows[n], deleted[n]));
    ASSERT_TRUE(writer.Finish());
  }

  // MakeType3Indexes in homeDir, as the manager does before a build.
  void MakeIndexes(const std::string& homeDir) {
    DbfTable table;
    OpenDbfFile(table, TablePath());
    ASSERT_TRUE(table.DbfOpen);
    ASSERT_TRUE(MakeType3Indexes(setup_, table, homeDir));
    CloseDbfFile(table);
  }

  // The reference build makes fresh indexes, then removes the PlaceholderKey entry with reference
  // 1 from each key index, then makes one AddKey per non-empty key of each readable record, in
  // record order. The owner index is never opened here, so it stays as MakeType3Indexes left it.
  Counts BuildOneByOne(const std::string& homeDir) {
    Counts counts;
    DbfTable table;
    OpenDbfFile(table, TablePath());
    EXPECT_TRUE(table.DbfOpen);
    EXPECT_TRUE(MakeType3Indexes(setup_, table, homeDir));
    const std::string shortName = Type3ShortName(setup_.DbfPath.str());
    std::vector<StoreIndex> index(KeyFields.size());
    for (size_t k = 0; k < KeyFields.size(); ++k) {
      // The index files are numbered from 1, while KeyFields is walked from 0, hence k + 1.
      OpenIndex(index[k], Type3KeyIndexName(homeDir, shortName, int(k) + 1), Type3KeyLength(table, KeyFields[k]),
                true);
      EXPECT_TRUE(StoreOk);
      StoreKey key = PlaceholderKey;
      int32_t reference = 1;
      DeleteKey(index[k], reference, key);
      EXPECT_TRUE(StoreOk);
    }
    for (int32_t n = 1; n <= table.recordsAvailable; ++n) {
      // A record that ReadDbfRecord refuses, such as a deleted one, counts neither as a record nor
      // for keys.
      if (!ReadDbfRecord(table, n)) continue;
      ++counts.records;
      for (size_t k = 0; k < KeyFields.size(); ++k) {
        StoreKey key = DoorKeyOf(table, KeyFields[k]);
        if (key.empty()) continue;
        AddKey(index[k], n, key);
        EXPECT_TRUE(StoreOk);
        ++counts.keys;
      }
    }
    for (StoreIndex& i : index) CloseIndex(i);
    CloseDbfFile(table);
    return counts;
  }

  std::vector<std::string> IndexFileNames() const {
    const std::string shortName = Type3ShortName(setup_.DbfPath.str());
    std::vector<std::string> names;
    // Gives MEMBERS1.IDX to MEMBERS4.IDX, then MEMBERSO.IDX.
    for (size_t k = 1; k <= KeyFields.size(); ++k) names.push_back(shortName + std::to_string(k) + ".IDX");
    names.push_back(shortName + "O.IDX");
    return names;
  }

  // Builds both ways and compares every index file.
  void ExpectSameAsOneByOne(int referenceCacheSlots = DefaultPageCacheSlots) {
    MakeIndexes(home_);
    // The indexes are made first, so the build starts from the same files the reference starts
    // from.
    const Type3BuildResult built = BuildType3Indexes(setup_, TablePath(), home_);
    ASSERT_TRUE(built.tableOpened);
    // The store is reset before the reference build, here with the given cache size, so no state
    // from the first build carries over.
    InitRecordStore(referenceCacheSlots);
    const Counts expected = BuildOneByOne(reference_);
    EXPECT_EQ(built.records, expected.records);
    EXPECT_EQ(built.keysAdded, expected.keys);
    for (const std::string& name : IndexFileNames()) {
      const std::vector<char> ours = ReadBytes(home_ + "/" + name);
      const std::vector<char> theirs = ReadBytes(reference_ + "/" + name);
      EXPECT_FALSE(ours.empty()) << name;
      EXPECT_EQ(ours.size(), theirs.size()) << name;
      EXPECT_EQ(FirstDifference(ours, theirs), -1) << name;
    }
  }

  static std::vector<char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // -1 when the two are equal (a failure shows an offset, not megabytes).
  static int64_t FirstDifference(const std::vector<char>& a, const std::vector<char>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
      if (a[i] != b[i]) return int64_t(i);
    // When the common part is equal, unequal sizes report the shorter length: files of 5 and 8
    // bytes whose first 5 bytes match give 5.
    return a.size() == b.size() ? -1 : int64_t(std::min(a.size(), b.size()));
  }

  std::string dir_, home_, reference_;
  Type3Setup setup_;
};

// Words from small lists, so that every key has duplicates.
std::vector<Row> RandomRows(int count, uint32_t seed) {
  // The fixed seed makes the rows the same on every run.
  std::mt19937 rng(seed);
  auto word = [&](int length) {
    std::string w(1, char('A' + rng() % 26));
    for (int i = 1; i < length; ++i) w += char('a' + rng() % 26);
    return w;
  };
  // Only 400 surnames and 60 given names serve up to 20000 rows, which forces many repeated NAME
  // keys.
  std::vector<std::string> surnames(400), given(60);
  for (auto& s : surnames) s = word(4 + int(rng() % 9));
  for (auto& s : given) s = word(3 + int(rng() % 7));
  std::vector<Row> rows;
  char date[16];
  for (int n = 0; n < count; ++n) {
    const int day = int(rng() % 2000);
    // The year is 1950 + day / 365, the month 1 + day % 12 and the day of month 1 + day % 28,
    // which always gives a real date: day 1999 gives 19550812.
    std::snprintf(date, sizeof date, "%04d%02d%02d", 1950 + day / 365, 1 + day % 12, 1 + day % 28);
    rows.push_back({surnames[rng() % surnames.size()] + ", " + given[rng() % given.size()], date,
                    word(4 + int(rng() % 8)), std::to_string(rng() % 500), word(3) + " " + word(5 + int(rng() % 10))});
  }
  return rows;
}

TEST_F(Type3BuildTest, TwentyThousandRecordsGiveTheFilesOfTheOneByOneBuild) {
  const std::vector<Row> rows = RandomRows(20000, 99);
  WriteTable(rows, std::vector<bool>(rows.size(), false));
  // The reference runs with a tiny page cache: the files must not depend on it.
  ExpectSameAsOneByOne(64);
  DbfTable table;
  OpenDbfFile(table, TablePath());
  // After the build, the indexes hold keys.
  EXPECT_TRUE(Type3IndexesHoldKeys(setup_, table, home_));
  CloseDbfFile(table);
}

TEST_F(Type3BuildTest, DeletedRecordsAndBlankKeysAreLeftOut) {
  std::vector<Row> rows = RandomRows(300, 7);
  std::vector<bool> deleted(rows.size(), false);
  for (size_t n = 0; n < rows.size(); n += 7) deleted[n] = true;  // the first record too
  deleted.back() = true;
  const std::string longName = "Ab" + std::string(20, ' ') + "Z";  // cut to 15 keeps blanks
  const std::vector<Row> special = {
      {"", "", "Nowhere", "", ""},                                   // no key at all
      {"   leading blanks", "19600101", "", "7", "x"},
      {"smith, ann", "19600101", "", "     7", "lower case"},
      {longName, "", "", "123456", std::string(66, ' ') + "past 65"},  // remark key 15 blanks
      {"\xE9mile \xC4gypten", "20001231", "", "-12", std::string(60, '-') + "crossing 65"},
      {"SMITH, ANN", "19600101", "", "7", "exactly fifteen"},
      {"Smith, Ann ", "19600101", "", "7.5", std::string(70, 'z')},
  };
  // Each special row goes at 10 + 41 i (10, 51, and so on up to 256) and is made live even where
  // the every-seventh pattern deleted it, as at 133, which is 7 * 19.
  for (size_t i = 0; i < special.size(); ++i) {
    const size_t at = 10 + i * 41;
    rows[at] = special[i];
    deleted[at] = false;
  }
  // A deleted copy of the row with no keys goes at row 60, a row the pattern left live.
  rows[60] = special[0];
  deleted[60] = true;
  WriteTable(rows, deleted);
  ExpectSameAsOneByOne();
}

TEST_F(Type3BuildTest, EveryRecordDeletedLeavesEmptyIndexes) {
  const std::vector<Row> rows = RandomRows(50, 3);
  // With every record deleted, both builds add nothing, and Type3IndexesHoldKeys then finds no
  // keys.
  WriteTable(rows, std::vector<bool>(rows.size(), true));
  ExpectSameAsOneByOne();
  DbfTable table;
  OpenDbfFile(table, TablePath());
  EXPECT_FALSE(Type3IndexesHoldKeys(setup_, table, home_));
  CloseDbfFile(table);
}

}  // namespace
}  // namespace fenk
