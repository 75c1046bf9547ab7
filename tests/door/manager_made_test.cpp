// The door reads what the setup manager writes: databases of each type made,
// imported into, read into, built and erased through the manager's commands
// (driven by the scripted port), then visited by callers through the caller
// harness; the store checker passes every file afterwards, and the manager's
// export reads back what the door added.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "dbase/dbf_writer.h"
#include "door/caller_output.h"
#include "manager/setup_home.h"
#include "support/caller_harness.h"

namespace fenk::manager::setuptest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using test::CallerSession;
using test::EnterPrompt;
using test::Esc;
using test::Leave;
using test::Lines;
using test::QuitAndLeave;
using test::SessionOptions;
using test::Since;
using test::StartListing;
using test::TrimRight;
using namespace form;

using Names = std::vector<std::string>;
using EntryList = std::vector<Entry>;

const std::string PhonesHeader = "Name                City";
const std::string ViewPrompt = "Enter Ln# of Record to View  or Press Enter to Continue or Press Escape :";
const std::string SearchPrompt = " Input a Search String or two words separated by a + sign\r\n Input :";
const std::string RecordBar = "\xB3";  // in front of every line of a shown Type 2 or 3 record

// A phone-list line: the name in columns 1-20, the city from 21.
std::string PhoneLine(const std::string& name, const std::string& city) {
  std::string text = name;
  text.resize(20, ' ');
  return text + city;
}

// A Type 1 key as filed: the key's columns, upper case, cut to 15.
std::string Key15(const std::string& text) { return test::Pad(text, 15); }

// The names in a Type 1 listing or search: the first 20 columns of each line
// between the display header and the next prompt.
Names Type1Names(const std::string& output) {
  const std::vector<std::string> lines = Lines(output);
  Names names;
  auto header = std::find(lines.begin(), lines.end(), PhonesHeader);
  if (header == lines.end()) return names;
  for (auto it = header + 1; it != lines.end() && it->find("Press Enter") == std::string::npos; ++it)
    if (!it->empty()) names.push_back(TrimRight(it->substr(0, 20)));
  return names;
}

// The names of the Type 2 and Type 3 records shown in full, in order: the
// value after "Name: " on a record line.
Names ShownNames(const std::string& output) {
  Names names;
  for (const std::string& line : Lines(output)) {
    if (line.rfind(RecordBar, 0) != 0) continue;
    const size_t at = line.find("Name: ");
    if (at == std::string::npos || line.find_first_not_of(' ', 1) != at) continue;
    names.push_back(TrimRight(line.substr(at + 6, 20)));
  }
  return names;
}

// The numbered rows of a browse page: line number and key column.
std::vector<std::pair<int, std::string>> BrowseRows(const std::string& output) {
  std::vector<std::pair<int, std::string>> rows;
  for (const std::string& line : Lines(output)) {
    if (line.size() < 6 || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
    rows.push_back({std::stoi(line.substr(0, 5)), TrimRight(line.substr(5, 22))});
  }
  return rows;
}

class ManagerMadeTest : public SetupHome {
 protected:
  // The door starts only in a home with a title file: the manager writes it.
  void SetUp() override {
    SetupHome::SetUp();
    port_.Dialog(DialogId::TitleEditor, {{0, "Made By The Manager"}}, CommandOk);
    ASSERT_THAT(BoxesOf(cmTitleEdit), IsEmpty());
  }

  // Runs command through the script given so far; the texts of the boxes
  // it showed.
  std::vector<std::string> BoxesOf(int command) {
    port_.ClearRecords();
    EXPECT_TRUE(RunCommand(state_, port_, port_, command)) << command;
    return port_.BoxTexts();
  }
  void Pick(const std::string& setupFile) { port_.Dialog(DialogId::Selector, {{0, setupFile}}, CommandOk); }

  // A caller of the given level started straight in a database ("PHONES.1").
  SessionOptions Caller(const std::string& database, const std::string& first, const std::string& last,
                        int level) const {
    SessionOptions o;
    o.home = home_;
    if (!database.empty()) o.args = {database};
    o.dropFile = test::DropFile{};
    o.dropFile->firstName = first;
    o.dropFile->lastName = last;
    o.dropFile->level = std::to_string(level);
    return o;
  }
  SessionOptions Reader(const std::string& database) const { return Caller(database, "RITA", "READER", 10); }

  // A listing from a starting place: what it showed, up to its closing
  // prompt (answered).
  std::string Listing(CallerSession& s, const std::string& key, const std::string& start = "") {
    EXPECT_TRUE(s.waitFor("Selection :"));
    const size_t mark = s.rawReceived().size();
    EXPECT_TRUE(StartListing(s, key, start));
    EXPECT_TRUE(s.waitFor(EnterPrompt));
    std::string shown = Since(s, mark);
    s.type("\r");
    return shown;
  }
  std::string Search(CallerSession& s, const std::string& key, const std::string& prompt, const std::string& text) {
    EXPECT_TRUE(s.waitFor("Selection :"));
    const size_t mark = s.rawReceived().size();
    s.type(key);
    EXPECT_TRUE(s.waitFor(prompt));
    s.type(text + "\r");
    EXPECT_TRUE(s.waitFor(EnterPrompt));
    std::string shown = Since(s, mark);
    s.type("\r");
    return shown;
  }
  // A choice at a database menu that must answer only with message, then
  // the closing prompt.
  void ExpectOnly(CallerSession& s, const std::string& key, const std::string& message) {
    ASSERT_TRUE(s.waitFor("Selection :"));
    const size_t mark = s.rawReceived().size();
    s.type(key);
    ASSERT_TRUE(s.waitFor(EnterPrompt)) << key;
    EXPECT_EQ(Since(s, mark), key + "\r\n" + message + "\r\n" + EnterPrompt) << key;
    s.type("\r");
  }

  // ---- The databases, made through the manager's commands ----

  // PHONES: keys Name (columns 1-20) and City (21-35), five lines imported.
  void MakePhones() {
    port_.Dialog(DialogId::Type1Definition,
                 {{Type1Name, "phones"}, {Type1Title, "Phone List"}, {Type1Header, PhonesHeader}, {Type1ReadLevel, "10"}},
                 CommandOk);
    port_.Dialog(DialogId::Type1Keys,
                 {{0, "Name"}, {1, "20"}, {2, "1"}, {3, "City"}, {4, "15"}, {5, "21"}}, CommandYes);
    ASSERT_THAT(BoxesOf(cmNewType1), IsEmpty());
    WriteFile(work_ + "/IN.TXT", PhoneLine("Smith, John", "Springfield") + "\r\n" +
                                     PhoneLine("Adams, Ann", "Boston") + "\r\n" +
                                     PhoneLine("Jones, Mary", "Lakewood") + "\r\n" +
                                     "\r\n" +  // blank: not stored
                                     PhoneLine("Baker, Bob", "Springfield") + "\r\n" +
                                     PhoneLine("Smith, Jane", "Denver") + "\r\n");
    Pick("PHONES.1CL");
    port_.Dialog(DialogId::FileToImport, {{0, "IN.TXT"}}, CommandOk);
    port_.Answer(CommandYes);
    ASSERT_THAT(BoxesOf(cmImportType1),
                ElementsAre(StartsWith("Based on PHONES.1CL the following are keys in Line 1: |Smith, John"),
                            "5 Lines Imported into PHONES"));
  }
  void ExpectPhonesSound() {
    EXPECT_THAT(CheckDataFile(Home("PHONES.DAT"), DataRecordSize), IsEmpty());
    Entries(Home("PHONES1.IDX"), 15);  // the checker runs on each index read
    Entries(Home("PHONES2.IDX"), 15);
  }

  // CLUB: line 1 Name (key) and Handle, line 2 City (key) and a required
  // Phone; four records read in.
  static constexpr const char* ClubRecords =
      "Ann Able,annie,\r\nSpringfield,555-0101,\r\n"
      "Bob Baker,,\r\nBoston,555-0102,\r\n"
      "Cy Carter,cyc,\r\nChicago,555-0103,\r\n"
      "Dee Dunn,,\r\nSpringfield,555-0104,\r\n";
  void MakeClub() {
    port_.Dialog(DialogId::Type2Definition,
                 {{Type2Name, "club"}, {Type2Read, "10"}, {Type2Write, "20"}, {Type2Edit, "100"},
                  {Type2Title, "Club Members"}},
                 CommandOk);
    auto line = [this](const std::vector<std::vector<std::string>>& rows, Command answer) {
      std::map<int, std::string> edits;
      for (size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < Type2RowWidth; ++c) edits[int(r) * Type2RowWidth + c] = rows[r][size_t(c)];
      port_.Dialog(DialogId::Type2Line, edits, answer);
    };
    line({{"K", "Name", "20", "Name", "1"}, {"O", "Handle", "12", "Handle", "35"}}, CommandOk);
    line({{"K", "City", "15", "City", "1"}, {"R", "Phone", "14", "Phone", "35"}}, CommandYes);
    ASSERT_THAT(BoxesOf(cmNewType2), IsEmpty());
    WriteFile(work_ + "/CLUB.TXT", ClubRecords);
    Pick("CLUB.2CL");
    port_.Dialog(DialogId::FileToImport, {{0, "CLUB.TXT"}}, CommandOk);
    ASSERT_THAT(BoxesOf(cmReadInType2), ElementsAre("4 Records Read into CLUB"));
  }
  void ExpectClubSound() {
    EXPECT_THAT(CheckDataFile(Home("CLUB.DAT"), DataRecordSize), IsEmpty());
    for (const char* index : {"CLUB1.IDX", "CLUB2.IDX", "CLUBO.IDX"}) Entries(Home(index), 15);
  }

  // MEMBERS.DBF in the home, written now, with keys Name, City and Id (a
  // number), and the manager's index build over it.
  void WriteMembersTable(const std::vector<std::vector<std::string>>& rows) {
    DbfTableWriter writer;
    ASSERT_TRUE(writer.Create(Home("MEMBERS.DBF"),
                              {{"NAME", 'C', 20}, {"CITY", 'C', 12}, {"JOINED", 'D', 8}, {"ID", 'N', 5}}));
    for (const auto& row : rows) ASSERT_TRUE(writer.Add(row));
    ASSERT_TRUE(writer.Finish());
  }
  const std::vector<std::vector<std::string>> MemberRows = {{"Ann Able", "Springfield", "19960507", "42"},
                                                            {"Bob Baker", "Austin", "19950301", "7"},
                                                            {"Cy Carter", "Chicago", "19940101", "100"},
                                                            {"Dee Dunn", "Denver", "19930101", "12"}};
  void MakeMembers() {
    WriteMembersTable(MemberRows);
    port_.Dialog(DialogId::Type3Definition,
                 {{Type3Path, home_ + "/MEMBERS.DBF"}, {Type3Read, "10"}, {Type3Write, "50"}, {Type3Edit, "100"},
                  {Type3Title, "Club Roll"}},
                 CommandOk);
    std::map<int, std::string> rows;
    const std::vector<std::vector<std::string>> fields = {
        {"K", "Name", "1", "1"}, {"K", "City", "1", "31"}, {"O", "Joined", "2", "1"}, {"K", "Id", "2", "31"}};
    for (size_t r = 0; r < fields.size(); ++r)
      for (int c = 0; c < Type3RowWidth; ++c) rows[int(r) * Type3RowWidth + c] = fields[r][size_t(c)];
    port_.Dialog(DialogId::Type3Fields, rows, CommandYes);
    ASSERT_THAT(BoxesOf(cmNewType3), IsEmpty());
    Pick("MEMBERS.3CL");
    ASSERT_THAT(BoxesOf(cmBuildIndex), IsEmpty());
    EXPECT_THAT(port_.Events(), ElementsAre("dialog Db Config Selector", "working shown", "working removed"));
  }
  void ExpectMembersSound() {
    Entries(Home("MEMBERS1.IDX"), 15);
    Entries(Home("MEMBERS2.IDX"), 12);
    Entries(Home("MEMBERS3.IDX"), 5);
    Entries(Home("MEMBERSO.IDX"), 15);
  }
};

// Type 1: the title, the setup and the imports as the door shows them.
TEST_F(ManagerMadeTest, AType1DatabaseMadeAndImportedIsListedAndSearched) {
  MakePhones();
  {
    // From the main menu: the title and the database the manager made.
    CallerSession s(Caller("", "JOHN", "CALLER", 100));
    ASSERT_TRUE(s.waitFor("Selection:"));
    test::AnsiScreen screen = s.callerScreen();
    EXPECT_TRUE(screen.Contains("Made By The Manager")) << screen.Text();
    EXPECT_TRUE(screen.Contains("A    Phone List")) << screen.Text();
    s.type("a");
    ASSERT_TRUE(s.waitFor("Display Selection Menu"));
    ASSERT_TRUE(s.waitFor("2    List In City Order"));
    EXPECT_THAT(Type1Names(Listing(s, "1")),
                ElementsAre("Adams, Ann", "Baker, Bob", "Jones, Mary", "Smith, Jane", "Smith, John"));
    EXPECT_THAT(Type1Names(Listing(s, "1", "j")), ElementsAre("Jones, Mary", "Smith, Jane", "Smith, John"));
    // Springfield twice, in the order imported.
    EXPECT_THAT(Type1Names(Listing(s, "2", "LAKE")),
                ElementsAre("Jones, Mary", "Smith, John", "Baker, Bob"));
    EXPECT_THAT(Type1Names(Search(s, "S", "Input :", "springfield+smith")), ElementsAre("Smith, John"));
    // Every line holds an N: the search goes in name order.
    EXPECT_THAT(Type1Names(Search(s, "S", "Input :", "n")),
                ElementsAre("Adams, Ann", "Baker, Bob", "Jones, Mary", "Smith, Jane", "Smith, John"));
    QuitAndLeave(s);
  }

  // A second import adds to the data: only after Yes to the question.
  WriteFile(work_ + "/MORE.TXT", PhoneLine("Young, Yul", "Boston") + "\r\n");
  Pick("PHONES.1CL");
  port_.Dialog(DialogId::FileToImport, {{0, "MORE.TXT"}}, CommandOk);
  port_.Answer(CommandYes);
  port_.Answer(CommandYes);
  EXPECT_THAT(BoxesOf(cmImportType1),
              ElementsAre(StartsWith("Based on PHONES.1CL"), "PHONES DataBase contains Data  Add to that database ????",
                          "1 Lines Imported into PHONES"));
  CallerSession s(Reader("PHONES.1"));
  EXPECT_THAT(Type1Names(Listing(s, "2", "boston")), ElementsAre("Adams, Ann", "Young, Yul", "Smith, Jane",
                                                                 "Jones, Mary", "Smith, John", "Baker, Bob"));
  EXPECT_THAT(Type1Names(Listing(s, "1", "y")), ElementsAre("Young, Yul"));
  Leave(s);
  EXPECT_EQ(Entries(Home("PHONES1.IDX"), 15),
            (EntryList{{Key15("ADAMS, ANN"), 2}, {Key15("BAKER, BOB"), 4}, {Key15("JONES, MARY"), 3},
                       {Key15("SMITH, JANE"), 5}, {Key15("SMITH, JOHN"), 1}, {Key15("YOUNG, YUL"), 6}}));
  ExpectPhonesSound();
}

// Type 2: records read in are listed, browsed and searched; a record the
// door adds is keyed beside them, and the manager's export gives it too.
TEST_F(ManagerMadeTest, AType2DatabaseReadInIsShownAndTheDoorsAddIsExported) {
  MakeClub();
  {
    CallerSession s(Reader("CLUB.2"));
    EXPECT_THAT(ShownNames(Listing(s, "1")), ElementsAre("Ann Able", "Bob Baker", "Cy Carter", "Dee Dunn"));
    std::string shown = Listing(s, "2", "c");
    EXPECT_THAT(ShownNames(shown), ElementsAre("Cy Carter", "Ann Able", "Dee Dunn"));
    EXPECT_NE(shown.find(RecordBar + "City: Springfield"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Phone: 555-0104"), std::string::npos) << shown;
    EXPECT_THAT(ShownNames(Search(s, "s", SearchPrompt, "springfield+annie")), ElementsAre("Ann Able"));
    EXPECT_THAT(ShownNames(Search(s, "s", SearchPrompt, "555-0102")), ElementsAre("Bob Baker"));

    ASSERT_TRUE(s.waitFor("Selection :"));
    size_t mark = s.rawReceived().size();
    ASSERT_TRUE(StartListing(s, "b"));
    ASSERT_TRUE(s.waitFor(ViewPrompt));
    EXPECT_THAT(BrowseRows(Since(s, mark)),
                ElementsAre(std::make_pair(1, std::string("Ann Able")), std::make_pair(2, std::string("Bob Baker")),
                            std::make_pair(3, std::string("Cy Carter")), std::make_pair(4, std::string("Dee Dunn"))));
    mark = s.rawReceived().size();
    s.type("3\r");
    ASSERT_TRUE(s.waitFor(ViewPrompt));
    EXPECT_THAT(ShownNames(Since(s, mark)), ElementsAre("Cy Carter"));
    s.type(Esc);
    Leave(s);
  }
  {
    CallerSession s(Caller("CLUB.2", "EDNA", "EDITOR", 100));
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"Selection :", "a"}, {"Name :", "Zed Zulu\r"}, {"Handle :", "\r"},
        {"City :", "Austin\r"}, {"Phone :", "555-0199\r"}, {"Press (S)ave, (E)dit or Escape :", "s"}};
    for (const auto& [prompt, keys] : steps) {
      ASSERT_TRUE(s.waitFor(prompt)) << prompt;
      s.type(keys);
    }
    ASSERT_TRUE(s.waitFor("Options Menu"));
    s.type("d");
    ASSERT_TRUE(s.waitFor("Display Selection Menu"));
    EXPECT_THAT(ShownNames(Listing(s, "2")),
                ElementsAre("Zed Zulu", "Bob Baker", "Cy Carter", "Ann Able", "Dee Dunn"));
    s.type("q");
    ASSERT_TRUE(s.waitFor("Options Menu"));
    Leave(s);
  }
  EXPECT_EQ(Entries(Home("CLUB1.IDX"), 15), (EntryList{{"ANN ABLE", 1}, {"BOB BAKER", 3}, {"CY CARTER", 5},
                                                     {"DEE DUNN", 7}, {"ZED ZULU", 9}}));
  EXPECT_EQ(Entries(Home("CLUBO.IDX"), 15), (EntryList{{"EDNA EDITOR", 9}}));
  ExpectClubSound();

  Pick("CLUB.2CL");
  port_.Dialog(DialogId::FileToExport, {{0, "OUT.TXT"}}, CommandOk);
  EXPECT_THAT(BoxesOf(cmExportType2), IsEmpty());
  const Bytes exported = FileBytes(work_ + "/OUT.TXT");
  EXPECT_EQ(std::string(exported.begin(), exported.end()),
            std::string(ClubRecords) + "Zed Zulu,,\r\nAustin,555-0199,\r\n");
}

// Type 3: the setup over a table written now and the index build; a
// rebuild after the table changed, on Yes, is what the door lists next.
TEST_F(ManagerMadeTest, AType3DatabaseBuiltIsListedByEachKeyAndBrowsed) {
  MakeMembers();
  {
    CallerSession s(Reader("MEMBERS.3"));
    ASSERT_TRUE(s.waitFor("3    List In Id Order"));
    std::string shown = Listing(s, "1");
    EXPECT_THAT(ShownNames(shown), ElementsAre("Ann Able", "Bob Baker", "Cy Carter", "Dee Dunn"));
    EXPECT_NE(shown.find("City: Springfield"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Joined: 05/07/1996"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Id: 42"), std::string::npos) << shown;
    EXPECT_THAT(ShownNames(Listing(s, "2", "c")), ElementsAre("Cy Carter", "Dee Dunn", "Ann Able"));
    // Number keys as the door forms them: no leading blanks, in text order.
    EXPECT_THAT(ShownNames(Listing(s, "3")), ElementsAre("Cy Carter", "Dee Dunn", "Ann Able", "Bob Baker"));
    EXPECT_THAT(ShownNames(Listing(s, "3", "7")), ElementsAre("Bob Baker"));

    ASSERT_TRUE(s.waitFor("Selection :"));
    size_t mark = s.rawReceived().size();
    ASSERT_TRUE(StartListing(s, "b"));
    ASSERT_TRUE(s.waitFor(ViewPrompt));
    EXPECT_THAT(BrowseRows(Since(s, mark)),
                ElementsAre(std::make_pair(1, std::string("Ann Able")), std::make_pair(2, std::string("Bob Baker")),
                            std::make_pair(3, std::string("Cy Carter")), std::make_pair(4, std::string("Dee Dunn"))));
    mark = s.rawReceived().size();
    s.type("2\r");
    ASSERT_TRUE(s.waitFor(ViewPrompt));
    EXPECT_THAT(ShownNames(Since(s, mark)), ElementsAre("Bob Baker"));
    s.type(Esc);
    Leave(s);
  }
  EXPECT_EQ(Entries(Home("MEMBERS3.IDX"), 5), (EntryList{{"100", 3}, {"12", 4}, {"42", 1}, {"7", 2}}));
  ExpectMembersSound();

  std::vector<std::vector<std::string>> rows = MemberRows;
  rows.push_back({"Eve Early", "Boston", "19920101", "5"});
  WriteMembersTable(rows);
  Pick("MEMBERS.3CL");
  port_.Answer(CommandYes);
  EXPECT_THAT(BoxesOf(cmBuildIndex), ElementsAre(" DataBase Indexes exist Erase Them ? "));
  CallerSession s(Reader("MEMBERS.3"));
  EXPECT_THAT(ShownNames(Listing(s, "3")), ElementsAre("Cy Carter", "Dee Dunn", "Ann Able", "Eve Early", "Bob Baker"));
  EXPECT_THAT(ShownNames(Listing(s, "2", "b")), ElementsAre("Eve Early", "Cy Carter", "Dee Dunn", "Ann Able"));
  Leave(s);
  EXPECT_EQ(Entries(Home("MEMBERS1.IDX"), 15),
            (EntryList{{"ANN ABLE", 1}, {"BOB BAKER", 2}, {"CY CARTER", 3}, {"DEE DUNN", 4}, {"EVE EARLY", 5}}));
  ExpectMembersSound();
}

// Copies: the setup under a new name with its empty files; the door opens
// them, and what is imported or read into a copy is listed by every key.
TEST_F(ManagerMadeTest, CopiesKeepTheirKeysAndLinesForTheDoor) {
  MakePhones();
  MakeClub();
  Pick("PHONES.1CL");
  port_.Dialog(DialogId::NameOfNewFile, {{0, "calls"}}, CommandOk);
  ASSERT_THAT(BoxesOf(cmCopySetup), IsEmpty());
  Pick("CLUB.2CL");
  port_.Dialog(DialogId::NameOfNewFile, {{0, "team"}}, CommandOk);
  ASSERT_THAT(BoxesOf(cmCopySetup), IsEmpty());
  {
    CallerSession s(Reader("CALLS.1"));
    ExpectOnly(s, "2", "This Data Base is Empty");
    Leave(s);
  }
  {
    CallerSession s(Reader("TEAM.2"));
    ExpectOnly(s, "2", "This Data Base is Empty");
    Leave(s);
  }
  Pick("CALLS.1CL");
  port_.Dialog(DialogId::FileToImport, {{0, "IN.TXT"}}, CommandOk);
  port_.Answer(CommandYes);
  EXPECT_THAT(BoxesOf(cmImportType1), ElementsAre(StartsWith("Based on CALLS.1CL"), "5 Lines Imported into CALLS"));
  Pick("TEAM.2CL");
  port_.Dialog(DialogId::FileToImport, {{0, "CLUB.TXT"}}, CommandOk);
  EXPECT_THAT(BoxesOf(cmReadInType2), ElementsAre("4 Records Read into TEAM"));
  {
    CallerSession s(Reader("CALLS.1"));
    EXPECT_THAT(Type1Names(Listing(s, "2", "d")),
                ElementsAre("Smith, Jane", "Jones, Mary", "Smith, John", "Baker, Bob"));
    Leave(s);
  }
  {
    CallerSession s(Reader("TEAM.2"));
    const std::string shown = Listing(s, "2", "d");
    EXPECT_THAT(ShownNames(shown), ElementsAre("Ann Able", "Dee Dunn"));
    EXPECT_NE(shown.find("Phone: 555-0104"), std::string::npos) << shown;
    Leave(s);
  }
  for (const char* index : {"CALLS1.IDX", "CALLS2.IDX", "TEAM1.IDX", "TEAM2.IDX", "TEAMO.IDX"})
    Entries(Home(index), 15);
  EXPECT_THAT(CheckDataFile(Home("CALLS.DAT"), DataRecordSize), IsEmpty());
  EXPECT_THAT(CheckDataFile(Home("TEAM.DAT"), DataRecordSize), IsEmpty());
}

// Erase: each type made and filled through the manager, erased on Yes, then
// empty to a caller, its files sound.
TEST_F(ManagerMadeTest, ErasedDatabasesOfEveryTypeShowEmpty) {
  MakePhones();
  MakeClub();
  MakeMembers();
  const struct {
    std::string setup, question;
  } erases[] = {{"PHONES.1CL", "Erase Data in Database, retain setup "},
                {"CLUB.2CL", "Erase Index and Data "},
                {"MEMBERS.3CL", "Erase FENK Index to Database "}};
  for (const auto& e : erases) {
    Pick(e.setup);
    port_.Answer(CommandYes);
    EXPECT_THAT(BoxesOf(cmEraseData), ElementsAre(e.question)) << e.setup;
  }
  {
    CallerSession s(Reader("PHONES.1"));
    for (const std::string key : {"1", "2", "S"}) ExpectOnly(s, key, "This Data Base is Empty");
    Leave(s);
  }
  {
    CallerSession s(Reader("CLUB.2"));
    for (const std::string key : {"1", "2", "b", "s"}) ExpectOnly(s, key, "This Data Base is Empty");
    Leave(s);
  }
  {
    CallerSession s(Reader("MEMBERS.3"));
    for (const std::string key : {"1", "3", "b", "s"}) ExpectOnly(s, key, "Index to data is empty, Notify Sysop");
    Leave(s);
  }
  EXPECT_EQ(fs::file_size(Home("PHONES.DAT")), size_t(DataRecordSize));
  EXPECT_EQ(fs::file_size(Home("CLUB.DAT")), size_t(DataRecordSize));
  for (const char* index : {"PHONES1.IDX", "PHONES2.IDX", "CLUB1.IDX", "CLUB2.IDX", "CLUBO.IDX"})
    EXPECT_THAT(Entries(Home(index), 15), IsEmpty()) << index;
  EXPECT_EQ(Entries(Home("MEMBERS1.IDX"), 15), (EntryList{{"~", 1}}));
  EXPECT_EQ(Entries(Home("MEMBERS3.IDX"), 5), (EntryList{{"~", 1}}));
  ExpectPhonesSound();
  ExpectClubSound();
  ExpectMembersSound();
}

}  // namespace
}  // namespace fenk::manager::setuptest
