// Changing Type 3 databases through the door, as callers and the local
// sysop do it: the edit and kill pick lists (full and own) and their pages,
// the field pass with its checks, the memo dialog and line editor, the save
// and the kill. After each session the files are read back: the table's
// bytes, the memo file, the key and owner indexes (and the store's checker
// on them), the activity log, and the dBase peers' reading of the table.
#include <algorithm>

#include "door/type3_fixture.h"

namespace fenk::type3door {
namespace {

using Steps = std::vector<std::pair<std::string, std::string>>;
using Entries = std::vector<std::pair<std::string, int32_t>>;

const std::string DbfPath = "C:\\BBS\\DATA\\MEMBERS.DBF";
const std::string EditPick = "Enter Ln# of Record to Edit  or Press Enter to Continue or Press Escape :";
const std::string KillPick = "Enter Ln# of Record to Delete  or Press Enter to Continue or Press Escape :";
const std::string StartPlace =
    " Input (Name Key) or Input a Browse List Starting Place or\r\n Or Press Enter to Display from the Begining :";
const std::string EditConfirm = " Press (E)dit or Escape :";
const std::string SaveChoice = " Press (S)ave Record, (E)dit Record or Escape :";
const std::string KillConfirm = "Press (K) to Kill Record or Press Escape :";
const std::string MemoChoice = " Press (E)dit, (D)elete or (N)o Change :";
const std::string EmptyMemoChoice = " Press (A)dd Memo or (N)o Change :";
const std::string LineEditor = "(A)dd Line, (D)elete Line, (E)dit Line or (S)ave Memo:";
const std::string SaveProblem = "Problem Saving dBase Record";

// Waits for each prompt in turn and answers it.
void Answer(CallerSession& s, const Steps& steps) {
  for (const auto& [prompt, keys] : steps) {
    ASSERT_TRUE(s.waitFor(prompt)) << prompt;
    s.type(keys);
  }
}

// The members' field pass up to the memo field: one answer per prompt
// (Secret, Name, City, Joined, Dues Paid, Id, Phone); "\r" keeps a value.
Steps Fields(const std::vector<std::string>& answers) {
  static const char* const prompts[] = {"Secret :", "Name :", "City :", "Joined :", "Dues Paid :", "Id :", "Phone :"};
  Steps steps;
  for (size_t i = 0; i < answers.size() && i < std::size(prompts); ++i) steps.push_back({prompts[i], answers[i]});
  return steps;
}
Steps EnterAtEveryField() { return Fields(std::vector<std::string>(7, "\r")); }

Steps Join(Steps a, const Steps& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The pick-list rows (line number, name) in a stretch of output.
std::vector<std::pair<int, std::string>> PickRows(const std::string& output) {
  std::vector<std::pair<int, std::string>> rows;
  for (const std::string& line : Lines(output)) {
    if (line.size() < 6 || !isdigit(static_cast<unsigned char>(line[0]))) continue;
    rows.push_back({std::stoi(line.substr(0, 5)), TrimRight(line.substr(5, 22))});
  }
  return rows;
}
std::vector<std::string> PickNames(const std::string& output) {
  std::vector<std::string> names;
  for (const auto& row : PickRows(output)) names.push_back(row.second);
  return names;
}

std::string Two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// The log lines of one save: the caller's line, then every field but those
// with handling "N", in field order.
std::string SaveLog(const std::string& caller, const std::vector<std::string>& fields) {
  std::string log = caller + " - Added to " + DbfPath + "\r\n";
  for (const std::string& f : fields) log += f + "\r\n";
  return log;
}
std::string KillLog(const std::string& caller) { return caller + " - Deleted a Record From  " + DbfPath + "\r\n"; }

// A memo field's text as this system's dBASE III writer stores a block number.
std::string MemoField(int32_t block) { return MemoFieldText(MemoForm::III, block); }

// The members of most tests, in record order 1..5; by name they come as
// records 2, 4, 1, 3, 5. Memos: record 1's is stored as dBASE writes it (no
// line end after the last line), record 4's in the door's own form (each
// line ended by CR LF, the last LF not stored).
std::vector<Member> Club() {
  return {
      {"Cy Carter", "Chicago", "19950301", "12.50", "3", "555-0103", "Owes a modem."},
      {"Ann Able", "Springfield", "19960507", "7.50", "1", "555-0101", "Likes chess.\r\nCall on Fridays.", "hidden"},
      {"Dee Dunn", "Boston", "19880720", "20.00", "4", "555-0104", ""},
      {"Bob Baker", "Austin", "19900115", "7.50", "2", "555-0102", "Moved away.\r"},
      {"Eve Early", "Denver", "19921224", "7.50", "5", "555-0105", ""},
  };
}

// count members "Person 01".. in record order, in cities "City n".
std::vector<Member> People(int count, const std::string& name = "Person") {
  std::vector<Member> members;
  for (int n = 1; n <= count; ++n) {
    Member m;
    m.name = name + " " + Two(n);
    m.city = "City " + std::to_string(n);
    m.id = std::to_string(n);
    members.push_back(m);
  }
  return members;
}

// The peers' expected reading of a members table: its live records' values
// as stored (numbers as the peers format them) and memo texts.
std::vector<std::string> PeerRow(const Member& m) {
  return {m.secret, m.name, m.city, m.joined, m.dues, m.id, m.phone, m.notes};
}

// ---- Rights -------------------------------------------------------------------------

// A caller below the edit level who owns 25 of 60 records: E and K on the
// options menu, and both pick lists show his records only, page after page,
// in the owner index's order (record order), never those of a caller whose
// name merely begins with his.
TEST(Type3Rights, AnOwnerBelowTheEditLevelPicksOnlyHisOwnRecordsAcrossPages) {
  Type3Home home;
  std::vector<Member> members = People(60, "Member");
  std::reverse(members.begin(), members.end());  // record n holds Member 61 - n
  home.Make(members);
  std::vector<int32_t> own;
  for (int32_t n = 2; n <= 50; n += 2) {
    home.Owner(n, "JOHN CALLER");
    own.push_back(n);
  }
  for (int32_t n = 1; n <= 19; n += 2) home.Owner(n, "JOHN CALLERSON");
  for (int32_t n = 51; n <= 60; ++n) home.Owner(n, "ANNA OTHER");
  auto nameOf = [](int32_t n) { return "Member " + Two(61 - n); };
  auto names = [&](size_t from, size_t to) {
    std::vector<std::string> v;
    for (size_t i = from; i < to; ++i) v.push_back(nameOf(own[i]));
    return v;
  };
  const std::vector<std::string> page1 = names(0, 21), page2 = names(21, 25);

  CallerSession s(CallerOptions(home, "JOHN", "CALLER", 20));
  ASSERT_TRUE(s.waitFor("Options Menu"));
  ASSERT_TRUE(s.waitFor(" Selection :"));
  EXPECT_NE(s.rawReceived().find("E    Edit a Record"), std::string::npos);
  EXPECT_NE(s.rawReceived().find("K    Kill a Record"), std::string::npos);

  // Edit: no starting place, the first page of his own records at once.
  size_t mark = s.rawReceived().size();
  s.type("e");
  ASSERT_TRUE(s.waitFor(EditPick));
  std::string out = Since(s, mark);
  EXPECT_EQ(out.find("Begining"), std::string::npos);
  EXPECT_EQ(out.find("e\r\n\r\n\r\nLn#  Name"), 0u) << out;
  EXPECT_EQ(PickNames(out), page1);
  // Row 5 is record 10: renamed, then the page comes again with it.
  Answer(s, Join({{"", "5\r"}, {"Name: " + nameOf(10), ""}, {EditConfirm, "e"}},
                 Fields({"\r", "Mine Renamed\r", "\r", "\r", "\r", "\r", "\r"})));
  Answer(s, {{EmptyMemoChoice, "n"}, {SaveChoice, "s"}, {EditPick, ""}});
  mark = s.rawReceived().size();
  s.type("\r");
  ASSERT_TRUE(s.waitFor(EditPick));
  std::vector<std::string> renamed = page1;
  renamed[4] = "Mine Renamed";
  EXPECT_EQ(PickNames(Since(s, mark)), renamed);
  mark = s.rawReceived().size();
  s.type("\r");
  ASSERT_TRUE(s.waitFor(EditPick));
  EXPECT_EQ(PickNames(Since(s, mark)), page2);
  s.type("\r");  // the end of his records: back to the options menu
  ASSERT_TRUE(s.waitFor("Options Menu"));

  // Kill: the same pages; row 2 of the second page is record 46. Chosen
  // again, its row does nothing; Enter at this last page ends the list.
  ASSERT_TRUE(s.waitFor(" Selection :"));
  mark = s.rawReceived().size();
  s.type("k");
  ASSERT_TRUE(s.waitFor(KillPick));
  out = Since(s, mark);
  EXPECT_EQ(out.find("k\r\n\r\n\r\n\r\n\r\nLn#  Name"), 0u) << out;
  EXPECT_EQ(PickNames(out), renamed);
  mark = s.rawReceived().size();
  s.type("\r");
  ASSERT_TRUE(s.waitFor(KillPick));
  EXPECT_EQ(PickNames(Since(s, mark)), page2);
  Answer(s, {{"", "2\r"}, {"Name: " + nameOf(46), ""}, {KillConfirm, "k"}, {KillPick, "2\r"}, {KillPick, "\r"}});
  ASSERT_TRUE(s.waitFor("Options Menu"));
  EXPECT_EQ(Count(s.rawReceived(), KillConfirm), 1);
  Answer(s, {{" Selection :", "k"}, {KillPick, ""}});
  mark = s.rawReceived().size();
  s.type("\r");
  ASSERT_TRUE(s.waitFor(KillPick));
  EXPECT_EQ(PickNames(Since(s, mark)), (std::vector<std::string>{nameOf(44), nameOf(48), nameOf(50)}));
  s.type(Esc);
  Leave(s);

  const Member& edited = members[9];
  EXPECT_EQ(home.Log(), SaveLog("JOHN CALLER", {"", "Mine Renamed", edited.city, edited.joined, "7.50", edited.id,
                                                "555-0100", ""}) +
                            KillLog("JOHN CALLER"));
  EXPECT_EQ(home.RecordBytes(46)[0], '*');
  EXPECT_EQ(home.FieldBytes(10, 1), Pad("Mine Renamed", 20));
  Entries owners;
  for (int32_t n : own)
    if (n != 46) owners.push_back({"JOHN CALLER", n});
  for (int32_t n = 1; n <= 19; n += 2) owners.push_back({"JOHN CALLERSON", n});
  for (int32_t n = 51; n <= 60; ++n) owners.insert(owners.begin() + (n - 51), {"ANNA OTHER", n});
  EXPECT_EQ(home.Entries(0), owners);
  EXPECT_EQ(home.Entries(1).size(), 59u);
  EXPECT_EQ(home.CheckIndexes(), std::vector<std::string>{});
}

// The sysop at the local keyboard may change any record: E and K on the
// options menu, full pick lists; nothing goes to the log, and his add leaves
// no owner entry. A killed record's owner entry goes, whoever kills it.
TEST(Type3Rights, TheLocalSysopEditsAndKillsAnyRecordWithoutALog) {
  Type3Home home;
  home.Make(Club());
  home.Owner(4, "JOHN CALLER");
  home.Owner(3, "MARY SMITH");
  CallerSession s(LocalOptions(home));
  test::LocalScreen screen = LocalWaitFor(s, "Options Menu");
  EXPECT_TRUE(screen.Contains("E    Edit a Record"));
  EXPECT_TRUE(screen.Contains("K    Kill a Record"));
  // Edit Dee Dunn (record 3, first from "Dee"): a new city.
  s.typeLocal("eDee\r1\re\r\r" "Salem\r" "\r\r\r\r" "ns");
  s.typeLocal(Esc);
  LocalWaitFor(s, "Options Menu");
  // Kill Bob Baker (record 4, owned by JOHN CALLER).
  s.typeLocal("kBob\r1\rk");
  s.typeLocal(Esc);
  LocalWaitFor(s, "Options Menu");
  // Add a record.
  s.typeLocal("a\rSam Sysop\rTopeka\r1/2/2003\r1\r6\r\rns");
  LocalWaitFor(s, "Options Menu");
  s.typeLocal("x");
  EXPECT_EQ(s.waitForExit(), 0);

  EXPECT_EQ(home.Log(), "");
  EXPECT_EQ(home.FieldBytes(3, 2), Pad("Salem", 12));
  EXPECT_EQ(home.RecordBytes(4)[0], '*');
  EXPECT_EQ(home.HeaderCount(), 6);
  EXPECT_EQ(home.FieldBytes(6, 1), Pad("Sam Sysop", 20));
  EXPECT_EQ(home.Entries(0), (Entries{{"MARY SMITH", 3}}));
  EXPECT_EQ(home.Entries(1),
            (Entries{{"ANN ABLE", 2}, {"CY CARTER", 1}, {"DEE DUNN", 3}, {"EVE EARLY", 5}, {"SAM SYSOP", 6}}));
  EXPECT_EQ(home.Entries(2),
            (Entries{{"CHICAGO", 1}, {"DENVER", 5}, {"SALEM", 3}, {"SPRINGFIELD", 2}, {"TOPEKA", 6}}));
  EXPECT_EQ(home.Entries(3),
            (Entries{{"19880720", 3}, {"19921224", 5}, {"19950301", 1}, {"19960507", 2}, {"20030102", 6}}));
  EXPECT_EQ(home.CheckIndexes(), std::vector<std::string>{});
}

// The right is checked again just before a change: an owner whose entry
// went away after his list was drawn (here removed by another program while
// the door waits) changes nothing, by kill or by edit.
TEST(Type3Rights, AnOwnershipLostAfterTheListWasDrawnChangesNothing) {
  Type3Home home;
  home.Make(Club());
  home.Owner(2, "JOHN CALLER");
  home.Owner(4, "JOHN CALLER");
  // Entries of another caller keep the owner index's page in use: the other
  // program's change is then one page, and the door's copy of the index
  // header stays true (the store writes it back at every close).
  home.Owner(1, "MARY SMITH");
  home.Owner(3, "MARY SMITH");
  auto disown = [&home](int32_t n) {
    StoreIndex owner;
    OpenIndex(owner, Type3OwnerIndexName(home.path(), home.shortName()), MaxKeyLen, true);
    ASSERT_TRUE(StoreOk);
    StoreKey key = "JOHN CALLER";
    DeleteKey(owner, n, key);
    ASSERT_TRUE(StoreOk);
    CloseIndex(owner);
  };
  const std::map<std::string, std::string> before = home.Files();
  CallerSession s(CallerOptions(home, "JOHN", "CALLER", 20));
  Answer(s, {{" Selection :", "k"}});
  ASSERT_TRUE(s.waitFor(KillPick));
  EXPECT_EQ(PickNames(s.rawReceived()), (std::vector<std::string>{"Ann Able", "Bob Baker"}));
  ASSERT_TRUE(s.waitForInput());
  disown(4);
  const std::map<std::string, std::string> disowned = home.Files();
  size_t mark = s.rawReceived().size();
  Answer(s, {{"", "2\r"}, {"Name: Bob Baker", ""}, {KillConfirm, "k"}});
  ASSERT_TRUE(s.waitFor(KillPick));
  EXPECT_NE(Since(s, mark).find(SaveProblem), std::string::npos) << Since(s, mark);
  s.type(Esc);
  ASSERT_TRUE(s.waitFor("Options Menu"));
  EXPECT_EQ(home.Files(), disowned);

  // Edit: the entry goes while the caller is at the save prompt.
  Answer(s, Join({{" Selection :", "e"}, {EditPick, "1\r"}, {EditConfirm, "e"}},
                 Fields({"\r", "Ann Changed\r", "\r", "\r", "\r", "\r", "\r"})));
  Answer(s, {{MemoChoice, "n"}});
  ASSERT_TRUE(s.waitFor(SaveChoice));
  ASSERT_TRUE(s.waitForInput());
  disown(2);
  const std::map<std::string, std::string> disownedBoth = home.Files();
  mark = s.rawReceived().size();
  s.type("s");
  ASSERT_TRUE(s.waitFor(EditPick));
  EXPECT_NE(Since(s, mark).find(SaveProblem), std::string::npos) << Since(s, mark);
  s.type(Esc);
  ASSERT_TRUE(s.waitFor("Options Menu"));
  Leave(s);
  EXPECT_EQ(home.Files(), disownedBoth);
  EXPECT_EQ(home.Log(), "");
  EXPECT_NE(home.Files(), before);  // only the owner index changed
  EXPECT_EQ(home.Entries(0), (Entries{{"MARY SMITH", 1}, {"MARY SMITH", 3}}));
  EXPECT_EQ(home.CheckIndexes(), std::vector<std::string>{});
}

// ---- Kill ---------------------------------------------------------------------------

// A kill from the full list: the record's flag becomes "*", every other byte
// of the table stays (count included), its keys and its owner entry go, the
// log gets one line. The row chosen again does nothing.
TEST(Type3Kill, AKillFromTheFullListFlagsTheRecordAndTakesItsKeysAndOwner) {
  Type3Home home;
  const std::vector<Member> club = Club();
  home.Make(club);
  home.Owner(1, "JOHN CALLER");
  home.Owner(3, "MARY SMITH");
  const std::string table = home.TableBytes(), memos = home.MemoBytes();
  CallerSession s(CallerOptions(home, "EDNA", "EDITOR", 100));
  Answer(s, {{" Selection :", "k"},
             {"k\r\n\r\nDelete a Record from the DataBase\r\n\r\n"
              " Since Duplicate keys are allowed, You will select the record\r\n"
              " you wish to Edit from a PickList\r\n Press Esc to abort anytime during the process\r\n\r\n" +
                  StartPlace,
              "\r"}});
  ASSERT_TRUE(s.waitFor(KillPick));
  EXPECT_EQ(PickRows(s.rawReceived()), (std::vector<std::pair<int, std::string>>{
                                           {1, "Ann Able"}, {2, "Bob Baker"}, {3, "Cy Carter"}, {4, "Dee Dunn"},
                                           {5, "Eve Early"}}));
  size_t mark = s.rawReceived().size();
  Answer(s, {{"", "3\r"}, {KillConfirm, "k"}});
  ASSERT_TRUE(s.waitFor(KillPick));
  std::string out = Since(s, mark);
  // The record with its memo, then the confirmation.
  EXPECT_NE(out.find("\r\n" + std::string(74, '_') + "\r\n\r\n" + Bar + "\r\n" + Bar + "Name: Cy Carter"), std::string::npos)
      << out;
  EXPECT_NE(out.find("\r\n\r\n Memo 1/1 \r\n\r\nOwes a modem.\r\n" + KillConfirm + "k\r\n"), std::string::npos) << out;
  // The same row again: nothing is shown or asked.
  mark = s.rawReceived().size();
  s.type("3\r");
  ASSERT_TRUE(s.waitFor(KillPick));
  EXPECT_EQ(Since(s, mark).find("Name:"), std::string::npos);
  EXPECT_EQ(Since(s, mark).find(KillConfirm), std::string::npos);
  s.type("\r");  // the list ended with this page
  ASSERT_TRUE(s.waitFor("Options Menu"));
  Leave(s);

  std::string expected = table;
  const size_t headerLength = dbf::Get16(reinterpret_cast<const uint8_t*>(table.data()) + dbf::HeaderLengthOffset);
  expected[headerLength] = '*';
  std::string now = home.TableBytes();
  ASSERT_EQ(now.size(), expected.size());
  EXPECT_EQ(now.substr(4), expected.substr(4));  // all but the version and the date
  EXPECT_EQ(now[0], table[0]);
  EXPECT_EQ(home.HeaderCount(), 5);
  EXPECT_EQ(home.MemoBytes(), memos);
  EXPECT_EQ(home.Entries(1), (Entries{{"ANN ABLE", 2}, {"BOB BAKER", 4}, {"DEE DUNN", 3}, {"EVE EARLY", 5}}));
  EXPECT_EQ(home.Entries(2), (Entries{{"AUSTIN", 4}, {"BOSTON", 3}, {"DENVER", 5}, {"SPRINGFIELD", 2}}));
  EXPECT_EQ(home.Entries(3), (Entries{{"19880720", 3}, {"19900115", 4}, {"19921224", 5}, {"19960507", 2}}));
  EXPECT_EQ(home.Entries(0), (Entries{{"MARY SMITH", 3}}));
  EXPECT_EQ(home.Log(), KillLog("EDNA EDITOR"));
  EXPECT_EQ(home.CheckIndexes(), std::vector<std::string>{});
  std::vector<std::vector<std::string>> live;
  for (size_t i : {1, 2, 3, 4}) live.push_back(PeerRow(club[i]));
  ExpectPeersRead(home, PeerExpected(home, dbf::VersionIIIMemo, 5, 1, live));
}

// ---- Edit ---------------------------------------------------------------------------

// Enter at every field keeps every value: a text field of 100 characters
// (longer than any shown) keeps every byte, and so do the other text, date
// and memo fields; numbers are stored as the dialog formats them.
TEST(Type3Edit, EnterAtEveryFieldChangesNoByteOfALongTextField) {
  Type3Design design = MembersDesign();
  design.columns.push_back({{"REMARK", 'C', 100}, 'O', "Remark", 5, 0});
  Type3Home home(design);
  std::string remark;
  for (int i = 0; remark.size() < 100; ++i) remark += "word" + std::to_string(i) + (i % 3 == 0 ? "  " : " ");
  remark = remark.substr(0, 99) + "!";
  std::vector<std::vector<std::string>> rows;
  for (const Member& m : Club()) {
    rows.push_back(m.Values());
    rows.back().push_back(remark);
  }
  home.MakeRows(rows);
  const std::string before = home.RecordBytes(4);
  CallerSession s(CallerOptions(home, "EDNA", "EDITOR", 100));
  Answer(s, Join({{" Selection :", "e"}, {StartPlace, "bob\r"}, {EditPick, "1\r"}, {EditConfirm, "e"}},
                 EnterAtEveryField()));
  Answer(s, {{MemoChoice, "n"}, {"Remark :", "\r"}, {SaveChoice, "s"}, {EditPick, Esc}});
  Leave(s);

  const std::string after = home.RecordBytes(4);
  ASSERT_EQ(after.size(), before.size());
  for (size_t c : {0, 1, 2, 3, 6, 7, 8})
    EXPECT_EQ(home.FieldOf(after, c), home.FieldOf(before, c)) << design.columns[c].spec.name;
  EXPECT_EQ(home.FieldBytes(4, 8), remark);
  EXPECT_EQ(home.FieldBytes(4, 4), Pad("7.50", 7));
  EXPECT_EQ(home.FieldBytes(4, 5), Pad("2", 5));
  EXPECT_EQ(home.MemoText(4, 7), "Moved away.\r");
  // The header's date is the day of the save (the virtual clock's).
  const std::string table = home.TableBytes();
  EXPECT_EQ(table.substr(1, 3), std::string({char(126), char(12), char(12)}));
  EXPECT_EQ(home.Log(), SaveLog("EDNA EDITOR", {"", "Bob Baker", "Austin", "19900115", "7.50", "2", "555-0102", "3",
                                                remark}));
  // The keys are those of before.
  EXPECT_EQ(home.Entries(1),
            (Entries{{"ANN ABLE", 2}, {"BOB BAKER", 4}, {"CY CARTER", 1}, {"DEE DUNN", 3}, {"EVE EARLY", 5}}));
  EXPECT_EQ(home.CheckIndexes(), std::vector<std::string>{});
}

// A record edited with a new key value leaves its page, comes in its new
// place of that key's order, and only there.
TEST(Type3Edit, ANewKeyValueMovesTheRecordInThatKeysOrderAndItAppearsOnce) {
  Type3Home home;
  std::vector<Member> members = People(25);
  home.Make(members);
  CallerSession s(CallerOptions(home, "EDNA", "EDITOR", 100));
  Answer(s, {{" Selection :", "e"}, {StartPlace, "\r"}});
  ASSERT_TRUE(s.waitFor(EditPick));
  std::vector<std::string> page1;
  for (int n = 1; n <= 21; ++n) page1.push_back("Person " + Two(n));
  EXPECT_EQ(PickNames(s.rawReceived()), page1);
  // Person 03 becomes Zed Zulu, with a new city and date too.
  Answer(s, Join({{"", "3\r"}, {"Name: Person 03", ""}, {EditConfirm, "e"}},
                 Fields({"\r", "Zed Zulu\r", "Aachen\r", "02/29/2000\r", "\r", "\r", "\r"})));
  Answer(s, {{EmptyMemoChoice, "n"}, {SaveChoice, "s"}, {EditPick, ""}});
  // The page again from its top, without the record; then the next page
  // ends with it.
  size_t mark = s.rawReceived().size();
  s.type("\r");
  ASSERT_TRUE(s.waitFor(EditPick));
  std::vector<std::string> again = page1;
  again.erase(again.begin() + 2);
  again.push_back("Person 22");
  EXPECT_EQ(PickNames(Since(s, mark)), again);
  mark = s.rawReceived().size();
  s.type("\r");
  ASSERT_TRUE(s.waitFor(EditPick));
  EXPECT_EQ(PickNames(Since(s, mark)), (std::vector<std::string>{"Person 23", "Person 24", "Person 25", "Zed Zulu"}));
  s.type("\r");
  ASSERT_TRUE(s.waitFor("Options Menu"));
  Leave(s);
  EXPECT_EQ(Count(s.rawReceived(), "Zed Zulu "), 1);  // one row; the field pass echo is followed by CR LF

  const Entries names = home.Entries(1);
  ASSERT_EQ(names.size(), 25u);
  EXPECT_EQ(names.back(), std::make_pair(std::string("ZED ZULU"), 3));
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const auto& e) { return e.second == 3; }), 1);
  const Entries cities = home.Entries(2), dates = home.Entries(3);
  EXPECT_EQ(cities.front(), std::make_pair(std::string("AACHEN"), 3));
  EXPECT_EQ(std::count_if(cities.begin(), cities.end(), [](const auto& e) { return e.second == 3; }), 1);
  EXPECT_EQ(dates.back(), std::make_pair(std::string("20000229"), 3));
  EXPECT_EQ(std::count_if(dates.begin(), dates.end(), [](const auto& e) { return e.second == 3; }), 1);
  EXPECT_EQ(home.FieldBytes(3, 3), "20000229");
  EXPECT_EQ(home.CheckIndexes(), std::vector<std::string>{});
}

// ---- Pages of equal keys -----------------------------------------------------------

// Thirty records share one name: the edit and kill lists page through all of
// them to the end, and a page shown again after a kill starts at its own
// first entry inside the run.
TEST(Type3PickList, ThirtyEqualKeysPageThroughToTheEnd) {
  Type3Home home;
  std::vector<Member> members = {{"Adams", "First"}};
  for (int n = 1; n <= 30; ++n) members.push_back({"Smith", "City " + Two(n)});
  for (int n = 1; n <= 12; ++n) members.push_back({"Taylor " + Two(n), "T"});
  home.Make(members);
  // The city column tells the Smiths apart.
  auto cities = [](const std::string& output) {
    std::vector<std::string> shown;
    for (const std::string& line : Lines(output))
      if (line.size() > 27 && isdigit(static_cast<unsigned char>(line[0]))) shown.push_back(TrimRight(line.substr(27, 14)));
    return shown;
  };
  auto range = [](int from, int to) {
    std::vector<std::string> r;
    for (int n = from; n <= to; ++n) r.push_back("City " + Two(n));
    return r;
  };
  auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<std::string> page1 = join({"First"}, range(1, 20)),
                                 page2 = join(range(21, 30), std::vector<std::string>(11, "T")),
                                 page3 = {"T"};
  CallerSession s(CallerOptions(home, "EDNA", "EDITOR", 100));
  for (const char* command : {"e", "k"}) {
    SCOPED_TRACE(command);
    const std::string& prompt = command == std::string("e") ? EditPick : KillPick;
    Answer(s, {{" Selection :", command}, {StartPlace, ""}});
    size_t mark = s.rawReceived().size();
    s.type("\r");
    for (const auto& page : {page1, page2, page3}) {
      ASSERT_TRUE(s.waitFor(prompt));
      EXPECT_EQ(cities(Since(s, mark)), page);
      mark = s.rawReceived().size();
      s.type("\r");
    }
    ASSERT_TRUE(s.waitFor("Options Menu"));
  }
  // A kill on the second page: the row again does nothing; the page comes
  // again from Smith 21; the list still runs to Taylor 12.
  Answer(s, {{" Selection :", "k"}, {StartPlace, "\r"}, {KillPick, "\r"}, {KillPick, "3\r"},
             {"City: City 23", ""}, {KillConfirm, "k"}, {KillPick, "3\r"}, {KillPick, ""}});
  size_t mark = s.rawReceived().size();
  s.type("\r");
  ASSERT_TRUE(s.waitFor(KillPick));
  std::vector<std::string> page2Again = page2;
  page2Again.erase(page2Again.begin() + 2);
  page2Again.push_back("T");
  EXPECT_EQ(cities(Since(s, mark)), page2Again);
  s.type("\r");
  ASSERT_TRUE(s.waitFor(KillPick));
  s.type("\r");
  ASSERT_TRUE(s.waitFor("Options Menu"));
  Leave(s);
  EXPECT_EQ(Count(s.rawReceived(), KillConfirm), 1);
  EXPECT_EQ(home.RecordBytes(24)[0], '*');  // Smith 23 is record 24
  const Entries names = home.Entries(1);
  EXPECT_EQ(names.size(), 42u);
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const auto& e) { return e.first == "SMITH"; }), 29);
  EXPECT_EQ(home.Log(), KillLog("EDNA EDITOR"));
  EXPECT_EQ(home.CheckIndexes(), std::vector<std::string>{});
}

// ---- Add ----------------------------------------------------------------------------

// A table of every field type: NAME C 20 (key), PRICE N 10.2, ACTIVE L,
// SINCE D (key), NOTES M.
Type3Design ItemsDesign() {
  Type3Design d;
  d.columns = {
      {{"NAME", 'C', 20}, 'K', "Name", 1, 0},
      {{"PRICE", 'N', 10, 2}, 'O', "Price", 1, 30},
      {{"ACTIVE", 'L', 1}, 'O', "Active", 2, 0},
      {{"SINCE", 'D', 8}, 'K', "Since", 2, 30},
      {{"NOTES", 'M', 10}, 'O', "Notes", 3, 0},
  };
  return d;
}

// Values typed in an add are checked and stored in the field's form: "-" is
// no number, 12.5 is stored 12.50, "x" is no logical, 12/31/1999 is stored
// and keyed 19991231. The peers then read the whole table.
TEST(Type3Add, TypedNumbersLogicalsAndDatesAreCheckedAndStoredForThePeers) {
  Type3Home home(ItemsDesign());
  home.MakeRows({{"Anvil", "19.99", "T", "19950101", "Heavy.\r"}});
  home.Owner(1, "MARY SMITH");
  CallerSession s(CallerOptions(home, "JOHN", "CALLER", 20));
  Answer(s, {{" Selection :", "a"},
             {"a\r\n\r\n\r\nAdd a Record to the DataBase\r\n"
              "Press Esc to abort Record Addition anytime during the process\r\n"
              "Enter a space to blank out a field\r\n\r\nName :",
              "Widget\r"},
             {"Price :", "-\r"},
             {"-\r\nBad Numeric Input, Reinput\r\nPrice :-", "12.5\r"},  // asked again, "-" the default
             {"Active :", "x\r"},
             {"x\r\nBad Logical Input, Reinput\r\nActive :x", "t\r"},
             {"Since :", "13/45/1999\r"},
             {"13/45/1999 is a Bad date, ReInput, Date format is MM/DD/YYYY \r\nSince :", "12/31/19999\r"},
             {"\r\nNotes is a Empty Memo Field.\r\n\r\n" + EmptyMemoChoice, "a"},
             {"a\r\n You can input up to 20 lines of data in this Memo\r\n"
              " Input is completed when the 20th line is entered or \r\n by pressing (Enter) on blank line\r\n\r\n",
              "First line\r"},
             {"First line\r\n", "Second line\r"},
             {"Second line\r\n", "Third line\r"},
             {"Third line\r\n", "\r"},
             {"  1 First line\r\n  2 Second line\r\n  3 Third line\r\n" + LineEditor, "s"},
             {SaveChoice, "s"}});
  ASSERT_TRUE(s.waitFor("Options Menu"));
  Leave(s);
  // The date took ten characters: the eleventh was not taken.
  EXPECT_NE(s.rawReceived().find("12/31/1999\r\n"), std::string::npos);
  EXPECT_EQ(s.rawReceived().find("12/31/19999"), std::string::npos);

  EXPECT_EQ(home.HeaderCount(), 2);
  EXPECT_EQ(home.FieldBytes(2, 0), Pad("Widget", 20));
  EXPECT_EQ(home.FieldBytes(2, 1), Pad("12.50", 10));
  EXPECT_EQ(home.FieldBytes(2, 2), "T");
  EXPECT_EQ(home.FieldBytes(2, 3), "19991231");
  const std::string memo = "First line\r\nSecond line\r\nThird line\r";
  EXPECT_EQ(home.MemoText(2, 4), memo);
  const std::string block = home.FieldBytes(2, 4);
  EXPECT_EQ(home.Entries(1), (Entries{{"ANVIL", 1}, {"WIDGET", 2}}));
  EXPECT_EQ(home.Entries(2), (Entries{{"19950101", 1}, {"19991231", 2}}));
  EXPECT_EQ(home.Entries(0), (Entries{{"JOHN CALLER", 2}, {"MARY SMITH", 1}}));
  EXPECT_EQ(home.Log(), SaveLog("JOHN CALLER", {"Widget", "12.50", "T", "19991231", block}));
  EXPECT_EQ(home.CheckIndexes(), std::vector<std::string>{});
  ExpectPeersRead(home, PeerExpected(home, dbf::VersionIIIMemo, 2, 0,
                                     {{"Anvil", "19.99", "T", "19950101", "Heavy.\r"},
                                      {"Widget", "12.50", "T", "19991231", memo}}));
}

// ---- Memos --------------------------------------------------------------------------

// A three-line memo: "E" then "S" with no change writes nothing to the memo
// file; a changed line is saved as a new memo that the door and Perl XBase
// (and the other peers) read back line for line.
TEST(Type3Memo, AThreeLineMemoEditedAndSavedReadsBackTheSame) {
  Type3Home home;
  std::vector<Member> club = Club();
  club[3].notes = "Line one\r\nLine two\r\nLine three\r";
  home.Make(club);
  const std::string memos = home.MemoBytes(), field = home.FieldBytes(4, 7);
  CallerSession s(CallerOptions(home, "EDNA", "EDITOR", 100));
  const Steps toMemo =
      Join({{" Selection :", "e"}, {StartPlace, "bob\r"}, {EditPick, "1\r"}, {EditConfirm, "e"}}, EnterAtEveryField());
  Answer(s, Join(toMemo, {{"Notes is a Memo Field.\r\n\r\n" + MemoChoice, "e"},
                          {"e\r\n  1 Line one\r\n  2 Line two\r\n  3 Line three\r\n" + LineEditor, "s"},
                          {SaveChoice, "s"},
                          {EditPick, Esc}}));
  ASSERT_TRUE(s.waitFor("Options Menu"));
  EXPECT_EQ(home.MemoBytes(), memos);
  EXPECT_EQ(home.FieldBytes(4, 7), field);

  Answer(s, Join(toMemo, {{MemoChoice, "e"},
                          {LineEditor, "e"},
                          {"e\r\n\r\nEnter Ln# to Edit :", "2\r"},
                          {"Enter new line 2 or press enter\r\nLine two", "Line 2, changed\r"},
                          {"  1 Line one\r\n  2 Line 2, changed\r\n  3 Line three\r\n" + LineEditor, "s"},
                          {SaveChoice, "s"},
                          {EditPick, Esc}}));
  // The door reads it back: "M" with the record's memo number.
  Answer(s, {{" Selection :", "d"}, {"Display Selection Menu", ""}, {" Selection :", "m"}, {" Input Memo Number :", "4/1\r"}});
  ASSERT_TRUE(s.waitFor(EnterPrompt));
  EXPECT_NE(s.rawReceived().find("\r\n\r\n Memo 4/1 \r\n\r\nLine one\r\nLine 2, changed\r\nLine three\r\n\r\n\r\n" + EnterPrompt),
            std::string::npos);
  s.type("\r");
  Answer(s, {{" Selection :", "q"}, {"Options Menu", ""}});
  Leave(s);

  const std::string memo = "Line one\r\nLine 2, changed\r\nLine three\r";
  EXPECT_EQ(home.MemoText(4, 7), memo);
  const std::string now = home.MemoBytes();
  EXPECT_EQ(now.substr(4, memos.size() - 4), memos.substr(4));  // old blocks untouched
  EXPECT_EQ(home.FieldBytes(4, 7), MemoField(int32_t(memos.size() / 512)));
  club[3].notes = memo;
  std::vector<std::vector<std::string>> live;
  for (const Member& m : club) live.push_back(PeerRow(m));
  ExpectPeersRead(home, PeerExpected(home, dbf::VersionIIIMemo, 5, 0, live));
}

// Memos the line editor would not give back whole (a Latin-1 letter, a tab)
// are shown but not offered for change, and stay byte-equal through an edit.
TEST(Type3Memo, AMemoWithLatin1TextOrATabIsNotOfferedAndStaysByteEqual) {
  Type3Home home;
  std::vector<Member> club = Club();
  club[0].notes = "Caf\xE9 au lait.\r\nSecond line.\r";
  club[3].notes = "Tab\there.\r\nSecond line.\r";
  home.Make(club);
  const std::string memos = home.MemoBytes();
  CallerSession s(CallerOptions(home, "EDNA", "EDITOR", 100));
  for (const auto& [start, shown] : {std::pair<std::string, std::string>{"cy", "Caf"}, {"bob", "Tab"}}) {
    SCOPED_TRACE(start);
    const int32_t n = start == "cy" ? 1 : 4;
    const std::string field = home.FieldBytes(n, 7);
    size_t mark = s.rawReceived().size();
    Answer(s, Join({{" Selection :", "e"}, {StartPlace, start + "\r"}, {EditPick, "1\r"}, {EditConfirm, "e"}},
                   Fields({"\r", "\r", "\r", "\r", "\r", "\r", "Changed\r"})));
    Answer(s, {{SaveChoice, "s"}, {EditPick, Esc}});
    ASSERT_TRUE(s.waitFor("Options Menu"));
    const std::string out = Since(s, mark);
    EXPECT_NE(out.find(" Memo " + std::to_string(n) + "/1 \r\n\r\n" + shown), std::string::npos) << out;
    EXPECT_EQ(out.find("Memo Field"), std::string::npos) << out;
    EXPECT_EQ(home.FieldBytes(n, 7), field);
    EXPECT_EQ(home.FieldBytes(n, 6), Pad("Changed", 14));
  }
  Leave(s);
  EXPECT_EQ(home.MemoBytes(), memos);
  EXPECT_EQ(home.MemoText(1, 7), club[0].notes);
  EXPECT_EQ(home.MemoText(4, 7), club[3].notes);
}

// A memo stored as dBASE writes it (no line end after its last line) is
// offered like any other: its lines are what the caller edits.
TEST(Type3Memo, AMemoWithoutTheDoorsLastLineEndIsOfferedForChange) {
  Type3Home home;
  home.Make(Club());
  const std::string memos = home.MemoBytes();
  CallerSession s(CallerOptions(home, "EDNA", "EDITOR", 100));
  Answer(s, Join(Join({{" Selection :", "e"}, {StartPlace, "ann\r"}, {EditPick, "1\r"}, {EditConfirm, "e"}},
                      EnterAtEveryField()),
                 {{MemoChoice, "e"},
                  {"  1 Likes chess.\r\n  2 Call on Fridays.\r\n" + LineEditor, "s"},
                  {SaveChoice, "s"},
                  {EditPick, Esc}}));
  ASSERT_TRUE(s.waitFor("Options Menu"));
  EXPECT_EQ(home.MemoBytes(), memos);  // saved without a change: not written
  Answer(s, Join(Join({{" Selection :", "e"}, {StartPlace, "ann\r"}, {EditPick, "1\r"}, {EditConfirm, "e"}},
                      EnterAtEveryField()),
                 {{MemoChoice, "e"},
                  {LineEditor, "d"},
                  {"Enter Ln# to Delete :", "1\r"},
                  {"  1 Call on Fridays.\r\n" + LineEditor, "s"},
                  {SaveChoice, "s"},
                  {EditPick, Esc}}));
  Leave(s);
  EXPECT_EQ(home.MemoText(2, 7), "Call on Fridays.\r");
}

// A new memo on a dBASE IV table without a memo file (version 43h), in a
// home directory whose path holds a ".": the memo file is made beside the
// table under the table's own name, and the table becomes 8Bh.
TEST(Type3Memo, ANewMemoOnA43hTableInADottedHomeMakesItsDbtAndVersion8Bh) {
  Type3Design design = MembersDesign();
  design.memoFile = false;
  design.table = "members.dbf";
  design.homePattern = "/tmp/fenk.type3.home-XXXXXX";
  Type3Home home(design);
  ASSERT_NE(home.path().find('.'), std::string::npos);
  std::vector<std::vector<std::string>> rows;
  for (const Member& m : People(3)) rows.push_back(m.Values());
  DbfWriteOptions options;
  options.version = dbf::VersionIVSql;
  home.MakeRows(rows, Indexes::Built, {}, options);
  const std::set<std::string> names = [&] {
    std::set<std::string> n;
    for (const auto& [name, bytes] : home.Files()) n.insert(name);
    return n;
  }();
  CallerSession s(CallerOptions(home, "JOHN", "CALLER", 20));
  Answer(s, Join({{" Selection :", "a"}}, Fields({"\r", "New Member\r", "Boston\r", "1/2/2003\r", "5\r", "9\r", "\r"})));
  Answer(s, {{EmptyMemoChoice, "a"}, {"on blank line\r\n\r\n", "Made in a IV memo file.\r"}, {"\r\n", "\r"},
             {LineEditor, "s"}, {SaveChoice, "s"}});
  ASSERT_TRUE(s.waitFor("Options Menu"));
  Leave(s);

  std::set<std::string> now;
  for (const auto& [name, bytes] : home.Files()) now.insert(name);
  std::set<std::string> expected = names;
  expected.insert("members.dbt");
  expected.insert("FENK.Log");
  EXPECT_EQ(now, expected);
  EXPECT_FALSE(fs::exists(home.path().substr(0, home.path().find('.')) + ".DBT"));
  EXPECT_FALSE(fs::exists(home.path().substr(0, home.path().find('.')) + ".dbt"));
  EXPECT_EQ(home.Version(), dbf::VersionIVMemo);
  const std::string memo = home.MemoBytes();
  ASSERT_EQ(memo.size(), 1024u);
  const uint8_t* m = reinterpret_cast<const uint8_t*>(memo.data());
  EXPECT_EQ(dbf::Get32(m), 2u);                                   // the next free block
  EXPECT_EQ(memo.substr(8, 8), std::string("members\0", 8));      // the table's base name
  EXPECT_EQ(dbf::Get16(m + 20), 512u);                             // the block size
  EXPECT_EQ(memo.substr(512, 4), std::string("\xFF\xFF\x08\x00", 4));  // a dBASE IV memo at block 1
  const std::string text = "Made in a IV memo file.\r";
  EXPECT_EQ(dbf::Get32(m + 516), text.size() + 8);
  EXPECT_EQ(memo.substr(520, text.size() + 2), text + "\x1A\x1A");
  EXPECT_EQ(home.FieldBytes(4, 7), "0000000001");
  EXPECT_EQ(home.MemoText(4, 7), text);
  EXPECT_EQ(home.Log(), SaveLog("JOHN CALLER", {"", "New Member", "Boston", "20030102", "5.00", "9", "", "0000000001"}));
  std::vector<std::vector<std::string>> live;
  for (const Member& m3 : People(3)) live.push_back(PeerRow(m3));
  live.push_back(PeerRow({"New Member", "Boston", "20030102", "5.00", "9", "", text}));
  ExpectPeersRead(home, PeerExpected(home, dbf::VersionIVMemo, 4, 0, live));
}

// ---- Escape, carrier loss and failed saves ------------------------------------------

// Escape or a lost carrier anywhere in add, edit or kill: every file of the
// home stays byte-equal, and nothing is logged.
TEST(Type3Abort, EscapeOrCarrierLossAnywhereSavesNothing) {
  const Steps addFields = Fields({"\r", "Zed Zulu\r", "Austin\r", "1/2/2003\r", "5\r", "9\r", "\r"});
  const Steps editToMemo =
      Join({{EditPick, "2\r"}, {EditConfirm, "e"}}, Fields({"\r", "Bob Changed\r", "\r", "\r", "\r", "\r", "\r"}));
  const Steps memoAdded = Join(addFields, {{EmptyMemoChoice, "a"}, {"on blank line\r\n\r\n", "One\r"}, {"\r\n", "\r"}});
  const struct Case {
    std::string name;
    char command;  // a: JOHN CALLER adds; e, k: EDNA EDITOR from the full list
    Steps steps;   // after the command (and, for e and k, the starting place)
    bool hangUp;   // after the last step's keys (typed without Enter)
  } cases[] = {
      {"add: escape in a field", 'a', {{"Secret :", "\r"}, {"Name :", "Zed\r"}, {"City :", Esc}}, false},
      {"add: escape in a required field after the notice", 'a', {{"Secret :", "\r"}, {"Name :", "  \r"}, {" Input To this field is Required", Esc}}, false},
      {"add: escape after a bad number", 'a', Join(Fields({"\r", "Zed\r", "Austin\r", "1/2/2003\r", "x\r"}), {{"Bad Numeric Input, Reinput", ""}, {"Dues Paid :", Esc}}), false},
      {"add: escape at the memo choice", 'a', Join(addFields, {{EmptyMemoChoice, Esc}}), false},
      {"add: escape in a memo line", 'a', Join(addFields, {{EmptyMemoChoice, "a"}, {"on blank line\r\n\r\n", "One\r"}, {"\r\n", Esc}}), false},
      {"add: escape in the line editor", 'a', Join(memoAdded, {{LineEditor, Esc}}), false},
      {"add: escape at a line number", 'a', Join(memoAdded, {{LineEditor, "e"}, {"Enter Ln# to Edit :", Esc}}), false},
      {"add: escape at the save prompt", 'a', Join(memoAdded, {{LineEditor, "s"}, {SaveChoice, Esc}}), false},
      {"add: escape after E at the save prompt", 'a', Join(memoAdded, {{LineEditor, "s"}, {SaveChoice, "e"}, {"Secret :", "\r"}, {"Name :", Esc}}), false},
      {"add: carrier lost in a field", 'a', {{"Secret :", "\r"}, {"Name :", "Zed\r"}, {"City :", "Aus"}}, true},
      {"add: carrier lost in a memo line", 'a', Join(addFields, {{EmptyMemoChoice, "a"}, {"on blank line\r\n\r\n", "One"}}), true},
      {"add: carrier lost at the save prompt", 'a', Join(memoAdded, {{LineEditor, "s"}, {SaveChoice, ""}}), true},
      {"edit: escape at the starting place", 'e', {{StartPlace, Esc}}, false},
      {"edit: escape at the pick prompt", 'e', {{StartPlace, "\r"}, {EditPick, Esc}}, false},
      {"edit: escape at the edit choice", 'e', {{StartPlace, "\r"}, {EditPick, "2\r"}, {EditConfirm, Esc}}, false},
      {"edit: escape in a field after a change", 'e', {{StartPlace, "\r"}, {EditPick, "2\r"}, {EditConfirm, "e"}, {"Secret :", "\r"}, {"Name :", "New\r"}, {"City :", Esc}}, false},
      {"edit: escape at the memo choice", 'e', Join(Join({{StartPlace, "\r"}}, editToMemo), {{MemoChoice, Esc}}), false},
      {"edit: escape in a changed memo", 'e', Join(Join({{StartPlace, "\r"}}, editToMemo), {{MemoChoice, "e"}, {LineEditor, "e"}, {"Enter Ln# to Edit :", "1\r"}, {"or press enter", "Changed\r"}, {LineEditor, Esc}}), false},
      {"edit: escape at the save prompt", 'e', Join(Join({{StartPlace, "\r"}}, editToMemo), {{MemoChoice, "e"}, {LineEditor, "d"}, {"Enter Ln# to Delete :", "1\r"}, {LineEditor, "s"}, {SaveChoice, Esc}, {EditPick, Esc}}), false},  // the list goes on
      {"edit: carrier lost at the save prompt", 'e', Join(Join({{StartPlace, "\r"}}, editToMemo), {{MemoChoice, "d"}, {SaveChoice, ""}}), true},
      {"edit: carrier lost in the line editor", 'e', Join(Join({{StartPlace, "\r"}}, editToMemo), {{MemoChoice, "e"}, {LineEditor, "e"}, {"Enter Ln# to Edit :", "1\r"}, {"or press enter", "Chan"}}), true},
      {"kill: escape at the starting place", 'k', {{StartPlace, Esc}}, false},
      {"kill: escape at the pick prompt", 'k', {{StartPlace, "\r"}, {KillPick, Esc}}, false},
      {"kill: escape at the confirmation", 'k', {{StartPlace, "\r"}, {KillPick, "2\r"}, {KillConfirm, "x\r" + Esc}, {KillPick, Esc}}, false},
      {"kill: carrier lost at the confirmation", 'k', {{StartPlace, "\r"}, {KillPick, "2\r"}, {KillConfirm, ""}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Type3Home home;
    home.Make(Club());
    home.Owner(4, "JOHN CALLER");
    const std::map<std::string, std::string> before = home.Files();
    CallerSession s(c.command == 'a' ? CallerOptions(home, "JOHN", "CALLER", 20)
                                     : CallerOptions(home, "EDNA", "EDITOR", 100));
    Answer(s, {{" Selection :", std::string(1, c.command)}});
    Answer(s, c.steps);
    if (c.hangUp) {
      ASSERT_TRUE(s.waitForInput());
      s.hangUp();
      EXPECT_EQ(s.waitForExit(), 0);
    } else {
      ASSERT_TRUE(s.waitFor("Options Menu"));
      Leave(s);
    }
    EXPECT_EQ(Count(s.rawReceived(), SaveProblem), 0);
    EXPECT_EQ(home.Files(), before);
  }
}

// A save that fails (here: another program cut the table short while the
// caller typed, so its header counts a record the file lacks) changes no
// record and no index, and logs nothing.
TEST(Type3Abort, AFailedSaveLogsNothing) {
  const Steps addFields = Fields({"\r", "Zed Zulu\r", "Austin\r", "1/2/2003\r", "5\r", "9\r", "\r"});
  const struct Case {
    std::string name;
    char command;
    Steps steps;  // up to the prompt where the table is cut
    std::string last;
  } cases[] = {
      {"add", 'a', Join(addFields, {{EmptyMemoChoice, "n"}, {SaveChoice, ""}}), "s"},
      {"edit with a new memo", 'e',
       Join(Join({{StartPlace, "\r"}, {EditPick, "4\r"}, {EditConfirm, "e"}}, EnterAtEveryField()),
            {{EmptyMemoChoice, "a"}, {"on blank line\r\n\r\n", "New memo\r"}, {"\r\n", "\r"}, {LineEditor, "s"},
             {SaveChoice, ""}}),
       "s"},
      {"kill", 'k', {{StartPlace, "\r"}, {KillPick, "2\r"}, {KillConfirm, ""}}, "k"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Type3Home home;
    home.Make(Club());
    const Entries keys = home.Entries(1);
    CallerSession s(c.command == 'a' ? CallerOptions(home, "JOHN", "CALLER", 20)
                                     : CallerOptions(home, "EDNA", "EDITOR", 100));
    Answer(s, Join({{" Selection :", std::string(1, c.command)}}, c.steps));
    ASSERT_TRUE(s.waitForInput());
    const std::string table = home.TableBytes();
    fs::resize_file(home.tablePath(), table.size() - 2);  // the end marker and a byte of the last record
    const std::string cut = home.TableBytes();
    s.type(c.last);
    ASSERT_TRUE(s.waitFor(SaveProblem));
    if (c.command != 'a') {
      ASSERT_TRUE(s.waitFor(c.command == 'e' ? EditPick : KillPick));
      s.type(Esc);
    }
    ASSERT_TRUE(s.waitFor("Options Menu"));
    Leave(s);
    EXPECT_EQ(home.TableBytes(), cut);
    EXPECT_EQ(home.Entries(1), keys);
    EXPECT_EQ(home.Entries(0), Entries{});
    EXPECT_EQ(home.Log(), "");
  }
}

}  // namespace
}  // namespace fenk::type3door
