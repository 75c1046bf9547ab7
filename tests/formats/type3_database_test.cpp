// Opening a Type 3 database, its keys through add, edit and kill, the owner
// index, and the manager's making and building of the indexes.
#include "formats/type3_fixture.h"

namespace fenk::type3test {
namespace {

// The default handling OKONK makes NAME (field 2) and SINCE (field 5) keys 1 and 2, with key
// lengths 15 and 8. Indexes that were made but never built hold only a placeholder "~" for record
// 1. The open therefore reports the key index as empty and leaves IndexHasData false, while the
// owner index exists with no entries.
TEST_F(Type3Test, OpensTheTableInTheHomeDirectoryWithItsIndexes) {
  MakeDatabase({{"1", "Ann", "Boston", "", "19960507"}});
  Open();
  ASSERT_TRUE(db_.table.DbfOpen) << db_.table.Type3ErrorText;
  EXPECT_EQ(db_.ShortName, "CUSTOME");
  EXPECT_EQ(db_.KeyCount, 2);
  EXPECT_EQ(db_.KeyFields[1], 2);
  EXPECT_EQ(db_.KeyFields[2], 5);
  EXPECT_EQ(db_.FirstKeyField, 2);
  EXPECT_EQ(db_.setup.Fields[4].Handling, '*');  // a date key, in memory only
  EXPECT_EQ(db_.keys[1].keyLength, 15);
  EXPECT_EQ(db_.keys[2].keyLength, 8);
  EXPECT_TRUE(db_.IndexesOpen);
  EXPECT_FALSE(db_.IndexHasData);  // placeholders only
  EXPECT_EQ(db_.table.Type3ErrorText, "Index to data is empty");
  for (const char* name : {"CUSTOME1.IDX", "CUSTOME2.IDX", "CUSTOMEO.IDX"}) EXPECT_TRUE(fs::exists(Path(name)));
  EXPECT_EQ(Entries("CUSTOME1.IDX", 15), (std::vector<Entry>{{"~", 1}}));
  EXPECT_TRUE(Entries("CUSTOMEO.IDX", 15).empty());
}

TEST_F(Type3Test, AddEditAndKillKeepTheKeysInStep) {
  MakeDatabase({{"1", "Ann", "Boston", "", "19960507"}});
  // The build files one entry per key for the single row, ANN and 19960507, hence 2.
  ASSERT_EQ(BuildType3Indexes(setup_, Path("CUSTOMER.DBF"), dir_).keysAdded, 2);
  // The name is filed as its first 15 characters in capitals, BARTHOLOMEW LON, and the owner index
  // gets the adding caller.
  const int32_t n = Add({"42", "Bartholomew Longname-Smith", "Austin", "", "19990102"}, "JOHN CALLER");
  EXPECT_EQ(n, 2);
  EXPECT_EQ(Entries("CUSTOME1.IDX", 15), (std::vector<Entry>{{"ANN", 1}, {"BARTHOLOMEW LON", 2}}));
  EXPECT_EQ(Entries("CUSTOME2.IDX", 8), (std::vector<Entry>{{"19960507", 1}, {"19990102", 2}}));
  EXPECT_EQ(Entries("CUSTOMEO.IDX", 15), (std::vector<Entry>{{"JOHN CALLER", 2}}));

  // Only NAME changes, so only key 1 moves; the owner entry stays with the adder although Edit
  // passes SOMEONE as the caller.
  Edit(n, 2, "Carl");
  EXPECT_EQ(Entries("CUSTOME1.IDX", 15), (std::vector<Entry>{{"ANN", 1}, {"CARL", 2}}));
  EXPECT_EQ(Entries("CUSTOME2.IDX", 8), (std::vector<Entry>{{"19960507", 1}, {"19990102", 2}}));
  EXPECT_EQ(Entries("CUSTOMEO.IDX", 15), (std::vector<Entry>{{"JOHN CALLER", 2}}));

  // A kill takes the record out of all three indexes, and the checker must still find each index
  // sound afterwards.
  Kill(n);
  EXPECT_EQ(Entries("CUSTOME1.IDX", 15), (std::vector<Entry>{{"ANN", 1}}));
  EXPECT_EQ(Entries("CUSTOME2.IDX", 8), (std::vector<Entry>{{"19960507", 1}}));
  EXPECT_TRUE(Entries("CUSTOMEO.IDX", 15).empty());
  for (const char* name : {"CUSTOME1.IDX", "CUSTOMEO.IDX"}) ExpectSoundIndex(name, 15);
  ExpectSoundIndex("CUSTOME2.IDX", 8);
}

TEST_F(Type3Test, SysopAddsNoOwnerEntryButAnyKillRemovesOne) {
  MakeDatabase({});
  const int32_t a = Add({"1", "Ann", "", "", ""}, "SYSOP");
  // SYSOP adds no owner entry; this caller's 25-character name is filed cut to 15 characters.
  const int32_t b = Add({"2", "Bob", "", "", ""}, "MARY SMITH-JONES-LONGNAME");
  EXPECT_EQ(Entries("CUSTOMEO.IDX", 15), (std::vector<Entry>{{"MARY SMITH-JONE", b}}));
  Open();
  // The full name matches its cut entry, while a prefix such as MARY or an unknown name does not;
  // OwnsRecord ties this caller to record b only.
  EXPECT_TRUE(TestOwner(db_, "MARY SMITH-JONES-LONGNAME"));
  EXPECT_FALSE(TestOwner(db_, "MARY"));
  EXPECT_FALSE(TestOwner(db_, "ANN OTHER"));
  EXPECT_TRUE(OwnsRecord(db_, "MARY SMITH-JONES-LONGNAME", b));
  EXPECT_FALSE(OwnsRecord(db_, "MARY SMITH-JONES-LONGNAME", a));
  CloseType3Database(db_);
  Kill(b);  // the killer is not the owner: the entry goes all the same
  EXPECT_TRUE(Entries("CUSTOMEO.IDX", 15).empty());
}

// Keys come from the stored bytes, so an edit removes exactly what was
// added, also when the texts shown differ from what is stored.
TEST_F(Type3Test, KeysComeFromTheStoredRecord) {
  // KOONK makes the six-wide numeric ID key 1, so its index has key length 6.
  MakeDatabase({}, "KOONK");
  BuildType3Indexes(setup_, Path("CUSTOMER.DBF"), dir_);
  // The text "  0042" put into ID is expected to be filed as 42, taken from the field as stored.
  const int32_t n = Add({"  0042", "x", "", "", "20010203"}, "JOHN");
  EXPECT_EQ(Entries("CUSTOME1.IDX", 6), (std::vector<Entry>{{"42", n}}));
  EXPECT_EQ(Entries("CUSTOME2.IDX", 8), (std::vector<Entry>{{"20010203", n}}));
  // Only SINCE changes. The ID entry still reads 42 once, which holds only if the key removed for
  // the old record equals the one the add filed.
  Edit(n, 5, "20020304");
  EXPECT_EQ(Entries("CUSTOME2.IDX", 8), (std::vector<Entry>{{"20020304", n}}));
  EXPECT_EQ(Entries("CUSTOME1.IDX", 6), (std::vector<Entry>{{"42", n}}));
}

// An add before the first build leaves the placeholder for the build to
// remove; the build then adds every record, the new one once.
TEST_F(Type3Test, AddBeforeTheBuildKeepsThePlaceholder) {
  MakeDatabase({{"1", "Ann", "", "", ""}});
  const int32_t n = Add({"2", "Bob", "", "", ""}, "JOHN");
  // The placeholder "~" sorts after capital letters, so BOB comes first and the placeholder stays
  // beside it.
  EXPECT_EQ(Entries("CUSTOME1.IDX", 15), (std::vector<Entry>{{"BOB", n}, {"~", 1}}));
  BuildType3Indexes(setup_, Path("CUSTOMER.DBF"), dir_);
  // The build drops the placeholder and files ANN; BOB appears once, not once from the add and
  // again from the build.
  EXPECT_EQ(Entries("CUSTOME1.IDX", 15), (std::vector<Entry>{{"ANN", 1}, {"BOB", n}}));
  ExpectSoundIndex("CUSTOME1.IDX", 15);
}

// The build files a number as the door does (no blanks in front), so the
// door's edit and kill find it; an entry of an earlier build, which kept
// the blanks, is removed too.
TEST_F(Type3Test, NumericKeysOfTheBuildAreTheDoorsAndOldBuiltOnesAreRemoved) {
  // KOONN keys ID alone; entries sort as text, so 42 comes before 7.
  MakeDatabase({{"42", "Ann", "", "", ""}, {"7", "Bob", "", "", ""}}, "KOONN");
  BuildType3Indexes(setup_, Path("CUSTOMER.DBF"), dir_);
  EXPECT_EQ(Entries("CUSTOME1.IDX", 6), (std::vector<Entry>{{"42", 1}, {"7", 2}}));
  Edit(1, 1, "43");
  EXPECT_EQ(Entries("CUSTOME1.IDX", 6), (std::vector<Entry>{{"43", 1}, {"7", 2}}));
  {
    // Record 2 as an earlier build filed it.
    StoreIndex index;
    OpenIndex(index, Path("CUSTOME1.IDX"), 6, true);
    StoreKey key = "7";
    int32_t reference = 2;
    DeleteKey(index, reference, key);
    // Six wide, the ID field's width, with the blanks in front.
    key = "     7";
    AddKey(index, 2, key);
    CloseIndex(index);
  }
  EXPECT_EQ(Entries("CUSTOME1.IDX", 6), (std::vector<Entry>{{"     7", 2}, {"43", 1}}));
  // The kill must find the blank-padded entry although the door files the number as 7.
  Kill(2);
  EXPECT_EQ(Entries("CUSTOME1.IDX", 6), (std::vector<Entry>{{"43", 1}}));
}

TEST_F(Type3Test, BuildSkipsDeletedRecordsAndBlankKeys) {
  MakeDatabase({{"1", "ann", "", "", "19960507"}, {"2", "", "", "", "19970101"}, {"3", "cy", "", "", ""}});
  std::string bytes = ReadBytes(Path("CUSTOMER.DBF"));
  // 193 is the 32-byte header, five 32-byte field descriptors and one terminator byte; 67 is the
  // deletion flag plus the widths 6, 30, 12, 10 and 8.
  const size_t headerLength = 32 * 5 + 33, recordLength = 1 + 6 + 30 + 12 + 10 + 8;
  // The first byte of record 3 set to '*' marks that record deleted.
  bytes[headerLength + 2 * recordLength] = '*';
  WriteBytes(Path("CUSTOMER.DBF"), bytes);
  Open();
  EXPECT_FALSE(Type3IndexesHoldKeys(setup_, db_.table, dir_));
  CloseType3Database(db_);
  const Type3BuildResult built = BuildType3Indexes(setup_, Path("CUSTOMER.DBF"), dir_);
  EXPECT_TRUE(built.tableOpened);
  // Record 3 is skipped as deleted, leaving 2; record 2's blank NAME gets no name entry, though
  // its date is filed.
  EXPECT_EQ(built.records, 2);
  EXPECT_EQ(Entries("CUSTOME1.IDX", 15), (std::vector<Entry>{{"ANN", 1}}));
  EXPECT_EQ(Entries("CUSTOME2.IDX", 8), (std::vector<Entry>{{"19960507", 1}, {"19970101", 2}}));
  Open();
  EXPECT_TRUE(db_.IndexHasData);
  EXPECT_TRUE(Type3IndexesHoldKeys(setup_, db_.table, dir_));
}

TEST_F(Type3Test, DatabaseWithoutKeysOpensNoIndex) {
  // OOONO has no K field, so neither a key index nor an owner index is made or opened.
  MakeDatabase({{"1", "Ann", "", "", ""}}, "OOONO", false);
  Open();
  EXPECT_TRUE(db_.table.DbfOpen);
  EXPECT_EQ(db_.KeyCount, 0);
  EXPECT_FALSE(db_.IndexesOpen);
  EXPECT_FALSE(db_.IndexHasData);
  EXPECT_FALSE(db_.ownerOpen);
  EXPECT_FALSE(fs::exists(Path("CUSTOMEO.IDX")));
  EXPECT_FALSE(TestOwner(db_, "ANY"));
  CloseType3Database(db_);
}

TEST_F(Type3Test, MissingKeyIndexIsNeverTouched) {
  MakeDatabase({{"1", "Ann", "", "", "19960507"}});
  BuildType3Indexes(setup_, Path("CUSTOMER.DBF"), dir_);
  fs::remove(Path("CUSTOME2.IDX"));
  Open();
  EXPECT_FALSE(db_.IndexHasData);
  EXPECT_EQ(db_.table.Type3ErrorText, "Index to data is empty");
  // With key 2's file gone, only key 1 opens, and the open reports the index as empty.
  EXPECT_TRUE(db_.keyOpen[1]);
  EXPECT_FALSE(db_.keyOpen[2]);
  CloseType3Database(db_);
  // The add updates the key index that did open and does not create the missing one.
  Add({"2", "Bob", "", "", "19970101"}, "JOHN");
  EXPECT_FALSE(fs::exists(Path("CUSTOME2.IDX")));
  EXPECT_EQ(Entries("CUSTOME1.IDX", 15), (std::vector<Entry>{{"ANN", 1}, {"BOB", 2}}));
}

TEST_F(Type3Test, TableThatDoesNotOpenOpensNothingElse) {
  MakeDatabase({{"1", "Ann", "", "", ""}});
  std::string bytes = ReadBytes(Path("CUSTOMER.DBF"));
  // Byte 0 is the table's version byte; 0x30 is 48, the value the expected error text names, cut
  // to 60 characters.
  bytes[0] = 0x30;
  WriteBytes(Path("CUSTOMER.DBF"), bytes);
  Open();
  EXPECT_FALSE(db_.table.DbfOpen);
  EXPECT_EQ(db_.table.Type3ErrorText, (Path("CUSTOMER.DBF") + " Version Unknown, 48").substr(0, 60));
  EXPECT_FALSE(db_.IndexesOpen);
  EXPECT_FALSE(db_.keyOpen[1]);
  CloseType3Database(db_);
  // The failed open and the close leave the table's bytes unchanged.
  EXPECT_EQ(ReadBytes(Path("CUSTOMER.DBF")), bytes);
}

// There are seven K fields, but indexes are made only for the first five, while KeyCount still
// counts all seven.
TEST_F(Type3Test, MoreThanFiveKeyFieldsIndexTheFirstFive) {
  std::vector<DbfFieldSpec> fields;
  std::vector<std::string> row;
  for (int i = 1; i <= 7; ++i) {
    fields.push_back({"K" + std::to_string(i), 'C', 4});
    row.push_back("v" + std::to_string(i));
  }
  MakeTable("SIX.DBF", fields, {row});
  setup_ = Type3Setup{};
  setup_.DbfPath = "SIX.DBF";
  for (int i = 0; i < 7; ++i) setup_.Fields[i].Handling = 'K';
  DbfTable table;
  OpenDbfFile(table, Path("SIX.DBF"));
  ASSERT_TRUE(MakeType3Indexes(setup_, table, dir_));
  CloseDbfFile(table);
  EXPECT_TRUE(fs::exists(Path("SIX5.IDX")));
  EXPECT_FALSE(fs::exists(Path("SIX6.IDX")));
  BuildType3Indexes(setup_, Path("SIX.DBF"), dir_);
  Open();
  EXPECT_EQ(db_.KeyCount, 7);
  EXPECT_EQ(db_.indexedKeys(), 5);
  EXPECT_TRUE(db_.IndexHasData);
  CloseType3Database(db_);
  // Key 5 holds field 5's value v5 in capitals, with the field's width of 4 as its key length.
  EXPECT_EQ(Entries("SIX5.IDX", 4), (std::vector<Entry>{{"V5", 1}}));
}

TEST(Type3Names, TablePathUsesTheWholeDbfPath) {
  Type3Setup setup;
  // A single directory of 75 letters makes DbfPath 91 characters long; only its file name is
  // joined to the home directory.
  const std::string deep = "C:\\" + std::string(90, 'd').substr(0, 75) + "\\CUSTOMER.DBF";
  setup.DbfPath = deep;
  EXPECT_EQ(Type3TablePath(setup, "/home/bbs"), "/home/bbs/CUSTOMER.DBF");
  // The short name is the file name's first seven characters; the key index name adds the key
  // number and the owner index name adds O.
  EXPECT_EQ(Type3ShortName(setup.DbfPath.str()), "CUSTOME");
  EXPECT_EQ(Type3KeyIndexName("/h", "CUSTOME", 3), "/h/CUSTOME3.IDX");
  EXPECT_EQ(Type3OwnerIndexName("/h", "CUSTOME"), "/h/CUSTOMEO.IDX");
}

}  // namespace
}  // namespace fenk::type3test
