// The Type 2 setup through the scripted port: the line dialogs and their
// checks, the record byte for byte, LineCount, and what stays once the
// database holds data.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "formats/database_files.h"
#include "manager/setup_home.h"

namespace fenk::manager::setuptest {
namespace {

using ::testing::ElementsAre;
using namespace form;

// Drives the Type 2 database setup through a scripted FakePort. Each test queues answers for the
// definition, line and selector dialogs, runs cmNewType2 or cmEditSetup, then checks the message
// boxes, the dialog requests, the files in the home directory and the .2CL record byte for byte.
// Type2Bytes builds that expected record from Field lines, whose kind codes follow the note on
// kind. Row holds one line-form row as typed, letter first. MakeMembers writes a setup and its
// files without dialogs, with or without one record, so the edit tests can show which changes
// existing data still allows.
struct Field {
  int kind = 0;  // 0 none, 1 K, 2 O, 3 R
  std::string prompt;
  int length = 0;
  std::string label;
  int column = 0;  // as stored (shown column - 1)
};
using Line = std::vector<Field>;

Bytes Type2Bytes(const std::string& name, int32_t read, int32_t write, int32_t edit, const std::string& title,
                 const std::vector<Line>& lines, int lineCount) {
  // Every byte not set below is expected to be zero, so unused lines, fields and text padding must
  // come out as zeros in the written file.
  Bytes b(2061, 0);
  PutText(b, 0, 7, name);
  PutLong(b, 8, read);
  PutLong(b, 12, write);
  PutLong(b, 16, edit);
  PutText(b, 24, 50, title);
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t base = 156 + 380 * i;
    for (size_t j = 0; j < lines[i].size(); ++j) {
      const Field& f = lines[i][j];
      PutText(b, base + 36 * j, 35, f.prompt);
      b[base + 180 + j] = uint8_t(f.length);
      b[base + 185 + j] = uint8_t(f.kind);
      PutText(b, base + 190 + 36 * j, 35, f.label);
      b[base + 370 + j] = uint8_t(f.column);
    }
  }
  // The count is given apart from lines.size(), so a test states the stored count itself rather
  // than deriving it from the lines listed.
  b[2056] = uint8_t(lineCount);
  return b;
}

// A row of the line form: handling, prompt, length, label, column.
using Row = std::vector<std::string>;

class Type2SetupTest : public SetupHome {
 protected:
  // Queues one answer to the definition dialog with the name, the read, write and edit levels in
  // that order, and the title; levels must hold at least three entries.
  void Definition(const std::string& name, const std::vector<std::string>& levels = {"", "", ""},
                  const std::string& title = "", Command answer = CommandOk) {
    port_.Dialog(DialogId::Type2Definition,
                 {{Type2Name, name}, {Type2Read, levels[0]}, {Type2Write, levels[1]}, {Type2Edit, levels[2]},
                  {Type2Title, title}},
                 answer);
  }
  // Sets every cell of the line form, MaxLineFields rows keyed row by row. Rows not given are sent
  // as empty strings rather than left as loaded. With five cells a row, row 1 column 4 is key 9.
  // Each given Row must hold at least Type2RowWidth strings.
  void LineDialog(const std::vector<Row>& rows, Command answer) {
    std::map<int, std::string> edits;
    for (int r = 0; r < MaxLineFields; ++r)
      for (int c = 0; c < Type2RowWidth; ++c)
        edits[r * Type2RowWidth + c] = size_t(r) < rows.size() ? rows[size_t(r)][size_t(c)] : "";
    port_.Dialog(DialogId::Type2Line, edits, answer);
  }
  // The line as it comes back, answered with command.
  void SameLine(Command answer) { port_.Dialog(DialogId::Type2Line, answer); }

  // MEMBERS: line 1 Name (key) and City, line 2 Phone (key), line 3 Note.
  Type2Setup Members() {
    Type2Setup s;
    s.DbName = "MEMBERS";
    s.ReadLevel = 5;
    s.WriteLevel = 10;
    s.EditLevel = 50;
    s.Title = "Members";
    // Fills one field slot of line i; the column is the stored value, so 30 here is what the form
    // shows as 31.
    auto set = [&](int i, int j, uint8_t kind, const char* prompt, int length, const char* label, int column) {
      s.Lines[i].FieldKind[j] = kind;
      s.Lines[i].FieldPrompt[j] = std::string(prompt);
      s.Lines[i].FieldLength[j] = uint8_t(length);
      s.Lines[i].FieldLabel[j] = std::string(label);
      s.Lines[i].LabelColumn[j] = uint8_t(column);
    };
    set(0, 0, FieldKey, "Name", 20, "Name", 0);
    set(0, 1, FieldOptional, "City", 15, "City", 30);
    set(1, 0, FieldKey, "Phone", 12, "Phone", 0);
    set(2, 0, FieldOptional, "Note", 30, "Note", 0);
    s.LineCount = 3;
    return s;
  }
  // Writes MEMBERS.2CL and creates the empty files directly; with withRecord it also adds one
  // record keyed ANN, which is what makes later loads report data.
  void MakeMembers(const Type2Setup& s, bool withRecord) {
    ASSERT_EQ(WriteType2Setup(Home("MEMBERS.2CL"), s), 0);
    ASSERT_TRUE(MakeType2Files(s, home_));
    if (!withRecord) return;
    Type2Files files;
    ASSERT_TRUE(OpenType2Files(s, home_, files));
    std::string values[MaxType2Lines][MaxLineFields];
    values[0][0] = "Ann";
    values[1][0] = "555";
    AddType2Values(s, files, values, "ANN");
    CloseType2Files(files);
  }
};

TEST_F(Type2SetupTest, NewDatabaseWritesItsSetupAndEmptyFiles) {
  // The lower-case name and the edit level 0 come back below as MEMBERS and 1, and the empty title
  // comes back as MEMBERS Type 2 Data Base.
  Definition("members", {"5", "10", "0"});
  // Lower-case o is accepted as optional, and shown columns 1 and 31 are stored as 0 and 30.
  // CommandOk is Next Line, so a second line dialog follows.
  LineDialog({{"K", "Name", "20", "Name", "1"}, {"o", "City", "15", "City", "31"}}, CommandOk);
  LineDialog({{"R", "Phone", "12", "Phone", "1"}}, CommandYes);
  Run(cmNewType2);
  EXPECT_TRUE(port_.Boxes().empty());
  ASSERT_EQ(port_.Requests().size(), 3u);
  EXPECT_EQ(port_.Requests()[1].title, "Input/Structure for Type 2 Db Line 1");
  EXPECT_TRUE(port_.Requests()[1].offerMore);
  EXPECT_EQ(port_.Requests()[2].title, "Input/Structure for Type 2 Db Line 2");
  EXPECT_EQ(FileBytes(Home("MEMBERS.2CL")),
            Type2Bytes("MEMBERS", 5, 10, 1, "MEMBERS Type 2 Data Base",
                       {{{1, "Name", 20, "Name", 0}, {2, "City", 15, "City", 30}}, {{3, "Phone", 12, "Phone", 0}}},
                       2));
  // Exactly these six files in this order: the setup, the data, journal and lock files, and the
  // two index files.
  EXPECT_THAT(HomeFiles(),
              ElementsAre("MEMBERS.2CL", "MEMBERS.DAT", "MEMBERS.JNL", "MEMBERS.LCK", "MEMBERS1.IDX", "MEMBERSO.IDX"));
  EXPECT_TRUE(Entries(Home("MEMBERS1.IDX"), 15).empty());
  EXPECT_TRUE(Entries(Home("MEMBERSO.IDX"), 15).empty());
  EXPECT_EQ(CheckDataFile(Home("MEMBERS.DAT"), DataRecordSize), std::vector<std::string>{});
  // The door's open finds every file.
  Type2Setup setup;
  // Reading the setup back and opening its files shows that the names made match the ones the open
  // looks for.
  ASSERT_EQ(ReadType2Setup(Home("MEMBERS.2CL"), setup), 0);
  Type2Files files;
  ASSERT_TRUE(OpenType2Files(setup, home_, files));
  CloseType2Files(files);
}

// A rejected line shows its box, then the definition dialog comes back and
// the lines start again from line 1.
TEST_F(Type2SetupTest, RejectedLinesLoopBackToTheDefinition) {
  struct Case {
    const char* what;
    std::vector<Row> line;
    Command answer;
    std::string box;
  };
  // A valid key row, placed first so that later cases fail only on their second row.
  const Row key = {"K", "Name", "20", "Name", "1"};
  const Case cases[] = {
      {"blank line", {}, CommandYes, "A Blank Data Base Line was Entered"},
      {"no length", {{"K", "Name", "", "Name", "1"}}, CommandYes, "A Field parameter is Missing"},
      {"no letter", {key, {"X", "City", "15", "City", "30"}}, CommandYes, "A Field parameter is Missing"},
      {"one-character prompt alone", {key, {"", "C", "", "", ""}}, CommandYes, "A Field parameter is Missing"},
      {"too wide on Next Line",
       {key, {"O", "Street", "35", "Street address", "20"}},
       CommandOk,
       "Field Lengths + Field Label Lengths on Line are > 80"},
      {"no key", {{"O", "Name", "20", "Name", "1"}}, CommandYes, "At least One Field must be a Key Field"},
  };
  // Each case has its own port and state. The script is the definition, the bad line, the
  // definition shown again after the box, and a Cancel on the restarted line that ends the
  // command.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePort port;
    port.Dialog(DialogId::Type2Definition, {{Type2Name, "MEMBERS"}}, CommandOk);
    std::map<int, std::string> edits;
    // Unlike LineDialog, only the given rows are set, so the blank-line case sends no edits at
    // all.
    for (size_t r = 0; r < c.line.size(); ++r)
      for (int col = 0; col < Type2RowWidth; ++col) edits[int(r) * Type2RowWidth + col] = c.line[r][size_t(col)];
    port.Dialog(DialogId::Type2Line, edits, c.answer);
    port.Dialog(DialogId::Type2Definition, CommandOk);
    port.Dialog(DialogId::Type2Line, CommandCancel);
    ManagerState state;
    StartManager(state, home_);
    ASSERT_TRUE(RunCommand(state, port, port, cmNewType2));
    EXPECT_THAT(port.BoxTexts(), ElementsAre(c.box));
    ASSERT_EQ(port.Requests().size(), 4u);
    EXPECT_EQ(port.Requests()[3].title, "Input/Structure for Type 2 Db Line 1");
    EXPECT_TRUE(HomeFiles().empty());
  }
}

// The width is only tested when the line is left with Next Line.
TEST_F(Type2SetupTest, WideLineClosedWithDoneIsSaved) {
  Definition("WIDE");
  // The widths add up to 35 + 20 + 35 + 6 = 96, over 80, since the first label has 20 characters;
  // Done skips that check.
  LineDialog({{"K", "Name", "35", "A long display label", "1"}, {"O", "Street", "35", "Street", "40"}}, CommandYes);
  Run(cmNewType2);
  EXPECT_TRUE(port_.Boxes().empty());
  EXPECT_TRUE(Exists(Home("WIDE.2CL")));
}

// Cancel in a line dialog ends the setup without checking the line.
TEST_F(Type2SetupTest, CancelOnABlankLineEndsWithoutABox) {
  Definition("MEMBERS");
  LineDialog({}, CommandCancel);
  Run(cmNewType2);
  EXPECT_TRUE(port_.Boxes().empty());
  EXPECT_TRUE(HomeFiles().empty());
}

TEST_F(Type2SetupTest, ExistingFilesInHomeAreReported) {
  struct Case {
    std::string file;
    std::string box;
  };
  const Case cases[] = {
      {"MEMBERS.2CL", "A type 2 Data Base exists for members Use the edit function"},
      {"MEMBERS3.IDX", "A Data Base exists for members Select a different name"},
      {"MEMBERS1.IDX", "A Data Base exists for members Select a different name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The home directory is emptied and recreated so each case sees only its own file.
    fs::remove_all(home_);
    fs::create_directory(home_);
    WriteFile(Home(c.file), "x");
    FakePort port;
    port.Dialog(DialogId::Type2Definition, {{Type2Name, "members"}}, CommandOk);
    // After the box the definition dialog returns, and Cancel there ends the command.
    port.Dialog(DialogId::Type2Definition, CommandCancel);
    ManagerState state;
    StartManager(state, home_);
    ASSERT_TRUE(RunCommand(state, port, port, cmNewType2));
    EXPECT_THAT(port.BoxTexts(), ElementsAre(c.box));
  }
}

// Without data the count is the lines defined, also when fewer than before.
TEST_F(Type2SetupTest, WithoutDataLineCountIsTheLinesDefined) {
  MakeMembers(Members(), false);
  port_.Dialog(DialogId::Selector, {{0, "MEMBERS.2CL"}}, CommandOk);
  port_.Dialog(DialogId::Type2Definition, CommandOk);
  SameLine(CommandYes);
  Run(cmEditSetup);
  EXPECT_TRUE(port_.Boxes().empty());
  EXPECT_EQ(FileBytes(Home("MEMBERS.2CL")),
            Type2Bytes("MEMBERS", 5, 10, 50, "Members",
                       {{{1, "Name", 20, "Name", 0}, {2, "City", 15, "City", 30}}}, 1));
}

// With data: Done on line 1 keeps lines 2 and 3 as loaded, a Key field keeps
// its kind and length, a field cannot become a key, optional and required
// may be exchanged, and Next Line stops at the lines the records have.
TEST_F(Type2SetupTest, WithDataLinesAfterDoneAndKeysStay) {
  const Type2Setup members = Members();
  MakeMembers(members, true);
  // The data file is kept so the end of the test can show that the records were left untouched.
  const Bytes data = FileBytes(Home("MEMBERS.DAT"));
  port_.Dialog(DialogId::Selector, {{0, "MEMBERS.2CL"}}, CommandOk);
  port_.Dialog(DialogId::Type2Definition, {{Type2Name, "OTHERS"}, {Type2Title, "Club"}}, CommandOk);
  // Full name keeps kind 1 and length 20 despite O and 30. Town loses its K and stays kind 2, with
  // its new length 10 and stored column 30.
  LineDialog({{"O", "Full name", "30", "Full name", "1"}, {"K", "Town", "10", "Town", "31"}}, CommandYes);
  Run(cmEditSetup);
  EXPECT_THAT(port_.BoxTexts(), ElementsAre("Database contains Data. Changes to <(K)ey> or <Data Base Name> "
                                            "{and <Key Field Length>} will not be accepted "));
  EXPECT_EQ(FileBytes(Home("MEMBERS.2CL")),
            Type2Bytes("MEMBERS", 5, 10, 50, "Club",
                       {{{1, "Full name", 20, "Full name", 0}, {2, "Town", 10, "Town", 30}},
                        {{1, "Phone", 12, "Phone", 0}},
                        {{2, "Note", 30, "Note", 0}}},
                       3));
  EXPECT_EQ(FileBytes(Home("MEMBERS.DAT")), data);
  EXPECT_FALSE(Exists(Home("OTHERS.2CL")));
}

TEST_F(Type2SetupTest, WithDataNextLineEndsAtTheLoadedLines) {
  Type2Setup members = Members();
  MakeMembers(members, true);
  port_.Dialog(DialogId::Selector, {{0, "MEMBERS.2CL"}}, CommandOk);
  port_.Dialog(DialogId::Type2Definition, CommandOk);
  SameLine(CommandOk);
  SameLine(CommandOk);
  SameLine(CommandOk);  // no Next Line on line 3: Enter is Done
  Run(cmEditSetup);
  ASSERT_EQ(port_.Requests().size(), 5u);
  EXPECT_TRUE(port_.Requests()[3].offerMore);
  EXPECT_FALSE(port_.Requests()[4].offerMore);
  Type2Setup saved;
  ASSERT_EQ(ReadType2Setup(Home("MEMBERS.2CL"), saved), 0);
  // Saving the unchanged forms gives back the whole Type2Setup as it was written.
  EXPECT_EQ(std::memcmp(&saved, &members, sizeof saved), 0);
}

TEST_F(Type2SetupTest, LoadedSetupFillsTheForms) {
  MakeMembers(Members(), true);
  ASSERT_TRUE(LoadSetup(state_, "MEMBERS.2CL"));
  EXPECT_TRUE(state_.HasData);
  EXPECT_EQ(state_.LineLimit, 3);
  EXPECT_EQ(state_.type2Definition, (Form{"MEMBERS", "5", "10", "50", "Members"}));
  EXPECT_EQ(Form(state_.type2Lines[0].begin(), state_.type2Lines[0].begin() + 15),
            (Form{"K", "Name", "20", "Name", "1", "O", "City", "15", "City", "31", " ", "", "0", "", ""}));
}

// A database whose data or key index file is missing counts as empty.
TEST_F(Type2SetupTest, MissingFilesCountAsNoData) {
  // Each pass rebuilds MEMBERS with a record, removes one file, and loads it into a fresh state.
  for (const char* missing : {"MEMBERS.DAT", "MEMBERS1.IDX"}) {
    SCOPED_TRACE(missing);
    MakeMembers(Members(), true);
    fs::remove(Home(missing));
    ManagerState state;
    StartManager(state, home_);
    ASSERT_TRUE(LoadSetup(state, "MEMBERS.2CL"));
    EXPECT_FALSE(state.HasData);
  }
}

}  // namespace
}  // namespace fenk::manager::setuptest
