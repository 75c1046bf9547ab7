// Opening tables, reading records into field texts, and saving records.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "dbase/dbase_fixture.h"
#include "dbase/dbf_format.h"

namespace fenk::dbasetest {
namespace {

using dbf::Get16;
using dbf::Get32;

// Tests for opening dBase tables, loading records into field texts and saving records. Each test
// writes a table with the fixture's MakeTable in its temporary directory, opens it into table_
// with OpenDbfFile, then checks the table's header fields, its field texts or the file's bytes.
// Saves go through SaveDbfRecord, with 'A' appending and 'E' rewriting record n. Every refused or
// failed save is checked by comparing ReadBytes before and after, so the file must stay byte for
// byte the same. Bytes lets Get16 and Get32 read little-endian header values out of a file held as
// a string, and the header date compared after a save comes from the fixture's virtual clock,
// started on day 13 of month 12 of 2026.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Each case gives a version byte, whether the writer adds one extra header byte, and the
// HeaderStyle expected: the extra byte gives style 0, versions 03h and 83h give 1, and 8Bh and 43h
// give 2.
TEST_F(DbaseTest, VersionsAndHeaderForms) {
  struct Case {
    uint8_t version;
    bool extra;
    int style;
  } cases[] = {{0x03, false, 1}, {0x83, false, 1}, {0x8B, false, 2}, {0x43, false, 2},
               {0x03, true, 0},  {0x8B, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.version));
    DbfWriteOptions o;
    o.version = c.version;
    o.extraHeaderByte = c.extra;
    const std::string path = MakeTable("T.DBF", {{"NAME", 'C', 12}, {"QTY", 'N', 4}}, {{"a", "1"}}, o);
    OpenDbfFile(table_, path);
    ASSERT_TRUE(table_.DbfOpen) << table_.Type3ErrorText;
    EXPECT_EQ(table_.HeaderStyle, c.style);
    EXPECT_EQ(table_.FieldCount, 2);
    // One deletion-flag byte plus the 12-byte NAME and the 4-byte QTY makes 17.
    EXPECT_EQ(table_.RecordLength, 17);
    EXPECT_EQ(table_.DisplayWidth[1], 12);
    EXPECT_EQ(table_.recordsAvailable, 1);
    CloseDbfFile(table_);
  }
}

// Twenty-five fields are all counted, but only the first 20 are used, so the handling string and
// FieldText reach field 20 while RawFieldBytes still reaches field 25.
TEST_F(DbaseTest, TwentyFiveFieldsUseTwenty) {
  std::vector<DbfFieldSpec> fields;
  std::vector<std::string> values;
  for (int i = 1; i <= 25; ++i) {
    fields.push_back({"F" + std::to_string(i), 'C', 3});
    values.push_back("v" + std::to_string(i));
  }
  OpenDbfFile(table_, MakeTable("WIDE.DBF", fields, {values}));
  ASSERT_TRUE(table_.DbfOpen);
  EXPECT_EQ(table_.FieldCount, 25);
  EXPECT_EQ(table_.UsedFields, 20);
  ASSERT_TRUE(LoadRecordFields(table_, 1, std::string(20, 'O')));
  EXPECT_EQ(table_.FieldText[20], "v20");
  EXPECT_EQ(RawFieldBytes(table_, 25), "v25");
}

// Missing files, unaccepted versions and tables of an impossible shape are
// refused with a reason, and the file is never changed.
TEST_F(DbaseTest, RefusedTablesStayUntouched) {
  // The good table has two fields, so its header is 32 + 2 × 32 + 1 = 97 bytes, its terminator
  // sits at offset 96, and its record length is 1 + 5 + 3 = 9.
  const std::string good = ReadBytes(MakeTable("G.DBF", {{"A", 'C', 5}, {"B", 'N', 3}}, {{"x", "1"}}));
  auto patched = [&](int offset, std::string bytes) {
    std::string t = good;
    t.replace(size_t(offset), bytes.size(), bytes);
    return t;
  };
  std::string tooLong = good;
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"version 30h", patched(0, "\x30"), " Version Unknown, 48"},
      {"version F5h", patched(0, "\xF5"), " Version Unknown, 245"},
      {"terminator missing", patched(96, "X"), " Bad dBase Header"},
      {"header length 32n+35", patched(8, "\x64"), " Bad dBase Header"},
      {"record length off by one", patched(10, "\x0A"), " Bad dBase Header"},
      {"no field", patched(8, std::string("\x21\x00", 2)), " Bad dBase Header"},
      {"short file", good.substr(0, 20), " Version Unknown, 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Path("B.DBF");
    WriteBytes(path, c.bytes);
    OpenDbfFile(table_, path);
    EXPECT_FALSE(table_.DbfOpen);
    // The reason is the path followed by the error text, the whole cut to 60 characters.
    EXPECT_EQ(table_.Type3ErrorText, (path + c.error).substr(0, 60));
    ClearRecordBuffer(table_);
    int32_t n = 0;
    // A refused table must also refuse an append, even with a cleared buffer.
    EXPECT_FALSE(SaveDbfRecord(table_, 'A', n));
    CloseDbfFile(table_);
    EXPECT_EQ(ReadBytes(path), c.bytes);
  }
  OpenDbfFile(table_, Path("NONE.DBF"));
  EXPECT_FALSE(table_.DbfOpen);
  EXPECT_EQ(table_.Type3ErrorText, ("Could not Open " + Path("NONE.DBF")).substr(0, 60));
}

TEST_F(DbaseTest, TooManyFieldsOrTooLongRecordsAreRefused) {
  // The first table has 129 one-byte fields and the second has records of 1 + 16 × 250 = 4001
  // bytes; OpenDbfFile refuses both.
  std::vector<DbfFieldSpec> many(129, DbfFieldSpec{"F", 'C', 1});
  std::vector<DbfFieldSpec> wide(16, DbfFieldSpec{"W", 'C', 250});
  for (auto* fields : {&many, &wide}) {
    const std::string path = MakeTable("BIG.DBF", *fields, {});
    const std::string before = ReadBytes(path);
    OpenDbfFile(table_, path);
    EXPECT_FALSE(table_.DbfOpen);
    EXPECT_NE(table_.Type3ErrorText.find("Bad dBase Header"), std::string::npos);
    CloseDbfFile(table_);
    EXPECT_EQ(ReadBytes(path), before);
  }
}

TEST_F(DbaseTest, FieldTextsAsShownAndEdited) {
  const std::string longName(100, 'x');
  OpenDbfFile(table_, MakeTable("M.DBF",
                                {{"NAME", 'C', 120}, {"AMOUNT", 'N', 10, 2}, {"SINCE", 'D', 8}, {"OK", 'L', 1},
                                 {"NOTES", 'M', 10}, {"RAW", 'C', 6}},
                                {{longName + "  ", "12.50", "19960507", "T", "17", "ab"},
                                 {"", "0.05", "", "", "", ""},
                                 {"", "0", "", "", "0000000017", ""},
                                 {"", "-1.50", "", "", "40000", ""}}));
  ASSERT_TRUE(table_.DbfOpen);
  // One handling letter per field: 'O' for the first five, and 'N' for RAW, whose text is kept
  // exactly as read.
  const std::string handling = "OOOOON";
  ASSERT_TRUE(LoadRecordFields(table_, 1, handling));
  EXPECT_EQ(table_.FieldText[1], longName);  // the whole field, not the display cut
  EXPECT_EQ(table_.FieldText[2], "12.50");
  // The stored date 19960507 is shown as month/day/year, which widens the display from 8 to 10.
  EXPECT_EQ(table_.FieldText[3], "05/07/1996");
  EXPECT_EQ(table_.DisplayWidth[3], 10);
  EXPECT_EQ(table_.FieldText[4], "T");
  EXPECT_EQ(table_.FieldText[6], "ab    ");  // 'N' keeps the text as read
  // A memo field has no display width; it is reached through its memo slot, labelled record/slot.
  EXPECT_EQ(table_.DisplayWidth[5], 0);
  EXPECT_EQ(table_.MemoCount, 1);
  EXPECT_EQ(table_.MemoSlotOfField[5], 1);
  EXPECT_EQ(table_.MemoSlots[1].MemoLabel, "1/1");
  EXPECT_EQ(table_.MemoSlots[1].Block, 17);

  // Record 2 has an empty memo field, so it counts no memo and field 5 maps to slot -1; its amount
  // 0.05 loses the leading zero.
  ASSERT_TRUE(LoadRecordFields(table_, 2, handling));
  EXPECT_EQ(table_.FieldText[2], ".05");
  EXPECT_EQ(table_.FieldText[3], "");
  EXPECT_EQ(table_.MemoCount, 0);
  EXPECT_EQ(table_.MemoSlotOfField[5], -1);
  ASSERT_TRUE(LoadRecordFields(table_, 3, handling));
  // An amount of 0 reads back as an empty text.
  EXPECT_EQ(table_.FieldText[2], "");
  EXPECT_EQ(table_.MemoSlots[1].Block, 17);  // zero-padded dBASE IV form
  EXPECT_EQ(table_.MemoSlots[1].MemoLabel, "3/1");
  ASSERT_TRUE(LoadRecordFields(table_, 4, handling));
  EXPECT_EQ(table_.FieldText[2], "-1.50");
  EXPECT_EQ(table_.MemoCount, 0);  // block numbers above 32767 are not memos here
  // Record numbers are counted from 1, so both 0 and one past the last record are refused.
  EXPECT_FALSE(LoadRecordFields(table_, 5, handling));
  EXPECT_FALSE(LoadRecordFields(table_, 0, handling));
}

// PutFieldText pads with spaces or cuts to the field's width, so neighbouring fields are never
// touched.
TEST_F(DbaseTest, PutFieldTextStaysInsideItsField) {
  OpenDbfFile(table_, MakeTable("P.DBF", {{"A", 'C', 4}, {"B", 'C', 3}, {"C", 'C', 2}}, {{"aaaa", "bbb", "cc"}}));
  ASSERT_TRUE(ReadDbfRecord(table_, 1));
  PutFieldText(table_, 2, "xy");
  EXPECT_EQ(RawFieldBytes(table_, 2), "xy ");
  PutFieldText(table_, 2, "");
  EXPECT_EQ(RawFieldBytes(table_, 2), "   ");
  PutFieldText(table_, 2, "toolong");
  EXPECT_EQ(RawFieldBytes(table_, 1), "aaaa");
  EXPECT_EQ(RawFieldBytes(table_, 2), "too");
  EXPECT_EQ(RawFieldBytes(table_, 3), "cc");
  PutFieldText(table_, 4, "nothing");  // beyond the last field: nothing happens
  EXPECT_EQ(RawFieldBytes(table_, 3), "cc");
}

class SaveTest : public DbaseTest {
 protected:
  // Ten rows of "name i" and i; language byte 57h is set so that appends can be shown to keep it.
  std::string TenRecords(DbfWriteOptions o = {}) {
    std::vector<std::vector<std::string>> rows;
    for (int i = 1; i <= 10; ++i) rows.push_back({"name " + std::to_string(i), std::to_string(i)});
    o.languageByte = 0x57;
    return MakeTable("S.DBF", {{"NAME", 'C', 10}, {"NUM", 'N', 5}}, rows, o);
  }
};

TEST_F(SaveTest, AppendWritesCountRecordAndDateOnly) {
  const std::string path = TenRecords();
  std::string before = ReadBytes(path);
  // Offset 28 is set to 1 so that the save can be seen to clear it.
  before[28] = 1;  // a production-index flag in the reserved bytes
  WriteBytes(path, before);
  OpenDbfFile(table_, path);
  ASSERT_TRUE(table_.DbfOpen);
  ClearRecordBuffer(table_);
  PutFieldText(table_, 1, "new");
  PutFieldText(table_, 2, "   11");
  int32_t n = 0;
  ASSERT_TRUE(SaveDbfRecord(table_, 'A', n));
  EXPECT_EQ(n, 11);
  const std::string after = ReadBytes(path);
  EXPECT_EQ(Get32(Bytes(after) + 4), 11u);
  // Bytes 1 to 3 hold the save date from the virtual clock: 2026 − 1900 = 126, then month 12 and
  // day 13.
  EXPECT_EQ(uint8_t(after[1]), 126);
  EXPECT_EQ(uint8_t(after[2]), 12);
  EXPECT_EQ(uint8_t(after[3]), 13);
  EXPECT_EQ(uint8_t(after[29]), 0x57);  // language byte kept
  EXPECT_EQ(after[28], 0);               // the other reserved bytes zeroed
  EXPECT_EQ(Get16(Bytes(after) + 8), Get16(Bytes(before) + 8));
  EXPECT_EQ(Get16(Bytes(after) + 10), Get16(Bytes(before) + 10));
  const size_t headerLength = Get16(Bytes(before) + 8);
  EXPECT_EQ(after.substr(32, headerLength - 32), before.substr(32, headerLength - 32));
  // Each record is 16 bytes, so records 1 to 10 fill 160 bytes after the header.
  EXPECT_EQ(after.substr(headerLength, 160), before.substr(headerLength, 160));  // records 1-10
  // The new record is a blank deletion flag, "new" padded to 10, and NUM right-aligned as "   11".
  EXPECT_EQ(after.substr(headerLength + 160, 16), " new          11");
}

TEST_F(SaveTest, RewriteAndKillFlag) {
  DbfWriteOptions o;
  o.extraHeaderByte = true;
  const std::string path = TenRecords(o);
  const std::string before = ReadBytes(path);
  OpenDbfFile(table_, path);
  ASSERT_TRUE(LoadRecordFields(table_, 4, "OO"));
  PutFieldText(table_, 1, "changed");
  int32_t n = 4;
  ASSERT_TRUE(SaveDbfRecord(table_, 'E', n));
  // A '*' in the buffer's first byte is the deletion flag, so saving the buffer as record 5 marks
  // that record deleted.
  table_.RecordBuffer[0] = '*';
  n = 5;
  ASSERT_TRUE(SaveDbfRecord(table_, 'E', n));
  CloseDbfFile(table_);
  const std::string after = ReadBytes(path);
  ASSERT_EQ(after.size(), before.size());
  // With the extra header byte, two fields give a header of 32 × 2 + 34 = 98 bytes.
  const size_t h = 32 * 2 + 34;
  EXPECT_EQ(after[h - 1], 0);  // the 32n + 34 form keeps its 00h
  EXPECT_EQ(after.substr(h + 3 * 16, 16), " changed       4");
  EXPECT_EQ(after.substr(h + 4 * 16, 1), "*");
  // Records 6 to 10 are untouched, and the file size stays the same.
  EXPECT_EQ(after.substr(h + 5 * 16), before.substr(h + 5 * 16));
  OpenDbfFile(table_, path);
  EXPECT_FALSE(ReadDbfRecord(table_, 5));  // deleted
  n = 11;
  // Rewriting record 11 is refused because the table holds only 10 records.
  EXPECT_FALSE(SaveDbfRecord(table_, 'E', n));  // no such record
  EXPECT_EQ(ReadBytes(path), after);
}

// Another program appended after the table was opened: the save counts from
// the header as it is now, so nothing is overwritten or lost.
TEST_F(SaveTest, HeaderIsReadAgainBeforeEveryWrite) {
  const std::string path = TenRecords();
  OpenDbfFile(table_, path);
  // A second DbfTable on the same file acts as the other program.
  DbfTable other;
  OpenDbfFile(other, path);
  ClearRecordBuffer(other);
  PutFieldText(other, 1, "other");
  int32_t n = 0;
  ASSERT_TRUE(SaveDbfRecord(other, 'A', n));
  EXPECT_EQ(n, 11);
  CloseDbfFile(other);
  ClearRecordBuffer(table_);
  PutFieldText(table_, 1, "mine");
  // table_ counted 10 records when it opened; reading the header again gives 11, so its append
  // becomes record 12.
  ASSERT_TRUE(SaveDbfRecord(table_, 'A', n));
  EXPECT_EQ(n, 12);
  CloseDbfFile(table_);
  OpenDbfFile(table_, path);
  EXPECT_EQ(table_.recordsAvailable, 12);
  ASSERT_TRUE(LoadRecordFields(table_, 11, "OO"));
  EXPECT_EQ(table_.FieldText[1], "other");
  ASSERT_TRUE(LoadRecordFields(table_, 12, "OO"));
  EXPECT_EQ(table_.FieldText[1], "mine");
}

TEST_F(SaveTest, CountPastTheFileIsReadToTheLastWholeRecordAndNeverWritten) {
  const std::string path = TenRecords();
  std::string bytes = ReadBytes(path);
  // Only the low byte of the count at offset 4 is changed, from 10 to 14.
  bytes[4] = 14;                          // the header claims 14 records
  // Cutting 9 bytes leaves record 10 short, so only 9 whole records remain.
  bytes.resize(bytes.size() - 1 - 8);     // and the last record is cut short
  WriteBytes(path, bytes);
  OpenDbfFile(table_, path);
  ASSERT_TRUE(table_.DbfOpen);
  EXPECT_EQ(table_.recordsAvailable, 9);
  EXPECT_TRUE(ReadDbfRecord(table_, 9));
  EXPECT_FALSE(ReadDbfRecord(table_, 10));
  ClearRecordBuffer(table_);
  int32_t n = 0;
  SaveError why = SaveError::None;
  EXPECT_FALSE(SaveDbfRecord(table_, 'A', n, &why));
  EXPECT_EQ(why, SaveError::CountPastEnd);
  ASSERT_TRUE(ReadDbfRecord(table_, 3));
  n = 3;
  // A rewrite is refused as well while the header's count runs past the file.
  EXPECT_FALSE(SaveDbfRecord(table_, 'E', n));
  EXPECT_EQ(ReadBytes(path), bytes);
}

// A table another program holds locked: after the sharing retries the save
// gives up without touching it (no run-time error).
TEST_F(SaveTest, LockedTableIsNotSaved) {
  const std::string path = TenRecords();
  const std::string before = ReadBytes(path);
  OpenDbfFile(table_, path);
  ASSERT_TRUE(ReadDbfRecord(table_, 2));
  // An exclusive flock on another descriptor plays the other program's lock, which OpenWithRetries
  // waits out for 20 attempts before the save gives up.
  int holder = open(path.c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  int32_t n = 2;
  SaveError why = SaveError::None;
  EXPECT_FALSE(SaveDbfRecord(table_, 'E', n, &why));
  EXPECT_EQ(why, SaveError::Locked);
  close(holder);
  EXPECT_EQ(ReadBytes(path), before);
  EXPECT_TRUE(SaveDbfRecord(table_, 'E', n));  // the table reads without holding a lock
}

TEST(DbfValues, NumberAndLogicalChecks) {
  struct {
    const char* text;
    int length;
    bool ok;
  } numbers[] = {{"12.50", 8, true}, {"-", 8, false}, {"-.", 8, false}, {".", 8, false},
                 {"", 8, false},     {"-1.5", 4, true}, {"123.45", 5, false}};
  for (const auto& c : numbers) EXPECT_EQ(NumberTextAcceptable(c.text, c.length), c.ok) << c.text;
  struct {
    const char* text;
    bool ok;
    const char* stored;
  } logicals[] = {{"t", true, "T"}, {"F", true, "F"}, {"y", true, "Y"}, {"n", true, "N"},
                  {"?", true, "?"}, {"", true, ""},   {" ", true, ""},  {"x", false, "x"}};
  for (const auto& c : logicals) {
    std::string t = c.text;
    EXPECT_EQ(AcceptLogicalText(t), c.ok) << c.text;
    EXPECT_EQ(t, c.stored) << c.text;
  }
}

TEST(DbfValues, NumberCleanUp) {
  struct {
    const char* raw;
    const char* clean;
  } cases[] = {{"   42", "42"}, {"0.05", ".05"}, {"    0", ""}, {"-1.50", "-1.50"}, {"1000", "1000"},
               {"*****", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(CleanNumberText(c.raw), c.clean) << c.raw;
    EXPECT_EQ(CleanFieldText('F', c.raw), c.clean) << c.raw;
  }
}

TEST(DbfValues, MemoFileNames) {
  struct {
    const char* table;
    const char* memo;
  } cases[] = {{"/home/bbs.d/CUST.DBF", "/home/bbs.d/CUST.DBT"},
               {"/home/x/cust.dbf", "/home/x/cust.dbt"},
               {"/home/x/CUSTOMER", "/home/x/CUSTOMER.DBT"},
               {"C:\\BBS.1\\CUSTOMER.DBF", "C:\\BBS.1\\CUSTOMER.DBT"}};
  for (const auto& c : cases) EXPECT_EQ(MemoFileNameFor(c.table), c.memo);
}

}  // namespace
}  // namespace fenk::dbasetest
