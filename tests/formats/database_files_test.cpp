// Making and filling Type 1 and Type 2 databases through the record store,
// read back through the store.
#include "formats/database_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "store/store.h"

namespace fenk {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh directory made by mkdtemp, removed afterwards, and the record store is
// set up before any file is opened through it.
class DatabaseFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/fenk-dbfiles-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    InitRecordStore(16);
  }
  // remove_all takes the database files with the directory, even when an assertion ended the test
  // early.
  void TearDown() override { fs::remove_all(dir_); }

  // Every (key, reference) of an index, in order.
  static std::vector<std::pair<std::string, int32_t>> Entries(StoreIndex& index) {
    std::vector<std::pair<std::string, int32_t>> entries;
    // Resetting first makes the walk start at the lowest key whatever earlier calls left; the loop
    // then stops when NextKey clears StoreOk past the last key, so entries come out in key order,
    // not record order.
    ResetIndexPosition(index);
    int32_t reference = 0;
    StoreKey key;
    for (NextKey(index, reference, key); StoreOk; NextKey(index, reference, key)) entries.emplace_back(key, reference);
    return entries;
  }

  std::string dir_;
};

TEST_F(DatabaseFilesTest, Type1ImportStoresNonBlankLinesAndTheirKeys) {
  Type1Setup setup;
  setup.DbName = "PHONES";
  setup.KeyPrompt[0] = "Name";
  setup.KeyPosition[0] = 1;
  setup.KeyLength[0] = 20;
  setup.KeyPrompt[1] = "City";
  setup.KeyPosition[1] = 12;
  setup.KeyLength[1] = 6;
  setup.KeyPrompt[3] = "Left over";  // key 4 used without key 3
  setup.KeyPosition[3] = 0;
  setup.KeyLength[3] = 0;
  // The checks below show an index file follows a key's prompt: key 4, with a prompt but position
  // and length 0, gets PHONES4.IDX, while key 3, given nothing, gets none.
  ASSERT_TRUE(MakeType1Files(setup, dir_));
  EXPECT_TRUE(fs::exists(dir_ + "/PHONES1.IDX"));
  EXPECT_FALSE(fs::exists(dir_ + "/PHONES3.IDX"));
  EXPECT_TRUE(fs::exists(dir_ + "/PHONES4.IDX"));

  // Six CRLF lines, two of them empty or all blanks; the four others are expected to become
  // records 1 to 4 in file order: smith, adams, short, then the 85-character line.
  std::ofstream(dir_ + "/IN.TXT", std::ios::binary)
      << "smith, jo  Boston\r\n\r\n    \r\nadams, al  Denver  \r\nshort\r\n" << std::string(85, 'z') << "\r\n";
  Type1Files files;
  ASSERT_TRUE(OpenType1Files(setup, dir_, files));
  // Only the four non-blank lines count; a file that is not there gives -1 rather than 0.
  EXPECT_EQ(ImportType1File(setup, files, dir_ + "/IN.TXT"), 4);
  EXPECT_EQ(ImportType1File(setup, files, dir_ + "/NONE.TXT"), -1);
  // Still 4: the failed import added nothing.
  EXPECT_EQ(CountUsedRecords(files.data), 4);

  Type1Record record;
  GetRec(files.data, 2, &record);
  EXPECT_EQ(record.Text.str(), "adams, al  Denver  ");  // trailing blanks kept
  GetRec(files.data, 4, &record);
  // The 85-character line comes back with 79 characters, so text past that is cut.
  EXPECT_EQ(record.Text.str(), std::string(79, 'z'));

  using Entry = std::pair<std::string, int32_t>;
  // Key 1 is upper-cased and held to 15 characters although set to 20, so "smith, jo  Boston" is
  // keyed "SMITH, JO  BOST".
  EXPECT_EQ(Entries(files.keys[0]), (std::vector<Entry>{{"ADAMS, AL  DENV", 2},
                                                        {"SHORT", 3},
                                                        {"SMITH, JO  BOST", 1},
                                                        {"ZZZZZZZZZZZZZZZ", 4}}));
  // Key 2 of "short" lies beyond the line: an empty key, still added.
  EXPECT_EQ(Entries(files.keys[1]),
            (std::vector<Entry>{{"", 3}, {"BOSTON", 1}, {"DENVER", 2}, {"ZZZZZZ", 4}}));
  // Key 4 has position and length 0, yet every one of the 4 records still gets an entry in its
  // index.
  EXPECT_EQ(Entries(files.keys[3]).size(), 4u);
  CloseType1Files(setup, files);
}

TEST_F(DatabaseFilesTest, OpeningAType1DatabaseWithAMissingIndexLeavesNothingOpen) {
  Type1Setup setup;
  setup.DbName = "BROKEN";
  setup.KeyPrompt[0] = "Name";
  setup.KeyLength[0] = 10;
  ASSERT_TRUE(MakeType1Files(setup, dir_));
  // Only the index of key 1 goes; the data file stays.
  fs::remove(dir_ + "/BROKEN1.IDX");
  Type1Files files;
  EXPECT_FALSE(OpenType1Files(setup, dir_, files));
  // The failed open also leaves StoreOk false, for callers that test the flag.
  EXPECT_FALSE(StoreOk);
}

TEST_F(DatabaseFilesTest, Type2RecordsAreChainedKeyedAndOwned) {
  Type2Setup setup;
  setup.DbName = "MEMBERS";
  setup.LineCount = 3;
  setup.Lines[0].FieldKind[0] = FieldKey;
  setup.Lines[0].FieldLength[0] = 25;
  setup.Lines[0].FieldKind[1] = FieldOptional;
  setup.Lines[2].FieldKind[1] = FieldKey;
  setup.Lines[2].FieldLength[1] = 6;
  setup.Lines[1].FieldKind[0] = FieldRequired;
  ASSERT_TRUE(MakeType2Files(setup, dir_));
  EXPECT_TRUE(fs::exists(dir_ + "/MEMBERSO.IDX"));
  Type2Files files;
  ASSERT_TRUE(OpenType2Files(setup, dir_, files));
  EXPECT_EQ(files.keyCount, 2);

  std::string first[MaxType2Lines][MaxLineFields] = {{"Karen Anderson", "Sparky"}, {"Springfield"}, {"x", "ham radio"}};
  std::string second[MaxType2Lines][MaxLineFields] = {{"Tom Baker"}, {"Riverside"}, {"", "chess"}};
  // Each record takes one data record per line, three here, and the number of its first line comes
  // back: 1 for the first record, 4 for the second, 6 in use.
  int32_t a = AddType2Values(setup, files, first, "KAREN ANDERSON");
  int32_t b = AddType2Values(setup, files, second, "SYSOP");
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 4);
  EXPECT_EQ(CountUsedRecords(files.data), 6);

  Type2LineRecord line;
  GetRec(files.data, 1, &line);
  EXPECT_EQ(line.Text.str(), "Karen Anderson\xBASparky\xBA\xBA\xBA\xBA");
  EXPECT_EQ(line.NextLine, 2);
  EXPECT_EQ(line.FirstLine, 0);
  GetRec(files.data, 2, &line);
  EXPECT_EQ(line.Text.str(), "Springfield\xBA\xBA\xBA\xBA\xBA");
  EXPECT_EQ(line.NextLine, 3);
  EXPECT_EQ(line.FirstLine, 1);
  GetRec(files.data, 3, &line);
  EXPECT_EQ(line.NextLine, 0);
  EXPECT_EQ(line.FirstLine, 1);

  using Entry = std::pair<std::string, int32_t>;
  EXPECT_EQ(Entries(files.keys[1]), (std::vector<Entry>{{"KAREN ANDERSON", 1}, {"TOM BAKER", 4}}));
  EXPECT_EQ(Entries(files.keys[2]), (std::vector<Entry>{{"CHESS", 4}, {"HAM RA", 1}}));
  // The owner index takes the caller name given to AddType2Values, keyed to the record's first
  // line.
  EXPECT_EQ(Entries(files.owner), (std::vector<Entry>{{"KAREN ANDERSON", 1}}));  // none for SYSOP
  CloseType2Files(files);
}

}  // namespace
}  // namespace fenk
