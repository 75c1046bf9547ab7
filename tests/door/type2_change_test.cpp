// Changing Type 2 databases through the door: adding, editing and killing
// records, with the line chains, keys, owner entries and activity log they
// leave, checked in the files after each session.
#include <algorithm>

#include "door/caller_talk.h"
#include "door/type2_fixture.h"

namespace fenk::type2test {
namespace {

using Steps = std::vector<std::pair<std::string, std::string>>;
using Entries = std::vector<std::pair<std::string, int32_t>>;

// The prompts must match the door's text exactly. EditSave starts with a blank and AddSave does
// not.
const std::string KillConfirm = "Press (K) to Kill Record or Press Escape :";
const std::string EditConfirm = "Press (E) to Edit or Press Escape :";
const std::string AddSave = "Press (S)ave, (E)dit or Escape :";
const std::string EditSave = " Press (S)ave Record, (E)dit Record or Escape :";

// Waits for each prompt in turn and answers it.
void Answer(CallerSession& s, const Steps& steps) {
  // An ASSERT failing in this helper returns only from the helper, not from the test. Keys may be
  // empty, in which case the step only waits for its prompt.
  for (const auto& [prompt, keys] : steps) {
    ASSERT_TRUE(s.waitFor(prompt)) << prompt;
    s.type(keys);
  }
}

// The browse rows (line number, key) in a stretch of output.
std::vector<std::pair<int, std::string>> PickRows(const std::string& output) {
  // A pick row starts with its line number in the first five columns, followed by the key in the
  // next 22. Lines shorter than 27 characters, or not starting with a digit, are skipped.
  std::vector<std::pair<int, std::string>> rows;
  for (const std::string& line : Lines(output)) {
    if (line.size() < 27 || !isdigit(static_cast<unsigned char>(line[0]))) continue;
    rows.push_back({std::stoi(line.substr(0, 5)), TrimRight(line.substr(5, 22))});
  }
  return rows;
}

// Every file of the database and the log, byte for byte.
std::map<std::string, std::string> Files(const Type2Home& home) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(home.path())) {
    std::string name = entry.path().filename().string();
    // The rfind(name, 0) == 0 test keeps only files whose names start with the database name, plus
    // FENK.Log.
    if (name.rfind(home.name(), 0) != 0 && name != "FENK.Log") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    files[entry.path().filename().string()] = text.str();
  }
  return files;
}

// ---- Add -----------------------------------------------------------------------

TEST(Type2Add, AThreeLineRecordIsChainedKeyedOwnedAndLogged) {
  Type2Home home;
  // Caller JOHN CALLER at level 20. Blanks typed for the required Phone field bring back the
  // required message and the prompt again. At the save prompt, "e" goes through every field once
  // more: Enter keeps a value, and City is changed from Boston to Austin before the record is
  // saved.
  CallerSession s(CallerOptions(home, "JOHN", "CALLER", 20));
  Answer(s, {{"Selection :", "a"},
             {"Add a Record to the DataBase\r\nPress Esc to abort Addition anytime during the process\r\n\r\n", ""},
             {"Full Name :", "Zed Zulu\r"},
             {"Handle :", "\r"},
             {"City :", "Boston\r"},
             {"Phone :", "   \r"},  // required: blanks are not an answer
             {" Input To this field is Required", "555-1234\r"},
             {"Interests :", "Jazz\r"},
             {AddSave, "e"},
             {"Input Revised data or press enter to except existing entry\r\n", ""},
             {"Full Name :", "\r"},
             {"Handle :", "\r"},
             {"City :", "Austin\r"},
             {"Phone :", "\r"},
             {"Interests :", "\r"},
             {AddSave, "s"}});
  Leave(s);

  // Record 1 is the header, and the new record's three lines follow it.
  ASSERT_EQ(home.RecordCount(), 4);  // the header and three lines
  // Each line stores its values joined by Sep, so fields left empty (Handle, for one) remain as
  // bare separators.
  EXPECT_EQ(home.Texts(1), (std::vector<std::string>{"Zed Zulu" + Sep + Sep + Sep + Sep + Sep,
                                                     "Austin" + Sep + "555-1234" + Sep + Sep + Sep + Sep,
                                                     "Jazz" + Sep + Sep + Sep + Sep + Sep}));
  const struct {
    int32_t n, next, first;
  } chain[] = {{1, 2, 0}, {2, 3, 1}, {3, 0, 1}};
  for (const auto& c : chain) {
    EXPECT_EQ(home.Line(c.n).NextLine, c.next) << c.n;
    EXPECT_EQ(home.Line(c.n).FirstLine, c.first) << c.n;
  }
  EXPECT_EQ(home.Entries(1), (Entries{{"ZED ZULU", 1}}));
  EXPECT_EQ(home.Entries(2), (Entries{{"AUSTIN", 1}}));
  EXPECT_EQ(home.Entries(0), (Entries{{"JOHN CALLER", 1}}));
  EXPECT_EQ(home.Log(), "JOHN CALLER - Added to PEOPLE\r\nZed Zulu" + Sep + Sep + Sep + Sep + Sep + "\r\nAustin" + Sep +
                            "555-1234" + Sep + Sep + Sep + Sep + "\r\nJazz" + Sep + Sep + Sep + Sep + Sep + "\r\n");
  EXPECT_EQ(home.CheckAll(), std::vector<std::string>{});
}

TEST(Type2Add, TheLocalSysopAddsWithoutOwnerEntryOrLog) {
  Type2Home home;
  CallerSession s(LocalOptions(home));
  LocalWaitFor(s, "Selection :");
  // Keys typed locally: a name, Enter for the handle, a city, a phone, Enter for the interests,
  // then "s" to save.
  s.typeLocal("aSam Sysop\r\rDenver\r555\r\rs");
  LocalWaitFor(s, "Options Menu");
  s.typeLocal("x");
  EXPECT_EQ(s.waitForExit(), 0);
  EXPECT_EQ(home.Entries(1), (Entries{{"SAM SYSOP", 1}}));
  // The add by the local sysop leaves no owner entry and writes nothing to the log, while the name
  // key is still entered.
  EXPECT_EQ(home.Entries(0), Entries{});
  EXPECT_EQ(home.Log(), "");
  EXPECT_EQ(home.CheckAll(), std::vector<std::string>{});
}

TEST(Type2Add, NothingIsStoredOnEscapeOrCarrierLoss) {
  const struct Case {
    std::string name;
    Steps steps;
    // When hangUp is set, the line is dropped at the City prompt, so the record is never finished.
    bool hangUp;  // at the last prompt, instead of typing
  } cases[] = {
      {"escape in a field", {{"Full Name :", "Zed\r"}, {"Handle :", Esc}}, false},
      {"escape in a required field", {{"Full Name :", "Zed\r"}, {"Handle :", "\r"}, {"City :", Esc}}, false},
      {"escape at the save prompt",
       {{"Full Name :", "Zed\r"}, {"Handle :", "\r"}, {"City :", "X\r"}, {"Phone :", "1\r"}, {"Interests :", "\r"},
        {AddSave, Esc}},
       false},
      {"carrier lost", {{"Full Name :", "Zed\r"}, {"Handle :", "\r"}, {"City :", ""}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Type2Home home;
    CallerSession s(CallerOptions(home, "JOHN", "CALLER", 20));
    Answer(s, {{"Selection :", "a"}});
    Answer(s, c.steps);
    if (c.hangUp) {
      s.hangUp();
      EXPECT_EQ(s.waitForExit(), 0);
    } else {
      ASSERT_TRUE(s.waitFor("Options Menu"));
      Leave(s);
    }
    // A count of 1 means only the header remains, so no lines were stored.
    EXPECT_EQ(home.RecordCount(), 1);
    EXPECT_EQ(home.Entries(1), Entries{});
    EXPECT_EQ(home.Entries(0), Entries{});
    EXPECT_EQ(home.Log(), "");
    EXPECT_EQ(home.CheckAll(), std::vector<std::string>{});
  }
}

// ---- Edit ----------------------------------------------------------------------

TEST(Type2Edit, EditingAKeyMovesTheRecordAndKeepsItsOwner) {
  Type2Home home;
  // Add returns each record's first line number. Bob and Cy belong to JOHN CALLER, while EDNA
  // EDITOR, at level 100, does the editing.
  int32_t ann = home.Add(Person("Ann Able", "Springfield"));
  int32_t bob = home.Add(Person("Bob Baker", "Boston", "Golf"), "JOHN CALLER");
  int32_t cy = home.Add(Person("Cy Carter", "Chicago"), "JOHN CALLER");
  CallerSession s(CallerOptions(home, "EDNA", "EDITOR", 100));
  Answer(s, {{"Selection :", "e"},
             {"\r\nEdit a Record in the DataBase\r\n\r\n Since Duplicate keys are allowed, You will select the record\r\n"
              " you wish to Edit from a PickList\r\n Press Esc to abort anytime during the process\r\n\r\n"
              " Input (Full Name Key) or Input a Pick List Starting Place or\r\n" +
                  StartPrompt,
              "\r"}});
  ASSERT_TRUE(s.waitFor(EditPrompt));
  // Enter at the starting place lists from the beginning, one row per record in name order.
  EXPECT_EQ(PickRows(s.rawReceived()), (std::vector<std::pair<int, std::string>>{
                                           {1, "Ann Able"}, {2, "Bob Baker"}, {3, "Cy Carter"}}));
  s.type("2\r");
  Answer(s, {{"Name: Bob Baker", ""},
             {EditConfirm, "e"},
             {"Input Revised data, press enter to except existing entry\r\nOr Press Escape to abort Input\r\n", ""},
             {"Full Name :", "Zoe Zed\r"},
             {"Handle :", "\r"},
             {"City :", "\r"},
             {"Phone :", "\r"},
             {"Interests :", "\r"},
             {EditSave, "s"},
             {EditPrompt, "\r"}});
  Leave(s);

  // Renaming Bob to "Zoe Zed" moves his name entry so that it sorts after CY CARTER, still
  // pointing at the same record number. His city entry is unchanged.
  EXPECT_EQ(home.Entries(1), (Entries{{"ANN ABLE", ann}, {"CY CARTER", cy}, {"ZOE ZED", bob}}));
  EXPECT_EQ(home.Entries(2), (Entries{{"BOSTON", bob}, {"CHICAGO", cy}, {"SPRINGFIELD", ann}}));
  // The owner entry still names JOHN CALLER, not the editor.
  EXPECT_EQ(home.Entries(0), (Entries{{"JOHN CALLER", bob}, {"JOHN CALLER", cy}}));
  EXPECT_EQ(home.Texts(bob), (std::vector<std::string>{"Zoe Zed" + Sep + Sep + Sep + Sep + Sep,
                                                       "Boston" + Sep + "555-0100" + Sep + Sep + Sep + Sep,
                                                       "Golf" + Sep + Sep + Sep + Sep + Sep}));
  // The later lines still point back at Bob's first line, so the record keeps its numbers.
  EXPECT_EQ(home.Line(bob + 1).FirstLine, bob);
  EXPECT_EQ(home.Line(bob + 2).FirstLine, bob);
  // The log records the record's text as it stood before the edit.
  EXPECT_EQ(home.Log(), "EDNA EDITOR - Edited PEOPLE\r\nBob Baker" + Sep + Sep + Sep + Sep + Sep + "\r\nBoston" + Sep +
                            "555-0100" + Sep + Sep + Sep + Sep + "\r\nGolf" + Sep + Sep + Sep + Sep + Sep + "\r\n");
  EXPECT_EQ(home.CheckAll(), std::vector<std::string>{});
}

TEST(Type2Edit, NothingChangesWithoutConfirmationOrOnEscapeOrCarrierLoss) {
  const struct Case {
    std::string name;
    char command;
    Steps steps;  // after the line number
    bool hangUp;
  } cases[] = {
      // Enter and other keys do not answer the confirmation; Escape does.
      {"edit not confirmed", 'e', {{EditConfirm, "\rq\r" + Esc}, {EditPrompt, Esc}}, false},
      {"kill not confirmed", 'k', {{KillConfirm, "\rq\r" + Esc}, {DeletePrompt, Esc}}, false},
      {"escape in an edited field", 'e', {{EditConfirm, "e"}, {"Full Name :", "New Name\r"}, {"Handle :", Esc},
                                          {EditPrompt, Esc}}, false},
      {"escape at the edit's save prompt", 'e', {{EditConfirm, "e"}, {"Full Name :", "New Name\r"}, {"Handle :", "\r"},
                                                 {"City :", "\r"}, {"Phone :", "\r"}, {"Interests :", "\r"},
                                                 {EditSave, Esc}, {EditPrompt, Esc}}, false},
      {"carrier lost while editing", 'e', {{EditConfirm, "e"}, {"Full Name :", "New Name\r"}, {"Handle :", ""}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Type2Home home;
    home.Add(Person("Ann Able", "Springfield"));
    home.Add(Person("Bob Baker", "Boston"), "JOHN CALLER");
    std::map<std::string, std::string> before = Files(home);
    CallerSession s(CallerOptions(home, "EDNA", "EDITOR", 100));
    // Enter at the starting place lists from the top, and "2" picks Bob's row.
    Answer(s, {{"Selection :", std::string(1, c.command)}, {StartPrompt, "\r"}, {"Enter Ln#", "2\r"}});
    Answer(s, c.steps);
    if (c.hangUp) {
      s.hangUp();
      EXPECT_EQ(s.waitForExit(), 0);
    } else {
      Leave(s);
    }
    // Every file of the database, and the log, must match byte for byte.
    EXPECT_EQ(Files(home), before);
  }
}

// ---- Kill ----------------------------------------------------------------------

TEST(Type2Kill, KillingRemovesLinesKeysAndTheOwnerEntryWhoeverKills) {
  for (bool local : {false, true}) {
    SCOPED_TRACE(local ? "the local sysop" : "a caller at the edit level");
    Type2Home home;
    int32_t ann = home.Add(Person("Ann Able", "Springfield"), "JOHN CALLER");
    int32_t bob = home.Add(Person("Bob Baker", "Boston"), "JOHN CALLER");
    int32_t cy = home.Add(Person("Cy Carter", "Chicago"), "ZACK OTHER");
    if (local) {
      CallerSession s(LocalOptions(home));
      LocalWaitFor(s, "Selection :");
      // Keys typed locally: the kill command, Enter at the starting place, row 2, "k" to confirm,
      // then Enter.
      s.typeLocal("k\r2\rk\r");  // Enter at the last page ends the list
      LocalWaitFor(s, "Options Menu");
      s.typeLocal("x");
      EXPECT_EQ(s.waitForExit(), 0);
      EXPECT_EQ(home.Log(), "");
    } else {
      CallerSession s(CallerOptions(home, "EDNA", "EDITOR", 100));
      Answer(s, {{"Selection :", "k"},
                 {"\r\nDelete a Record from the DataBase\r\n\r\n Since Duplicate keys are allowed, You will select the "
                  "record\r\n you wish to Delete from a PickList\r\n",
                  ""},
                 {StartPrompt, "\r"},
                 {DeletePrompt, "2\r"},
                 {"Name: Bob Baker", ""},
                 {KillConfirm, "k"},
                 {DeletePrompt, Esc}});
      Leave(s);
      // The third line of the logged record is all separators, because Bob's interests were empty.
      EXPECT_EQ(home.Log(), "EDNA EDITOR - Deleted a Record From PEOPLE\r\nBob Baker" + Sep + Sep + Sep + Sep + Sep +
                                "\r\nBoston" + Sep + "555-0100" + Sep + Sep + Sep + Sep + "\r\n" + Sep + Sep + Sep +
                                Sep + Sep + "\r\n");
    }
    // Bob's three lines become free records. Ann's and Cy's keys and owner entries survive,
    // whoever did the killing.
    EXPECT_EQ(home.FreeRecords(), (std::set<int32_t>{bob, bob + 1, bob + 2}));
    EXPECT_EQ(home.Entries(1), (Entries{{"ANN ABLE", ann}, {"CY CARTER", cy}}));
    EXPECT_EQ(home.Entries(2), (Entries{{"CHICAGO", cy}, {"SPRINGFIELD", ann}}));
    EXPECT_EQ(home.Entries(0), (Entries{{"JOHN CALLER", ann}, {"ZACK OTHER", cy}}));
    EXPECT_EQ(home.CheckAll(), std::vector<std::string>{});
  }
}

// A killed row keeps its line number on the page, but naming it again does
// nothing; Enter then shows the page again from its top.
TEST(Type2Kill, ARecordKilledFromAPageCannotBeKilledTwice) {
  Type2Home home;
  std::vector<Values> records;
  for (int n = 1; n <= 25; ++n) records.push_back(Person("Person " + Two(n), "City"));
  std::vector<int32_t> numbers = home.AddAll(records);
  CallerSession s(CallerOptions(home, "EDNA", "EDITOR", 100));
  // Row 2 ("Person 02") is killed. Picking row 2 again leads only back to the delete prompt, with
  // no second confirmation.
  Answer(s, {{"Selection :", "k"}, {StartPrompt, "\r"}, {DeletePrompt, "2\r"}, {KillConfirm, "k"}, {DeletePrompt, "2\r"}});
  ASSERT_TRUE(s.waitFor(DeletePrompt));
  size_t mark = s.rawReceived().size();
  s.type("\r");
  ASSERT_TRUE(s.waitFor(DeletePrompt));
  std::vector<std::pair<int, std::string>> rows = PickRows(s.rawReceived().substr(mark));
  // The page from its top now has 21 rows. Row 2 shows "Person 03" and row 21 "Person 22", because
  // the killed record is gone.
  ASSERT_EQ(rows.size(), 21u);
  EXPECT_EQ(rows[0], std::make_pair(1, std::string("Person 01")));
  EXPECT_EQ(rows[1], std::make_pair(2, std::string("Person 03")));
  EXPECT_EQ(rows[20], std::make_pair(21, std::string("Person 22")));
  s.type(Esc);
  Leave(s);
  // The confirmation appears once in all the output, so the second pick of row 2 never reached it.
  EXPECT_EQ(Count(s.rawReceived(), KillConfirm), 1);
  EXPECT_EQ(home.FreeRecords(), (std::set<int32_t>{numbers[1], numbers[1] + 1, numbers[1] + 2}));
  EXPECT_EQ(home.Entries(1).size(), 24u);
  EXPECT_EQ(home.CheckAll(), std::vector<std::string>{});
}

// A caller below the edit level picks only from his own records, page after
// page, and the list ends with the last of them.
TEST(Type2Kill, AnOwnerPicksFromHisOwnRecordsOnly) {
  // ANNA OTHER's records sort before the caller's name and ZACK OTHER's after it. Each "Mine" city
  // is numbered 26 - n, so cities run in the reverse of name order.
  Type2Home home;
  std::vector<Values> mine, others;
  for (int n = 1; n <= 25; ++n) mine.push_back(Person("Mine " + Two(n), "City " + Two(26 - n)));
  for (int n = 1; n <= 3; ++n) others.push_back(Person("Other " + Two(n), "Town"));
  home.AddAll(others, "ANNA OTHER");
  std::vector<int32_t> own = home.AddAll(mine, "JOHN CALLER");
  home.AddAll(others, "ZACK OTHER");
  home.AddAll(others, "SYSOP");
  CallerSession s(CallerOptions(home, "JOHN", "CALLER", 20));
  Answer(s, {{"Selection :", "k"}});
  // The caller is at level 20, so "k" goes straight to his own records, 21 to a page.
  ASSERT_TRUE(s.waitFor(DeletePrompt));
  std::vector<std::pair<int, std::string>> rows = PickRows(s.rawReceived());
  ASSERT_EQ(rows.size(), 21u);
  EXPECT_EQ(rows[0].second, "Mine 01");
  EXPECT_EQ(rows[20].second, "Mine 21");
  // Kill the first row: its owner entry lies behind the index's position.
  Answer(s, {{"", "1\r"}, {KillConfirm, "k"}, {DeletePrompt, "\r"}});
  ASSERT_TRUE(s.waitFor(DeletePrompt));
  size_t mark = s.rawReceived().size();
  s.type("\r");
  ASSERT_TRUE(s.waitFor(DeletePrompt));
  rows = PickRows(s.rawReceived().substr(mark));
  // After the kill, an Enter shows a page again. The next Enter shows only the last three records,
  // renumbered 1 to 3, and Enter after those ends the list at the Options Menu.
  EXPECT_EQ(rows, (std::vector<std::pair<int, std::string>>{{1, "Mine 23"}, {2, "Mine 24"}, {3, "Mine 25"}}));
  s.type("\r");
  ASSERT_TRUE(s.waitFor("Options Menu"));
  Leave(s);

  Entries owners = home.Entries(0);
  // One of the caller's 25 entries is gone, the one for the killed record's first line.
  EXPECT_EQ(std::count_if(owners.begin(), owners.end(), [](const auto& e) { return e.first == "JOHN CALLER"; }), 24);
  EXPECT_EQ(std::count(owners.begin(), owners.end(), std::make_pair(std::string("JOHN CALLER"), own[0])), 0);
  // The expected 30 entries are 3 for ANNA OTHER, 24 for JOHN CALLER and 3 for ZACK OTHER, so the
  // three records added as SYSOP leave no owner entry.
  EXPECT_EQ(owners.size(), 30u);
  EXPECT_EQ(home.CheckAll(), std::vector<std::string>{});
}

// A line whose values pass 80 characters keeps only what fits, and a value
// that lost its closing separator reads back as empty. Its key is the value
// as stored (here empty), so killing the record removes it.
TEST(Type2Kill, AKeyCutOffInTheLineTextLeavesNothingBehind) {
  Type2Setup setup;
  setup.DbName = "NOTES";
  setup.Title = "Notes";
  // All three levels are set to 1 by one chained assignment.
  setup.ReadLevel = setup.WriteLevel = setup.EditLevel = 1;
  setup.LineCount = 1;
  Type2Line& line = setup.Lines[0];
  line.FieldPrompt[0] = "Note";
  line.FieldLabel[0] = "Note";
  line.FieldLength[0] = 75;
  line.FieldKind[0] = FieldRequired;
  line.FieldPrompt[1] = "Tag";
  line.FieldLabel[1] = "Tag";
  line.FieldLength[1] = 15;
  line.FieldKind[1] = FieldKey;
  Type2Home home(setup);
  CallerSession s(CallerOptions(home, "JOHN", "CALLER", 20));
  Answer(s, {{"Selection :", "a"}, {"Note :", std::string(75, 'n') + "\r"}, {"Tag :", "Keyvalue\r"}, {AddSave, "s"}});
  ASSERT_TRUE(s.waitFor("Options Menu"));
  // The stored line is cut to 80 characters. With a one-character Sep, that is the 75 "n", one
  // separator and "Keyv", and the tag has no closing separator.
  EXPECT_EQ(home.Texts(1), std::vector<std::string>{std::string(75, 'n') + Sep + "Keyv"});
  // The cut tag reads back as empty, so the key entry has an empty key pointing at record 1.
  EXPECT_EQ(home.Entries(1), (Entries{{"", 1}}));
  Answer(s, {{"Selection :", "k"}, {StartPrompt, "\r"}, {DeletePrompt, "1\r"}, {KillConfirm, "k"}, {DeletePrompt, "\r"}});
  Leave(s);
  EXPECT_EQ(home.Entries(1), Entries{});
  EXPECT_EQ(home.Entries(0), Entries{});
  EXPECT_EQ(home.CheckAll(), std::vector<std::string>{});
}

TEST(Type2Kill, EscapeAtTheStartingPlaceChangesNothing) {
  Type2Home home;
  home.Add(Person("Ann Able", "Springfield"), "JOHN CALLER");
  std::map<std::string, std::string> before = Files(home);
  CallerSession s(CallerOptions(home, "EDNA", "EDITOR", 100));
  // Escape at the starting place returns to the Options Menu without showing the pick list.
  Answer(s, {{"Selection :", "k"}, {StartPrompt, Esc}});
  ASSERT_TRUE(s.waitFor("Options Menu"));
  EXPECT_EQ(s.rawReceived().find("Enter Ln#"), std::string::npos);
  Leave(s);
  EXPECT_EQ(Files(home), before);
}

// A row keeps its record number while the caller reads the page. When
// another node kills the row's record and an add takes the number for a
// line of another record, choosing the row shows nothing of that record (it reads as
// the killed record does), and a kill from the row is refused; the other
// rows still show their own records.
TEST(Type2PickRows, ARowWhoseNumberWentToAnotherNodesAddShowsNothingOfIt) {
  const std::string ViewPrompt = "Enter Ln# of Record to View  or Press Enter to Continue or Press Escape :";
  const struct {
    const char* what;
    // A caller at level 10 is a reader and uses the browse list; the kill list needs level 100.
    int level;  // a reader starts at the display menu
    std::string command, start, listPrompt, shownPrompt;
  } cases[] = {
      {"kill list", 100, "k", StartPrompt, DeletePrompt, KillConfirm},
      {"browse", 10, "b", " Or Press Enter to Display from the Begining :", ViewPrompt, ViewPrompt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Type2Home home;
    const std::vector<int32_t> firsts = home.AddAll({Person("Ann Able", "Austin"), Person("Bob Baker", "Boston")});
    CallerSession a(CallerOptions(home, "EDNA", "EDITOR", c.level));
    // Talk drives session a. Its Wait can also return, through the pointer, the text shown before
    // the prompt.
    test::Talk talk(a);
    ASSERT_TRUE(talk.Wait("Selection :"));
    talk.Type(c.command);
    ASSERT_TRUE(talk.Wait(c.start));
    talk.Type("\r");
    ASSERT_TRUE(talk.Wait(c.listPrompt));
    {
      // Caller b runs on another node while a sits at its list. The inner block ends b's session
      // before the files are examined.
      CallerSession b(CallerOptions(home, "OTTO", "OTHER", 100));
      Answer(b, {{"Selection :", "k"}, {StartPrompt, "\r"}, {DeletePrompt, "1\r"}, {KillConfirm, "k"},
                 {DeletePrompt, Esc}, {"Selection :", "a"}, {"Full Name :", "Zed Zulu\r"}, {"Handle :", "\r"},
                 {"City :", "Denver\r"}, {"Phone :", "555-0199\r"}, {"Interests :", "Zed likes jazz\r"}, {AddSave, "s"}});
      Leave(b);
    }
    // The add took the killed record's lines (the last freed first): row
    // 1's number is a line of Zed's now.
    const Entries after = home.Entries(1);
    ASSERT_EQ(after.size(), 2u);
    ASSERT_EQ(after[0], (std::pair<std::string, int32_t>{"BOB BAKER", firsts[1]}));
    ASSERT_EQ(after[1].first, "ZED ZULU");
    // Ann's old first line number is now a later line of Zed's record: its FirstLine points at
    // Zed's first line.
    ASSERT_EQ(home.Line(firsts[0]).FirstLine, after[1].second);

    std::string shown;
    talk.Type("1\r");
    ASSERT_TRUE(talk.Wait(c.shownPrompt, &shown));
    // Choosing row 1 must show nothing of Zed's record.
    for (const char* other : {"Zed", "Denver", "jazz"}) EXPECT_EQ(shown.find(other), std::string::npos) << shown;
    if (c.shownPrompt == KillConfirm) {
      talk.Type("k");
      ASSERT_TRUE(talk.Wait(c.listPrompt, &shown));
      // The kill from the stale row is refused with this message, and nothing is saved.
      EXPECT_NE(shown.find("Record changed by another caller, nothing was saved"), std::string::npos) << shown;
    }
    talk.Type("2\r");
    ASSERT_TRUE(talk.Wait(c.shownPrompt, &shown));
    // Row 2 still shows Bob Baker's record.
    EXPECT_NE(shown.find("Bob Baker"), std::string::npos) << shown;
    talk.Type(Esc);
    // In the kill list, Escape first leaves the shown record and a second Escape leaves the list.
    if (c.shownPrompt == KillConfirm) {
      ASSERT_TRUE(talk.Wait(c.listPrompt));
      talk.Type(Esc);
    }
    Leave(a);
    // The name entries are unchanged from just after b's add, so the refused kill altered nothing.
    EXPECT_EQ(home.Entries(1), after);
    EXPECT_EQ(home.CheckAll(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace fenk::type2test
