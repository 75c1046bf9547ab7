// The Type 3 setup and index build through the scripted port, over dBase
// tables written for each test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dbase/dbf_writer.h"
#include "formats/type3_database.h"
#include "manager/setup_home.h"
#include "util/utilities.h"

namespace fenk::manager::setuptest {
namespace {

using ::testing::ElementsAre;
using namespace form;

// Drives the Type 3 setup (cmNewType3, cmEditSetup) and the index build (cmBuildIndex) through a
// scripted FakePort over dBase tables that DbfTableWriter writes for each test. Type3Bytes builds
// the expected .3CL record from Field3 entries (handling letter, label, line, column), which is
// compared byte for byte. Type3SetupTest makes CUSTOMER.DBF and queues the definition and
// fields-page answers. Type3BuildTest adds a three-row table and a finished setup in SetUp, then
// builds through the selector. The setup and index names take the table name cut to seven letters,
// so CUSTOMER becomes CUSTOME.
struct Field3 {
  char handling = 'N';
  std::string label;
  int line = 0, column = 0;
};

// Lays out the expected 936-byte record: the path in 92 bytes at 0; the edit, write and read
// levels as longs at 93, 97 and 101; the title in 50 bytes at 105; then 20 field slots of 39 bytes
// from 156. Each slot holds a handling byte, a 35-byte label at +1, and line and column bytes at
// +37 and +38. The slots end exactly at the record's end: 156 + 39 × 20 = 936.
Bytes Type3Bytes(const std::string& path, int32_t edit, int32_t write, int32_t read, const std::string& title,
                 const std::vector<Field3>& fields) {
  Bytes b(936, 0);
  PutText(b, 0, 92, path);
  PutLong(b, 93, edit);
  PutLong(b, 97, write);
  PutLong(b, 101, read);
  PutText(b, 105, 50, title);
  for (size_t k = 0; k < 20; ++k) {
    const size_t at = 156 + 39 * k;
    // Slots past the given fields take the Field3 defaults, so unused slots are expected to hold N
    // with an empty label and line and column 0, not all zeros.
    const Field3 f = k < fields.size() ? fields[k] : Field3{};
    b[at] = uint8_t(f.handling);
    PutText(b, at + 1, 35, f.label);
    b[at + 37] = uint8_t(f.line);
    b[at + 38] = uint8_t(f.column);
  }
  return b;
}

class Type3SetupTest : public SetupHome {
 protected:
  // CUSTOMER.DBF in the home directory: ID (N 6), NAME (C 30), NOTES (M 10),
  // SINCE (D 8).
  std::string MakeTable(const std::vector<std::vector<std::string>>& rows, const std::string& dir = "") {
    const std::string path = (dir.empty() ? home_ : dir) + "/CUSTOMER.DBF";
    DbfTableWriter w;
    // ID is numeric with width 6, NAME character 30, NOTES memo 10 and SINCE date 8; the memo and
    // date types matter to the handling rules below.
    EXPECT_TRUE(w.Create(path, {{"ID", 'N', 6}, {"NAME", 'C', 30}, {"NOTES", 'M', 10}, {"SINCE", 'D', 8}}));
    for (const auto& r : rows) EXPECT_TRUE(w.Add(r));
    EXPECT_TRUE(w.Finish());
    return path;
  }
  void Definition(const std::string& path, Command answer = CommandOk) {
    // Write is typed as 0 and comes back in the record as 1; the edit level is not typed at all.
    port_.Dialog(DialogId::Type3Definition, {{Type3Path, path}, {Type3Read, "5"}, {Type3Write, "0"}}, answer);
  }
  void FieldsPage(const std::vector<std::vector<std::string>>& rows, Command answer = CommandYes) {
    std::map<int, std::string> edits;
    for (size_t r = 0; r < rows.size(); ++r)
      for (int c = 0; c < Type3RowWidth; ++c) edits[int(r) * Type3RowWidth + c] = rows[r][size_t(c)];
    port_.Dialog(DialogId::Type3Fields, edits, answer);
  }
  // A new CUSTOMER setup: ID and NAME keys, NOTES optional, SINCE shown.
  void NewCustomer(const std::string& path) {
    Definition(path);
    // Lower-case k is accepted and saved as K.
    FieldsPage({{"K", "Id", "1", "1"}, {"k", "Name", "2", "1"}, {"O", "Notes", "3", "1"}, {"N", "Since", "4", "1"}});
    Run(cmNewType3);
  }
};

TEST_F(Type3SetupTest, NewDatabaseWritesItsSetupAndIndexes) {
  const std::string path = MakeTable({});
  NewCustomer(path);
  EXPECT_TRUE(port_.Boxes().empty());
  ASSERT_EQ(port_.Requests().size(), 2u);
  const DialogRequest& page = port_.Requests()[1];
  // There is one row per table field, and no More Fields because all four fit on the page.
  EXPECT_EQ(page.rows, 4);
  EXPECT_FALSE(page.offerMore);
  // Each row offers three items (name, type, length), so row 3's type and length are items 10 and
  // 11; the name comes padded with NULs to 11 bytes.
  EXPECT_EQ(page.items[0], std::string("ID\0\0\0\0\0\0\0\0\0", 11));
  EXPECT_EQ(page.items[1], "N");
  EXPECT_EQ(page.items[10], "D");
  EXPECT_EQ(page.items[11], "10");  // a date shows its length + 2
  std::string upper = path;
  UpperCaseText(upper);
  // The path is stored upper-cased. The levels come back as edit 1, write 1 from the typed 0, and
  // read 5.
  EXPECT_EQ(FileBytes(Home("CUSTOME.3CL")),
            Type3Bytes(upper, 1, 1, 5, "CUSTOME Type 3 Data Base",
                       {{'K', "Id", 1, 1}, {'K', "Name", 2, 1}, {'O', "Notes", 3, 1}, {'N', "Since", 4, 1}}));
  // On an empty table each key index holds one ~ entry for record 1, with 6-byte entries for ID
  // and 15-byte entries for NAME, while the O index holds none.
  EXPECT_EQ(Entries(Home("CUSTOME1.IDX"), 6), (std::vector<Entry>{{"~", 1}}));
  EXPECT_EQ(Entries(Home("CUSTOME2.IDX"), 15), (std::vector<Entry>{{"~", 1}}));
  EXPECT_TRUE(Entries(Home("CUSTOMEO.IDX"), 15).empty());
}

// The handling rules of the save: a memo key becomes optional, a key with
// line 0 is dropped before the keys are counted, a key without label is
// refused.
TEST_F(Type3SetupTest, HandlingRules) {
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> rows;
    std::string box;
    std::vector<Field3> saved;
  };
  const Case cases[] = {
      {"memo key becomes optional",
       {{"K", "Id", "1", "1"}, {"x", "Name", "2", "1"}, {"K", "Notes", "3", "1"}, {"d", "Since", "4", "1"}},
       "",
       {{'K', "Id", 1, 1}, {'N', "Name", 2, 1}, {'O', "Notes", 3, 1}, {'D', "Since", 4, 1}}},
      {"only key on line 0", {{"K", "Id", "0", "1"}}, "At least one field must be a Key Field", {}},
      {"key without label", {{"K", "Id", "1", "1"}, {"K", "", "2", "1"}}, "All Key Fields require a Display Label",
       {}},
  };
  const std::string path = MakeTable({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous case's files are removed so each save starts with no setup or index present.
    for (const char* f : {"CUSTOME.3CL", "CUSTOME1.IDX", "CUSTOME2.IDX", "CUSTOMEO.IDX"}) fs::remove(Home(f));
    FakePort port;
    port.Dialog(DialogId::Type3Definition, {{Type3Path, path}}, CommandOk);
    std::map<int, std::string> edits;
    for (size_t r = 0; r < c.rows.size(); ++r)
      for (int col = 0; col < Type3RowWidth; ++col) edits[int(r) * Type3RowWidth + col] = c.rows[r][size_t(col)];
    port.Dialog(DialogId::Type3Fields, edits, CommandYes);
    // A refused save shows the definition dialog again, and Cancel closes it.
    if (!c.box.empty()) port.Dialog(DialogId::Type3Definition, CommandCancel);
    ManagerState state;
    StartManager(state, home_);
    ASSERT_TRUE(RunCommand(state, port, port, cmNewType3));
    if (c.box.empty()) {
      EXPECT_TRUE(port.Boxes().empty());
      std::string upper = path;
      UpperCaseText(upper);
      // Only the path is typed, so all three levels come back as 1.
      EXPECT_EQ(FileBytes(Home("CUSTOME.3CL")), Type3Bytes(upper, 1, 1, 1, "CUSTOME Type 3 Data Base", c.saved));
    } else {
      EXPECT_THAT(port.BoxTexts(), ElementsAre(c.box));
      EXPECT_FALSE(Exists(Home("CUSTOME.3CL")));
    }
  }
}

TEST_F(Type3SetupTest, SixKeysMakeTheSixthRequired) {
  const std::string path = home_ + "/SIX.DBF";
  DbfTableWriter w;
  std::vector<DbfFieldSpec> fields;
  for (int i = 1; i <= 6; ++i) fields.push_back({"F" + std::to_string(i), 'C', 5});
  ASSERT_TRUE(w.Create(path, fields));
  ASSERT_TRUE(w.Finish());
  Definition(path);
  std::vector<std::vector<std::string>> rows;
  // All six rows are marked K. The saved record keeps five keys and turns the sixth into R, and
  // only five key indexes are made.
  for (int i = 1; i <= 6; ++i) rows.push_back({"K", "L" + std::to_string(i), std::to_string(i), "1"});
  FieldsPage(rows);
  Run(cmNewType3);
  Type3Setup saved;
  ASSERT_EQ(ReadType3Setup(Home("SIX.3CL"), saved), 0);
  EXPECT_EQ(std::string({saved.Fields[0].Handling, saved.Fields[4].Handling, saved.Fields[5].Handling}), "KKR");
  EXPECT_TRUE(Exists(Home("SIX5.IDX")));
  EXPECT_FALSE(Exists(Home("SIX6.IDX")));
}

TEST_F(Type3SetupTest, TwentyFiveFieldsGiveTwoPages) {
  const std::string path = home_ + "/WIDE.DBF";
  DbfTableWriter w;
  std::vector<DbfFieldSpec> fields;
  for (int i = 1; i <= 25; ++i) fields.push_back({"F" + std::to_string(i), 'C', 3});
  ASSERT_TRUE(w.Create(path, fields));
  ASSERT_TRUE(w.Finish());
  Definition(path);
  // CommandOk on a page with more to come is More Fields. 25 fields at ten rows a page need three
  // pages, but Done on page 2 ends before the third.
  FieldsPage({{"K", "First", "1", "1"}}, CommandOk);  // More Fields
  // Row 1 of page 2 is field 11, which is saved in slot 10.
  FieldsPage({{"R", "Eleventh", "11", "1"}}, CommandYes);
  Run(cmNewType3);
  ASSERT_EQ(port_.Requests().size(), 3u);
  EXPECT_TRUE(port_.Requests()[1].offerMore);
  EXPECT_EQ(port_.Requests()[1].rows, 10);
  EXPECT_EQ(port_.Requests()[2].page, 2);
  EXPECT_EQ(port_.Requests()[2].rows, 10);
  Type3Setup saved;
  ASSERT_EQ(ReadType3Setup(Home("WIDE.3CL"), saved), 0);
  EXPECT_EQ(saved.Fields[10].Handling, 'R');
  EXPECT_EQ(saved.Fields[10].Label.str(), "Eleventh");
}

// Path refusals, in HomeDir, with the name rule on the short name.
TEST_F(Type3SetupTest, PathRefusals) {
  const std::string path = MakeTable({});
  struct Case {
    const char* what;
    std::string typed;
    std::vector<std::string> homeFiles;
    std::string box;
    bool endsCommand;
  };
  const Case cases[] = {
      {"missing table", home_ + "/NOSUCH.DBF", {}, "Could not find " + home_ + "/NOSUCH.DBF", false},
      {"setup exists", path, {"CUSTOME.3CL"}, "A type 3 Data Base exists for " + path + " Use the edit function", true},
      {"index exists", path, {"CUSTOME1.IDX"}, "A Data Base exists for CUSTOME FENK can`t handle the name conflict",
       true},
      {"Type 2 of that name", path, {"CUSTOME.2CL"}, "Data Base Name is not acceptable", false},
      {"one-letter name", home_ + "/C.DBF", {"C.DBF"}, "Data Base Name is not acceptable", false},
      {"not a table", home_ + "/JUNK.DBF", {"JUNK.DBF"}, "Problem Opening " + home_ + "/JUNK.DBF", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& f : c.homeFiles) WriteFile(Home(f), "x");
    // C.DBF must be a real table, so that only the one-letter name rule refuses it.
    if (c.typed == home_ + "/C.DBF") fs::copy_file(path, Home("C.DBF"), fs::copy_options::overwrite_existing);
    FakePort port;
    port.Dialog(DialogId::Type3Definition, {{Type3Path, c.typed}}, CommandOk);
    // Cases that do not end the command return to the definition dialog, and Cancel closes it.
    if (!c.endsCommand) port.Dialog(DialogId::Type3Definition, CommandCancel);
    ManagerState state;
    StartManager(state, home_);
    ASSERT_TRUE(RunCommand(state, port, port, cmNewType3));
    EXPECT_THAT(port.BoxTexts(), ElementsAre(c.box));
    // The case's files are removed so the next case starts from the table alone.
    for (const std::string& f : c.homeFiles) fs::remove(Home(f));
  }
}

TEST_F(Type3SetupTest, TableOfMoreThan128FieldsIsRefused) {
  const std::string path = home_ + "/MANY.DBF";
  DbfTableWriter w;
  std::vector<DbfFieldSpec> fields;
  // 129 one-character fields, one more than the 128 the title names, make the table fail to open
  // for setup.
  for (int i = 1; i <= 129; ++i) fields.push_back({"F" + std::to_string(i), 'C', 1});
  ASSERT_TRUE(w.Create(path, fields));
  ASSERT_TRUE(w.Finish());
  Definition(path);
  Run(cmNewType3);
  EXPECT_THAT(port_.BoxTexts(), ElementsAre("Problem Opening " + path));
  EXPECT_FALSE(Exists(Home("MANY.3CL")));
}

// The door opens HomeDir + the table's file name: a table elsewhere is
// pointed out before the fields page.
TEST_F(Type3SetupTest, TableOutsideHomeIsPointedOut) {
  const std::string path = MakeTable({}, work_);
  NewCustomer(path);
  // Event 1, right after the definition dialog, is the message naming the home path; the setup is
  // still saved afterwards.
  EXPECT_THAT(port_.Events()[1], "information FENK will not find " + home_ + "/CUSTOMER.DBF");
  EXPECT_TRUE(Exists(Home("CUSTOME.3CL")));
}

class Type3BuildTest : public Type3SetupTest {
 protected:
  void SetUp() override {
    Type3SetupTest::SetUp();
    // Three rows: ID 42 with Ann and a date, ID 7 behind leading blanks with lower-case bob, and a
    // row of blanks.
    path_ = MakeTable({{"42", "Ann", "", "19960507"}, {"   7", "bob", "", ""}, {"", "  ", "", ""}});
    NewCustomer(path_);
    // Records from making the setup are cleared, so each test sees only its own requests and
    // events.
    port_.ClearRecords();
  }
  void Build() {
    port_.Dialog(DialogId::Selector, {{0, "CUSTOME.3CL"}}, CommandOk);
    Run(cmBuildIndex);
  }
  std::string path_;
};

// The build files the door's keys (numbers without leading blanks), and
// the door's own edit finds them.
TEST_F(Type3BuildTest, BuildFilesTheDoorsKeys) {
  Build();
  // No question box appears: after the setup the key indexes hold only the placeholder, so the
  // build runs straight between working shown and removed.
  EXPECT_THAT(port_.Events(), ElementsAre("dialog Db Config Selector", "working shown", "working removed"));
  EXPECT_EQ(Entries(Home("CUSTOME1.IDX"), 6), (std::vector<Entry>{{"42", 1}, {"7", 2}}));
  // Names are upper-cased, and the blank third row files no key in either index.
  EXPECT_EQ(Entries(Home("CUSTOME2.IDX"), 15), (std::vector<Entry>{{"ANN", 1}, {"BOB", 2}}));
  Type3Setup setup;
  ASSERT_EQ(ReadType3Setup(Home("CUSTOME.3CL"), setup), 0);
  Type3Database db;
  OpenType3Database(db, setup, home_);
  ASSERT_TRUE(db.IndexHasData);
  // Loads record 2 (bob) and keeps its keys so that UpdateRecordKeys can remove the old ID.
  ASSERT_TRUE(LoadRecordFields(db.table, 2, db.handling()));
  const Type3RecordKeys old = RecordKeysOf(db);
  // The first field, ID, is changed from 7 to 8 and record 2 is saved in edit mode, so the key 7
  // is replaced by 8.
  PutFieldText(db.table, 1, "8");
  int32_t n = 2;
  ASSERT_TRUE(SaveDbfRecord(db.table, 'E', n));
  UpdateRecordKeys(db, 'E', 2, old, "SYSOP");
  CloseType3Database(db);
  EXPECT_EQ(Entries(Home("CUSTOME1.IDX"), 6), (std::vector<Entry>{{"42", 1}, {"8", 2}}));
}

// Yes empties the key indexes before the build; No, Esc leave them.
TEST_F(Type3BuildTest, BuiltIndexesAreRemadeOnlyOnYes) {
  Build();
  {
    StoreIndex owner;
    // An entry in the O index, which the rebuild after Yes must keep.
    OpenIndex(owner, Home("CUSTOMEO.IDX"), 15, true);
    StoreKey key = "ANN";
    AddKey(owner, 1, key);
    CloseIndex(owner);
  }
  const Bytes built = FileBytes(Home("CUSTOME1.IDX"));
  for (Command answer : {CommandNo, CommandCancel}) {
    port_.ClearRecords();
    // Queues the reply to the question box that a build over existing keys asks.
    port_.Answer(answer);
    Build();
    EXPECT_THAT(port_.BoxTexts(), ElementsAre(" DataBase Indexes exist Erase Them ? "));
    EXPECT_EQ(port_.WorkingShown(), 1);  // from the first build only
    EXPECT_EQ(FileBytes(Home("CUSTOME1.IDX")), built);
  }
  port_.Answer(CommandYes);
  Build();
  EXPECT_EQ(Entries(Home("CUSTOME1.IDX"), 6), (std::vector<Entry>{{"42", 1}, {"7", 2}}));
  // Yes rebuilds the key index with the same entries, while the O index keeps the added ANN.
  EXPECT_EQ(Entries(Home("CUSTOMEO.IDX"), 15), (std::vector<Entry>{{"ANN", 1}}));
}

// A record cut short at the end of the file is not read.
TEST_F(Type3BuildTest, OnlyWholeRecordsAreIndexed) {
  // Cutting 10 bytes leaves the table's last row incomplete; the two whole rows are still filed.
  fs::resize_file(path_, fs::file_size(path_) - 10);
  Build();
  EXPECT_EQ(Entries(Home("CUSTOME2.IDX"), 15), (std::vector<Entry>{{"ANN", 1}, {"BOB", 2}}));
}

// Any entry but the placeholder counts as a key, also one that sorts after
// it; a table that does not open counts as keys too.
TEST_F(Type3BuildTest, HoldsKeysReadings) {
  ASSERT_TRUE(LoadSetup(state_, "CUSTOME.3CL"));
  // Right after setup the indexes hold only the placeholder, so the database counts as empty.
  EXPECT_FALSE(state_.HasData);
  {
    StoreIndex index;
    OpenIndex(index, Home("CUSTOME2.IDX"), 15, true);
    StoreKey key = "\xC9MILE";
    AddKey(index, 3, key);
    CloseIndex(index);
  }
  ASSERT_TRUE(LoadSetup(state_, "CUSTOME.3CL"));
  EXPECT_TRUE(state_.HasData);
  fs::remove(Home("CUSTOME2.IDX"));
  ASSERT_TRUE(LoadSetup(state_, "CUSTOME.3CL"));
  EXPECT_FALSE(state_.HasData);  // a missing index holds nothing
  fs::remove(path_);
  ASSERT_TRUE(LoadSetup(state_, "CUSTOME.3CL"));
  EXPECT_TRUE(state_.HasData);
}

// With keys, a key field cannot lose its place, and the letters stay.
TEST_F(Type3BuildTest, WithKeysAKeyFieldKeepsItsPlace) {
  Build();
  port_.ClearRecords();
  port_.Dialog(DialogId::Selector, {{0, "CUSTOME.3CL"}}, CommandOk);
  port_.Dialog(DialogId::Type3Definition, CommandOk);
  FieldsPage({{"O", "Id", "0", "1"}});
  port_.Dialog(DialogId::Type3Definition, CommandCancel);
  const Bytes before = FileBytes(Home("CUSTOME.3CL"));
  Run(cmEditSetup);
  // The keys warning comes first and then the refusal, and the setup file stays exactly as it was.
  EXPECT_THAT(port_.BoxTexts(), ElementsAre("Keys exist, Changes to <(K)ey> or <Data Base Name>  will not be accepted ",
                                            "Key Fields require a Line and a Column"));
  EXPECT_EQ(FileBytes(Home("CUSTOME.3CL")), before);
}

}  // namespace
}  // namespace fenk::manager::setuptest
