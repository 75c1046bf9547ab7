// Delete, erase and copy of databases picked with LoadSetup, driven through
// the scripted port; the files are checked afterwards (exact removals, empty
// files that the store checker passes, setup records laid out by hand).
#include "manager/copy_erase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "dbase/dbf_table.h"
#include "dbase/dbf_writer.h"
#include "formats/database_files.h"
#include "formats/type3_database.h"
#include "manager/fake_port.h"
#include "manager/manager_commands.h"
#include "manager/transfer_home.h"

namespace fenk::manager {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testing::Entry;

// PutText writes a length-prefixed text, with the length in one byte at `at` and the characters
// right after it: "Name" at 140 puts 4 in byte 140 and the letters in 141..144. The caller keeps
// the text under 256 bytes and inside the buffer.
void PutText(std::string& bytes, size_t at, const std::string& text) {
  bytes[at] = char(text.size());
  bytes.replace(at + 1, text.size(), text);
}
// PutLong stores a 32-bit value low byte first, so 5 becomes 05 00 00 00.
void PutLong(std::string& bytes, size_t at, int32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[at + i] = char(uint32_t(value) >> (8 * i));
}

// The PHONES setup of the fixture as a .1CL file, field by field.
std::string Type1SetupBytes(const std::string& name) {
  // Bytes not written stay zero; later tests compare whole files with this record byte for byte,
  // so any change here changes what the copy and erase tests expect.
  std::string bytes(235, '\0');
  PutText(bytes, 0, name);
  PutText(bytes, 8, "Phone list");
  PutText(bytes, 59, "Name      City");
  PutText(bytes, 140, "Name");
  PutText(bytes, 156, "City");
  PutText(bytes, 172, "Left over");  // a prompt kept from an earlier definition
  bytes[220] = 1, bytes[221] = 11;   // positions
  bytes[225] = 10, bytes[226] = 20;  // lengths
  PutLong(bytes, 230, 5);
  return bytes;
}

// The CLUB setup of the fixture as a .2CL file, field by field: line 1 Name
// (key, 20) and Phone (optional, 12), line 2 City (key, 15), line 3 Notes
// (required, 30).
std::string Type2SetupBytes(const std::string& name) {
  // The 2061-byte record holds one 380-byte block per line from offset 156; within a block prompts
  // sit 36 bytes apart, lengths at +180, kinds at +185 (1 key, 2 optional, 3 required, as the
  // comment above gives them), labels with a colon at +190 and columns at +370.
  std::string bytes(2061, '\0');
  PutText(bytes, 0, name);
  PutLong(bytes, 8, 2);
  PutLong(bytes, 12, 3);
  PutLong(bytes, 16, 4);
  PutText(bytes, 24, "Club members");
  struct Field {
    int line, field;
    const char* prompt;
    int length, kind, column;
  };
  for (const Field& f : {Field{1, 1, "Name", 20, 1, 0}, Field{1, 2, "Phone", 12, 2, 30},
                         Field{2, 1, "City", 15, 1, 0}, Field{3, 1, "Notes", 30, 3, 4}}) {
    const size_t line = 156 + 380 * size_t(f.line - 1), j = size_t(f.field - 1);
    PutText(bytes, line + 36 * j, f.prompt);
    bytes[line + 180 + j] = char(f.length);
    bytes[line + 185 + j] = char(f.kind);
    PutText(bytes, line + 190 + 36 * j, std::string(f.prompt) + ":");
    bytes[line + 370 + j] = char(f.column);
  }
  bytes[2056] = 3;
  return bytes;
}

// Builds databases of all three types in TransferHome's home directory, and gives helpers that
// load a setup and list the removals a delete logs.
class Upkeep : public testing::TransferHome {
 protected:
  // Writes a setup file's bytes and makes the database's empty files from it.
  void MakeType1(const std::string& file, const std::string& name) {
    WriteBytes(Home(file), Type1SetupBytes(name));
    Type1Setup setup;
    ASSERT_EQ(ReadType1Setup(Home(file), setup), 0);
    ASSERT_TRUE(MakeType1Files(setup, state.HomeDir));
    WriteBytes(HelpFileName(state.HomeDir, name), "Help for " + name + "\r\n");
  }
  // Lines are fixed width: with positions 1 and 11 and lengths 10 and 20 in the setup, "Smith
  // Boston" gives Name Smith and City Boston.
  void FillType1(const std::string& name, const std::vector<std::string>& lines) {
    Type1Setup setup;
    ASSERT_EQ(ReadType1Setup(Home(name + ".1CL"), setup), 0);
    Type1Files files;
    ASSERT_TRUE(OpenType1Files(setup, state.HomeDir, files));
    for (const std::string& line : lines) ImportType1Line(setup, files, line);
    CloseType1Files(setup, files);
  }
  // The record's texts are indexed by line, with element 0 left empty; each field ends with
  // FieldSeparator, and ANN SMITH is the key that later appears in CLUBO.IDX.
  void MakeType2(const std::string& name, bool withRecord) {
    WriteBytes(Home(name + ".2CL"), Type2SetupBytes(name));
    Type2Setup setup;
    ASSERT_EQ(ReadType2Setup(Home(name + ".2CL"), setup), 0);
    ASSERT_TRUE(MakeType2Files(setup, state.HomeDir));
    if (!withRecord) return;
    Type2Files files;
    ASSERT_TRUE(OpenType2Files(setup, state.HomeDir, files));
    const std::string bar(1, FieldSeparator);
    StoreType2Record(setup, files, {"", "Ann" + bar + "555" + bar, "Boston" + bar, "likes tea" + bar}, "ANN SMITH");
    CloseType2Files(files);
  }
  // A Type 3 database CUST over CUST.DBF (NAME key, CITY optional), built.
  void MakeType3() {
    DbfTableWriter writer;
    // The two records' names become the keys ANN and BOB in CUST1.IDX once the indexes are built.
    ASSERT_TRUE(writer.Create(Home("CUST.DBF"), {{"NAME", 'C', 20}, {"CITY", 'C', 15}}));
    writer.Add({"Ann", "Boston"});
    writer.Add({"Bob", "Denver"});
    ASSERT_TRUE(writer.Finish());
    Type3Setup setup;
    setup.DbfPath = Home("CUST.DBF");
    setup.ReadLevel = setup.WriteLevel = setup.EditLevel = 1;
    setup.Title = "Customers";
    const char* labels[] = {"Name", "City"};
    for (int i = 0; i < 2; ++i) {
      // Field 0 is the key ('K') and field 1 is optional ('O'), matching the comment above.
      setup.Fields[i].Handling = i == 0 ? 'K' : 'O';
      setup.Fields[i].Label = labels[i];
      setup.Fields[i].Line = uint8_t(i + 1);
      setup.Fields[i].Column = 1;
    }
    ASSERT_EQ(WriteType3Setup(Home("CUST.3CL"), setup), 0);
    DbfTable table;
    OpenDbfFile(table, Home("CUST.DBF"));
    ASSERT_TRUE(table.DbfOpen);
    // MakeType3Indexes is called with the table open; BuildType3Indexes then fills the indexes
    // from the table's path after it is closed.
    ASSERT_TRUE(MakeType3Indexes(setup, table, state.HomeDir));
    CloseDbfFile(table);
    BuildType3Indexes(setup, Home("CUST.DBF"), state.HomeDir);
    WriteBytes(Home("CUST.HLP"), "Customers\r\n");
  }
  // LoadSetup fills state from the picked file, and every test loads a setup before it runs a
  // command.
  void Load(const std::string& file) { ASSERT_TRUE(LoadSetup(state, file)) << file; }

  // This is the order in which the port logs removals: setup, help, data, then indexes 1 to 5,
  // whatever the type and however many indexes exist.
  std::vector<std::string> RemoveEvents(const std::string& name, const std::string& setupFile) const {
    std::vector<std::string> events = {"remove " + Home(setupFile), "remove " + Home(name + ".HLP"),
                                       "remove " + Home(name + ".DAT")};
    for (int k = 1; k <= 5; ++k) events.push_back("remove " + Home(name + std::to_string(k) + ".IDX"));
    return events;
  }
  // Names are taken relative to the test home.
  bool Exists(const std::string& name) const { return fs::exists(Home(name)); }
};

// ---- Delete ----------------------------------------------------------------------------

TEST_F(Upkeep, DeleteRemovesTheDatabasesFilesByExactPathAndKeepsOwnerIndexAndTable) {
  // All three databases sit side by side and are deleted in turn, so each delete must leave the
  // others' files alone. The question names what each one holds: PHONES has a record, CLUB has
  // none, and CUST's index has keys.
  MakeType1("PHONES.1CL", "PHONES");
  FillType1("PHONES", {"Smith     Boston"});
  MakeType2("CLUB", false);
  MakeType3();
  struct Case {
    const char* file;
    const char* name;
    const char* question;
    std::vector<const char*> kept;
  };
  const Case cases[] = {
      {"PHONES.1CL", "PHONES", "Database contains Data, All PHONES FENK Files will be deleted, PROCEED ?? ", {}},
      {"CLUB.2CL", "CLUB", "All CLUB FENK Files will be deleted, PROCEED ?? ", {"CLUBO.IDX"}},
      {"CUST.3CL", "CUST", "Index contains Keys, All CUST FENK Files will be deleted, PROCEED ?? ",
       {"CUSTO.IDX", "CUST.DBF"}},
  };
  for (const Case& c : cases) {
    Load(c.file);
    FakePort port;
    port.Answer(CommandYes);
    DeleteDatabase(state, port, port);
    std::vector<std::string> expected = {std::string("question ") + c.question};
    for (const std::string& e : RemoveEvents(c.name, c.file)) expected.push_back(e);
    EXPECT_EQ(port.Events(), expected);
    // substr(7) strips "remove " to get the path back.
    for (const std::string& e : RemoveEvents(c.name, c.file)) EXPECT_FALSE(fs::exists(e.substr(7))) << e;
    // CLUB's owner index, CUST's owner index and CUST's DBF table must survive the delete.
    for (const char* kept : c.kept) EXPECT_TRUE(Exists(kept)) << kept;
  }
}

// No, Cancel and Close each end the delete after the question, with every file kept.
TEST_F(Upkeep, OnlyYesDeletes) {
  MakeType1("PHONES.1CL", "PHONES");
  Load("PHONES.1CL");
  for (Command answer : {CommandNo, CommandCancel, CommandClose}) {
    FakePort port;
    port.Answer(answer);
    // DialogOutcome is reset each round, so the Cancelled checked below comes from this call.
    state.DialogOutcome = OutcomeGoOn;
    DeleteDatabase(state, port, port);
    // PHONES has no records here, so the question has no data prefix.
    EXPECT_THAT(port.Events(), ElementsAre("question All PHONES FENK Files will be deleted, PROCEED ?? "));
    EXPECT_EQ(state.DialogOutcome, OutcomeCancelled);
    for (const char* f : {"PHONES.1CL", "PHONES.HLP", "PHONES.DAT", "PHONES1.IDX", "PHONES2.IDX", "PHONES3.IDX"})
      EXPECT_TRUE(Exists(f)) << f;
  }
}

// A delete runs under the database's lock: while a door is in a read step
// it waits, with the busy box after a moment; the door's files stay whole
// until it lets go; then every file goes but the lock file, which others
// may be waiting on.
TEST_F(Upkeep, DeleteWaitsForADoorsReadStepBehindTheBusyBox) {
  // The parent waits on the pipe until the child has the files open, so the delete starts during
  // the child's read step.
  MakeType1("PHONES.1CL", "PHONES");
  FillType1("PHONES", {"Smith     Boston"});
  Load("PHONES.1CL");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The door: opening the files starts a read step, which lasts until it idles.
    Type1Setup setup;
    Type1Files files;
    // _Exit ends the forked child without running the exit handlers it copied from the test
    // process; exit codes 2 and 3 keep a failed open or pipe write apart from a failed check (1).
    if (ReadType1Setup(Home("PHONES.1CL"), setup) != 0 || !OpenType1Files(setup, state.HomeDir, files)) std::_Exit(2);
    if (::write(ready[1], "r", 1) != 1) std::_Exit(3);
    ::usleep(1500 * 1000);
    // The child has held the files for 1.5 seconds, longer than the 1000 ms the parent requires
    // the delete to take.
    bool whole = true;
    for (const char* f : {"PHONES.1CL", "PHONES.HLP", "PHONES.DAT", "PHONES1.IDX", "PHONES2.IDX"}) whole = whole && Exists(f);
    CloseType1Files(setup, files);
    std::_Exit(whole ? 0 : 1);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  FakePort port;
  port.Answer(CommandYes);
  const auto start = std::chrono::steady_clock::now();
  {
    // The busy box lives only inside this block, so its removal is logged before the events are
    // checked.
    const BusyBoxOnWait busy(port);
    DeleteDatabase(state, port, port);
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the door saw files go while it read";
  std::vector<std::string> expected = {"question Database contains Data, All PHONES FENK Files will be deleted, PROCEED ?? ",
                                       "busy " + BusyBoxText, "busy removed"};
  for (const std::string& e : RemoveEvents("PHONES", "PHONES.1CL")) expected.push_back(e);
  EXPECT_EQ(port.Events(), expected);
  for (const char* f : {"PHONES.1CL", "PHONES.HLP", "PHONES.DAT", "PHONES1.IDX", "PHONES2.IDX"})
    EXPECT_FALSE(Exists(f)) << f;
  // The lock file is not among RemoveEvents and must remain.
  EXPECT_TRUE(Exists("PHONES.LCK"));
  ::close(ready[0]);
  ::close(ready[1]);
}

// Files spelt in another case are removed under their own names; files that
// cannot be removed are listed in one box, the others still go.
TEST_F(Upkeep, DeleteFindsFilesIgnoringCaseAndListsTheOnesItCouldNotRemove) {
  // Three files are renamed to other spellings before the setup is loaded under its lower-case
  // name.
  MakeType1("PHONES.1CL", "PHONES");
  fs::rename(Home("PHONES.1CL"), Home("phones.1cl"));
  fs::rename(Home("PHONES.DAT"), Home("phones.dat"));
  fs::rename(Home("PHONES2.IDX"), Home("Phones2.idx"));
  Load("phones.1cl");
  FakePort port;
  port.Answer(CommandYes);
  // FailRemoval makes the port's removal of that path fail; the delete still tries every later
  // file and lists both failures in one error box, separated by spaces, in removal order.
  port.FailRemoval(Home("Phones2.idx"));
  port.FailRemoval(Home("PHONES3.IDX"));
  DeleteDatabase(state, port, port);
  // Files found on disk are removed under their own spelling (phones.1cl, Phones2.idx); the rest
  // are named in upper case, including PHONES4.IDX and PHONES5.IDX, which were never made.
  EXPECT_THAT(port.Events(),
              ElementsAre(::testing::StartsWith("question"), "remove " + Home("phones.1cl"),
                          "remove " + Home("PHONES.HLP"), "remove " + Home("phones.dat"),
                          "remove " + Home("PHONES1.IDX"), "remove " + Home("Phones2.idx"),
                          "remove " + Home("PHONES3.IDX"), "remove " + Home("PHONES4.IDX"),
                          "remove " + Home("PHONES5.IDX"),
                          "error Could not remove " + Home("Phones2.idx") + " " + Home("PHONES3.IDX")));
  EXPECT_FALSE(Exists("phones.1cl"));
  EXPECT_FALSE(Exists("phones.dat"));
  EXPECT_TRUE(Exists("Phones2.idx"));
}

// A picked file that holds another database's setup, or a name that breaks
// the name rule, is refused before anything is asked or changed.
TEST_F(Upkeep, DeleteAndEraseActOnlyOnTheFilePickedWhenItNamesItsOwnDatabase) {
  // OTHER is a real database; PHONES.1CL holds OTHER's record, Q is a one-letter name, and A.B
  // contains a dot.
  MakeType1("OTHER.1CL", "OTHER");
  FillType1("OTHER", {"Smith     Boston"});
  WriteBytes(Home("PHONES.1CL"), Type1SetupBytes("OTHER"));
  WriteBytes(Home("Q.1CL"), Type1SetupBytes("Q"));
  WriteBytes(Home("A.B.1CL"), Type1SetupBytes("A.B"));
  // OTHER's data and first index are saved so the end can prove neither command touched the
  // database named inside the wrong setup.
  const std::string other = ReadBytes(Home("OTHER.DAT")) + ReadBytes(Home("OTHER1.IDX"));
  struct Case {
    const char* file;
    const char* error;
  };
  const Case cases[] = {{"PHONES.1CL", "Setup file PHONES.1CL names Data Base OTHER"},
                        {"Q.1CL", "Data Base Name is not acceptable"},
                        {"A.B.1CL", "Data Base Name is not acceptable"}};
  for (const Case& c : cases) {
    // Load succeeds for every file, so the refusal comes from DeleteDatabase or EraseDatabase
    // themselves, with the error as the only event.
    for (bool erase : {false, true}) {
      Load(c.file);
      FakePort port;
      if (erase)
        EraseDatabase(state, port);
      else
        DeleteDatabase(state, port, port);
      EXPECT_THAT(port.Events(), ElementsAre(std::string("error ") + c.error)) << c.file;
      EXPECT_EQ(state.DialogOutcome, OutcomeCancelled);
      EXPECT_TRUE(Exists(c.file));
    }
  }
  EXPECT_EQ(ReadBytes(Home("OTHER.DAT")) + ReadBytes(Home("OTHER1.IDX")), other);
  EXPECT_TRUE(Exists("OTHER.1CL"));
}

// ---- Erase -----------------------------------------------------------------------------

TEST_F(Upkeep, EraseMakesTheDataAndIndexesAnewOnYesOnly) {
  // An erase of a database with data asks first; only Yes makes the data file and indexes anew.
  MakeType1("PHONES.1CL", "PHONES");
  FillType1("PHONES", {"Smith     Boston", "Jones     Denver"});
  Load("PHONES.1CL");
  ASSERT_TRUE(state.HasData);
  const std::string before = ReadBytes(Home("PHONES.DAT")) + ReadBytes(Home("PHONES1.IDX"));
  // Any answer but Yes cancels and leaves the data and first index byte for byte.
  for (Command answer : {CommandNo, CommandCancel, CommandClose}) {
    FakePort port;
    port.Answer(answer);
    EraseDatabase(state, port);
    EXPECT_THAT(port.Events(), ElementsAre("question Erase Data in Database, retain setup "));
    EXPECT_EQ(state.DialogOutcome, OutcomeCancelled);
    EXPECT_EQ(ReadBytes(Home("PHONES.DAT")) + ReadBytes(Home("PHONES1.IDX")), before);
  }
  FakePort port;
  port.Answer(CommandYes);
  EraseDatabase(state, port);
  // After Yes the data file counts one record, the same count the new files of a copy show below.
  EXPECT_EQ(DataRecordCount("PHONES.DAT"), 1);
  const std::vector<std::pair<std::string, int>> indexes = {{"PHONES1.IDX", 10}, {"PHONES2.IDX", 15}, {"PHONES3.IDX", 0}};
  for (const auto& [index, keyLength] : indexes) EXPECT_THAT(IndexEntries(index, keyLength), IsEmpty()) << index;
  EXPECT_THAT(CheckFiles("PHONES.DAT", indexes), IsEmpty());
  // The setup file survives unchanged, leftover prompt included, and so does the help file.
  EXPECT_EQ(ReadBytes(Home("PHONES.1CL")), Type1SetupBytes("PHONES"));
  EXPECT_TRUE(Exists("PHONES.HLP"));
}

// With no data EraseDatabase asks nothing, and it still makes the two indexes removed above, so
// all three pass the checker.
TEST_F(Upkeep, EraseWithoutDataAsksNothingAndMakesMissingFiles) {
  MakeType2("CLUB", false);
  fs::remove(Home("CLUB2.IDX"));
  fs::remove(Home("CLUBO.IDX"));
  Load("CLUB.2CL");
  ASSERT_FALSE(state.HasData);
  FakePort port;
  EraseDatabase(state, port);
  EXPECT_THAT(port.Events(), IsEmpty());
  EXPECT_THAT(CheckFiles("CLUB.DAT", {{"CLUB1.IDX", 15}, {"CLUB2.IDX", 15}, {"CLUBO.IDX", 15}}), IsEmpty());
}

// A Type 2 erase asks its own question, empties the owner index along with the key indexes, and
// clears HasData.
TEST_F(Upkeep, EraseOfAType2DatabaseEmptiesDataKeysAndOwners) {
  MakeType2("CLUB", true);
  Load("CLUB.2CL");
  ASSERT_TRUE(state.HasData);
  ASSERT_THAT(IndexEntries("CLUBO.IDX", 15), ElementsAre(Entry{"ANN SMITH", 1}));
  FakePort port;
  port.Answer(CommandYes);
  EraseDatabase(state, port);
  EXPECT_THAT(port.Events(), ElementsAre("question Erase Index and Data "));
  EXPECT_EQ(DataRecordCount("CLUB.DAT"), 1);
  for (const char* index : {"CLUB1.IDX", "CLUB2.IDX", "CLUBO.IDX"}) EXPECT_THAT(IndexEntries(index, 15), IsEmpty());
  EXPECT_THAT(CheckFiles("CLUB.DAT", {{"CLUB1.IDX", 15}, {"CLUB2.IDX", 15}, {"CLUBO.IDX", 15}}), IsEmpty());
  EXPECT_FALSE(state.HasData);
}

// A Type 3 erase asks about its index only: CUST1.IDX keeps one "~" entry on record 1, the owner
// index is empty, and the DBF table is untouched.
TEST_F(Upkeep, EraseOfAType3DatabaseLeavesThePlaceholderAndKeepsTheTable) {
  MakeType3();
  const std::string table = ReadBytes(Home("CUST.DBF"));
  Load("CUST.3CL");
  ASSERT_TRUE(state.HasData);
  ASSERT_THAT(IndexEntries("CUST1.IDX", 15), ElementsAre(Entry{"ANN", 1}, Entry{"BOB", 2}));
  FakePort port;
  port.Answer(CommandYes);
  EraseDatabase(state, port);
  EXPECT_THAT(port.Events(), ElementsAre("question Erase FENK Index to Database "));
  EXPECT_THAT(IndexEntries("CUST1.IDX", 15), ElementsAre(Entry{"~", 1}));
  EXPECT_THAT(IndexEntries("CUSTO.IDX", 15), IsEmpty());
  // CheckIndexFile returns a list of problems, and each one is reported as a separate failure.
  for (const std::string& f : CheckIndexFile(Home("CUST1.IDX"), 15, true)) ADD_FAILURE() << f;
  EXPECT_EQ(ReadBytes(Home("CUST.DBF")), table);
}

// Indexes whose table cannot be read are never made anew.
TEST_F(Upkeep, EraseOfAType3DatabaseWithoutItsTableIsRefused) {
  // With the table moved away the setup still loads and HasData is true, but the erase asks
  // nothing, reports the table's path and leaves CUST1.IDX as it was.
  MakeType3();
  fs::rename(Home("CUST.DBF"), Home("CUST.OLD"));
  Load("CUST.3CL");
  ASSERT_TRUE(state.HasData);
  const std::string before = ReadBytes(Home("CUST1.IDX"));
  FakePort port;
  EraseDatabase(state, port);
  EXPECT_THAT(port.Events(), ElementsAre("error Problem Opening " + Home("CUST.DBF")));
  EXPECT_EQ(ReadBytes(Home("CUST1.IDX")), before);
}

// ---- Copy ------------------------------------------------------------------------------

TEST_F(Upkeep, CopyOfAType1SetupIsTheRecordUnderTheNewNameWithEmptyFiles) {
  MakeType1("PHONES.1CL", "PHONES");
  FillType1("PHONES", {"Smith     Boston"});
  Load("PHONES.1CL");
  const std::string source = ReadBytes(Home("PHONES.DAT"));
  // FileNameField holds eight characters; the dialog opens with its first seven, phones2, and
  // because the dialog is accepted unchanged that becomes the new name, written in upper case in
  // the file names.
  state.FileNameField = "phones2x";  // left by an earlier file name dialog
  FakePort port;
  port.Dialog(DialogId::NameOfNewFile, CommandOk);
  CopySetup(state, port);
  EXPECT_THAT(port.Events(), ElementsAre("dialog Name of new File"));
  EXPECT_THAT(port.FormsShown(), ElementsAre(Form{"phones2"}));
  // The new setup is the source record with only the name changed, leftover prompt included; its
  // files are empty, and only the three indexes of a Type 1 database are made.
  EXPECT_EQ(ReadBytes(Home("PHONES2.1CL")), Type1SetupBytes("PHONES2"));
  EXPECT_EQ(DataRecordCount("PHONES2.DAT"), 1);
  EXPECT_THAT(CheckFiles("PHONES2.DAT", {{"PHONES21.IDX", 10}, {"PHONES22.IDX", 15}, {"PHONES23.IDX", 0}}),
              IsEmpty());
  EXPECT_FALSE(Exists("PHONES24.IDX"));
  // The source's data and setup stay as they were.
  EXPECT_EQ(ReadBytes(Home("PHONES.DAT")), source);
  EXPECT_EQ(ReadBytes(Home("PHONES.1CL")), Type1SetupBytes("PHONES"));
}

// The dialog sets field 0 to Team; the files are named in upper case, while FileNameField keeps
// the spelling as typed.
TEST_F(Upkeep, CopyOfAType2SetupKeepsEveryLine) {
  MakeType2("CLUB", true);
  Load("CLUB.2CL");
  FakePort port;
  port.Dialog(DialogId::NameOfNewFile, {{0, "Team"}}, CommandOk);
  CopySetup(state, port);
  EXPECT_THAT(port.Events(), ElementsAre("dialog Name of new File"));
  EXPECT_EQ(ReadBytes(Home("TEAM.2CL")), Type2SetupBytes("TEAM"));
  EXPECT_EQ(DataRecordCount("TEAM.DAT"), 1);
  EXPECT_THAT(CheckFiles("TEAM.DAT", {{"TEAM1.IDX", 15}, {"TEAM2.IDX", 15}, {"TEAMO.IDX", 15}}), IsEmpty());
  EXPECT_EQ(state.FileNameField, "Team");
}

// A copy never takes a name that breaks the rule or that another database
// uses, whatever its type: nothing is written then.
TEST_F(Upkeep, CopyRefusesNamesInUseOrAgainstTheRule) {
  // A lone ORPHAN3.IDX is enough to count orphan as in use.
  MakeType1("PHONES.1CL", "PHONES");
  MakeType2("CLUB", true);
  MakeType3();
  WriteBytes(Home("ORPHAN3.IDX"), "");
  Load("PHONES.1CL");
  const std::string club = ReadBytes(Home("CLUB.DAT"));
  // Refused names: a single letter, a dash, the names of the Type 1, 2 and 3 databases in another
  // case, and the stray index's name.
  for (const char* name : {"x", "-", "phones", "club", "Cust", "orphan"}) {
    FakePort port;
    port.Dialog(DialogId::NameOfNewFile, {{0, name}}, CommandOk);
    CopySetup(state, port);
    EXPECT_THAT(port.Events(), ElementsAre("dialog Name of new File", "error Data Base Name is not acceptable")) << name;
    EXPECT_EQ(state.DialogOutcome, OutcomeCancelled);
  }
  EXPECT_FALSE(Exists("CLUB.1CL"));
  EXPECT_FALSE(Exists("CUST.1CL"));
  EXPECT_FALSE(Exists("ORPHAN.1CL"));
  EXPECT_EQ(ReadBytes(Home("CLUB.DAT")), club);
  // Cancelling the name dialog cancels the copy and writes nothing.
  FakePort port;
  port.Dialog(DialogId::NameOfNewFile, {{0, "NEWONE"}}, CommandCancel);
  CopySetup(state, port);
  EXPECT_EQ(state.DialogOutcome, OutcomeCancelled);
  EXPECT_FALSE(Exists("NEWONE.1CL"));
}

// The whole commands: delete and erase list every type, copy Types 1 and 2;
// the name dialog opens with the first seven characters of the shared name.
TEST_F(Upkeep, TheCommandsPickTheirSetups) {
  MakeType1("PHONES.1CL", "PHONES");
  MakeType2("CLUB", false);
  MakeType3();
  // Left over from earlier commands: the long file name and EditingExisting set by an edit, which
  // does not stop the copy.
  state.FileNameField = "ABCDEFGH.TXT";
  state.EditingExisting = true;  // left by an earlier edit
  {
    FakePort port;
    port.Dialog(DialogId::Selector, {{0, "PHONES.1CL"}}, CommandOk);
    port.Dialog(DialogId::NameOfNewFile, CommandOk);
    EXPECT_TRUE(RunCommand(state, port, port, cmCopySetup));
    // The copy's selector lists only the Type 1 and 2 setups, sorted by name; FormsShown()[1] is
    // the name dialog's form, [0] being the selector's.
    EXPECT_THAT(port.Requests()[0].items, ElementsAre("CLUB.2CL", "PHONES.1CL"));
    EXPECT_THAT(port.FormsShown()[1], ElementsAre("ABCDEFG"));
    EXPECT_EQ(ReadBytes(Home("ABCDEFG.1CL")), Type1SetupBytes("ABCDEFG"));
  }
  {
    FakePort port;
    port.Dialog(DialogId::Selector, {{0, "CLUB.2CL"}}, CommandOk);
    // CLUB has no data, so the erase logs only the selector.
    EXPECT_TRUE(RunCommand(state, port, port, cmEraseData));
    EXPECT_THAT(port.Events(), ElementsAre("dialog Db Config Selector"));
    // The erase's selector lists every type, including ABCDEFG.1CL made by the copy above.
    EXPECT_THAT(port.Requests()[0].items,
                ElementsAre("ABCDEFG.1CL", "CLUB.2CL", "CUST.3CL", "PHONES.1CL"));
  }
  FakePort port;
  port.Dialog(DialogId::Selector, {{0, "CUST.3CL"}}, CommandOk);
  port.Answer(CommandYes);
  EXPECT_TRUE(RunCommand(state, port, port, cmDeleteDb));
  // Ten events: the selector, the question and the eight removals listed by RemoveEvents.
  EXPECT_EQ(port.Events().size(), 10u);
  EXPECT_FALSE(Exists("CUST.3CL"));
  EXPECT_FALSE(Exists("CUST1.IDX"));
  FakePort cancelled;
  cancelled.Dialog(DialogId::Selector, CommandCancel);
  // A cancelled selector ends the command with only its own event, and RunCommand still returns
  // true.
  EXPECT_TRUE(RunCommand(state, cancelled, cancelled, cmDeleteDb));
  EXPECT_THAT(cancelled.Events(), ElementsAre("dialog Db Config Selector"));
}

}  // namespace
}  // namespace fenk::manager
