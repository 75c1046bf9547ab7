// The writer of Type 2 records: storing, rewriting and removing records, with
// the keys taken from the line texts as stored, checked through the store and
// by the file checker.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/database_files.h"
#include "store/checker.h"
#include "store/store.h"

namespace fenk {
namespace {

namespace fs = std::filesystem;
using Entries = std::vector<std::pair<std::string, int32_t>>;

// The separator that closes each value in a line text.
const std::string Sep = "\xBA";

// Three lines: a long note and a Key field that may not fit behind it, a
// Key field and a required phone, and a remark.
Type2Setup NotesSetup() {
  Type2Setup setup;
  setup.DbName = "NOTES";
  setup.LineCount = 3;
  // Takes 1-based line and field numbers and sets that field's prompt, length and kind.
  auto field = [&setup](int i, int j, int length, uint8_t kind) {
    setup.Lines[i - 1].FieldPrompt[j - 1] = "Field";
    setup.Lines[i - 1].FieldLength[j - 1] = static_cast<uint8_t>(length);
    setup.Lines[i - 1].FieldKind[j - 1] = kind;
  };
  field(1, 1, 75, FieldOptional);
  field(1, 2, 15, FieldKey);
  field(2, 1, 20, FieldKey);
  field(2, 2, 14, FieldRequired);
  field(3, 1, 40, FieldOptional);
  return setup;
}

class Type2WriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/fenk-type2w-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // The record store is reset with 16 page cache slots before each test, so every test starts
    // from the same global store state.
    InitRecordStore(16);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Makes fresh data, key and owner files for the setup and opens them into files_. The copy kept
  // in setup_ is what every later helper passes on.
  void Open(const Type2Setup& setup) {
    setup_ = setup;
    ASSERT_TRUE(MakeType2Files(setup_, dir_));
    ASSERT_TRUE(OpenType2Files(setup_, dir_, files_));
  }

  // Values [i][j]: field j + 1 of line i + 1.
  int32_t Store(const std::vector<std::vector<std::string>>& lines, const std::string& owner) {
    std::string values[MaxType2Lines][MaxLineFields];
    for (size_t i = 0; i < lines.size(); ++i)
      for (size_t j = 0; j < lines[i].size(); ++j) values[i][j] = lines[i][j];
    // Returns the record number of the first line, which every key and owner entry refers to.
    return AddType2Values(setup_, files_, values, owner);
  }

  // Fills the lines from the chain that starts at first. The tests index them from 1, and a line
  // the chain does not reach stays empty.
  Type2RecordLines Read(int32_t first) {
    Type2RecordLines lines;
    ReadType2Record(setup_, files_, first, lines);
    return lines;
  }

  static Entries Of(StoreIndex& index) {
    Entries entries;
    ResetIndexPosition(index);
    int32_t reference = 0;
    StoreKey key;
    // Walks the index from its start until StoreOk turns false, collecting each key with its
    // record number in the order NextKey gives them.
    for (NextKey(index, reference, key); StoreOk; NextKey(index, reference, key)) entries.emplace_back(key, reference);
    return entries;
  }

  // Closes the files and returns the checker's findings on all of them.
  std::vector<std::string> CloseAndCheck() {
    // The key count is taken before the files are closed. Each key index is then checked with the
    // length of its own key field, and the owner index with the full key length.
    const int keys = files_.keyCount;
    CloseType2Files(files_);
    std::vector<std::string> faults = CheckDataFile(DataFileName(dir_, setup_.DbName), DataRecordSize);
    std::vector<Type2KeyField> fields = Type2KeyFields(setup_);
    for (int k = 1; k <= keys; ++k) {
      const std::string name = KeyIndexName(dir_, setup_.DbName, k);
      // k runs from 1, but the list from Type2KeyFields is 0-based, hence k - 1.
      for (const std::string& f : CheckIndexFile(name, Type2KeyLength(setup_, fields[size_t(k - 1)]), true))
        faults.push_back(name + ": " + f);
    }
    const std::string owner = OwnerIndexName(dir_, setup_.DbName);
    for (const std::string& f : CheckIndexFile(owner, MaxKeyLen, true)) faults.push_back(owner + ": " + f);
    return faults;
  }

  std::string dir_;
  Type2Setup setup_;
  Type2Files files_;
};

// Line 1's values pass 80 characters: "Keyvalue" keeps "Keyv" and loses its
// separator, so the stored text has an empty Tag. Were the key taken from the
// value entered, removing the record by its stored text would leave the key
// behind, pointing at a freed record.
TEST_F(Type2WriterTest, AValueCutFromTheLineTextIsKeyedAsStoredAndRemovedWithoutLeftovers) {
  Open(NotesSetup());
  // A second record keeps the indexes from emptying, so the removal below must take out exactly
  // the first record's entries and nothing else.
  const int32_t other = Store({{"Other", "Zulu"}, {"Boston", "555-0101"}, {""}}, "TOM BAKER");
  const int32_t first =
      Store({{std::string(75, 'n'), "Keyvalue"}, {"Springfield", "555-0100"}, {"x"}}, "KAREN ANDERSON");
  const Type2RecordLines lines = Read(first);
  // The 75 n's and a bar make 76 characters, so only "Keyv" of "Keyvalue" fits in 80 and its
  // closing bar is cut. The Tag value is therefore empty, and key 1 files this record under the
  // empty key.
  EXPECT_EQ(lines[1].Text.str(), std::string(75, 'n') + Sep + "Keyv");
  EXPECT_EQ(lines[2].Text.str(), "Springfield" + Sep + "555-0100" + Sep + Sep + Sep + Sep);
  EXPECT_EQ(Of(files_.keys[1]), (Entries{{"", first}, {"ZULU", other}}));
  EXPECT_EQ(Of(files_.keys[2]), (Entries{{"BOSTON", other}, {"SPRINGFIELD", first}}));
  EXPECT_EQ(Of(files_.owner), (Entries{{"KAREN ANDERSON", first}, {"TOM BAKER", other}}));

  // The removal goes by the texts as read back, so the empty key, the SPRINGFIELD key and the
  // owner entry all go. Only the other record's three lines stay in use.
  EXPECT_EQ(RemoveType2Record(setup_, files_, first, lines), 3);
  EXPECT_EQ(Of(files_.keys[1]), (Entries{{"ZULU", other}}));
  EXPECT_EQ(Of(files_.keys[2]), (Entries{{"BOSTON", other}}));
  EXPECT_EQ(Of(files_.owner), (Entries{{"TOM BAKER", other}}));
  EXPECT_EQ(CountUsedRecords(files_.data), 3);
  EXPECT_EQ(CloseAndCheck(), std::vector<std::string>{});
}

TEST_F(Type2WriterTest, StoringChainsTheLinesAndFilesEveryKeyUnderLineOne) {
  Open(NotesSetup());
  const int32_t first = Store({{"note", "Tag one"}, {"Place", "555"}, {"remark"}}, "KAREN ANDERSON");
  // In an empty data file the first record takes number 1, and its lines take 1, 2 and 3 in order.
  EXPECT_EQ(first, 1);
  Type2LineRecord line;
  GetRec(files_.data, 1, &line);
  EXPECT_EQ(line.NextLine, 2);
  EXPECT_EQ(line.FirstLine, 0);
  GetRec(files_.data, 2, &line);
  EXPECT_EQ(line.NextLine, 3);
  EXPECT_EQ(line.FirstLine, 1);
  GetRec(files_.data, 3, &line);
  EXPECT_EQ(line.Text.str(), "remark" + Sep + Sep + Sep + Sep + Sep);
  EXPECT_EQ(line.NextLine, 0);
  EXPECT_EQ(line.FirstLine, 1);
  EXPECT_EQ(Of(files_.keys[1]), (Entries{{"TAG ONE", 1}}));
  EXPECT_EQ(Of(files_.keys[2]), (Entries{{"PLACE", 1}}));
  EXPECT_EQ(CloseAndCheck(), std::vector<std::string>{});
}

TEST_F(Type2WriterTest, TheOwnerEntryIsLeftOutForTheSysopAndForNoOwner) {
  Open(NotesSetup());
  // No owner entry is made for the owner SYSOP or for an empty owner, but their keys still go in,
  // as the three entries in key 1 show.
  Store({{"a", "A"}, {"P", "1"}}, "SYSOP");
  Store({{"b", "B"}, {"P", "1"}}, "");
  const int32_t c = Store({{"c", "C"}, {"P", "1"}}, "BARTHOLOMEW JONES-SMITH");
  // The owner key is cut to 15 characters, giving BARTHOLOMEW JON.
  EXPECT_EQ(Of(files_.owner), (Entries{{"BARTHOLOMEW JON", c}}));
  EXPECT_EQ(Of(files_.keys[1]).size(), 3u);
  EXPECT_EQ(CloseAndCheck(), std::vector<std::string>{});
}

TEST_F(Type2WriterTest, RewritingReplacesTheKeysOfTheOldTextsAndKeepsChainAndOwner) {
  Open(NotesSetup());
  const int32_t first =
      Store({{std::string(75, 'n'), "Keyvalue"}, {"Springfield", "555-0100"}, {"x"}}, "KAREN ANDERSON");
  const int32_t other = Store({{"o", "Other"}, {"Boston", "555-0101"}}, "TOM BAKER");
  const Type2RecordLines old = Read(first);
  Type2RecordTexts texts;
  texts[1] = "short" + Sep + "New tag" + Sep + Sep + Sep + Sep;
  texts[2] = old[2].Text.str();
  texts[3] = "changed" + Sep + Sep + Sep + Sep + Sep;
  // The count is the number of lines written, here all three along the chain.
  EXPECT_EQ(RewriteType2Record(setup_, files_, first, old, texts), 3);

  const Type2RecordLines now = Read(first);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(now[i].Text.str(), texts[size_t(i)]) << "line " << i;
    // A rewrite changes texts only: each line's record number and both of its links stay the same.
    EXPECT_EQ(now[i].NextLine, old[i].NextLine) << "line " << i;
    EXPECT_EQ(now[i].FirstLine, old[i].FirstLine) << "line " << i;
  }
  // The empty key left by the old cut-off Tag is gone, and NEW TAG is filed for the same first
  // record.
  EXPECT_EQ(Of(files_.keys[1]), (Entries{{"NEW TAG", first}, {"OTHER", other}}));
  EXPECT_EQ(Of(files_.keys[2]), (Entries{{"BOSTON", other}, {"SPRINGFIELD", first}}));
  EXPECT_EQ(Of(files_.owner), (Entries{{"KAREN ANDERSON", first}, {"TOM BAKER", other}}));
  EXPECT_EQ(CloseAndCheck(), std::vector<std::string>{});
}

// A NextLine that names no record of the data file (a damaged chain) ends a
// rewrite there, and a removal deletes only the lines it can name.
TEST_F(Type2WriterTest, ADamagedChainEndsAtTheFirstLineNumberThatNamesNoRecord) {
  Open(NotesSetup());
  const int32_t first = Store({{"n", "Tag"}, {"Place", "1"}, {"remark"}}, "KAREN ANDERSON");
  Type2LineRecord line;
  GetRec(files_.data, first + 1, &line);
  line.NextLine = 999;
  PutRec(files_.data, first + 1, &line);
  const Type2RecordLines old = Read(first);
  EXPECT_TRUE(old[3].Text.empty());

  Type2RecordTexts texts;
  texts[1] = "n" + Sep + "Other tag" + Sep + Sep + Sep + Sep;
  texts[2] = "Town" + Sep + "2" + Sep + Sep + Sep + Sep;
  texts[3] = "never written" + Sep + Sep + Sep + Sep + Sep;
  // Only the two reachable lines are written, and the count says so; texts[3] is never used.
  EXPECT_EQ(RewriteType2Record(setup_, files_, first, old, texts), 2);
  GetRec(files_.data, first + 2, &line);
  // Record first + 2, the third line the chain lost, keeps its old text.
  EXPECT_EQ(line.Text.str(), "remark" + Sep + Sep + Sep + Sep + Sep);
  EXPECT_EQ(Of(files_.keys[1]), (Entries{{"OTHER TAG", first}}));
  EXPECT_EQ(Of(files_.keys[2]), (Entries{{"TOWN", first}}));

  // The record is read again so the removal sees the rewritten texts. Its keys and its owner entry
  // all go, but record first + 2 is never reached and stays in use.
  EXPECT_EQ(RemoveType2Record(setup_, files_, first, Read(first)), 3);
  EXPECT_EQ(Of(files_.keys[1]), Entries{});
  EXPECT_EQ(Of(files_.keys[2]), Entries{});
  EXPECT_EQ(Of(files_.owner), Entries{});
  EXPECT_EQ(CountUsedRecords(files_.data), 1);  // the line the chain lost
  EXPECT_EQ(CloseAndCheck(), std::vector<std::string>{});
}

// Record numbers are reused: the owner entry removed is the one referring
// to the record, found from the index's start whatever its key.
TEST_F(Type2WriterTest, RemovingFindsTheRecordsOwnerEntryAmongAllOwners) {
  Type2Setup setup = NotesSetup();
  // With one line per record, each record is a single data record, so each store takes one record
  // number.
  setup.LineCount = 1;
  Open(setup);
  std::vector<int32_t> numbers;
  // ANNA and ZACK each own two records, so an owner key alone cannot tell which entry to remove.
  for (const char* owner : {"ANNA", "ZACK", "ANNA", "MIKE", "ZACK"})
    numbers.push_back(Store({{"n", std::string("Tag ") + owner}}, owner));
  // Removes the second ZACK record and then the first ANNA record. The entries left must be the
  // ones for the other three record numbers.
  EXPECT_EQ(RemoveType2Record(setup_, files_, numbers[4], Read(numbers[4])), 1);
  EXPECT_EQ(RemoveType2Record(setup_, files_, numbers[0], Read(numbers[0])), 1);
  EXPECT_EQ(Of(files_.owner), (Entries{{"ANNA", numbers[2]}, {"MIKE", numbers[3]}, {"ZACK", numbers[1]}}));
  // The freed numbers go to the next records, with owner entries of their own.
  const int32_t again = Store({{"n", "Tag again"}}, "ZACK");
  // Of the two freed numbers, the next store takes numbers[0].
  EXPECT_EQ(again, numbers[0]);
  EXPECT_EQ(Of(files_.owner),
            (Entries{{"ANNA", numbers[2]}, {"MIKE", numbers[3]}, {"ZACK", numbers[0]}, {"ZACK", numbers[1]}}));
  EXPECT_EQ(CloseAndCheck(), std::vector<std::string>{});
}

// Key fields are numbered over the record in line, then field order; only
// the first five have an index.
TEST_F(Type2WriterTest, KeysAreNumberedOverTheRecordAndOnlyFiveAreIndexed) {
  Type2Setup setup;
  setup.DbName = "MANY";
  setup.LineCount = 2;
  for (int j = 0; j < 3; ++j) {
    setup.Lines[0].FieldKind[j] = FieldKey;
    setup.Lines[0].FieldLength[j] = 10;
    setup.Lines[1].FieldKind[j] = FieldKey;
    setup.Lines[1].FieldLength[j] = 10;
  }
  setup.Lines[1].FieldKind[0] = FieldOptional;
  setup.Lines[1].FieldLength[3] = 10;
  setup.Lines[1].FieldKind[3] = FieldKey;
  Open(setup);
  EXPECT_EQ(files_.keyCount, 5);
  // "a", "b" and "c" are keys 1 to 3, and "d" and "e" are keys 4 and 5. "f" is the sixth key and
  // is filed nowhere.
  const int32_t first = Store({{"a", "b", "c"}, {"not a key", "d", "e", "f"}}, "ANNA");
  // Slot 0 is an unused placeholder, so expected[k] lines up with the 1-based key numbers.
  const char* expected[] = {"", "A", "B", "C", "D", "E"};
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(Of(files_.keys[size_t(k)]), (Entries{{expected[k], first}})) << "key " << k;
  EXPECT_EQ(RemoveType2Record(setup_, files_, first, Read(first)), 2);
  // The removal empties all five indexes.
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(Of(files_.keys[size_t(k)]), Entries{}) << "key " << k;
  EXPECT_EQ(CloseAndCheck(), std::vector<std::string>{});
}

size_t OpenDescriptors() {
  // Counts this process's open descriptors through /proc/self/fd. The iterator's own descriptor is
  // counted in both readings, so comparing them still shows a leak.
  return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

TEST_F(Type2WriterTest, OpeningWithAMissingKeyIndexLeavesNothingOpenAndKeepsTheStatus) {
  Type2Setup setup = NotesSetup();
  ASSERT_TRUE(MakeType2Files(setup, dir_));
  // Key index 2 is removed, so the opening fails after other files may already be open. The
  // descriptor count then shows that none are left behind.
  fs::remove(KeyIndexName(dir_, "NOTES", 2));
  const size_t before = OpenDescriptors();
  Type2Files files;
  EXPECT_FALSE(OpenType2Files(setup, dir_, files));
  // The failure is reported through the store's global status, which must still hold 2 after the
  // opening has closed whatever it had opened.
  EXPECT_FALSE(StoreOk);
  EXPECT_EQ(StoreStatus, 2);  // file not found
  EXPECT_EQ(files.keyCount, 0);
  EXPECT_EQ(OpenDescriptors(), before);

  // With the data file gone as well, the opening fails the same way and again leaves no descriptor
  // open.
  fs::remove(DataFileName(dir_, "NOTES"));
  EXPECT_FALSE(OpenType2Files(setup, dir_, files));
  EXPECT_EQ(StoreStatus, 2);
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(Type2WriterTest, AMissingOwnerIndexIsMadeOnOpening) {
  Type2Setup setup = NotesSetup();
  ASSERT_TRUE(MakeType2Files(setup, dir_));
  // Unlike a missing key index, a missing owner index does not fail the opening: it is made anew
  // and passes the check without faults.
  fs::remove(OwnerIndexName(dir_, "NOTES"));
  Type2Files files;
  ASSERT_TRUE(OpenType2Files(setup, dir_, files));
  // keyCount is 2, the setup's two Key fields.
  EXPECT_EQ(files.keyCount, 2);
  CloseType2Files(files);
  EXPECT_TRUE(fs::exists(OwnerIndexName(dir_, "NOTES")));
  EXPECT_EQ(CheckIndexFile(OwnerIndexName(dir_, "NOTES"), MaxKeyLen, true), std::vector<std::string>{});
}

}  // namespace
}  // namespace fenk
