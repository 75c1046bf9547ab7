// Import, read-in and export driven through the scripted port; every file is
// read back and compared with records laid out by hand, and the store
// checker passes every data and index file.
#include "manager/transfer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "formats/database_files.h"
#include "manager/fake_port.h"
#include "manager/manager_commands.h"
#include "manager/transfer_home.h"
#include "platform/runtime_error.h"

namespace fenk::manager {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Entry;
using testing::Type1RecordBytes;
using testing::Type2LineBytes;

// Stored Type 2 text holds FieldSeparator wherever the input had a comma; this one-character
// string builds the expected records.
const std::string Bar(1, FieldSeparator);

// ---- Type 1 import ------------------------------------------------------------------

class Type1Import : public testing::TransferHome {
 protected:
  void SetUp() override {
    TransferHome::SetUp();
    Type1Setup& s = state.type1;
    s.DbName = "PHONES";
    s.Title = "Phones";
    s.KeyPrompt[0] = "Name";
    s.KeyPosition[0] = 1;
    s.KeyLength[0] = 10;
    s.KeyPrompt[1] = "City";
    s.KeyPosition[1] = 21;
    s.KeyLength[1] = 20;  // indexed with 15
    s.ReadLevel = 1;
    // The setup file is written first and the empty data and index files after it, so each test
    // starts with a database holding only its header record.
    ASSERT_EQ(WriteType1Setup(Home("PHONES.1CL"), s), 0);
    ASSERT_TRUE(MakeType1Files(s, state.HomeDir));
    state.LoadedType = 1;
    state.LoadedFile = "PHONES.1CL";
    // FileNameField names the import file, which is looked up in the current work directory where
    // WriteWorkFile puts it.
    state.FileNameField = "IN.TXT";
  }
  std::vector<std::string> Faults() const { return CheckFiles("PHONES.DAT", {{"PHONES1.IDX", 10}, {"PHONES2.IDX", 15}}); }
};

TEST_F(Type1Import, StoresTheNonBlankLinesWithTheirKeysAndCountsThem) {
  // Ten characters of key followed by 80 x's: 90 characters in all, more than a record can hold.
  const std::string longLine = "Longname  " + std::string(80, 'x');
  WriteWorkFile("IN.TXT", "Smith     Jones     Springfield\r\n"
                          "\r\n"
                          "   \r\n"
                          "brown     x\r\n" +
                              longLine + "\r\n" +
                              "Trail   \r\n");
  // The one scripted answer is Yes to the key preview question.
  FakePort port;
  port.Answer(CommandYes);
  ImportType1Data(state, port);

  // The preview shows each key of the first line between bars: Smith padded to ten characters, and
  // Springfield only 11 long because the line ends at column 31.
  EXPECT_THAT(port.Events(),
              ElementsAre("question Based on PHONES.1CL the following are keys in Line 1: |Smith     |  |Springfield|  ",
                          "working shown", "working removed", "information 4 Lines Imported into PHONES"));
  // Five records: the header and the four non-blank lines; the empty line and the line of three
  // spaces are skipped.
  ASSERT_EQ(DataRecordCount("PHONES.DAT"), 5);
  EXPECT_EQ(DataRecordBytes("PHONES.DAT", 1), Type1RecordBytes("Smith     Jones     Springfield"));
  EXPECT_EQ(DataRecordBytes("PHONES.DAT", 2), Type1RecordBytes("brown     x"));
  // The 90-character line is stored cut to 79 characters.
  EXPECT_EQ(DataRecordBytes("PHONES.DAT", 3), Type1RecordBytes(longLine.substr(0, 79)));
  EXPECT_EQ(DataRecordBytes("PHONES.DAT", 4), Type1RecordBytes("Trail   "));
  // Keys are upper-cased and keep their trailing spaces; the index sorts them, and each entry
  // points at its record number.
  EXPECT_THAT(IndexEntries("PHONES1.IDX", 10),
              ElementsAre(Entry{"BROWN     ", 2}, Entry{"LONGNAME  ", 3}, Entry{"SMITH     ", 1}, Entry{"TRAIL   ", 4}));
  // A line shorter than the key's position still adds its empty key.
  EXPECT_THAT(IndexEntries("PHONES2.IDX", 15), ElementsAre(Entry{"", 2}, Entry{"", 4}, Entry{"SPRINGFIELD", 1},
                                                           Entry{std::string(15, 'X'), 3}));
  EXPECT_THAT(Faults(), IsEmpty());
}

// Without IN.TXT in the work directory only the error box appears, and the outcome turns from GoOn
// to Cancelled.
TEST_F(Type1Import, AMissingFileIsReportedAndNothingIsAsked) {
  FakePort port;
  state.DialogOutcome = OutcomeGoOn;
  ImportType1Data(state, port);
  EXPECT_THAT(port.Events(), ElementsAre("error File IN.TXT Not Found"));
  EXPECT_EQ(state.DialogOutcome, OutcomeCancelled);
}

// Only Yes goes ahead, with the preview and with the question about data.
TEST_F(Type1Import, OnlyYesGoesAhead) {
  WriteWorkFile("IN.TXT", "Adams     x         Boston\r\n");
  // With no data yet, the preview is the only question, and any answer but Yes leaves PHONES.DAT
  // at its header record.
  for (Command answer : {CommandNo, CommandCancel, CommandClose}) {
    FakePort port;
    port.Answer(answer);
    state.DialogOutcome = OutcomeGoOn;
    ImportType1Data(state, port);
    EXPECT_EQ(port.Events().size(), 1u);
    EXPECT_EQ(state.DialogOutcome, OutcomeCancelled);
    EXPECT_EQ(DataRecordCount("PHONES.DAT"), 1) << "answer " << answer;
  }
  {
    FakePort port;
    port.Answer(CommandYes);
    ImportType1Data(state, port);
  }
  // HasData makes the import ask a second question about adding to existing data; before holds
  // both files so the test can show that No and Cancel change nothing.
  state.HasData = true;
  const std::string before = ReadBytes(Home("PHONES.DAT")) + ReadBytes(Home("PHONES1.IDX"));
  for (Command answer : {CommandNo, CommandCancel}) {
    FakePort port;
    port.Answer(CommandYes);
    port.Answer(answer);
    state.DialogOutcome = OutcomeGoOn;
    ImportType1Data(state, port);
    EXPECT_THAT(port.Events(), ElementsAre(::testing::StartsWith("question Based on"),
                                           "question PHONES DataBase contains Data  Add to that database ????"));
    EXPECT_EQ(state.DialogOutcome, OutcomeCancelled);
    EXPECT_EQ(ReadBytes(Home("PHONES.DAT")) + ReadBytes(Home("PHONES1.IDX")), before) << "answer " << answer;
  }
  FakePort port;
  port.Answer(CommandYes);
  port.Answer(CommandYes);
  // Two Yes answers, one for the preview and one for the data question; the line is appended as
  // record 2.
  ImportType1Data(state, port);
  EXPECT_EQ(port.BoxTexts().back(), "1 Lines Imported into PHONES");
  EXPECT_EQ(DataRecordBytes("PHONES.DAT", 2), Type1RecordBytes("Adams     x         Boston"));
  // Both imports of Boston are kept under the same key, one entry per record.
  EXPECT_THAT(IndexEntries("PHONES2.IDX", 15), ElementsAre(Entry{"BOSTON", 1}, Entry{"BOSTON", 2}));
  EXPECT_THAT(Faults(), IsEmpty());
}

TEST_F(Type1Import, ACtrlZEndsTheFileAndWhatFollowsIsReported) {
  struct Case {
    std::string text;
    int stored;
    std::vector<std::string> closing;
  };
  const Case cases[] = {
      {"Alpha\r\nBeta\r\n\x1A", 2, {"2 Lines Imported into PHONES"}},
      {"Alpha\r\nBeta\r\n\x1A\r\n  \r\n\x1A", 2, {"2 Lines Imported into PHONES"}},
      {"Alpha\r\nBeta\r\nGam\x1Ama\r\n\r\nDelta\r\n", 3,
       {"3 Lines Imported into PHONES", "2 Lines after the End of File mark (Ctrl-Z) in Line 3 were not read"}},
  };
  for (const Case& c : cases) {
    // The files are made afresh for each case, so the record count starts again from the header.
    ASSERT_TRUE(MakeType1Files(state.type1, state.HomeDir));
    WriteWorkFile("IN.TXT", c.text);
    FakePort port;
    port.Answer(CommandYes);
    ImportType1Data(state, port);
    std::vector<std::string> shown = port.BoxTexts();
    // The first box is the preview question; the rest are the closing reports.
    shown.erase(shown.begin());
    EXPECT_EQ(shown, c.closing);
    EXPECT_EQ(DataRecordCount("PHONES.DAT"), 1 + c.stored);
    EXPECT_THAT(Faults(), IsEmpty());
  }
  EXPECT_EQ(DataRecordBytes("PHONES.DAT", 3), Type1RecordBytes("Gam"));
}

// A database whose files are gone is reported, never opened half.
TEST_F(Type1Import, MissingDatabaseFilesAreReported) {
  WriteWorkFile("IN.TXT", "Alpha\r\n");
  // The removals add up: on the second pass both the index and the data file are missing, and the
  // report names PHONES.DAT, so the data file is reported ahead of the index.
  for (const char* gone : {"PHONES2.IDX", "PHONES.DAT"}) {
    std::filesystem::remove(Home(gone));
    FakePort port;
    port.Answer(CommandYes);
    ImportType1Data(state, port);
    EXPECT_EQ(port.BoxTexts().back(), std::string("Problem Opening ") + gone);
    EXPECT_EQ(state.DialogOutcome, OutcomeCancelled);
  }
}

// The whole command: the selector lists Type 1 setups only, "File to
// Import" starts with the shared name, and a cancel there imports nothing.
TEST_F(Type1Import, TheCommandPicksTheSetupAndTheFile) {
  // A Type 2 setup in the home directory, which the Type 1 selector must leave out.
  WriteBytes(Home("CLUB.2CL"), std::string(2061, '\0'));
  WriteWorkFile("NEW.TXT", "Adams     x         Boston\r\n");
  // The import form starts with this name, and a cancel must leave it unchanged.
  state.FileNameField = "LONGNAME.TXT";
  {
    FakePort port;
    port.Dialog(DialogId::Selector, {{0, "PHONES.1CL"}}, CommandOk);
    port.Dialog(DialogId::FileToImport, CommandCancel);
    EXPECT_TRUE(RunCommand(state, port, port, cmImportType1));
    EXPECT_THAT(port.Events(), ElementsAre("dialog Db Config Selector", "dialog File to Import"));
    EXPECT_THAT(port.Requests()[0].items, ElementsAre("PHONES.1CL"));
    // FormsShown()[1] is the File to Import form as it was first shown.
    EXPECT_THAT(port.FormsShown()[1], ElementsAre("LONGNAME.TXT"));
    EXPECT_EQ(state.DialogOutcome, OutcomeCancelled);
    EXPECT_EQ(state.FileNameField, "LONGNAME.TXT");
  }
  FakePort port;
  port.Dialog(DialogId::Selector, {{0, "PHONES.1CL"}}, CommandOk);
  // The name is typed in lower case; the import still reads NEW.TXT, and FileNameField keeps the
  // spelling as typed.
  port.Dialog(DialogId::FileToImport, {{0, "new.txt"}}, CommandOk);
  port.Answer(CommandYes);
  EXPECT_TRUE(RunCommand(state, port, port, cmImportType1));
  EXPECT_THAT(port.Events(),
              ElementsAre("dialog Db Config Selector", "dialog File to Import",
                          "question Based on PHONES.1CL the following are keys in Line 1: |Adams     |  |Boston|  ",
                          "working shown", "working removed", "information 1 Lines Imported into PHONES"));
  EXPECT_EQ(state.FileNameField, "new.txt");
  EXPECT_EQ(DataRecordBytes("PHONES.DAT", 1), Type1RecordBytes("Adams     x         Boston"));
}

// ---- Type 2 read-in and export -----------------------------------------------------

void SetField(Type2Setup& s, int line, int field, const char* prompt, int length, uint8_t kind) {
  Type2Line& l = s.Lines[line - 1];
  l.FieldPrompt[field - 1] = prompt;
  l.FieldLength[field - 1] = static_cast<uint8_t>(length);
  l.FieldKind[field - 1] = kind;
  l.FieldLabel[field - 1] = prompt;
  l.LabelColumn[field - 1] = 0;
}

class Type2Transfer : public testing::TransferHome {
 protected:
  // CLUB has two lines of two fields each. Three fields are keys, indexed by CLUB1 to CLUB3 in
  // line-then-field order, and Notes is required.
  void SetUp() override {
    TransferHome::SetUp();
    Type2Setup& s = state.type2;
    s.DbName = "CLUB";
    s.Title = "Club";
    s.ReadLevel = s.WriteLevel = s.EditLevel = 1;
    SetField(s, 1, 1, "Name", 20, FieldKey);
    SetField(s, 1, 2, "Phone", 12, FieldKey);
    SetField(s, 2, 1, "City", 15, FieldKey);
    SetField(s, 2, 2, "Notes", 30, FieldRequired);
    s.LineCount = 2;
    ASSERT_EQ(WriteType2Setup(Home("CLUB.2CL"), s), 0);
    ASSERT_TRUE(MakeType2Files(s, state.HomeDir));
    state.LoadedType = 2;
    state.LoadedFile = "CLUB.2CL";
    state.FileNameField = "IN.TXT";
  }
  // Name is indexed with length 15 though the field is 20 long, while Phone keeps its 12.
  std::vector<std::string> Faults() const {
    return CheckFiles("CLUB.DAT", {{"CLUB1.IDX", 15}, {"CLUB2.IDX", 12}, {"CLUB3.IDX", 15}, {"CLUBO.IDX", 15}});
  }
  // Two records: Ann of Boston, and Carl of Denver whose phone follows the
  // last comma of its line (kept in the text, no field value).
  static constexpr const char* TwoRecords = "Ann,555-1234,\r\nBoston,likes tea,\r\nCarl,555\r\nDenver,\r\n";
  void ExpectTwoRecords() const {
    EXPECT_EQ(DataRecordBytes("CLUB.DAT", 1), Type2LineBytes("Ann" + Bar + "555-1234" + Bar, 2, 0));
    EXPECT_EQ(DataRecordBytes("CLUB.DAT", 2), Type2LineBytes("Boston" + Bar + "likes tea" + Bar, 0, 1));
    EXPECT_EQ(DataRecordBytes("CLUB.DAT", 3), Type2LineBytes("Carl" + Bar + "555", 4, 0));
    EXPECT_EQ(DataRecordBytes("CLUB.DAT", 4), Type2LineBytes("Denver" + Bar, 0, 3));
    EXPECT_THAT(IndexEntries("CLUB1.IDX", 15), ElementsAre(Entry{"ANN", 1}, Entry{"CARL", 3}));
    // Carl's 555 is not a field value, so his Phone key is empty and sorts ahead of 555-1234.
    EXPECT_THAT(IndexEntries("CLUB2.IDX", 12), ElementsAre(Entry{"", 3}, Entry{"555-1234", 1}));
    EXPECT_THAT(IndexEntries("CLUB3.IDX", 15), ElementsAre(Entry{"BOSTON", 1}, Entry{"DENVER", 3}));
    EXPECT_THAT(IndexEntries("CLUBO.IDX", 15), IsEmpty());
    EXPECT_THAT(Faults(), IsEmpty());
  }
  // No answer is scripted, so this helper suits only read-ins that ask no question.
  void ReadIn(const std::string& text) {
    WriteWorkFile("IN.TXT", text);
    FakePort port;
    ReadInType2Data(state, port);
  }
};

TEST_F(Type2Transfer, ReadInStoresChainedLinesAndKeysThemByTheirFirstLine) {
  WriteWorkFile("IN.TXT", TwoRecords);
  FakePort port;
  ReadInType2Data(state, port);
  EXPECT_THAT(port.Events(), ElementsAre("working shown", "working removed", "information 2 Records Read into CLUB"));
  // The header plus four line records.
  ASSERT_EQ(DataRecordCount("CLUB.DAT"), 5);
  ExpectTwoRecords();
}

// A halt keeps the records before it and nothing of the one it stopped in;
// the end of the file inside a record halts the same way.
TEST_F(Type2Transfer, AHaltedReadInKeepsOnlyCompleteRecords) {
  // The first rest halts at the line without a comma, dropping Eve's record; the second ends the
  // file after Eve's first line. Both keep only Ann and Carl.
  for (const char* rest : {"Eve,1,\r\nFargo has no comma\r\nGil,2,\r\nHome,\r\n", "Eve,1,\r\n"}) {
    // Fresh files on each pass, so ExpectTwoRecords sees only this pass's records.
    ASSERT_TRUE(MakeType2Files(state.type2, state.HomeDir));
    WriteWorkFile("IN.TXT", std::string(TwoRecords) + rest);
    FakePort port;
    ReadInType2Data(state, port);
    EXPECT_THAT(port.Events(), ElementsAre("working shown", "error Blank Line Incountered, Process Halted",
                                           "working removed", "information 2 Records Read into CLUB"));
    EXPECT_EQ(DataRecordCount("CLUB.DAT"), 5);
    ExpectTwoRecords();
  }
}

TEST_F(Type2Transfer, ReadInAsksBeforeAddingToDataAndOnlyYesGoesAhead) {
  ReadIn(TwoRecords);
  state.HasData = true;
  // Two lines make one record, so a single record is read once Yes is given.
  WriteWorkFile("IN.TXT", "Zed,9,\r\nYork,x,\r\n");
  const std::string before = ReadBytes(Home("CLUB.DAT")) + ReadBytes(Home("CLUB1.IDX"));
  for (Command answer : {CommandNo, CommandCancel, CommandClose}) {
    FakePort port;
    port.Answer(answer);
    state.DialogOutcome = OutcomeGoOn;
    ReadInType2Data(state, port);
    EXPECT_THAT(port.Events(), ElementsAre("question CLUB DataBase contains Data  Add to that database ????"));
    EXPECT_EQ(state.DialogOutcome, OutcomeCancelled);
    EXPECT_EQ(ReadBytes(Home("CLUB.DAT")) + ReadBytes(Home("CLUB1.IDX")), before);
  }
  FakePort port;
  port.Answer(CommandYes);
  ReadInType2Data(state, port);
  EXPECT_EQ(port.BoxTexts().back(), "1 Records Read into CLUB");
  // The new record continues at records 5 and 6, chained like the first two.
  EXPECT_EQ(DataRecordBytes("CLUB.DAT", 5), Type2LineBytes("Zed" + Bar + "9" + Bar, 6, 0));
  EXPECT_EQ(DataRecordBytes("CLUB.DAT", 6), Type2LineBytes("York" + Bar + "x" + Bar, 0, 5));
  EXPECT_THAT(IndexEntries("CLUB1.IDX", 15), ElementsAre(Entry{"ANN", 1}, Entry{"CARL", 3}, Entry{"ZED", 5}));
  EXPECT_THAT(Faults(), IsEmpty());
}

TEST_F(Type2Transfer, ReadInStopsAtCtrlZAndReportsTheLinesAfterIt) {
  WriteWorkFile("IN.TXT", std::string(TwoRecords) + "\x1A" + "Eve,1,\r\nx,\r\n");
  FakePort port;
  ReadInType2Data(state, port);
  EXPECT_THAT(port.BoxTexts(), ElementsAre("2 Records Read into CLUB",
                                           "2 Lines after the End of File mark (Ctrl-Z) in Line 5 were not read"));
  ExpectTwoRecords();
}

// The lines of a record are those the definition has, whatever LineCount
// the setup file holds.
TEST_F(Type2Transfer, ReadInCountsTheDefinedLines) {
  // Set to 1, yet both defined lines are still read for each record.
  state.type2.LineCount = 1;
  WriteWorkFile("IN.TXT", TwoRecords);
  FakePort port;
  ReadInType2Data(state, port);
  ExpectTwoRecords();
  // A setup with no lines defined is refused before any file is read.
  Type2Setup none;
  none.DbName = "CLUB";
  state.type2 = none;
  FakePort second;
  ReadInType2Data(state, second);
  EXPECT_THAT(second.Events(), ElementsAre("error CLUB has no Lines defined"));
}

TEST_F(Type2Transfer, ReadInOfAMissingFileIsReported) {
  FakePort port;
  ReadInType2Data(state, port);
  EXPECT_THAT(port.Events(), ElementsAre("error File IN.TXT Not Found"));
  EXPECT_EQ(state.DialogOutcome, OutcomeCancelled);
}

// A program end inside a read-in (here a run-time error while the halt is
// shown) closes the database first: the keys stored so far are on disk.
class EndingPort : public FakePort {
 public:
  // Turns the halt box into a run-time error that ends the process with code 100.
  Command MessageBox(BoxKind kind, const std::string& text) override {
    if (text == BlankLineHaltText) platform::RuntimeError(100);
    return FakePort::MessageBox(kind, text);
  }
};

TEST_F(Type2Transfer, AProgramEndInsideAReadInClosesTheDatabase) {
  WriteWorkFile("IN.TXT", std::string(TwoRecords) + "no comma\r\n");
  // The read-in runs in a child process; the checks after it read the files the child left on
  // disk.
  EXPECT_EXIT(
      {
        EndingPort port;
        ReadInType2Data(state, port);
      },
      ::testing::ExitedWithCode(100), "");
  ExpectTwoRecords();
}

// ---- Export ----------------------------------------------------------------------------

class Type2Export : public Type2Transfer {
 protected:
  // Export starts from the two records already read in, with HasData set and EXP.TXT as the
  // target.
  void SetUp() override {
    Type2Transfer::SetUp();
    ReadIn(TwoRecords);
    state.HasData = true;
    state.FileNameField = "EXP.TXT";
  }
  std::string Export() {
    FakePort port;
    ExportType2Data(state, port);
    events = port.Events();
    return ReadBytes(Work("EXP.TXT"));
  }
  // Rewrites line record n's text and NextLine in the data file.
  void SetLine(int32_t n, const std::string& text, int32_t next) {
    StoreFile data;
    OpenFile(data, Home("CLUB.DAT"), DataRecordSize);
    Type2LineRecord line;
    GetRec(data, n, &line);
    line.Text = text;
    line.NextLine = next;
    PutRec(data, n, &line);
    CloseFile(data);
  }
  std::vector<std::string> events;
};

TEST_F(Type2Export, WithoutControlFileEachLineGivesItsPromptedFields) {
  SetLine(1, "Doe, Ann" + Bar + "555-1234" + Bar, 2);
  // The comma inside a value is written as a slash, since commas separate the output fields. Each
  // value ends with a comma; Carl's 555 is not a value, so his line gives Carl and an empty phone.
  EXPECT_EQ(Export(), "Doe/ Ann,555-1234,\r\nBoston,likes tea,\r\nCarl,,\r\nDenver,,\r\n");
  EXPECT_THAT(events, ElementsAre("working shown", "working removed"));
}

TEST_F(Type2Export, AControlFileChoosesAndOrdersTheFields) {
  WriteWorkFile("EXP.CTL",
                "L1 3-1 1-1 1-2 9-9 1-1 2-2\r\n"  // a sixth slot is ignored, 9-9 writes nothing
                "x2 2-2\r\n"
                "Q7 1-1\r\n"                      // no output line 7: ignored
                "L2 1-2\r\n"                      // overwrites slot 1 of line 2 only
                "\r\n");                          // a blank last line still exports
  EXPECT_EQ(Export(), ",Ann,555-1234,Ann,\r\n555-1234,\r\n,Carl,,Carl,\r\n,\r\n");
  EXPECT_THAT(events, ElementsAre("working shown", "working removed"));
  std::filesystem::remove(Work("EXP.TXT"));
  WriteWorkFile("EXP.CTL", "L1 2-1 1-1\r\n");
  EXPECT_EQ(Export(), "Boston,Ann,\r\nDenver,Carl,\r\n");
}

TEST_F(Type2Export, AControlFileWithoutAValidLineLeavesNoFile) {
  // Neither line defines an output line, so nothing is written and the command is cancelled.
  WriteWorkFile("EXP.CTL", "Fields of the club\r\n\r\n");
  EXPECT_EQ(Export(), "");
  EXPECT_THAT(events, ElementsAre("error No valid Line in EXP.CTL, nothing Exported"));
  EXPECT_FALSE(std::filesystem::exists(Work("EXP.TXT")));
  EXPECT_EQ(state.DialogOutcome, OutcomeCancelled);
}

// Values are split from the whole stored text, and a broken line chain
// gives empty values instead of reading another record as a line.
TEST_F(Type2Export, ValuesComeFromTheWholeTextAndABrokenChainStops) {
  // Thirty, thirty and fifteen characters: longer than Name's 20 and Phone's 12, yet exported
  // whole.
  const std::string a(30, 'A'), b(30, 'B'), c(15, 'C');
  WriteWorkFile("EXP.CTL", "L1 1-1 1-2 1-3\r\nL2 2-1 2-2\r\n");
  // NextLine 0 cuts record 1 off from its second line, so L2 gives two empty values.
  SetLine(1, a + Bar + b + Bar + c + Bar, 0);
  // 999 points past the last record, and the chain stops there instead of reading it. The new
  // trailing separator makes 555 a value, while 1-3 is empty.
  SetLine(3, "Carl" + Bar + "555" + Bar, 999);
  EXPECT_EQ(Export(), a + "," + b + "," + c + ",\r\n,,\r\nCarl,555,,\r\n,,\r\n");
}

TEST_F(Type2Export, ExistingFileAndEmptyDatabaseAreRefused) {
  // An existing export file is left as it is.
  WriteWorkFile("EXP.TXT", "keep");
  EXPECT_EQ(Export(), "keep");
  EXPECT_THAT(events, ElementsAre("error EXP.TXT Exists, use a different name"));
  std::filesystem::remove(Work("EXP.TXT"));
  // With HasData false the export is refused before any file is made.
  state.HasData = false;
  EXPECT_EQ(Export(), "");
  EXPECT_THAT(events, ElementsAre("error CLUB DataBase does not contain Data "));
  EXPECT_FALSE(std::filesystem::exists(Work("EXP.TXT")));
}

TEST_F(Type2Export, TheCommandsPickType2SetupsAndTheirFiles) {
  // A Type 1 setup that the Type 2 selectors must leave out.
  WriteBytes(Home("PHONES.1CL"), std::string(235, '\0'));
  {
    FakePort port;
    port.Dialog(DialogId::Selector, {{0, "CLUB.2CL"}}, CommandOk);
    port.Dialog(DialogId::FileToExport, {{0, "out.txt"}}, CommandOk);
    EXPECT_TRUE(RunCommand(state, port, port, cmExportType2));
    EXPECT_THAT(port.Events(), ElementsAre("dialog Db Config Selector", "dialog File to Export", "working shown",
                                           "working removed"));
    EXPECT_THAT(port.Requests()[0].items, ElementsAre("CLUB.2CL"));
    EXPECT_EQ(ReadBytes(Work("out.txt")), "Ann,555-1234,\r\nBoston,likes tea,\r\nCarl,,\r\nDenver,,\r\n");
  }
  WriteWorkFile("MORE.TXT", "Eve,1,\r\nx,\r\n");
  FakePort port;
  port.Dialog(DialogId::Selector, {{0, "CLUB.2CL"}}, CommandOk);
  port.Dialog(DialogId::FileToImport, {{0, "MORE.TXT"}}, CommandOk);
  port.Answer(CommandYes);
  // Read-in uses the File to Import dialog and, since the database has data, asks before adding to
  // it.
  EXPECT_TRUE(RunCommand(state, port, port, cmReadInType2));
  EXPECT_THAT(port.Events(), ElementsAre("dialog Db Config Selector", "dialog File to Import",
                                         "question CLUB DataBase contains Data  Add to that database ????",
                                         "working shown", "working removed", "information 1 Records Read into CLUB"));
  // Eve's record starts at record 5, after the two already read in.
  EXPECT_THAT(IndexEntries("CLUB1.IDX", 15), ElementsAre(Entry{"ANN", 1}, Entry{"CARL", 3}, Entry{"EVE", 5}));
}

TEST(ControlFileName, FollowsTheExportName) {
  const std::pair<const char*, const char*> cases[] = {
      {"OUT.TXT", "OUT.CTL"}, {"OUT", "OUT.CTL"}, {"A.B.C", "A.CTL"}, {"LONGNAME1234", "LONGNAME1234.CT"}, {"X.", "X.CTL"}};
  for (const auto& [name, control] : cases) EXPECT_EQ(ControlFileName(name), control) << name;
}

}  // namespace
}  // namespace fenk::manager
