// The setup, title and data record formats, checked against byte images
// built by hand at the files' offsets.
#include "formats/setup_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fenk {
namespace {

namespace fs = std::filesystem;

// Each test gets its own directory made by mkdtemp from the pattern, and TearDown removes it with
// everything in it, so names such as COPY.1CL can repeat across tests without clashing.
class SetupFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/fenk-setup-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // The bytes are written in binary mode so no newline translation touches the image, and the
  // readers see exactly the hand-built layout.
  void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(Path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  // Returns the whole file as bytes; the round-trip tests compare this against the image, so a
  // writer that pads, shortens or moves anything fails.
  std::vector<uint8_t> ReadBytes(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::string dir_;
};

// Puts a length-prefixed string at an offset.
void PutString(std::vector<uint8_t>& image, size_t offset, const std::string& text) {
  // The first byte holds the character count and the characters follow with no terminator, so a
  // string of n characters fills n + 1 bytes: "PHONES" at 0 takes bytes 0 to 6.
  image[offset] = static_cast<uint8_t>(text.size());
  std::memcpy(image.data() + offset + 1, text.data(), text.size());
}
// Stores the value low byte first: 1000000 is 0x000F4240, so bytes 40 42 0F 00 go to offset to
// offset + 3. Going through uint32_t makes -5 come out as FB FF FF FF.
void PutLong(std::vector<uint8_t>& image, size_t offset, int32_t value) {
  uint32_t u = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<uint8_t>(u >> (8 * i));
}

TEST_F(SetupFilesTest, Type1SetupMatchesItsFileByteForByte) {
  // The Type 1 layout this image spells out: DbName at 0, Title at 8, DisplayHeader at 59, five
  // 16-byte key prompts from 140 (the fifth at 204), key positions at 220 to 224, key lengths at
  // 225 to 229 and ReadLevel as four bytes at 230, in a 235-byte file.
  std::vector<uint8_t> image(235, 0);
  PutString(image, 0, "PHONES");
  PutString(image, 8, "Club Phone List");
  PutString(image, 59, "Name      Phone");
  PutString(image, 140, "Name");
  PutString(image, 156, "City");
  PutString(image, 204, "Fifth Key");
  // Bytes 220 and 221 are KeyPosition[0] and [1], 224 is KeyPosition[4], 225 is KeyLength[0] and
  // 229 is KeyLength[4]; the bytes left at zero read back as zero, just as KeyPrompt[2] reads back
  // empty.
  image[220] = 1;
  image[221] = 39;
  image[224] = 70;
  image[225] = 22;
  image[226] = 16;
  image[229] = 9;
  PutLong(image, 230, 1000000);
  WriteBytes("PHONES.1CL", image);

  Type1Setup setup;
  ASSERT_EQ(ReadType1Setup(Path("PHONES.1CL"), setup), 0);
  EXPECT_EQ(setup.DbName.str(), "PHONES");
  EXPECT_EQ(setup.Title.str(), "Club Phone List");
  EXPECT_EQ(setup.DisplayHeader.str(), "Name      Phone");
  EXPECT_EQ(setup.KeyPrompt[0].str(), "Name");
  EXPECT_EQ(setup.KeyPrompt[1].str(), "City");
  EXPECT_TRUE(setup.KeyPrompt[2].empty());
  EXPECT_EQ(setup.KeyPrompt[4].str(), "Fifth Key");
  EXPECT_EQ(setup.KeyPosition[1], 39);
  EXPECT_EQ(setup.KeyPosition[4], 70);
  EXPECT_EQ(setup.KeyLength[0], 22);
  EXPECT_EQ(setup.KeyLength[4], 9);
  EXPECT_EQ(setup.ReadLevel, 1000000);

  // Writing back the values just read must give the same 235 bytes, zeros included, which shows
  // that every field is written at the offset it is read from.
  ASSERT_EQ(WriteType1Setup(Path("COPY.1CL"), setup), 0);
  EXPECT_EQ(ReadBytes("COPY.1CL"), image);
}

TEST_F(SetupFilesTest, Type2SetupMatchesItsFileByteForByte) {
  // The Type 2 layout: DbName at 0, then Read, Write and Edit levels as four-byte values at 8, 12
  // and 16, Title at 24, five line blocks of 380 bytes from 156, and LineCount at 2056, which is
  // 156 + 5 * 380.
  std::vector<uint8_t> image(2061, 0);
  PutString(image, 0, "MEMBERS");
  PutLong(image, 8, 10);
  // A negative level checks that the four bytes are read as a signed value, so -5 must come back
  // as -5 and not as a large positive number.
  PutLong(image, 12, -5);
  PutLong(image, 16, 32000);
  PutString(image, 24, "Member Directory");
  // Line 3 (offset 156 + 2 * 380), field 2.
  size_t line3 = 156 + 2 * 380;
  // Within a line block the five 36-byte prompts start at 0, the lengths are at 180 to 184, the
  // kinds at 185 to 189, the five 36-byte labels start at 190 and the label columns are at 370 to
  // 374. The + 1 picks field 2.
  PutString(image, line3 + 36, "Your Handle");
  image[line3 + 180 + 1] = 15;
  image[line3 + 185 + 1] = 1;
  PutString(image, line3 + 190 + 36, "Handle");
  image[line3 + 370 + 1] = 33;
  // Line 5, field 5 (the last field of the record).
  size_t line5 = 156 + 4 * 380;
  PutString(image, line5 + 4 * 36, "Last");
  image[line5 + 184] = 80;
  image[line5 + 189] = 3;
  PutString(image, line5 + 190 + 4 * 36, "Last Label");
  image[line5 + 374] = 7;
  image[2056] = 5;
  WriteBytes("MEMBERS.2CL", image);

  Type2Setup setup;
  ASSERT_EQ(ReadType2Setup(Path("MEMBERS.2CL"), setup), 0);
  EXPECT_EQ(setup.DbName.str(), "MEMBERS");
  EXPECT_EQ(setup.ReadLevel, 10);
  EXPECT_EQ(setup.WriteLevel, -5);
  EXPECT_EQ(setup.EditLevel, 32000);
  EXPECT_EQ(setup.Title.str(), "Member Directory");
  EXPECT_EQ(setup.Lines[2].FieldPrompt[1].str(), "Your Handle");
  EXPECT_EQ(setup.Lines[2].FieldLength[1], 15);
  EXPECT_EQ(setup.Lines[2].FieldKind[1], FieldKey);
  EXPECT_EQ(setup.Lines[2].FieldLabel[1].str(), "Handle");
  EXPECT_EQ(setup.Lines[2].LabelColumn[1], 33);
  EXPECT_EQ(setup.Lines[4].FieldPrompt[4].str(), "Last");
  EXPECT_EQ(setup.Lines[4].FieldLength[4], 80);
  EXPECT_EQ(setup.Lines[4].FieldKind[4], FieldRequired);
  EXPECT_EQ(setup.Lines[4].FieldLabel[4].str(), "Last Label");
  EXPECT_EQ(setup.Lines[4].LabelColumn[4], 7);
  EXPECT_EQ(setup.LineCount, 5);

  ASSERT_EQ(WriteType2Setup(Path("COPY.2CL"), setup), 0);
  EXPECT_EQ(ReadBytes("COPY.2CL"), image);
}

TEST_F(SetupFilesTest, Type3SetupMatchesItsFileByteForByte) {
  // The Type 3 layout: DbfPath at 0, then the Edit, Write and Read levels at 93, 97 and 101, in
  // that order unlike Type 2, Title at 105, and 20 field blocks of 39 bytes from 156 that end
  // exactly at 936.
  std::vector<uint8_t> image(936, 0);
  PutString(image, 0, "C:\\BBS\\CUSTOMER.DBF");
  PutLong(image, 93, 100);
  PutLong(image, 97, 50);
  PutLong(image, 101, 10);
  PutString(image, 105, "Customers");
  // Each field block starts with its Handling letter. All 20 get 'N' so that the untouched fields
  // read back as 'N' and the written copy matches byte for byte.
  for (int i = 0; i < 20; ++i) image[156 + 39 * i] = 'N';
  size_t field1 = 156, field20 = 156 + 39 * 19;
  image[field1] = 'K';
  // Within a field block the label's length-prefixed string starts at byte 1, the screen line is
  // at 37 and the column at 38.
  PutString(image, field1 + 1, "Customer No");
  image[field1 + 37] = 2;
  image[field1 + 38] = 5;
  image[field20] = 'D';
  PutString(image, field20 + 1, "Last Order");
  image[field20 + 37] = 21;
  image[field20 + 38] = 60;
  WriteBytes("CUSTOME.3CL", image);

  Type3Setup setup;
  ASSERT_EQ(ReadType3Setup(Path("CUSTOME.3CL"), setup), 0);
  EXPECT_EQ(setup.DbfPath.str(), "C:\\BBS\\CUSTOMER.DBF");
  EXPECT_EQ(setup.EditLevel, 100);
  EXPECT_EQ(setup.WriteLevel, 50);
  EXPECT_EQ(setup.ReadLevel, 10);
  EXPECT_EQ(setup.Title.str(), "Customers");
  EXPECT_EQ(setup.Fields[0].Handling, 'K');
  EXPECT_EQ(setup.Fields[0].Label.str(), "Customer No");
  EXPECT_EQ(setup.Fields[0].Line, 2);
  EXPECT_EQ(setup.Fields[0].Column, 5);
  EXPECT_EQ(setup.Fields[1].Handling, 'N');
  EXPECT_EQ(setup.Fields[19].Handling, 'D');
  EXPECT_EQ(setup.Fields[19].Label.str(), "Last Order");
  EXPECT_EQ(setup.Fields[19].Line, 21);
  EXPECT_EQ(setup.Fields[19].Column, 60);
  // The setup file name is the DBF path's base name cut to seven characters, CUSTOMER giving
  // CUSTOME, with .3CL added.
  EXPECT_EQ(Type3SetupFileName(setup), "CUSTOME.3CL");

  ASSERT_EQ(WriteType3Setup(Path("COPY.3CL"), setup), 0);
  EXPECT_EQ(ReadBytes("COPY.3CL"), image);
}

TEST_F(SetupFilesTest, DataRecordsKeepTheirFieldsAtTheirOffsets) {
  Type2LineRecord line;
  // The literal is split after \xBA because a hex escape swallows every hex digit that follows it,
  // and "\xBAAce" would take A, c and e into the escape. The text is 13 characters: Smith, a bar,
  // Ace and four bars.
  line.Text = "Smith\xBA" "Ace\xBA\xBA\xBA\xBA";
  line.NextLine = 0x01020304;
  line.FirstLine = -2;
  const auto* bytes = reinterpret_cast<const uint8_t*>(&line);
  // The record lies in memory as it lies on disk: the length byte, 80 text bytes, NextLine low
  // byte first at 81 to 84 (0x04 first, 0x01 last), then FirstLine at 85 to 88, where -2 gives FE
  // FF FF FF.
  EXPECT_EQ(bytes[0], 13);
  EXPECT_EQ(bytes[1], 'S');
  EXPECT_EQ(bytes[81], 0x04);
  EXPECT_EQ(bytes[84], 0x01);
  EXPECT_EQ(bytes[85], 0xFE);
  EXPECT_EQ(bytes[88], 0xFF);

  Type1Record record;
  record.Text = std::string(90, 'x');  // cut to the capacity
  EXPECT_EQ(record.Text.size(), 80u);
  // The length byte agrees with the cut text, 80 and not 90.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&record)[0], 80);
}

TEST_F(SetupFilesTest, ShortOrMissingSetupFilesReportTheirErrors) {
  // This file is one byte short of the 235-byte Type 1 image, and the reader rejects it with 100.
  // A file that does not exist gives 2 instead.
  WriteBytes("SHORT.1CL", std::vector<uint8_t>(234, 0));
  Type1Setup setup;
  EXPECT_EQ(ReadType1Setup(Path("SHORT.1CL"), setup), 100);
  EXPECT_EQ(ReadType1Setup(Path("NONE.1CL"), setup), 2);
}

TEST_F(SetupFilesTest, ADamagedLengthByteReadsAsTheCapacity) {
  std::vector<uint8_t> image(235, 'A');
  image[0] = 200;  // DbName holds at most 7 characters
  WriteBytes("BAD.1CL", image);
  Type1Setup setup;
  // A length byte above the capacity is clamped, so the read still succeeds and takes only the
  // seven characters DbName can hold.
  ASSERT_EQ(ReadType1Setup(Path("BAD.1CL"), setup), 0);
  EXPECT_EQ(setup.DbName.str(), "AAAAAAA");
}

TEST_F(SetupFilesTest, TitleIsTheFirstLineCutTo60) {
  // The 70-character first line ends in CRLF. Only its first 60 characters come back, and the
  // second line is ignored.
  std::ofstream(Path("FENK.TTL")) << std::string(70, 'T') << "\r\nsecond line\r\n";
  std::string title;
  ASSERT_TRUE(ReadTitleFile(Path("FENK.TTL"), title));
  EXPECT_EQ(title, std::string(60, 'T'));

  // A bare LF ends the line too, and it is not left on the title.
  std::ofstream(Path("UNIX.TTL")) << "Unix line end\nmore\n";
  ASSERT_TRUE(ReadTitleFile(Path("UNIX.TTL"), title));
  EXPECT_EQ(title, "Unix line end");

  EXPECT_FALSE(ReadTitleFile(Path("MISSING.TTL"), title));

  // The writer ends the title with CRLF whatever the platform, giving exactly ten bytes.
  ASSERT_EQ(WriteTitleFile(Path("NEW.TTL"), "My Board"), 0);
  std::vector<uint8_t> expected = {'M', 'y', ' ', 'B', 'o', 'a', 'r', 'd', '\r', '\n'};
  EXPECT_EQ(ReadBytes("NEW.TTL"), expected);
}

TEST(SetupKeys, Type1KeyIsCutFromItsColumns) {
  Type1Setup setup;
  setup.KeyPosition[0] = 1, setup.KeyLength[0] = 20;  // longer than an index key
  setup.KeyPosition[1] = 7, setup.KeyLength[1] = 5;
  setup.KeyPosition[2] = 30, setup.KeyLength[2] = 4;  // beyond the text
  setup.KeyPosition[3] = 10, setup.KeyLength[3] = 10; // reaches past the end
  setup.KeyPosition[4] = 0, setup.KeyLength[4] = 0;   // a prompt without columns
  // Type1Key takes KeyLength characters from the 1-based KeyPosition, upper-cases them and cuts
  // the result to 15. In "smith, john q" key 2 starts at character 7, the blank after the comma,
  // and takes 5, giving " JOHN". Key 4 starts at 10 and stops at the text's end after 4
  // characters, giving "HN Q".
  const std::string text = "smith, john q";
  EXPECT_EQ(Type1Key(setup, 1, text), "SMITH, JOHN Q");
  // A 20-column key is held to 15, so 21 letters give "ABCDEFGHIJKLMNO".
  EXPECT_EQ(Type1Key(setup, 1, "abcdefghijklmnopqrstu"), "ABCDEFGHIJKLMNO");
  EXPECT_EQ(Type1Key(setup, 2, text), " JOHN");
  // A position past the text's 13 characters gives an empty key, and so does a key whose position
  // and length are both 0.
  EXPECT_EQ(Type1Key(setup, 3, text), "");
  EXPECT_EQ(Type1Key(setup, 4, text), "HN Q");
  EXPECT_EQ(Type1Key(setup, 5, text), "");
  EXPECT_EQ(Type1Key(setup, 2, "123456ab  c"), "AB  C");  // inner and trailing blanks stay
  // Type1KeyLength is the setup length held to 15, so 20 gives 15 and 5 stays 5.
  EXPECT_EQ(Type1KeyLength(setup, 1), 15);
  EXPECT_EQ(Type1KeyLength(setup, 2), 5);
}

TEST(SetupKeys, LineValuesSplitAtTheSeparator) {
  struct Case {
    std::string text;
    std::vector<std::string> values;
  };
  const std::string bar = "\xBA";
  // A value counts only when a bar closes it within the first 80 characters. The sixth value is
  // dropped, and so is any text after the last bar. With 79 x's the first bar is character 80 and
  // closes a value, but the next bar, at character 82, does not.
  const Case cases[] = {
      {"a" + bar + "b" + bar + "c" + bar + "d" + bar + "e" + bar, {"a", "b", "c", "d", "e"}},
      {bar + "x" + bar + bar + bar + bar, {"", "x", "", "", ""}},
      {"one" + bar + "two", {"one", "", "", "", ""}},  // text after the last bar is not a value
      {"no bars", {"", "", "", "", ""}},
      {"1" + bar + "2" + bar + "3" + bar + "4" + bar + "5" + bar + "6" + bar, {"1", "2", "3", "4", "5"}},
      {std::string(79, 'x') + bar + "y" + bar, {std::string(79, 'x'), "", "", "", ""}},
      {std::string(80, 'x') + bar, {"", "", "", "", ""}},  // the bar lies past 80
  };
  for (const Case& c : cases) {
    std::string values[MaxLineFields];
    SplitLineValues(c.text, values);
    for (int j = 0; j < MaxLineFields; ++j) EXPECT_EQ(values[j], c.values[j]) << c.text << " field " << j;
  }
}

TEST(SetupKeys, LineValuesJoinWithFiveSeparatorsCutAt80) {
  std::string values[MaxLineFields] = {"Karen", "", "555-0142", "", ""};
  // Each value is followed by its own bar, so five values always give five bars: "Karen", a bar, a
  // bar closing the empty second value, "555-0142", and three more bars.
  EXPECT_EQ(JoinLineValues(values), "Karen\xBA\xBA" "555-0142\xBA\xBA\xBA");
  std::string longValues[MaxLineFields] = {std::string(50, 'a'), std::string(40, 'b'), "c", "", ""};
  // The joined text is cut to 80 characters. The 50 a's and their bar take 51, which leaves room
  // for only 29 of the 40 b's, and "c" is lost along with the bars after it.
  std::string joined = JoinLineValues(longValues);
  EXPECT_EQ(joined.size(), 80u);
  EXPECT_EQ(joined, std::string(50, 'a') + "\xBA" + std::string(29, 'b'));
}

TEST(SetupKeys, Type2KeyFieldsCountThroughLinesThenFieldsUpToFive) {
  Type2Setup setup;
  setup.Lines[0].FieldKind[2] = FieldKey;
  setup.Lines[0].FieldKind[0] = FieldKey;
  setup.Lines[0].FieldKind[1] = FieldRequired;
  setup.Lines[1].FieldKind[4] = FieldKey;
  setup.Lines[3].FieldKind[0] = FieldKey;
  setup.Lines[3].FieldKind[1] = FieldKey;
  setup.Lines[4].FieldKind[0] = FieldKey;  // the sixth gets no index
  setup.Lines[0].FieldLength[0] = 30;
  setup.Lines[0].FieldLength[2] = 8;
  std::vector<Type2KeyField> keys = Type2KeyFields(setup);
  ASSERT_EQ(keys.size(), 5u);
  const int expected[5][2] = {{0, 0}, {0, 2}, {1, 4}, {3, 0}, {3, 1}};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(keys[k].line, expected[k][0]);
    EXPECT_EQ(keys[k].field, expected[k][1]);
  }
  // A key's length is its field length held to 15, so 30 gives 15 and 8 stays 8.
  EXPECT_EQ(Type2KeyLength(setup, keys[0]), 15);
  EXPECT_EQ(Type2KeyLength(setup, keys[1]), 8);
}

TEST(SetupKeys, FileNamesOfADatabase) {
  // The short name drops everything up to the last backslash, slash or drive colon, drops the
  // extension, and then keeps at most seven characters.
  EXPECT_EQ(Type3ShortName("C:\\BBS\\CUSTOMER.DBF"), "CUSTOME");
  EXPECT_EQ(Type3ShortName("/srv/bbs/parts.dbf"), "parts");
  EXPECT_EQ(Type3ShortName("D:SALES.DBF"), "SALES");
  EXPECT_EQ(Type3ShortName("NOEXT"), "NOEXT");
  EXPECT_EQ(DataFileName("/h", "PHONES"), "/h/PHONES.DAT");
  EXPECT_EQ(KeyIndexName("/h", "PHONES", 3), "/h/PHONES3.IDX");
  // An empty directory gives the bare file name, with no leading slash.
  EXPECT_EQ(OwnerIndexName("", "MEMBERS"), "MEMBERSO.IDX");
  // MakeKey upper-cases its text and keeps 15 characters. "mcdonald's farm" is exactly 15, so the
  // apostrophe stays and " and more" goes.
  EXPECT_EQ(MakeKey("mcdonald's farm and more"), "MCDONALD'S FARM");
}

}  // namespace
}  // namespace fenk
