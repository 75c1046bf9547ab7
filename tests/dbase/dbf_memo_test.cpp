// Reading memos of both forms, and appending memos, also to damaged files.
#include "dbase/dbase_fixture.h"
#include "dbase/dbf_format.h"

namespace fenk::dbasetest {
namespace {

using namespace std::string_literals;

class MemoTest : public DbaseTest {
 protected:
  // A table NAME C 10, NOTES M 10 of the given version, its records' memo
  // fields holding the given texts.
  std::string Table(uint8_t version, const std::vector<std::string>& memoFields) {
    DbfWriteOptions o;
    o.version = version;
    std::vector<std::vector<std::string>> rows;
    for (size_t i = 0; i < memoFields.size(); ++i) rows.push_back({"rec" + std::to_string(i + 1), memoFields[i]});
    return MakeTable("NOTES.DBF", {{"NAME", 'C', 10}, {"NOTES", 'M', 10}}, rows, o);
  }
  std::string MemoOf(int32_t record) {
    EXPECT_TRUE(LoadRecordFields(table_, record, "OO"));
    std::string text;
    EXPECT_EQ(ReadMemoText(table_, 1, text), MemoRead::Ok);
    return text;
  }
  // Writes text as the memo of record n and saves the record.
  void SaveMemo(int32_t n, const std::string& text) {
    ASSERT_TRUE(LoadRecordFields(table_, n, "OO"));
    ASSERT_TRUE(WriteMemo(table_, 2, text));
    ASSERT_TRUE(SaveDbfRecord(table_, 'E', n));
  }
  std::string memoPath() const { return Path("NOTES.DBT"); }
};

TEST_F(MemoTest, PeerFormsReadBack) {
  std::vector<int32_t> blocks;
  const std::string longText(1300, 'L');
  ASSERT_TRUE(WriteMemoFile(memoPath(), MemoForm::IV, {"first memo\r\nline two", longText}, blocks, "NOTES"));
  Table(dbf::VersionIVMemo, {MemoFieldText(MemoForm::IV, blocks[0]), MemoFieldText(MemoForm::IV, blocks[1])});
  OpenDbfFile(table_, Path("NOTES.DBF"));
  ASSERT_TRUE(table_.MemoFileExists);
  EXPECT_EQ(MemoOf(1), "first memo\r\nline two");  // exactly length - 8 bytes
  EXPECT_EQ(MemoOf(2), longText);                  // across block boundaries
  EXPECT_EQ(SplitMemoLines(MemoOf(1)), (std::vector<std::string>{"first memo", "line two"}));
}

// Damaged memo files read as far as they hold text and never crash.
TEST_F(MemoTest, DamagedMemosReadSoundly) {
  std::string file(512 * 6, '\0');
  file[0] = 6;
  auto block = [&](int b) { return size_t(512 * b); };
  file.replace(block(1), 12, "\xFF\xFF\x08\x00\x05\x00\x00\x00" "abcd"s);  // IV length 5 (< 8)
  file.replace(block(2), 8, "plain\x8Dx\x1A");                              // III text with 8Dh in a IV file
  file.replace(block(3), 11, "\xFF\xFF\x08\x00\x0B\x00\x00\x00" "xyz"s);     // exact IV
  file.replace(block(5), 7, "tail...");                                     // ends at the end of the file
  file.resize(block(5) + 7);
  WriteBytes(memoPath(), file);
  Table(dbf::VersionIVMemo, {"1", "2", "3", "5", "40"});
  OpenDbfFile(table_, Path("NOTES.DBF"));
  EXPECT_EQ(MemoOf(1), "");
  EXPECT_EQ(MemoOf(2), "plain\rx");
  EXPECT_EQ(MemoOf(3), "xyz");
  EXPECT_EQ(MemoOf(4), "tail...");
  EXPECT_EQ(MemoOf(5), "");  // past the end of the file
}

TEST_F(MemoTest, MissingMemoFileOffersNoChangesAndMakesNothing) {
  for (uint8_t version : {dbf::VersionIIIMemo, dbf::VersionIVMemo}) {
    SCOPED_TRACE(int(version));
    const std::string path = Table(version, {"1"});
    const std::string before = ReadBytes(path);
    OpenDbfFile(table_, path);
    EXPECT_FALSE(table_.MemoFileExists);
    EXPECT_FALSE(CanWriteMemos(table_));
    ASSERT_TRUE(LoadRecordFields(table_, 1, "OO"));
    std::string text;
    EXPECT_EQ(ReadMemoText(table_, 1, text), MemoRead::CouldNotOpen);
    SaveError why = SaveError::None;
    EXPECT_FALSE(WriteMemo(table_, 2, "x\r\n", &why));
    EXPECT_EQ(why, SaveError::MemoUnavailable);
    EXPECT_FALSE(fs::exists(memoPath()));
    CloseDbfFile(table_);
    EXPECT_EQ(ReadBytes(path), before);
  }
}

TEST_F(MemoTest, NewDbaseIVMemoFile) {
  const std::string path = Table(dbf::VersionIVSql, {""});
  OpenDbfFile(table_, path);
  ASSERT_TRUE(CanWriteMemos(table_));
  SaveMemo(1, "abc\r\n");
  EXPECT_EQ(table_.FieldText[2], "0000000001");
  const std::string memo = ReadBytes(memoPath());
  ASSERT_EQ(memo.size(), 1024u);
  EXPECT_EQ(dbf::Get32(reinterpret_cast<const uint8_t*>(memo.data())), 2u);
  EXPECT_EQ(memo.substr(8, 8), std::string("NOTES\0\0\0", 8));
  EXPECT_EQ(dbf::Get16(reinterpret_cast<const uint8_t*>(memo.data()) + 20), 512);
  EXPECT_EQ(memo.substr(512, 14), std::string("\xFF\xFF\x08\x00\x0C\x00\x00\x00" "abc\r\x1A\x1A", 14));
  const std::string table = ReadBytes(path);
  EXPECT_EQ(uint8_t(table[0]), dbf::VersionIVMemo);
  OpenDbfFile(table_, path);
  EXPECT_TRUE(table_.MemoFileExists);
  EXPECT_EQ(MemoOf(1), "abc\r");
  EXPECT_EQ(SplitMemoLines(MemoOf(1)), std::vector<std::string>{"abc"});
}

TEST_F(MemoTest, NewDbaseIIIMemoFileAndAppends) {
  const std::string path = Table(dbf::VersionIII, {"", ""});
  OpenDbfFile(table_, path);
  SaveMemo(1, std::string(600, 'm') + "\r\n");
  EXPECT_EQ(table_.FieldText[2], "         1");
  EXPECT_EQ(table_.NextFreeBlock, 3);  // 600 bytes take two blocks
  EXPECT_EQ(ReadBytes(memoPath()).size(), 3u * 512);
  SaveMemo(2, "second\r\n");
  EXPECT_EQ(table_.FieldText[2], "         3");
  SaveMemo(1, "changed\r\n");  // a changed memo goes to the end, never over the old one
  EXPECT_EQ(table_.FieldText[2], "         4");
  EXPECT_EQ(uint8_t(ReadBytes(path)[0]), dbf::VersionIIIMemo);
  OpenDbfFile(table_, path);
  EXPECT_EQ(MemoOf(1), "changed\r");
  EXPECT_EQ(MemoOf(2), "second\r");
  EXPECT_EQ(ReadBytes(memoPath()).substr(512, 4), "mmmm");
}

// A stale or zero next-free number in the memo header never lets a memo
// overwrite another, and the file never shrinks.
TEST_F(MemoTest, AppendsGoPastEverythingTheFileHolds) {
  std::vector<int32_t> blocks;
  ASSERT_TRUE(WriteMemoFile(memoPath(), MemoForm::III, {"one", std::string(700, 't')}, blocks));
  for (uint8_t stale : {0, 2}) {
    SCOPED_TRACE(int(stale));
    std::string memo = ReadBytes(memoPath());
    memo[0] = char(stale);
    memo.append(100, 'z');  // a part block at the end
    WriteBytes(memoPath(), memo);
    const size_t before = memo.size();
    Table(dbf::VersionIIIMemo, {"1", "2"});
    OpenDbfFile(table_, Path("NOTES.DBF"));
    SaveMemo(1, "new\r\n");
    const int32_t start = table_.MemoSlots[1].Block;
    EXPECT_EQ(start, int32_t((before + 511) / 512));
    EXPECT_EQ(MemoOf(2), std::string(700, 't'));
    EXPECT_EQ(MemoOf(1), "new\r");
    EXPECT_GE(ReadBytes(memoPath()).size(), before);
  }
}

TEST_F(MemoTest, ForeignBlockSizeIsReadButNeverWritten) {
  std::string file(64 * 4, '\0');
  file[0] = 3;
  file[20] = 64;
  file.replace(64 * 2, 12, "\xFF\xFF\x08\x00\x0C\x00\x00\x00" "tiny"s);
  WriteBytes(memoPath(), file);
  const std::string path = Table(dbf::VersionIVMemo, {"2"});
  OpenDbfFile(table_, path);
  EXPECT_TRUE(table_.MemoFileExists);
  EXPECT_FALSE(CanWriteMemos(table_));
  EXPECT_EQ(MemoOf(1), "tiny");
  EXPECT_FALSE(WriteMemo(table_, 2, "x\r\n"));
  EXPECT_EQ(ReadBytes(memoPath()), file);
}

TEST(MemoLines, SplitAsShown) {
  struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"abc\r", {"abc"}},
      {"para one\r\n\r\n\r\npara two\r\n", {"para one", "para two"}},
      {std::string(85, 'a') + "\r\n", {std::string(80, 'a'), "aaaaa"}},
      {"before\r\nstop\x81here\r\nafter", {"before", "stop"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitMemoLines(c.text), c.lines) << c.text;
}

}  // namespace
}  // namespace fenk::dbasetest
