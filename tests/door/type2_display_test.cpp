// Type 2 databases on display, as a caller sees them: the options menu and
// its rights, the display menu, key listings, the search over every line,
// the column browse and the full record display.
#include <algorithm>

#include "door/type2_fixture.h"

namespace fenk::type2test {
namespace {

using test::BrowseRows;
using test::ShownNames;

const std::string ViewPrompt = "Enter Ln# of Record to View  or Press Enter to Continue or Press Escape :";
const std::string Bar = "\xB3";  // │ in front of every line of a shown record

// ---- Rights and menus -------------------------------------------------------

TEST(Type2Menus, TheOptionsMenuOffersWhatTheCallersLevelAndRecordsAllow) {
  Type2Home home;  // Read 10, Write 20, Edit 100
  home.Add(Person("Ann Able", "Springfield"), "JOHN CALLER");
  home.Add(Person("Bob Baker", "Boston"), "JOHN CALLERSON");
  const struct Case {
    std::string first, last;
    int level;
    bool local;
    bool options, add, editKill;
  } cases[] = {
      {"RITA", "READER", 10, false, false, false, false},     // display only: no options menu
      {"WALT", "WRITER", 20, false, true, true, false},       // may add, owns nothing
      {"JOHN", "CALLER", 20, false, true, true, true},        // owns a record
      {"JOHN", "CALL", 20, false, true, true, false},         // a longer name's record is not his
      {"EDNA", "EDITOR", 100, false, true, true, true},       // edit level
      {"", "", 0, true, true, true, true},                    // the sysop at the local keyboard
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + " " + std::to_string(c.level));
    std::unique_ptr<CallerSession> s;
    std::string screen;
    if (c.local) {
      s = std::make_unique<CallerSession>(LocalOptions(home));
      screen = LocalWaitFor(*s, "Selection :").Text();
    } else {
      s = std::make_unique<CallerSession>(CallerOptions(home, c.first, c.last, c.level));
      ASSERT_TRUE(s->waitFor("Selection :"));
      screen = s->callerScreen().Text();
    }
    EXPECT_EQ(screen.find("Options Menu") != std::string::npos, c.options);
    EXPECT_EQ(screen.find("Display Selection Menu") != std::string::npos, !c.options);
    EXPECT_EQ(screen.find("D    Display Data") != std::string::npos, c.options);
    EXPECT_EQ(screen.find("A    Add to DataBase") != std::string::npos, c.add);
    EXPECT_EQ(screen.find("E    Edit Record") != std::string::npos, c.editKill);
    EXPECT_EQ(screen.find("K    Kill a Record") != std::string::npos, c.editKill);
    if (c.local)
      s->typeLocal("x");
    else
      s->type("x");
    EXPECT_EQ(s->waitForExit(), 0);
  }
  // The sysop's local visit stored no owner key for "SYSOP".
  EXPECT_EQ(home.Entries(0).size(), 2u);
}

TEST(Type2Menus, AReaderGoesStraightToTheDisplayMenuAndQuitsToTheMainMenu) {
  Type2Home home;
  home.Help("People help");
  home.Add(Person("Ann Able", "Springfield"));
  CallerSession s(CallerOptions(home, "RITA", "READER", 10, false));
  ASSERT_TRUE(s.waitFor("Selection:"));
  s.type("a");
  ASSERT_TRUE(s.waitFor("Selection :"));
  test::AnsiScreen screen = s.callerScreen();
  EXPECT_TRUE(screen.Contains("Display Selection Menu"));
  EXPECT_TRUE(screen.Contains("B    Browse List In Full Name Order"));
  EXPECT_TRUE(screen.Contains("1    List In Full Name Order"));
  EXPECT_TRUE(screen.Contains("2    List In City Order"));
  EXPECT_TRUE(screen.Contains("S    Search for String,Word or Words"));
  EXPECT_TRUE(screen.Contains("P    Pause Page Toggle  [ON]"));
  EXPECT_TRUE(screen.Contains("H    Help"));
  EXPECT_TRUE(screen.Contains("Q    Quit to FENK Main Menu"));
  EXPECT_FALSE(screen.Contains("Quit to Options Menu"));
  s.type("3");  // no third key: ignored
  s.type("p");
  ASSERT_TRUE(s.waitFor("[OFF] Press (Escape) to Halt"));
  QuitAndLeave(s);
}

TEST(Type2Menus, AWriterMovesBetweenTheOptionsAndDisplayMenus) {
  Type2Home home;
  home.Add(Person("Ann Able", "Springfield"));
  CallerSession s(CallerOptions(home, "WALT", "WRITER", 20, false));
  ASSERT_TRUE(s.waitFor("Selection:"));
  s.type("A");
  ASSERT_TRUE(s.waitFor("Options Menu"));
  ASSERT_TRUE(s.waitFor("Q    Quit to FENK Main Menu"));
  ASSERT_TRUE(s.waitFor("Selection :"));
  s.type("d");
  ASSERT_TRUE(s.waitFor("Display Selection Menu"));
  ASSERT_TRUE(s.waitFor("Q    Quit to Options Menu"));
  ASSERT_TRUE(s.waitFor("Selection :"));
  ASSERT_TRUE(StartListing(s, "1"));  // a listing, then the display menu again
  ASSERT_TRUE(s.waitFor(EnterPrompt));
  s.type("\r");
  ASSERT_TRUE(s.waitFor("Display Selection Menu"));
  ASSERT_TRUE(s.waitFor("Selection :"));
  s.type("q");
  ASSERT_TRUE(s.waitFor("Options Menu"));
  QuitAndLeave(s);
}

// ---- Listings ----------------------------------------------------------------

TEST(Type2Listing, ThreeLineRecordsComeFiveToAPageInKeyOrder) {
  Type2Home home;
  for (int n : {7, 3, 5, 1, 6, 2, 4}) home.Add(Person("Person " + Two(n), "City " + Two(8 - n)));
  CallerSession s(CallerOptions(home, "RITA", "READER", 10));
  ASSERT_TRUE(s.waitFor("Selection :"));
  size_t mark = s.rawReceived().size();
  ASSERT_TRUE(StartListing(s, "1"));
  ASSERT_TRUE(s.waitFor(PagePrompt));
  std::string page = Since(s, mark);
  EXPECT_EQ(ShownNames(page), (std::vector<std::string>{"Person 01", "Person 02", "Person 03", "Person 04",
                                                         "Person 05"}));
  // Each record: a blank line, then its three lines.
  EXPECT_NE(page.find("\r\n\r\n" + Bar + "Name: Person 02\r\n" + Bar + "City: City 06"), std::string::npos);
  mark = s.rawReceived().size();
  s.type("\r");
  ASSERT_TRUE(s.waitFor(EnterPrompt));
  EXPECT_EQ(ShownNames(Since(s, mark)), (std::vector<std::string>{"Person 06", "Person 07"}));
  s.type("\r");

  // By the second key, from a starting place, to the end of the index.
  ASSERT_TRUE(s.waitFor("Selection :"));
  mark = s.rawReceived().size();
  ASSERT_TRUE(StartListing(s, "2", "city 04"));
  ASSERT_TRUE(s.waitFor(EnterPrompt));
  EXPECT_EQ(ShownNames(Since(s, mark)),
            (std::vector<std::string>{"Person 04", "Person 03", "Person 02", "Person 01"}));
  s.type("\r");

  // Escape at the page prompt stops the listing without a closing prompt.
  ASSERT_TRUE(s.waitFor("Selection :"));
  mark = s.rawReceived().size();
  ASSERT_TRUE(StartListing(s, "1"));
  ASSERT_TRUE(s.waitFor(PagePrompt));
  s.type(Esc);
  ASSERT_TRUE(s.waitFor("Selection :"));
  EXPECT_EQ(Since(s, mark).find(EnterPrompt), std::string::npos);
  s.type("x");
  EXPECT_EQ(s.waitForExit(), 0);
}

TEST(Type2Listing, EmptyDatabaseAndAStartingPlaceBeyondTheLastKey) {
  Type2Home home;
  {
    CallerSession s(CallerOptions(home, "RITA", "READER", 10));
    for (const std::string key : {"1", "B", "S"}) {
      ASSERT_TRUE(s.waitFor("Selection :"));
      s.type(key);
      ASSERT_TRUE(s.waitFor("This Data Base is Empty\r\n" + EnterPrompt)) << key;
      s.type("\r");
    }
    Leave(s);
  }
  home.Add(Person("Ann Able", "Springfield"));
  CallerSession s(CallerOptions(home, "RITA", "READER", 10));
  ASSERT_TRUE(s.waitFor("Selection :"));
  ASSERT_TRUE(StartListing(s, "2", "zzz"));
  ASSERT_TRUE(s.waitFor("Key out of Range \r\n" + EnterPrompt));
  s.type("\r");
  ASSERT_TRUE(s.waitFor("Selection :"));
  size_t mark = s.rawReceived().size();
  ASSERT_TRUE(StartListing(s, "b", "zzz"));
  ASSERT_TRUE(s.waitFor("Key out of Range \r\n"));
  ASSERT_TRUE(s.waitFor("Selection :"));
  EXPECT_EQ(Since(s, mark).find(EnterPrompt), std::string::npos);  // the browse has no closing prompt
  s.type("x");
  EXPECT_EQ(s.waitForExit(), 0);
}

// A shown record: each label at its column, the ": " after a label pushing
// the later fields of its line two columns right, empty values left out, an
// empty line kept as its bar alone, and a column left of the previous field's
// end wrapping round to the full 80 blanks.
TEST(Type2Listing, ARecordShowsItsLabelsAtTheirColumns) {
  Type2Setup setup = PeopleSetup();
  Type2Line& line3 = setup.Lines[2];
  line3.FieldPrompt[1] = "Zip";
  line3.FieldLength[1] = 5;
  line3.FieldKind[1] = FieldOptional;
  line3.FieldLabel[1] = "Zip";
  line3.LabelColumn[1] = 5;
  Type2Home home(setup);
  home.Add({{"Ann Able", "Annie"}, {"Springfield", "555-0101"}, {"Chess", "62701"}});
  home.Add({{"Bob Baker", ""}, {"Boston", "555-0102"}, {"", ""}});
  CallerSession s(CallerOptions(home, "RITA", "READER", 10));
  ASSERT_TRUE(s.waitFor("Selection :"));
  size_t mark = s.rawReceived().size();
  ASSERT_TRUE(StartListing(s, "1"));
  ASSERT_TRUE(s.waitFor(EnterPrompt));
  std::string out = Since(s, mark);
  EXPECT_NE(out.find("\r\n\r\n" + Bar + "Name: Ann Able" + std::string(34 - 8 - 4, ' ') + "Handle: Annie\r\n" + Bar +
                     "City: Springfield" + std::string(34 - 11 - 4, ' ') + "Phone: 555-0101\r\n" + Bar +
                     "Interests: Chess" + std::string(80, ' ') + "Zip: 62701\r\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\r\n\r\n" + Bar + "Name: Bob Baker\r\n" + Bar + "City: Boston" + std::string(34 - 6 - 4, ' ') +
                     "Phone: 555-0102\r\n" + Bar + "\r\n"),
            std::string::npos)
      << out;
  s.type("\r");
  Leave(s);
}

// Line records numbered past 32767: NextLine is followed as the 32-bit number
// it is.
TEST(Type2Listing, RecordsPastLineRecord32767ShowAllTheirLines) {
  Type2Home home;
  {
    StoreFile data;
    OpenFile(data, DataFileName(home.path(), home.name()), DataRecordSize);
    ASSERT_TRUE(StoreOk);
    Type2LineRecord filler;
    filler.Text = "filler";
    int32_t n = 0;
    while (n < 32800) AddRec(data, n, &filler);
    CloseFile(data);
  }
  int32_t first = home.Add(Person("Ann Able", "Springfield", "Chess"));
  ASSERT_GT(first, 32767);
  CallerSession s(CallerOptions(home, "RITA", "READER", 10));
  ASSERT_TRUE(s.waitFor("Selection :"));
  size_t mark = s.rawReceived().size();
  ASSERT_TRUE(StartListing(s, "1"));
  ASSERT_TRUE(s.waitFor(EnterPrompt));
  EXPECT_NE(Since(s, mark).find(Bar + "Name: Ann Able\r\n" + Bar + "City: Springfield" + std::string(19, ' ') +
                                "Phone: 555-0100\r\n" + Bar + "Interests: Chess\r\n"),
            std::string::npos);
  s.type("\r");
  Leave(s);
}

// ---- Search ------------------------------------------------------------------

TEST(Type2Search, EveryLineIsSearchedAndARecordShownOnce) {
  Type2Home home;
  home.Add(Person("Ann Able", "Springfield", "Chess and go", "Chessie"));   // CHESS on lines 1 and 3
  home.Add(Person("Bob Baker", "Boston", "Chess"));                         // CHESS on line 3 only
  home.Add(Person("Cy Carter", "Springfield", "Bowling"));                  // SPRINGFIELD only
  home.Add(Person("Dee Dunn", "Dallas", "Springfield history"));            // SPRINGFIELD on line 3
  CallerSession s(CallerOptions(home, "RITA", "READER", 10));
  const struct Case {
    std::string input;
    std::vector<std::string> shown;
  } cases[] = {
      {"chess", {"Ann Able", "Bob Baker"}},
      {"springfield+chess", {"Ann Able"}},   // first word on line 2, second on line 3
      {"chess+springfield", {"Ann Able"}},   // and the other way round
      {"springfield+ bowling", {"Cy Carter"}},  // blanks after the "+" are dropped
      {"springfield +bowling", {}},          // a blank before it is part of the first word
      {"history+dallas", {"Dee Dunn"}},
      {"nobody", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ASSERT_TRUE(s.waitFor("Selection :"));
    size_t mark = s.rawReceived().size();
    s.type("s");
    ASSERT_TRUE(s.waitFor(" Input a Search String or two words separated by a + sign\r\n Input :"));
    s.type(c.input + "\r");
    ASSERT_TRUE(s.waitFor(EnterPrompt));
    std::string out = Since(s, mark);
    EXPECT_NE(out.find("                       To halt search, Press (Escape) "), std::string::npos);
    EXPECT_EQ(ShownNames(out), c.shown);
    EXPECT_EQ(out.find("Your String was not found") != std::string::npos, c.shown.empty());
    s.type("\r");
  }
  Leave(s);
}

TEST(Type2Search, TheCounterCountsLinesExamined) {
  Type2Setup setup = PeopleSetup();
  setup.LineCount = 2;
  Type2Home home(setup);
  std::vector<Values> records;
  for (int n = 1; n <= 300; ++n) records.push_back({{"Person " + std::to_string(1000 + n)}, {"City", "555"}});
  home.AddAll(records);
  CallerSession s(CallerOptions(home, "RITA", "READER", 10));
  ASSERT_TRUE(s.waitFor("Selection :"));
  s.type("s");
  ASSERT_TRUE(s.waitFor("Input :"));
  s.type("person 1300\r");
  // 600 lines: one counter, at the 500th; the match is the last record.
  ASSERT_TRUE(s.waitFor("500 Records Searched"));
  ASSERT_TRUE(s.waitFor("Name: Person 1300"));
  ASSERT_TRUE(s.waitFor(EnterPrompt));
  EXPECT_EQ(Count(s.rawReceived(), "Records Searched"), 1);
  s.type("\r");
  Leave(s);
}

// ---- Browse ------------------------------------------------------------------

TEST(Type2Browse, PagesOf21NumberedRowsWithViewAndRepeat) {
  Type2Home home;
  std::vector<Values> records;
  for (int n = 25; n >= 1; --n) records.push_back(Person("Person " + Two(n), "City " + Two(n), "", "h" + Two(n)));
  home.AddAll(records);
  CallerSession s(CallerOptions(home, "RITA", "READER", 10));
  ASSERT_TRUE(s.waitFor("Selection :"));
  size_t mark = s.rawReceived().size();
  ASSERT_TRUE(StartListing(s, "b"));
  ASSERT_TRUE(s.waitFor(ViewPrompt));
  std::vector<std::string> lines = Lines(Since(s, mark));
  auto header = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Ln#", 0) == 0; });
  ASSERT_NE(header, lines.end());
  // Key column first (Name, 20 + 2), then the other fields in line order,
  // each as wide as its field plus two; Interests would pass column 78.
  EXPECT_EQ(*header, "Ln#  " + Pad("Name", 22) + Pad("Handle", 14) + Pad("City", 17) + Pad("Phone", 16));
  EXPECT_EQ(*(header + 1), "1    " + Pad("Person 01", 22) + Pad("h01", 14) + Pad("City 01", 17) + Pad("555-0100", 16));
  auto rows = BrowseRows(Since(s, mark));
  ASSERT_EQ(rows.size(), 21u);
  for (int n = 1; n <= 21; ++n) EXPECT_EQ(rows[n - 1], std::make_pair(std::to_string(n), "Person " + Two(n)));

  // Line 3: the third row's record in full, the prompt again, then Enter
  // shows the same page from its top.
  mark = s.rawReceived().size();
  s.type("3\r");
  ASSERT_TRUE(s.waitFor(ViewPrompt));
  EXPECT_EQ(ShownNames(Since(s, mark)), std::vector<std::string>{"Person 03"});
  mark = s.rawReceived().size();
  s.type("\r");
  ASSERT_TRUE(s.waitFor(ViewPrompt));
  rows = BrowseRows(Since(s, mark));
  ASSERT_EQ(rows.size(), 21u);
  EXPECT_EQ(rows.front().second, "Person 01");

  // Enter: the next page, numbered from 1 again.
  mark = s.rawReceived().size();
  s.type("\r");
  ASSERT_TRUE(s.waitFor(ViewPrompt));
  rows = BrowseRows(Since(s, mark));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows.front(), std::make_pair(std::string("1"), std::string("Person 22")));
  EXPECT_EQ(rows.back(), std::make_pair(std::string("4"), std::string("Person 25")));
  // A line number without a row does nothing; Escape ends the browse.
  mark = s.rawReceived().size();
  s.type("9\r");
  ASSERT_TRUE(s.waitFor(ViewPrompt));
  EXPECT_TRUE(ShownNames(Since(s, mark)).empty());
  s.type(Esc);
  Leave(s);
}

// Equal keys are kept in record order; a page full of them still leads to
// the next page, and a page shown again starts at its own first row.
TEST(Type2Browse, PagesOfEqualKeysMoveOnAndRepeatExactly) {
  Type2Home home;
  std::vector<Values> records;
  for (int n = 1; n <= 50; ++n) records.push_back(Person("Smith", "City " + Two(n)));
  home.AddAll(records);
  CallerSession s(CallerOptions(home, "RITA", "READER", 10));
  ASSERT_TRUE(s.waitFor("Selection :"));
  ASSERT_TRUE(StartListing(s, "b"));
  ASSERT_TRUE(s.waitFor(ViewPrompt));
  const std::string page2Top = "1    " + Pad("Smith", 22 + 14) + "City 22";
  size_t mark = s.rawReceived().size();
  s.type("\r");
  ASSERT_TRUE(s.waitFor(ViewPrompt));
  std::string page = Since(s, mark);
  EXPECT_EQ(BrowseRows(page).size(), 21u);
  EXPECT_NE(page.find(page2Top), std::string::npos) << page;
  mark = s.rawReceived().size();
  s.type("2\r");
  ASSERT_TRUE(s.waitFor(ViewPrompt));
  EXPECT_NE(Since(s, mark).find("City: City 23"), std::string::npos);
  mark = s.rawReceived().size();
  s.type("\r");  // the same page again, from its own first row
  ASSERT_TRUE(s.waitFor(ViewPrompt));
  page = Since(s, mark);
  EXPECT_EQ(BrowseRows(page).size(), 21u);
  EXPECT_NE(page.find(page2Top), std::string::npos) << page;
  mark = s.rawReceived().size();
  s.type("\r");
  ASSERT_TRUE(s.waitFor(ViewPrompt));
  page = Since(s, mark);
  EXPECT_EQ(BrowseRows(page).size(), 8u);
  EXPECT_NE(page.find("1    " + Pad("Smith", 22 + 14) + "City 43"), std::string::npos) << page;
  s.type(Esc);
  Leave(s);
}

TEST(Type2Browse, WithPauseOffEveryRowComesOnceUnderOneHeader) {
  Type2Home home;
  std::vector<Values> records;
  for (int n = 1; n <= 50; ++n) records.push_back(Person("Person " + Two(n), "City"));
  home.AddAll(records);
  CallerSession s(CallerOptions(home, "RITA", "READER", 10));
  ASSERT_TRUE(s.waitFor("Selection :"));
  s.type("p");
  ASSERT_TRUE(s.waitFor("Selection :"));
  size_t mark = s.rawReceived().size();
  ASSERT_TRUE(StartListing(s, "b"));
  ASSERT_TRUE(s.waitFor("Selection :"));
  std::string out = Since(s, mark);
  EXPECT_EQ(Count(out, "     Name "), 1);
  auto rows = BrowseRows(out);
  ASSERT_EQ(rows.size(), 50u);
  for (int n = 1; n <= 50; ++n) EXPECT_EQ(rows[n - 1], std::make_pair(std::string(), "Person " + Two(n)));
  EXPECT_EQ(out.find("Enter Ln#"), std::string::npos);
  s.type("x");
  EXPECT_EQ(s.waitForExit(), 0);
}

// Columns past 80: the one passing column 78 is cut when less than a
// twentieth of it would be lost, else it and all after it are left out.
TEST(Type2Browse, ColumnsPastTheEdgeAreCutOrLeftOut) {
  const struct Case {
    int keyLength;
    std::string header, row;
  } cases[] = {
      {10, "Ln#  " + Pad("Code", 12) + Pad("Short_Title", 22) + Pad("Description", 41),
       "1    " + Pad("K1", 12) + Pad("t" + std::string(19, 'T'), 22) + std::string(40, 'd')},
      {12, "Ln#  " + Pad("Code", 14) + Pad("Short_Title", 22), "1    " + Pad("K1", 14) + Pad("t" + std::string(19, 'T'), 22)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyLength);
    Type2Setup setup;
    setup.DbName = "WIDE";
    setup.Title = "Wide";
    setup.ReadLevel = 1;
    setup.WriteLevel = setup.EditLevel = 1000;
    setup.LineCount = 1;
    Type2Line& line = setup.Lines[0];
    const struct {
      const char* label;
      int length;
      uint8_t kind;
    } fields[] = {{"Code", c.keyLength, FieldKey},
                  {"Short Title", 20, FieldOptional},
                  {"Description", 40, FieldOptional},
                  {"Extra", 5, FieldOptional}};
    for (int j = 0; j < 4; ++j) {
      line.FieldPrompt[j] = fields[j].label;
      line.FieldLabel[j] = fields[j].label;
      line.FieldLength[j] = static_cast<uint8_t>(fields[j].length);
      line.FieldKind[j] = fields[j].kind;
    }
    Type2Home home(setup);
    home.Add(Values{{"K1", "t" + std::string(19, 'T'), std::string(40, 'd'), "xx"}});
    CallerSession s(CallerOptions(home, "RITA", "READER", 10));
    ASSERT_TRUE(s.waitFor("Selection :"));
    size_t mark = s.rawReceived().size();
    ASSERT_TRUE(StartListing(s, "b"));
    ASSERT_TRUE(s.waitFor(ViewPrompt));
    std::vector<std::string> lines = Lines(Since(s, mark));
    auto header = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Ln#", 0) == 0; });
    ASSERT_NE(header, lines.end());
    EXPECT_EQ(*header, c.header);
    EXPECT_EQ(*(header + 1), c.row);
    EXPECT_LE(header->size(), 80u);
    s.type(Esc);
    Leave(s);
  }
}

}  // namespace
}  // namespace fenk::type2test
