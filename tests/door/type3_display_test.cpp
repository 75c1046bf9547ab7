// Type 3 databases on display, as a caller sees them: the options menu and
// its rights, the display menu, the sysop's record layout in key listings,
// the list with memos and the memo display, the browse and its page prompt,
// the search over the table, and what an unbuilt index or an unusable table
// shows.
#include <algorithm>
#include <cctype>
#include <memory>

#include "door/type3_fixture.h"

namespace fenk::type3door {
namespace {

using test::BrowseRows;
using test::ShownNames;

const std::string Frame = "\xBA";  // ║
const std::string Underline(74, '_');
const std::string DatePrompt = " Input a Starting Date MM/DD/YYYY\r\n Or Press Enter to Display from the Begining\r\n";
const std::string NotBuilt = "Index to data is empty, Notify Sysop";

// ---- Menus as sent ----------------------------------------------------------

std::string Centre(const std::string& text, size_t width) {
  size_t front = (width - text.size()) / 2;
  return std::string(front, ' ') + text + std::string(width - front - text.size(), ' ');
}

// One row of a database menu.
std::string Item(const std::string& key, const std::string& text) {
  return Frame + std::string(18, ' ') + key + Pad("    " + text, 53) + Frame;
}

const std::vector<std::string> QuitFoot = {Item("Q", "Quit to FENK Main Menu"),
                                           Item("X", "Exit FENK and return to the BBS")};
const std::vector<std::string> ExitFoot = {Item("X", "Exit FENK")};
const std::vector<std::string> OptionsFoot = {Item("Q", "Quit to Options Menu"), Item("X", "Exit FENK")};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The display menu rows of the members table (before the foot).
std::vector<std::string> MembersDisplayRows(bool help = false) {
  std::vector<std::string> rows = {Item("B", "Browse List In Name Order"),
                                   Item("1", "List In Name Order"),
                                   Item("2", "List In City Order"),
                                   Item("3", "List In Joined Order"),
                                   Item("L", "List In Name Order w/Memos "),
                                   Item("M", "Display a Memo "),
                                   Item("S", "Search for String,Word or Words"),
                                   Item("P", "Pause Page Toggle  [ON]")};
  if (help) rows.push_back(Item("H", "Help"));
  return rows;
}

// A database menu exactly as a caller without ANSI receives it, from its
// clear screen to the prompt.
std::string MenuBytes(const std::string& title, const std::string& subtitle, bool leadingBlank,
                      const std::vector<std::string>& rows) {
  std::string s = "\f";
  if (leadingBlank) s += " \r\n";
  s += "\xC9" + std::string(72, '\xCD') + "\xBB\r\n";
  s += Frame + "  \xB0\xB1" + Centre(title, 64) + "\xB1\xB0  " + Frame + "\r\n";
  s += Frame + Centre(subtitle, 72) + Frame + "\r\n";
  s += "\xCC" + std::string(72, '\xCD') + "\xB9\r\n";
  for (const std::string& row : rows) s += row + "\r\n";
  s += "\xC8" + std::string(72, '\xCD') + "\xBC\r\n";
  return s + " Selection :";
}

// The rows between the divider and the bottom line of the last menu in a
// stretch of output.
std::vector<std::string> MenuRows(const std::string& output) {
  std::vector<std::string> lines = Lines(output.substr(std::min(output.rfind('\f'), output.size())));
  auto divider = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("\xCC", 0) == 0; });
  if (divider == lines.end()) return {};
  auto bottom = std::find_if(divider, lines.end(), [](const std::string& l) { return l.rfind("\xC8", 0) == 0; });
  return std::vector<std::string>(divider + 1, bottom);
}

// The same rows on the local screen.
std::vector<std::string> LocalMenuRows(const test::LocalScreen& screen) {
  std::vector<std::string> rows;
  bool inside = false;
  for (int r = 1; r <= 25; ++r) {
    std::string row = screen.RowTrimmed(r);
    if (row.rfind("\xC8", 0) == 0) break;
    if (inside) rows.push_back(row);
    if (row.rfind("\xCC", 0) == 0) inside = true;
  }
  return rows;
}

// ---- Records as shown --------------------------------------------------------

std::string ShownDate(const std::string& stored) {
  return stored.substr(4, 2) + "/" + stored.substr(6, 2) + "/" + stored.substr(0, 4);
}

// A member record n in the layout, as a listing shows it: a line end, the
// bar alone, then the four layout lines. The values are given as shown.
std::string Block(const Member& m, int32_t n) {
  std::vector<std::string> lines = {
      Bar + Pad("Name: " + m.name, 32) + "City: " + m.city,
      Bar + Pad("Joined: " + ShownDate(m.joined), 32) + (m.dues.empty() ? std::string(11, ' ') : "Dues Paid: " + m.dues),
      Bar + Pad("Id: " + m.id, 32) + (m.phone.empty() ? std::string(7, ' ') : "Phone: " + m.phone),
      Bar + (m.notes.empty() ? std::string(7, ' ') : "Notes: " + std::to_string(n) + "/1"),
  };
  std::string s = "\r\n" + Bar + "\r\n";
  for (const std::string& line : lines) s += line + "\r\n";
  return s;
}

// The heading and lines of memo label as shown after a record.
std::string MemoPart(const std::string& label, const std::vector<std::string>& lines) {
  std::string s = "\r\n\r\n Memo " + label + " \r\n\r\n";
  for (const std::string& line : lines) s += line + "\r\n";
  return s;
}

// The "<n> Records Searched" counters in a stretch of output, in order.
std::vector<int> Counters(const std::string& output) {
  std::vector<int> counts;
  const std::string tail = " Records Searched";
  for (size_t at = output.find(tail); at != std::string::npos; at = output.find(tail, at + 1)) {
    size_t start = at;
    while (start > 0 && isdigit(static_cast<unsigned char>(output[start - 1]))) --start;
    counts.push_back(std::stoi(output.substr(start, at - start)));
  }
  return counts;
}

// The output ends with expected.
void ExpectEnding(const std::string& output, const std::string& expected) {
  ASSERT_GE(output.size(), expected.size()) << output;
  EXPECT_EQ(output.substr(output.size() - expected.size()), expected);
}

// The members of most tests, in record order 1..5; listed by name they come
// as records 2, 4, 1, 3, 5.
std::vector<Member> Members() {
  return {
      {"Cy Carter", "Chicago", "19950301", "12.50", "3", "555-0103", "Owes a modem."},
      {"Ann Able", "Springfield", "19960507", "", "1", "", "Likes chess.\r\nCall on Fridays.", "hidden"},
      {"Dee Dunn", "Boston", "19880720", "20.00", "4", "555-0104", ""},
      {"Bob Baker", "Austin", "19900115", "7.50", "2", "555-0102", "Moved away."},
      {"Eve Early", "Denver", "19921224", "7.50", "5", "555-0105", ""},
  };
}

std::unique_ptr<CallerSession> Start(const Type3Home& home, bool local, const std::string& first,
                                     const std::string& last, int level, bool startInDatabase = true) {
  return std::make_unique<CallerSession>(local ? LocalOptions(home, startInDatabase)
                                               : CallerOptions(home, first, last, level, startInDatabase));
}

// ---- Rights and menus -------------------------------------------------------------

TEST(Type3Menus, TheOptionsMenuOffersWhatTheCallersLevelAndRecordsAllow) {
  Type3Home home;
  home.Make(Members());
  home.Owner(2, "JOHN CALLER");
  home.Owner(3, "JOHN CALLERSON");
  const std::vector<std::string> D = {Item("D", "Display Data")}, A = {Item("A", "Add to DataBase")},
                                 EK = {Item("E", "Edit a Record"), Item("K", "Kill a Record")};
  const struct Case {
    std::string who;
    int read, write, edit, level;
    bool local;
    std::vector<std::string> options;  // empty: no options menu, the display menu at once
  } cases[] = {
      {"RITA READER", 10, 20, 100, 10, false, {}},
      {"JOHN CALLER", 10, 20, 100, 10, false, {}},  // owns a record, may neither add nor edit
      {"WALT WRITER", 10, 20, 100, 20, false, Join(Join(D, A), ExitFoot)},
      {"JOHN CALLER", 10, 20, 100, 20, false, Join(Join(Join(D, A), EK), ExitFoot)},  // owns record 2
      {"JOHN CALL", 10, 20, 100, 20, false, Join(Join(D, A), ExitFoot)},  // a longer name's record is not his
      {"EDNA EDITOR", 10, 20, 100, 100, false, Join(Join(Join(D, A), EK), ExitFoot)},
      {"ADAM ADDER", 50, 20, 100, 20, false, Join(A, ExitFoot)},  // may add, not read
      {"ERIC EDITOR", 10, 200, 30, 30, false, Join(Join(D, EK), ExitFoot)},  // may edit, not add
      {"", 500, 500, 500, 0, true, Join(Join(Join(D, A), EK), ExitFoot)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who + " level " + std::to_string(c.level));
    home.Levels(c.read, c.write, c.edit);
    const std::string first = c.who.substr(0, c.who.find(' ')), last = c.who.substr(c.who.find(' ') + 1);
    auto s = Start(home, c.local, first, last, c.level);
    std::vector<std::string> rows;
    if (c.local) {
      rows = LocalMenuRows(LocalWaitFor(*s, "Selection :"));
    } else {
      ASSERT_TRUE(s->waitFor("Selection :"));
      rows = MenuRows(s->rawReceived());
    }
    if (c.options.empty())
      EXPECT_EQ(rows, Join(MembersDisplayRows(), QuitFoot));
    else
      EXPECT_EQ(rows, c.options);
    if (c.local)
      s->typeLocal("x");
    else
      s->type("x");
    EXPECT_EQ(s->waitForExit(), 0);
  }
  // Nobody's visit changed the owner entries.
  EXPECT_EQ(home.Entries(0), (std::vector<std::pair<std::string, int32_t>>{{"JOHN CALLER", 2}, {"JOHN CALLERSON", 3}}));
}

TEST(Type3Menus, BothMenusReachTheCallerByteForByte) {
  Type3Home home;
  home.Make(Members());
  char pattern[] = "/tmp/fenk-type3-cwd-XXXXXX";
  const std::string workDir = mkdtemp(pattern);
  home.Help("Members help", workDir);  // in the current directory, not the home
  SessionOptions o = CallerOptions(home, "WALT", "WRITER", 20, false);
  o.workDir = workDir;
  CallerSession s(o);
  ASSERT_TRUE(s.waitFor("Selection:"));
  s.type("a");
  ASSERT_TRUE(s.waitFor(" Selection :"));
  std::string raw = s.rawReceived();
  EXPECT_EQ(raw.substr(raw.rfind('\f')),
            MenuBytes("Club Members", "Options Menu", true,
                      Join({Item("D", "Display Data"), Item("A", "Add to DataBase"), Item("H", "Help")}, QuitFoot)));
  s.type("d");
  ASSERT_TRUE(s.waitFor(" Selection :"));
  raw = s.rawReceived();
  // No blank line above the display menu's frame.
  EXPECT_EQ(raw.substr(raw.rfind('\f')),
            MenuBytes("Club Members", "Display Selection Menu", false, Join(MembersDisplayRows(true), OptionsFoot)));
  s.type("h");
  ASSERT_TRUE(s.waitFor("Members help"));
  ASSERT_TRUE(s.waitFor(" Press Enter to Continue :"));
  s.type("\r");
  ASSERT_TRUE(s.waitFor("Help Done"));
  ASSERT_TRUE(s.waitFor("Display Selection Menu"));
  ASSERT_TRUE(s.waitFor(" Selection :"));
  s.type("q");
  ASSERT_TRUE(s.waitFor("Options Menu"));
  ASSERT_TRUE(s.waitFor(" Selection :"));
  // After a help file the options menu offers only the exit.
  raw = s.rawReceived();
  EXPECT_EQ(raw.substr(raw.rfind('\f')),
            MenuBytes("Club Members", "Options Menu", true,
                      Join({Item("D", "Display Data"), Item("A", "Add to DataBase"), Item("H", "Help")}, ExitFoot)));
  s.type("q");  // not offered: ignored
  s.type("x");
  EXPECT_EQ(s.waitForExit(), 0);
  fs::remove_all(workDir);
}

TEST(Type3Menus, AReaderQuitsTheDisplayMenuToTheMainMenu) {
  Type3Home home;
  home.Make(Members());
  home.Owner(1, "JOHN CALLER");
  for (bool startInDatabase : {false, true}) {
    SCOPED_TRACE(startInDatabase ? "started in the database" : "started at the main menu");
    CallerSession s(CallerOptions(home, "JOHN", "CALLER", 10, startInDatabase));
    if (!startInDatabase) {
      ASSERT_TRUE(s.waitFor("Selection:"));
      s.type("a");
    }
    ASSERT_TRUE(s.waitFor(" Selection :"));
    EXPECT_EQ(Count(s.rawReceived(), "Options Menu"), 0);
    EXPECT_EQ(MenuRows(s.rawReceived()), Join(MembersDisplayRows(), QuitFoot));
    s.type("p");  // pause off: the menu comes again with the new state
    ASSERT_TRUE(s.waitFor("[OFF] Press (Escape) to Halt"));
    QuitAndLeave(s);
    EXPECT_EQ(Count(s.rawReceived(), "Options Menu"), 0);
  }
}

TEST(Type3Menus, TheLocalSysopSeesBothMenusOnTheLocalScreen) {
  Type3Home home;
  home.Make(Members());
  home.Help("Members help");
  CallerSession s(LocalOptions(home));
  test::LocalScreen screen = LocalWaitFor(s, "Selection :");
  EXPECT_EQ(screen.RowTrimmed(1), "");
  EXPECT_EQ(screen.RowTrimmed(2), "\xC9" + std::string(72, '\xCD') + "\xBB");
  EXPECT_EQ(screen.RowTrimmed(3), Frame + "  \xB0\xB1" + Centre("Club Members", 64) + "\xB1\xB0  " + Frame);
  EXPECT_EQ(screen.RowTrimmed(4), Frame + Centre("Options Menu", 72) + Frame);
  EXPECT_EQ(LocalMenuRows(screen), Join({Item("D", "Display Data"), Item("A", "Add to DataBase"),
                                         Item("E", "Edit a Record"), Item("K", "Kill a Record"), Item("H", "Help")},
                                        ExitFoot));
  EXPECT_EQ(screen.Foreground(6, 20), 14);  // the key in yellow
  EXPECT_EQ(screen.Foreground(6, 25), 2);   // its text in green
  s.typeLocal("d");
  screen = LocalWaitFor(s, "Display Selection Menu");
  EXPECT_EQ(screen.RowTrimmed(1), "\xC9" + std::string(72, '\xCD') + "\xBB");
  EXPECT_EQ(screen.RowTrimmed(3), Frame + Centre("Display Selection Menu", 72) + Frame);
  EXPECT_EQ(LocalMenuRows(screen), Join(MembersDisplayRows(true), OptionsFoot));
  s.typeLocal("q");
  LocalWaitFor(s, "Options Menu");
  s.typeLocal("x");
  EXPECT_EQ(s.waitForExit(), 0);
  EXPECT_TRUE(home.Entries(0).empty());
}

// The display menu's rows follow the table: L and M only with a memo file,
// at most five key listings.
TEST(Type3Menus, TheDisplayMenuRowsFollowTheTable) {
  Type3Design noMemo = MembersDesign();
  noMemo.memoFile = false;
  Type3Design sixKeys;
  for (const char* name : {"ALPHA", "BRAVO", "CHARLIE", "DELTA", "ECHO", "FOXTROT"})
    sixKeys.columns.push_back({{name, 'C', 8}, 'K', std::string(name).substr(0, 1) + "-key", 1 + int(sixKeys.columns.size()), 0});
  sixKeys.memoFile = false;
  const struct Case {
    std::string name;
    Type3Design design;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> menu;
  } cases[] = {
      {"memo file", MembersDesign(), {Members()[0].Values()}, MembersDisplayRows()},
      {"no memo file", noMemo, {Members()[0].Values()},
       {Item("B", "Browse List In Name Order"), Item("1", "List In Name Order"), Item("2", "List In City Order"),
        Item("3", "List In Joined Order"), Item("S", "Search for String,Word or Words"),
        Item("P", "Pause Page Toggle  [ON]")}},
      {"six keys", sixKeys, {{"a", "b", "c", "d", "e", "f"}},
       {Item("B", "Browse List In A-key Order"), Item("1", "List In A-key Order"), Item("2", "List In B-key Order"),
        Item("3", "List In C-key Order"), Item("4", "List In D-key Order"), Item("5", "List In E-key Order"),
        Item("S", "Search for String,Word or Words"), Item("P", "Pause Page Toggle  [ON]")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Type3Home home(c.design);
    home.MakeRows(c.rows);
    CallerSession s(CallerOptions(home, "RITA", "READER", 10));
    ASSERT_TRUE(s.waitFor(" Selection :"));
    EXPECT_EQ(MenuRows(s.rawReceived()), Join(c.menu, QuitFoot));
    // Keys without a row are not taken.
    size_t mark = s.rawReceived().size();
    s.type(c.name == "memo file" ? "6" : "6ml");
    s.type("x");
    EXPECT_EQ(s.waitForExit(), 0);
    EXPECT_EQ(Since(s, mark).find("Input"), std::string::npos);
  }
}

// ---- Key listings ---------------------------------------------------------------

// Each record: a blank line, the bar alone, then its layout lines; labels at
// their columns with ": " pushing later fields two columns right, an empty
// field as blanks, the memo as its label, dates as MM/DD/YYYY, numbers
// without leading blanks or zeros, the unplaced field never shown.
TEST(Type3Listing, RecordsComeInTheSysopsLayoutFourToAPage) {
  Type3Home home;
  std::vector<Member> members = Members();
  members[0].dues = "0.50";
  members[0].id = "00003";
  home.Make(members);
  CallerSession s(CallerOptions(home, "RITA", "READER", 10));
  ASSERT_TRUE(s.waitFor(" Selection :"));
  size_t mark = s.rawReceived().size();
  s.type("1");
  ASSERT_TRUE(s.waitFor(" Input (Name Key) or Input a Browse List Starting Place or\r\n"
                        " Or Press Enter to Display from the Begining :"));
  s.type("\r");
  ASSERT_TRUE(s.waitFor(PagePrompt));
  const std::string ann = Bar + "\r\n" + Bar + "Name: Ann Able" + std::string(18, ' ') + "City: Springfield\r\n" + Bar +
                          "Joined: 05/07/1996" + std::string(14 + 11, ' ') + "\r\n" + Bar + "Id: 1" +
                          std::string(27 + 7, ' ') + "\r\n" + Bar + "Notes: 2/1\r\n";
  const std::string cy = Bar + "\r\n" + Bar + "Name: Cy Carter" + std::string(17, ' ') + "City: Chicago\r\n" + Bar +
                         "Joined: 03/01/1995" + std::string(14, ' ') + "Dues Paid: .50\r\n" + Bar + "Id: 3" +
                         std::string(27, ' ') + "Phone: 555-0103\r\n" + Bar + "Notes: 1/1\r\n";
  std::string out = Since(s, mark);
  EXPECT_NE(out.find(" Or Press Enter to Display from the Begining :\r\n\r\n\r\n\r\n" + ann + "\r\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("\r\n" + cy + "\r\n"), std::string::npos) << out;
  members[0].dues = ".50";
  members[0].id = "3";
  ExpectEnding(out, Block(members[1], 2) + Block(members[3], 4) + Block(members[0], 1) + Block(members[2], 3) +
                        "\r\n" + PagePrompt);
  EXPECT_EQ(out.find("Secret"), std::string::npos);
  EXPECT_EQ(out.find("hidden"), std::string::npos);
  mark = s.rawReceived().size();
  s.type("\r");
  ASSERT_TRUE(s.waitFor(EnterPrompt));
  ExpectEnding(Since(s, mark), Block(members[4], 5) + EnterPrompt);
  s.type("\r");
  Leave(s);
}

TEST(Type3Listing, StartingPlacesForEachKey) {
  Type3Home home;
  home.Make(Members());
  const struct Case {
    std::string key;
    std::vector<std::string> input;  // answers to the starting-place prompt, in turn
    std::vector<std::string> shown;  // names, or empty for "Key out of Range "
    bool paged = false;              // a fifth record waits behind the page prompt
  } cases[] = {
      {"1", {"c"}, {"Cy Carter", "Dee Dunn", "Eve Early"}},
      {"1", {"BOB BAKER"}, {"Bob Baker", "Cy Carter", "Dee Dunn", "Eve Early"}},  // four, and the list ends
      {"1", {"zz"}, {}},
      {"2", {""}, {"Bob Baker", "Dee Dunn", "Cy Carter", "Eve Early"}, true},  // Austin .. Denver, then a page
      {"2", {"s"}, {"Ann Able"}},
      {"3", {""}, {"Dee Dunn", "Bob Baker", "Eve Early", "Cy Carter"}, true},
      {"3", {"01/01/1991"}, {"Eve Early", "Cy Carter", "Ann Able"}},
      {"3", {"13/45/1991", "1/1/1996"}, {"Ann Able"}},  // a bad date is asked again
      {"3", {"12/31/1999"}, {}},
  };
  CallerSession s(CallerOptions(home, "RITA", "READER", 10));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " " + c.input.back());
    ASSERT_TRUE(s.waitFor(" Selection :"));
    size_t mark = s.rawReceived().size();
    s.type(c.key);
    for (const std::string& input : c.input) {
      if (c.key == "3") {
        ASSERT_TRUE(s.waitFor(" Date :"));
      } else {
        ASSERT_TRUE(s.waitFor(" Or Press Enter to Display from the Begining :"));
      }
      s.type(input + "\r");
    }
    ASSERT_TRUE(s.waitFor(c.paged ? PagePrompt : EnterPrompt));
    std::string out = Since(s, mark);
    EXPECT_EQ(ShownNames(out), c.shown);
    if (c.key == "3") {
      EXPECT_NE(out.find(DatePrompt + " Date :"), std::string::npos) << out;
      if (c.input.size() == 2) {
        EXPECT_NE(out.find(" Date :13/45/1991\r\n13/45/1991 is a Bad date, ReInput, Date format is MM/DD/YYYY \r\n"
                           " Date :1/1/1996\r\n"),
                  std::string::npos)
            << out;
      }
    }
    if (c.shown.empty()) { EXPECT_NE(out.find("\r\n\r\n\r\nKey out of Range \r\n" + EnterPrompt), std::string::npos) << out; }
    s.type(c.paged ? Esc : "\r");
  }
  Leave(s);
}

TEST(Type3Listing, TheListWithMemosShowsEachRecordsMemos) {
  Type3Home home;
  std::vector<Member> members = Members();
  home.Make(members);
  CallerSession s(CallerOptions(home, "RITA", "READER", 10));
  ASSERT_TRUE(s.waitFor(" Selection :"));
  size_t mark = s.rawReceived().size();
  ASSERT_TRUE(StartListing(s, "l", "B"));
  ASSERT_TRUE(s.waitFor(PagePrompt));
  // One record at a time: three line ends, the rule, the layout, its memos.
  ExpectEnding(Since(s, mark), "\r\n\r\n\r\n\r\n\r\n\r\n" + Underline + "\r\n" + Block(members[3], 4) +
                                   MemoPart("4/1", {"Moved away."}) + PagePrompt);
  mark = s.rawReceived().size();
  s.type("\r");
  ASSERT_TRUE(s.waitFor(PagePrompt));
  ExpectEnding(Since(s, mark), "\r\n\r\n\r\n" + Underline + "\r\n" + Block(members[0], 1) +
                                   MemoPart("1/1", {"Owes a modem."}) + PagePrompt);
  mark = s.rawReceived().size();
  s.type("\r");
  ASSERT_TRUE(s.waitFor(PagePrompt));
  ExpectEnding(Since(s, mark), "\r\n\r\n\r\n" + Underline + "\r\n" + Block(members[2], 3) + PagePrompt);
  s.type(Esc);  // stops without a closing prompt
  ASSERT_TRUE(s.waitFor(" Selection :"));
  EXPECT_EQ(Count(Since(s, mark), EnterPrompt), 0);
  s.type("x");
  EXPECT_EQ(s.waitForExit(), 0);
}

TEST(Type3Memo, AMemoNumberShowsItsRecordAndMemo) {
  Type3Home home;
  std::vector<Member> members = Members();
  home.Make(members, Indexes::Built, {3});  // record 4 (with a memo) deleted
  CallerSession s(CallerOptions(home, "RITA", "READER", 10));
  const struct Case {
    std::string input, expected;
  } cases[] = {
      {"2/1", Block(members[1], 2) + MemoPart("2/1", {"Likes chess.", "Call on Fridays."})},
      {"1/1", Block(members[0], 1) + MemoPart("1/1", {"Owes a modem."})},
      {"21", "**** Memo not Found\r\n"},   // no "/"
      {"abc", "**** Memo not Found\r\n"},
      {"0/1", "**** Memo not Found\r\n"},
      {"6/1", "**** Memo not Found\r\n"},  // beyond the table
      {"4/1", "**** Memo not Found\r\n"},  // deleted
      {"1/2", "**** Memo not Found\r\n"},  // record 1 has one memo
      {"3/1", "**** Memo not Found\r\n"},  // record 3 has none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ASSERT_TRUE(s.waitFor(" Selection :"));
    size_t mark = s.rawReceived().size();
    s.type("m");
    ASSERT_TRUE(s.waitFor(" Input Memo Number :"));
    s.type(c.input + "\r");
    ASSERT_TRUE(s.waitFor(EnterPrompt));
    ExpectEnding(Since(s, mark), " Input Memo Number :" + c.input + "\r\n" + c.expected + "\r\n\r\n" + EnterPrompt);
    s.type("\r");
  }
  Leave(s);
}

// ---- Browse ---------------------------------------------------------------------

std::vector<Member> Numbered(int count, const std::string& name = "") {
  std::vector<Member> members;
  for (int n = 1; n <= count; ++n) {
    Member m;
    m.name = name.empty() ? "Person " + std::string(n < 10 ? "0" : "") + std::to_string(n) : name;
    m.city = "City " + std::to_string(n);
    m.id = std::to_string(n);
    if (n % 2 == 0) m.notes = "Memo of " + std::to_string(n);
    members.push_back(m);
  }
  return members;
}

TEST(Type3Browse, PagesOf21NumberedRowsWithViewAndRepeat) {
  Type3Home home;
  std::vector<Member> members = Numbered(25);
  std::reverse(members.begin(), members.end());  // record 25 holds Person 01
  home.Make(members);
  CallerSession s(CallerOptions(home, "RITA", "READER", 10));
  ASSERT_TRUE(s.waitFor(" Selection :"));
  size_t mark = s.rawReceived().size();
  ASSERT_TRUE(StartListing(s, "b"));
  ASSERT_TRUE(s.waitFor(ViewPrompt));
  std::string out = Since(s, mark);
  // Labels with their blanks as "_", each column as wide as its field or
  // label plus two; Phone would pass column 78 and is left out.
  const std::string header = "Ln#  " + Pad("Name", 22) + Pad("City", 14) + Pad("Joined", 12) + Pad("Dues_Paid", 11) +
                             Pad("Id", 7);
  EXPECT_NE(out.find(" Or Press Enter to Display from the Begining :\r\n\r\n\r\n" + header + "\r\n1    " +
                     Pad("Person 01", 22) + Pad("City 1", 14) + Pad("05/07/1996", 12) + Pad("7.50", 11) +
                     Pad("1", 7) + "\r\n2    "),
            std::string::npos)
      << out;
  auto rows = BrowseRows(out);
  ASSERT_EQ(rows.size(), 21u);
  for (int n = 1; n <= 21; ++n)
    EXPECT_EQ(rows[size_t(n - 1)], std::make_pair(std::to_string(n), "Person " + std::string(n < 10 ? "0" : "") + std::to_string(n)));
  ExpectEnding(out, "\r\n" + ViewPrompt);

  // Line 4: that record with its memo, then the prompt again.
  mark = s.rawReceived().size();
  s.type("4\r");
  ASSERT_TRUE(s.waitFor(ViewPrompt));
  Member fourth = members[21];
  ExpectEnding(Since(s, mark), "\r\n" + Underline + "\r\n" + Block(fourth, 22) + MemoPart("22/1", {"Memo of 4"}) +
                                   ViewPrompt);
  // Enter: the same page again from its first row.
  mark = s.rawReceived().size();
  s.type("\r");
  ASSERT_TRUE(s.waitFor(ViewPrompt));
  out = Since(s, mark);
  rows = BrowseRows(out);
  ASSERT_EQ(rows.size(), 21u);
  EXPECT_EQ(rows.front(), std::make_pair(std::string("1"), std::string("Person 01")));
  EXPECT_EQ(Count(out, "Ln#  Name"), 1);
  // Enter: the next page, numbered from 1 under a new header.
  mark = s.rawReceived().size();
  s.type("\r");
  ASSERT_TRUE(s.waitFor(ViewPrompt));
  out = Since(s, mark);
  EXPECT_NE(out.find(header), std::string::npos);
  rows = BrowseRows(out);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows.front(), std::make_pair(std::string("1"), std::string("Person 22")));
  EXPECT_EQ(rows.back(), std::make_pair(std::string("4"), std::string("Person 25")));
  // A number without a row does nothing; Escape ends the browse.
  mark = s.rawReceived().size();
  s.type("9\r");
  ASSERT_TRUE(s.waitFor(ViewPrompt));
  EXPECT_TRUE(ShownNames(Since(s, mark)).empty());
  s.type(Esc);
  ASSERT_TRUE(s.waitFor(" Selection :"));
  EXPECT_EQ(Count(Since(s, mark), EnterPrompt), 0);
  s.type("x");
  EXPECT_EQ(s.waitForExit(), 0);
}

// The header is magenta and the rows cyan, on the local screen.
TEST(Type3Browse, TheHeaderIsMagenta) {
  Type3Home home;
  home.Make(Members());
  CallerSession s(CallerOptions(home, "RITA", "READER", 10));
  ASSERT_TRUE(s.waitFor(" Selection :"));
  ASSERT_TRUE(StartListing(s, "b"));
  ASSERT_TRUE(s.waitFor(ViewPrompt));
  ASSERT_TRUE(s.waitForInput());
  test::LocalScreen screen = s.localScreen();
  int header = 0;
  for (int r = 1; r <= 25 && header == 0; ++r)
    if (screen.Row(r).rfind("Ln#  Name", 0) == 0) header = r;
  ASSERT_NE(header, 0) << screen.Text();
  for (int col : {1, 6, 28, 42}) EXPECT_EQ(screen.Foreground(header, col), 5) << col;
  EXPECT_EQ(screen.RowTrimmed(header + 1).substr(0, 13), "1    Ann Able");
  EXPECT_EQ(screen.Foreground(header + 1, 6), 3);
  s.type(Esc);
  Leave(s);
}

// Thirty records share one key: the pages go through all of them, and a page
// shown again after a view starts at its own first entry, also inside the run.
TEST(Type3Browse, ThirtyEqualKeysPageThroughToTheEnd) {
  Type3Home home;
  std::vector<Member> members = {{"Adams", "First"}};
  for (Member m : Numbered(30, "Smith")) members.push_back(m);
  for (int n = 1; n <= 12; ++n) members.push_back({"Taylor " + std::string(n < 10 ? "0" : "") + std::to_string(n), "T"});
  home.Make(members);
  CallerSession s(CallerOptions(home, "RITA", "READER", 10));
  ASSERT_TRUE(s.waitFor(" Selection :"));
  ASSERT_TRUE(StartListing(s, "b"));
  // The city column tells the Smiths apart.
  auto cities = [](const std::string& output) {
    std::vector<std::string> shown;
    for (const std::string& line : Lines(output))
      if (line.size() > 27 && line.rfind("Ln#", 0) != 0 && isdigit(static_cast<unsigned char>(line[0])))
        shown.push_back(TrimRight(line.substr(27, 14)));
    return shown;
  };
  auto range = [](int from, int to) {
    std::vector<std::string> r;
    for (int n = from; n <= to; ++n) r.push_back("City " + std::to_string(n));
    return r;
  };
  std::vector<std::string> page1 = Join({"First"}, range(1, 20));
  std::vector<std::string> page2 = Join(range(21, 30), std::vector<std::string>(11, "T"));
  ASSERT_TRUE(s.waitFor(ViewPrompt));
  size_t mark = 0;
  EXPECT_EQ(cities(s.rawReceived()), page1);
  const struct Step {
    std::string keys;
    std::vector<std::string> page;  // the rows shown after the keys
    std::string viewed;             // the city of a record viewed, if any
  } steps[] = {
      {"21\r", {}, "City 20"},
      {"\r", page1, ""},   // the first page again
      {"\r", page2, ""},   // the second starts inside the run of Smiths
      {"1\r", {}, "City 21"},
      {"\r", page2, ""},   // again from Smith 21
      {"3\r", {}, "City 23"},
      {"\r", page2, ""},
      {"\r", {"T"}, ""},   // to the end: Taylor 12
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.keys + " " + step.viewed);
    mark = s.rawReceived().size();
    s.type(step.keys);
    ASSERT_TRUE(s.waitFor(ViewPrompt));
    std::string out = Since(s, mark);
    EXPECT_EQ(cities(out), step.page);
    if (!step.viewed.empty()) { EXPECT_NE(out.find("City: " + step.viewed + "\r\n"), std::string::npos) << out; }
  }
  EXPECT_EQ(BrowseRows(Since(s, mark)), (std::vector<std::pair<std::string, std::string>>{{"1", "Taylor 12"}}));
  s.type("\r");
  Leave(s);
}

TEST(Type3Browse, WithPauseOffEveryRowComesOnceUnderOneHeader) {
  Type3Home home;
  home.Make(Numbered(50));
  CallerSession s(CallerOptions(home, "RITA", "READER", 10));
  ASSERT_TRUE(s.waitFor(" Selection :"));
  s.type("p");
  ASSERT_TRUE(s.waitFor("[OFF]"));
  ASSERT_TRUE(s.waitFor(" Selection :"));
  size_t mark = s.rawReceived().size();
  ASSERT_TRUE(StartListing(s, "b"));
  ASSERT_TRUE(s.waitFor(" Selection :"));
  std::string out = Since(s, mark);
  EXPECT_EQ(Count(out, "     Name                  City"), 1);
  EXPECT_EQ(Count(out, "Ln#"), 0);
  auto rows = BrowseRows(out);
  ASSERT_EQ(rows.size(), 50u);
  for (int n = 1; n <= 50; ++n)
    EXPECT_EQ(rows[size_t(n - 1)], std::make_pair(std::string(), "Person " + std::string(n < 10 ? "0" : "") + std::to_string(n)));
  EXPECT_EQ(out.find("Enter Ln#"), std::string::npos);
  EXPECT_EQ(out.find(PagePrompt), std::string::npos);

  // Escape typed ahead is seen at the first page's pause: one page only.
  mark = s.rawReceived().size();
  s.type("b");
  ASSERT_TRUE(s.waitFor(" Or Press Enter to Display from the Begining :"));
  s.type("\r" + Esc);
  ASSERT_TRUE(s.waitFor(" Selection :"));
  EXPECT_EQ(BrowseRows(Since(s, mark)).size(), 21u);
  s.type("x");
  EXPECT_EQ(s.waitForExit(), 0);
}

// ---- Search -----------------------------------------------------------------------

TEST(Type3Search, BothWordsMustBeInFieldsOnTheLayout) {
  Type3Home home;
  std::vector<Member> members = Members();
  members.push_back({"Christopher Columbus", "Genoa", "19920101", "1.00", "6", "", "Discovered a parrot."});
  home.Make(members);
  CallerSession s(CallerOptions(home, "RITA", "READER", 10));
  const struct Case {
    std::string input;
    std::vector<std::string> shown;
  } cases[] = {
      {"able", {"Ann Able"}},
      {"ann+springfield", {"Ann Able"}},        // each word in its own field
      {"springfield+ ann", {"Ann Able"}},       // blanks after the "+" are dropped
      {"chicago+555-0103", {"Cy Carter"}},
      {"1995+modem", {}},                       // the memo is not searched
      {"parrot", {}},
      {"hidden", {}},                           // nor the field not on the layout
      {"able+hidden", {}},
      {"columbusgenoa", {}},                    // nor across two fields
      {"7.50", {"Bob Baker", "Eve Early"}},     // record order
      {"ann+boston", {}},
      {"nobody", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ASSERT_TRUE(s.waitFor(" Selection :"));
    size_t mark = s.rawReceived().size();
    s.type("s");
    ASSERT_TRUE(s.waitFor(" Input a Search String or two words separated by a + sign\r\n Input :"));
    s.type(c.input + "\r");
    ASSERT_TRUE(s.waitFor(EnterPrompt));
    std::string out = Since(s, mark);
    EXPECT_NE(out.find("\r\n\r\n                       To halt search, Press (Escape) \r\n\r\n"), std::string::npos);
    EXPECT_EQ(ShownNames(out), c.shown);
    if (c.shown.empty())
      ExpectEnding(out, "\r\nYour String was not found\r\n\r\n" + EnterPrompt);
    else
      EXPECT_EQ(out.find("Your String was not found"), std::string::npos);
    s.type("\r");
  }
  Leave(s);
}

TEST(Type3Search, FiveThousandRecordsCountedAndEscapeAtTheCounter) {
  Type3Design design;
  design.columns = {{{"NAME", 'C', 20}, 'K', "Name", 1, 0}, {{"CITY", 'C', 12}, 'O', "City", 1, 30}};
  design.memoFile = false;
  Type3Home home(design);
  std::vector<std::vector<std::string>> rows;
  for (int n = 1; n <= 5000; ++n) rows.push_back({"Member " + std::to_string(n), n == 5000 ? "Needle" : "Haystack"});
  home.MakeRows(rows);
  CallerSession s(CallerOptions(home, "RITA", "READER", 10));
  ASSERT_TRUE(s.waitFor(" Selection :"));
  size_t mark = s.rawReceived().size();
  s.type("s");
  ASSERT_TRUE(s.waitFor(" Input :"));
  s.type("needle\r");
  ASSERT_TRUE(s.waitFor(EnterPrompt));
  std::string out = Since(s, mark);
  EXPECT_EQ(Counters(out), (std::vector<int>{500, 1000, 1500, 2000, 2500, 3000, 3500, 4000, 4500, 5000}));
  EXPECT_EQ(ShownNames(out), std::vector<std::string>{"Member 5000"});
  EXPECT_LT(out.find("5000 Records Searched"), out.find(Bar + "Name: Member 5000"));
  s.type("\r");

  // Escape typed with the search text: the search stops at the first counter.
  ASSERT_TRUE(s.waitFor(" Selection :"));
  mark = s.rawReceived().size();
  s.type("s");
  ASSERT_TRUE(s.waitFor(" Input :"));
  s.type("needle\r" + Esc);
  ASSERT_TRUE(s.waitFor("Display Selection Menu"));
  ASSERT_TRUE(s.waitFor(" Selection :"));
  out = Since(s, mark);
  EXPECT_EQ(Counters(out), std::vector<int>{500});
  EXPECT_TRUE(ShownNames(out).empty());
  EXPECT_EQ(Count(out, EnterPrompt), 0);
  s.type("x");
  EXPECT_EQ(s.waitForExit(), 0);
}

// ---- Unbuilt indexes and unusable tables ------------------------------------------

TEST(Type3Index, AnUnbuiltIndexIsReportedForEveryListing) {
  Type3Home home;
  home.Make(Members(), Indexes::Unbuilt);
  CallerSession s(CallerOptions(home, "RITA", "READER", 10));
  for (const std::string key : {"1", "2", "3", "b", "l", "m", "s"}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(s.waitFor(" Selection :"));
    size_t mark = s.rawReceived().size();
    s.type(key);
    ASSERT_TRUE(s.waitFor(EnterPrompt));
    EXPECT_EQ(Since(s, mark), key + "\r\n" + NotBuilt + "\r\n" + EnterPrompt);
    if (key == "1") {
      ASSERT_TRUE(s.waitForInput());
      test::LocalScreen screen = s.localScreen();
      int row = 0;
      for (int r = 1; r <= 25 && row == 0; ++r)
        if (screen.RowTrimmed(r) == NotBuilt) row = r;
      ASSERT_NE(row, 0) << screen.Text();
      EXPECT_EQ(screen.Foreground(row, 1), 4);
    }
    s.type("\r");
  }
  ASSERT_TRUE(s.waitFor("Display Selection Menu"));
  Leave(s);
  EXPECT_EQ(home.Entries(1), (std::vector<std::pair<std::string, int32_t>>{{"~", 1}}));
}

// A placeholder left among built keys ("~" sorts after them all) is passed
// over: record 1 comes once, and a starting place after the last key is out
// of range.
TEST(Type3Index, ThePlaceholderIsNeverListed) {
  Type3Home home;
  home.Make(Members(), Indexes::BuiltKeepingPlaceholder);
  ASSERT_EQ(home.Entries(1).back(), std::make_pair(std::string("~"), 1));
  CallerSession s(CallerOptions(home, "RITA", "READER", 10));
  const struct Case {
    std::string key, start;
    std::vector<std::string> shown;
  } cases[] = {
      {"1", "d", {"Dee Dunn", "Eve Early"}},
      {"2", "chicago", {"Cy Carter", "Eve Early", "Ann Able"}},
      {"1", "zzz", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " " + c.start);
    ASSERT_TRUE(s.waitFor(" Selection :"));
    size_t mark = s.rawReceived().size();
    ASSERT_TRUE(StartListing(s, c.key, c.start));
    ASSERT_TRUE(s.waitFor(EnterPrompt));
    EXPECT_EQ(ShownNames(Since(s, mark)), c.shown);
    if (c.shown.empty()) { EXPECT_NE(Since(s, mark).find("Key out of Range \r\n"), std::string::npos); }
    s.type("\r");
  }
  ASSERT_TRUE(s.waitFor(" Selection :"));
  size_t mark = s.rawReceived().size();
  ASSERT_TRUE(StartListing(s, "b"));
  ASSERT_TRUE(s.waitFor(ViewPrompt));
  EXPECT_EQ(BrowseRows(Since(s, mark)),
            (std::vector<std::pair<std::string, std::string>>{
                {"1", "Ann Able"}, {"2", "Bob Baker"}, {"3", "Cy Carter"}, {"4", "Dee Dunn"}, {"5", "Eve Early"}}));
  s.type("\r");
  Leave(s);
}

TEST(Type3Table, AnUnusableTableIsReportedAndTheDoorGoesBackToAMenu) {
  const std::string notFound = "dBfile C:\\BBS\\DATA\\MEMBERS.DBF not found\r\n" + EnterPrompt;
  const struct Case {
    std::string name;
    bool missing;
    int level;  // 20: back to the options menu; 10: to the main menu
  } cases[] = {
      {"missing, writer", true, 20},
      {"missing, reader", true, 10},
      {"version 30h, writer", false, 20},
      {"version 30h, reader", false, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Type3Home home;
    if (c.missing) {
      home.Make(Members());
      fs::remove(home.tablePath());
    } else {
      Type3Design plain = MembersDesign();
      home.Make(Members());
      DbfWriteOptions options;
      options.version = 0x30;
      std::vector<DbfFieldSpec> fields;
      for (const Type3Column& column : plain.columns) fields.push_back(column.spec);
      DbfTableWriter writer;
      ASSERT_TRUE(writer.Create(home.tablePath(), fields, options));
      ASSERT_TRUE(writer.Add(Members()[0].Values()));
      ASSERT_TRUE(writer.Finish());
    }
    CallerSession s(CallerOptions(home, "WALT", "WRITER", c.level, false));
    for (int visit = 1; visit <= 2; ++visit) {
      ASSERT_TRUE(s.waitFor("Selection:"));
      // The mark is taken before the key that brings the report, which may
      // arrive before the key's call returns.
      size_t mark = s.rawReceived().size();
      s.type("a");
      if (c.level == 20) {
        ASSERT_TRUE(s.waitFor("Options Menu"));
        ASSERT_TRUE(s.waitFor(" Selection :"));
        mark = s.rawReceived().size();
        s.type("d");
      }
      ASSERT_TRUE(s.waitFor(notFound));
      ASSERT_TRUE(s.waitForInput());
      test::LocalScreen screen = s.localScreen();
      EXPECT_TRUE(screen.Contains("dBfile C:\\BBS\\DATA\\MEMBERS.DBF not found"));
      s.type("\r");
      if (c.level == 20) {
        ASSERT_TRUE(s.waitFor("Options Menu"));
        ASSERT_TRUE(s.waitFor(" Selection :"));
        s.type("q");
      }
      ASSERT_TRUE(s.waitFor("M A I N    M E N U"));
      EXPECT_EQ(Count(Since(s, mark), "not found"), 1);
      EXPECT_EQ(Count(Since(s, mark), "Display Selection Menu"), 0);
    }
    s.type("x");
    EXPECT_EQ(s.waitForExit(), 0);
  }
}

// ---- Files ------------------------------------------------------------------------

// Descriptors of the door open on files of the home directory.
int OpenHomeFiles(pid_t pid, const std::string& home) {
  int n = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code linkError;
    fs::path target = fs::read_symlink(entry.path(), linkError);
    if (!linkError && target.string().rfind(home + "/", 0) == 0) ++n;
  }
  return error ? -1 : n;
}

TEST(Type3Display, EveryVisitClosesTheFilesItOpened) {
  Type3Home home;
  home.Make(Members());
  home.Help("Members help");
  CallerSession s(CallerOptions(home, "WALT", "WRITER", 20));
  ASSERT_TRUE(s.waitFor("Options Menu"));
  ASSERT_TRUE(s.waitFor(" Selection :"));
  ASSERT_TRUE(s.waitForInput());
  const int atOptions = OpenHomeFiles(s.pid(), home.path());
  if (atOptions < 0) GTEST_SKIP() << "no /proc/<pid>/fd";
  EXPECT_EQ(atOptions, 0);
  s.type("d");
  ASSERT_TRUE(s.waitFor(" Selection :"));
  ASSERT_TRUE(s.waitForInput());
  const int atDisplay = OpenHomeFiles(s.pid(), home.path());
  EXPECT_GT(atDisplay, 0);
  // Each visit ends one way or another and comes back to the display menu.
  const std::vector<std::vector<std::pair<std::string, std::string>>> visits = {
      {{"1", " :"}, {"\r", PagePrompt}, {"\r", EnterPrompt}, {"\r", ""}},   // a listing to its end
      {{"2", " :"}, {"zzz\r", EnterPrompt}, {"\r", ""}},                     // out of range
      {{"3", " Date :"}, {"\r", PagePrompt}, {Esc, ""}},                     // stopped
      {{"b", " :"}, {"\r", ViewPrompt}, {"2\r", ViewPrompt}, {Esc, ""}},     // browse with a view
      {{"l", " :"}, {"\r", PagePrompt}, {Esc, ""}},
      {{"m", " :"}, {"2/1\r", EnterPrompt}, {"\r", ""}},
      {{"m", " :"}, {"x\r", EnterPrompt}, {"\r", ""}},
      {{"s", " :"}, {"able\r", EnterPrompt}, {"\r", ""}},
      {{"h", EnterPrompt}, {"\r", "Help Done"}},
      {{"p", " Selection :"}, {"p", ""}},                                  // pause off and on again
      {{"q", "Options Menu"}, {"d", ""}},
  };
  for (int round = 0; round < 60; ++round) {
    const auto& visit = visits[size_t(round) % visits.size()];
    SCOPED_TRACE("visit " + std::to_string(round));
    for (const auto& [keys, answer] : visit) {
      s.type(keys);
      if (!answer.empty()) { ASSERT_TRUE(s.waitFor(answer)); }
    }
    ASSERT_TRUE(s.waitFor(" Selection :"));
    ASSERT_TRUE(s.waitForInput());
    ASSERT_EQ(OpenHomeFiles(s.pid(), home.path()), atDisplay);
  }
  s.type("q");
  ASSERT_TRUE(s.waitFor("Options Menu"));
  ASSERT_TRUE(s.waitFor(" Selection :"));
  ASSERT_TRUE(s.waitForInput());
  EXPECT_EQ(OpenHomeFiles(s.pid(), home.path()), 0);
  s.type("x");
  EXPECT_EQ(s.waitForExit(), 0);
}

}  // namespace
}  // namespace fenk::type3door
