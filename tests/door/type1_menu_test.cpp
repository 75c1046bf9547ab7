// Type 1 databases as a caller sees them: the real door on its caller line,
// in virtual time, over a home directory made with the store and the import
// the manager uses.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "door/caller_output.h"
#include "formats/database_files.h"
#include "formats/setup_files.h"
#include "store/checker.h"
#include "store/store.h"

namespace fenk {
namespace {

namespace fs = std::filesystem;
using test::CallerSession;
using test::EnterPrompt;
using test::Leave;
using test::Lines;
using test::PagePrompt;
using test::QuitAndLeave;
using test::SessionOptions;
using test::Since;
using test::StartListing;
using test::TrimRight;

// The display header of every database made below. The tests look for it to find where the listed
// records begin.
const std::string Header = "Name                City";

// A line of the phone-list style used below: name in columns 1-20, city from 21.
std::string Line(const std::string& name, const std::string& city) {
  // Pads or cuts the name to exactly 20 columns. For example, Line("Lee, Lou", "Oak Grove") gives
  // "Lee, Lou", then 12 blanks, then "Oak Grove" from column 21.
  std::string text = name;
  text.resize(20, ' ');
  return text + city;
}

// The name column of a listed line, without its padding.
std::string TrimName(const std::string& line) { return TrimRight(line.substr(0, 20)); }

// Every test gets a fresh temporary home directory holding a title file, with the record store
// initialised. TearDown deletes the directory and everything in it.
class Type1DoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/fenk-type1-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    InitRecordStore();
    // WriteTitleFile returns 0 when the title file is written.
    ASSERT_EQ(WriteTitleFile(home_ + "/FENK.TTL", "Type 1 Test Board"), 0);
  }
  void TearDown() override { fs::remove_all(home_); }

  // A database keyed by name (columns 1-20) and city (21-35), filled with
  // the lines through the manager's import.
  void MakeDatabase(const std::string& name, const std::vector<std::string>& lines) {
    // setup_ is reset so that each database starts from default settings. Key 1 is the name
    // (columns 1-20), key 2 the city (columns 21-35), and callers need level 10 or higher to read.
    setup_ = Type1Setup{};
    setup_.DbName = name;
    setup_.Title = name + " list";
    setup_.DisplayHeader = Header;
    setup_.KeyPrompt[0] = "Name";
    setup_.KeyPosition[0] = 1;
    setup_.KeyLength[0] = 20;
    setup_.KeyPrompt[1] = "City";
    setup_.KeyPosition[1] = 21;
    setup_.KeyLength[1] = 15;
    setup_.ReadLevel = 10;
    // The order matters: the setup file is written, the files are made and opened, then the lines
    // are imported in the order given and the files closed. That import order is the entry order
    // the listings later use to break ties between equal keys.
    ASSERT_EQ(WriteType1Setup(home_ + "/" + Type1SetupFileName(setup_), setup_), 0);
    ASSERT_TRUE(MakeType1Files(setup_, home_));
    Type1Files files;
    ASSERT_TRUE(OpenType1Files(setup_, home_, files));
    for (const std::string& line : lines) ImportType1Line(setup_, files, line);
    CloseType1Files(setup_, files);
  }

  // The door started straight in the database (so its menu offers X only).
  std::unique_ptr<CallerSession> StartIn(const std::string& name) {
    SessionOptions options;
    options.home = home_;
    // Giving "NAME.1" as the argument starts the door directly in that database, skipping the main
    // menu.
    options.args = {name + ".1"};
    auto session = std::make_unique<CallerSession>(options);
    EXPECT_TRUE(session->waitFor("Selection :"));
    return session;
  }

  // Runs a search and returns what it showed, up to its closing prompt.
  std::vector<std::string> Search(CallerSession& s, const std::string& text) {
    // The output length is saved first, so Since returns only what this search printed.
    size_t mark = s.rawReceived().size();
    s.type("S");
    EXPECT_TRUE(s.waitFor("Input :"));
    s.type(text + "\r");
    // EnterPrompt closes the results. Enter there takes the door back to its menu, so the next
    // search starts from "Selection :".
    EXPECT_TRUE(s.waitFor(EnterPrompt));
    std::vector<std::string> shown = Lines(Since(s, mark));
    s.type("\r");
    EXPECT_TRUE(s.waitFor("Selection :"));
    return shown;
  }

  // A listed line must equal the text in full, so a record does not count as shown if it only
  // appears inside a longer line.
  static bool Shows(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }

  // Each check returns a list of problems, so empty lists mean the data file and both key indexes
  // are sound. k runs over 1 and 2 because MakeDatabase sets up two keys.
  void ExpectFilesSound() {
    EXPECT_EQ(CheckDataFile(home_ + "/" + setup_.DbName.str() + ".DAT", DataRecordSize),
              std::vector<std::string>{});
    for (int k = 1; k <= 2; ++k)
      EXPECT_EQ(CheckIndexFile(KeyIndexName(home_, setup_.DbName, k), Type1KeyLength(setup_, k), true),
                std::vector<std::string>{});
  }

  std::string home_;
  Type1Setup setup_;
};

TEST_F(Type1DoorTest, MenuOffersTheKeysSearchPauseAndHelp) {
  MakeDatabase("PHONES", {Line("Smith, John", "Springfield")});
  {
    // The inner block closes the stream, so the help file is complete on disk before the door
    // starts.
    std::ofstream(home_ + "/PHONES.HLP") << "How to use the phone list\r\n";
  }
  auto s = StartIn("PHONES");
  test::AnsiScreen screen = s->callerScreen();
  EXPECT_TRUE(screen.Contains("PHONES list"));
  EXPECT_TRUE(screen.Contains("Display Selection Menu"));
  EXPECT_TRUE(screen.Contains("1    List In Name Order"));
  EXPECT_TRUE(screen.Contains("2    List In City Order"));
  EXPECT_TRUE(screen.Contains("S    Search for String,Word or Words"));
  EXPECT_TRUE(screen.Contains("P    Pause Page Toggle  [ON]"));
  EXPECT_TRUE(screen.Contains("H    Help"));
  EXPECT_TRUE(screen.Contains("X    Exit FENK"));
  EXPECT_FALSE(screen.Contains("Quit to FENK Main Menu"));
  // Every row of the box is 74 characters wide.
  for (int row = 1; row <= test::AnsiScreen::Rows; ++row) {
    std::string text = screen.RowTrimmed(row);
    if (!text.empty() && static_cast<uint8_t>(text[0]) == 0xBA) {
      EXPECT_EQ(text.size(), 74u) << text;
    }
  }

  // The database has only two keys, so "3" matches no menu entry and the door ignores it.
  s->type("3");  // no third key: ignored, the door keeps waiting
  s->type("h");
  EXPECT_TRUE(s->waitFor("How to use the phone list"));
  EXPECT_TRUE(s->waitFor(EnterPrompt));
  s->type("\r");
  EXPECT_TRUE(s->waitFor("Help Done"));
  Leave(*s);
}

// Without arguments the door opens at its main menu (prompt "Selection:" with no blank), and "A"
// picks the database. From there the menu offers Q, and because no help file exists it offers no
// H.
TEST_F(Type1DoorTest, QReturnsToTheMainMenu) {
  MakeDatabase("PHONES", {Line("Smith, John", "Springfield")});
  SessionOptions options;
  options.home = home_;
  CallerSession s(options);
  ASSERT_TRUE(s.waitFor("Selection:"));
  s.type("A");
  ASSERT_TRUE(s.waitFor("Display Selection Menu"));
  EXPECT_TRUE(s.waitFor("Quit to FENK Main Menu"));
  EXPECT_FALSE(s.callerScreen().Contains("H    Help"));  // no help file
  QuitAndLeave(s, "X");
}

// The caller has level 9, one below the read level of 10. The database is not offered even though
// its name is passed on the command line, and typing "A" does nothing.
TEST_F(Type1DoorTest, ACallerBelowTheReadLevelNeverGetsIn) {
  MakeDatabase("PHONES", {Line("Smith, John", "Springfield")});  // read level 10
  SessionOptions options;
  options.home = home_;
  options.dropFile->level = "9";
  options.args = {"PHONES.1"};  // named on the command line all the same
  CallerSession s(options);
  ASSERT_TRUE(s.waitFor("Selection:"));
  EXPECT_FALSE(s.callerScreen().Contains("PHONES list"));
  s.type("A");  // not offered: ignored
  s.type("X");
  EXPECT_EQ(s.waitForExit(), 0);
  EXPECT_EQ(s.rawReceived().find("Display Selection Menu"), std::string::npos);
}

// The records are imported as raw lines. A plus joins two words that must both occur in the
// record, in either order, and case is ignored. A blank typed before the plus is part of the text,
// so "SMITH +JOHN" matches only a record that contains "SMITH " followed by a blank.
TEST_F(Type1DoorTest, SearchMatchesAStringOrTwoWordsWhateverTheCase) {
  const std::vector<std::string> records = {
      "Smith, John", "JOHN SMITH", "SMITH JOHN", "SMITH, JANE", "Jones, Mary    Lakewood"};
  MakeDatabase("PHONES", records);
  auto s = StartIn("PHONES");

  struct Case {
    std::string input;
    std::vector<bool> found;  // per record above
  };
  const Case cases[] = {
      {"smith", {true, true, true, true, false}},
      {"SMITH+JOHN", {true, true, true, false, false}},
      {"john+smith", {true, true, true, false, false}},
      {"SMITH +JOHN", {false, false, true, false, false}},  // the blank belongs to the text
      {"mary+lake", {false, false, false, false, true}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> shown = Search(*s, c.input);
    for (size_t i = 0; i < records.size(); ++i)
      EXPECT_EQ(Shows(shown, records[i]), c.found[i]) << c.input << " / " << records[i];
    // Whenever anything matches, the results are headed by Header and the not-found message does
    // not appear.
    EXPECT_TRUE(Shows(shown, Header)) << c.input;
    EXPECT_FALSE(Shows(shown, "Your String was not found")) << c.input;
  }

  // No record contains both words, so the result is the not-found message and no heading.
  std::vector<std::string> shown = Search(*s, "smith+mary");
  EXPECT_TRUE(Shows(shown, "Your String was not found"));
  EXPECT_FALSE(Shows(shown, Header));

  s->type("X");
  EXPECT_EQ(s->waitForExit(), 0);
  // The door must exit with code 0, and the searches must leave the files sound.
  ExpectFilesSound();
}

TEST_F(Type1DoorTest, SearchInputStopsAtTwentyCharacters) {
  MakeDatabase("PHONES", {Line("Smith, John", "Springfield")});
  auto s = StartIn("PHONES");
  s->type("S");
  ASSERT_TRUE(s->waitFor("Input :"));
  // "smith, john" plus nine blanks makes exactly 20 keys. That matches the name column, which Line
  // pads to 20 with the same nine blanks. The rest of the input is never echoed back.
  s->type("smith, john         XYZ\r");  // 23 keys: the last three are ignored
  ASSERT_TRUE(s->waitFor(EnterPrompt));
  EXPECT_TRUE(s->callerScreen().Contains(Line("Smith, John", "Springfield")));
  EXPECT_FALSE(s->rawReceived().find("XYZ") != std::string::npos);
}

// Enter alone at the input prompt returns straight to the menu, with neither the closing prompt
// nor the not-found message.
TEST_F(Type1DoorTest, AnEmptySearchEndsQuietly) {
  MakeDatabase("PHONES", {Line("Smith, John", "Springfield")});
  auto s = StartIn("PHONES");
  size_t mark = s->rawReceived().size();
  s->type("S");
  ASSERT_TRUE(s->waitFor("Input :"));
  s->type("\r");
  ASSERT_TRUE(s->waitFor("Selection :"));
  std::string out = Since(*s, mark);
  EXPECT_EQ(out.find("Press Enter"), std::string::npos);
  EXPECT_EQ(out.find("not found"), std::string::npos);
}

// 1101 records in all. The search reports progress at 500 and 1000 records examined, but never
// reaches 1500. The names are zero-padded to four digits, so "Item 0001" through "Item 1100" sort
// in number order and "Zebra, Zoe" sorts after all of them.
TEST_F(Type1DoorTest, SearchCountsEveryFiveHundredRecordsExamined) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 1100; ++i) {
    std::string number = std::to_string(i);
    lines.push_back(Line("Item " + std::string(4 - number.size(), '0') + number, "Anytown"));
  }
  lines.push_back(Line("Zebra, Zoe", "Zoo"));  // last in name order
  MakeDatabase("BIG", lines);
  auto s = StartIn("BIG");
  s->type("S");
  ASSERT_TRUE(s->waitFor("Input :"));
  s->type("zebra\r");
  ASSERT_TRUE(s->waitFor("500 Records Searched"));
  ASSERT_TRUE(s->waitFor("1000 Records Searched"));
  ASSERT_TRUE(s->waitFor(Line("Zebra, Zoe", "Zoo")));
  ASSERT_TRUE(s->waitFor(EnterPrompt));
  std::string out = s->rawReceived();
  EXPECT_EQ(out.find("1500 Records Searched"), std::string::npos);
  // The counter is written over itself on one line: 1000 stands where 500 was.
  size_t at500 = out.find("500 Records Searched");
  size_t at1000 = out.find("1000 Records Searched");
  ASSERT_NE(at500, std::string::npos);
  // No line end falls between the 500 counter and the 1000 counter in the raw output, so the
  // second is drawn over the first on the same line.
  EXPECT_EQ(out.substr(at500, at1000 - at500).find("\r\n"), std::string::npos);
  test::AnsiScreen screen = s->callerScreen();
  // Once the search ends, the caller's screen may not show the 500 counter unless the 1000 counter
  // is also there.
  EXPECT_FALSE(screen.Contains("500 Records Searched") && !screen.Contains("1000 Records Searched"));
  s->type("\r");
  Leave(*s, "X");
}

TEST_F(Type1DoorTest, EscapeAtTheCounterHaltsTheSearch) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 1100; ++i) {
    std::string number = std::to_string(i);
    lines.push_back(Line("Item " + std::string(4 - number.size(), '0') + number, "Anytown"));
  }
  MakeDatabase("BIG", lines);
  auto s = StartIn("BIG");
  s->type("S");
  ASSERT_TRUE(s->waitFor("Input :"));
  size_t mark = s->rawReceived().size();
  // Escape is typed together with Enter. The search stops at the 500 counter and goes back to the
  // menu, with no 1000 counter and no closing prompt.
  s->type("nowhere\r\x1b");  // Escape waits for the first look at the keyboard
  ASSERT_TRUE(s->waitFor("500 Records Searched"));
  ASSERT_TRUE(s->waitFor("Selection :"));
  std::string out = Since(*s, mark);
  EXPECT_EQ(out.find("1000 Records Searched"), std::string::npos);
  EXPECT_EQ(out.find("Press Enter"), std::string::npos);
}

// A listing starts at the first key equal to or above the starting place, matched without regard
// to case ("m" starts at "Macy, Max"). In the city order, "S" starts at Shelbyville; Adams and
// Young, both in Springfield, follow in the order they were imported. "zzz" lies past the last
// key, so only "Key out of Range " is shown, with no heading.
TEST_F(Type1DoorTest, AListingStartsAtTheFirstKeyNotBelowTheStartingPlace) {
  const std::vector<std::string> records = {
      Line("Adams, Ann", "Springfield"), Line("Lee, Lou", "Oak Grove"),   Line("Macy, Max", "Fairview"),
      Line("Miller, Meg", "Riverside"),  Line("Nash, Ned", "Lakewood"),   Line("Young, Yul", "Springfield"),
      Line("Baker, Bob", "Shelbyville"), Line("Zorn, Zed", "Appleton")};
  MakeDatabase("PHONES", records);
  auto s = StartIn("PHONES");

  struct Case {
    std::string digit, start;
    std::vector<std::string> expected;  // names in the order shown
  };
  const Case cases[] = {
      {"1", "m", {"Macy, Max", "Miller, Meg", "Nash, Ned", "Young, Yul", "Zorn, Zed"}},
      {"1", "MI", {"Miller, Meg", "Nash, Ned", "Young, Yul", "Zorn, Zed"}},
      {"1", "", {"Adams, Ann", "Baker, Bob", "Lee, Lou", "Macy, Max", "Miller, Meg", "Nash, Ned", "Young, Yul",
                 "Zorn, Zed"}},
      {"2", "S", {"Baker, Bob", "Adams, Ann", "Young, Yul"}},  // Shelbyville, then Springfield by entry
  };
  for (const Case& c : cases) {
    size_t mark = s->rawReceived().size();
    ASSERT_TRUE(StartListing(*s, c.digit, c.start));
    ASSERT_TRUE(s->waitFor(EnterPrompt));
    std::vector<std::string> lines = Lines(Since(*s, mark));
    auto header = std::find(lines.begin(), lines.end(), Header);
    ASSERT_NE(header, lines.end()) << c.start;
    std::vector<std::string> names;
    // Every line after the heading, up to the first prompt containing "Press Enter", is one listed
    // record.
    for (auto it = header + 1; it != lines.end() && it->find("Press Enter") == std::string::npos; ++it)
      names.push_back(TrimName(*it));
    EXPECT_EQ(names, c.expected) << c.digit << " from " << c.start;
    s->type("\r");
    ASSERT_TRUE(s->waitFor("Selection :"));
  }

  size_t mark = s->rawReceived().size();
  ASSERT_TRUE(StartListing(*s, "1", "zzz"));
  ASSERT_TRUE(s->waitFor("Key out of Range "));
  ASSERT_TRUE(s->waitFor(EnterPrompt));
  EXPECT_EQ(Since(*s, mark).find(Header), std::string::npos);
  s->type("\r");
  Leave(*s, "X");
  ExpectFilesSound();
}

// The numbers are padded to two digits, so name order is number order. This works for counts up to
// 99.
std::vector<std::string> People(int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) {
    std::string number = std::to_string(i);
    lines.push_back(Line("Person " + std::string(2 - number.size(), '0') + number, "Springfield"));
  }
  return lines;
}

// The lines shown between the heading and the next prompt.
std::vector<std::string> PageAfterHeader(const std::vector<std::string>& lines) {
  // Returns an empty page when the output holds no heading.
  std::vector<std::string> page;
  auto header = std::find(lines.begin(), lines.end(), Header);
  if (header == lines.end()) return page;
  for (auto it = header + 1; it != lines.end() && it->find("Press Enter") == std::string::npos; ++it)
    page.push_back(*it);
  return page;
}

// 50 records with pause on give three pages: 21, 21 and 8 records. Each page repeats the heading.
// The first two pages end at PagePrompt and the last at EnterPrompt.
TEST_F(Type1DoorTest, PauseOnShowsTheHeadingAndTwentyOneRecordsAPage) {
  const std::vector<std::string> people = People(50);
  MakeDatabase("PEOPLE", people);
  auto s = StartIn("PEOPLE");
  s->type("1");
  ASSERT_TRUE(s->waitFor("Display from the Begining :"));
  size_t mark = s->rawReceived().size();
  s->type("\r");
  const struct {
    int first, count;
    std::string prompt;
  } pages[] = {{0, 21, PagePrompt}, {21, 21, PagePrompt}, {42, 8, EnterPrompt}};
  for (const auto& page : pages) {
    ASSERT_TRUE(s->waitFor(page.prompt));
    std::vector<std::string> shown = PageAfterHeader(Lines(Since(*s, mark)));
    std::vector<std::string> expected(people.begin() + page.first, people.begin() + page.first + page.count);
    EXPECT_EQ(shown, expected) << "page from record " << page.first + 1;
    mark = s->rawReceived().size();
    s->type("\r");
  }
  ASSERT_TRUE(s->waitFor("Selection :"));

  // Escape at a page prompt ends the listing without a closing prompt.
  ASSERT_TRUE(StartListing(*s, "1"));
  ASSERT_TRUE(s->waitFor(PagePrompt));
  mark = s->rawReceived().size();
  s->type("\x1b");
  ASSERT_TRUE(s->waitFor("Selection :"));
  std::string out = Since(*s, mark);
  EXPECT_EQ(out.find("Press Enter"), std::string::npos);
  EXPECT_EQ(out.find(people[21]), std::string::npos);
  s->type("X");
  EXPECT_EQ(s->waitForExit(), 0);
}

TEST_F(Type1DoorTest, PauseOffScrollsOnUntilEscape) {
  const std::vector<std::string> people = People(50);
  MakeDatabase("PEOPLE", people);
  auto s = StartIn("PEOPLE");
  // The lowercase "p" toggles pause off, and the menu entry then shows [OFF] together with the
  // Escape hint.
  s->type("p");
  ASSERT_TRUE(s->waitFor("Selection :"));
  test::AnsiScreen screen = s->callerScreen();
  EXPECT_TRUE(screen.Contains("P    Pause Page Toggle  [OFF] Press (Escape) to Halt"));
  EXPECT_FALSE(screen.Contains("[ON]"));

  // The whole list in one go: the heading once, no page prompts.
  size_t mark = s->rawReceived().size();
  ASSERT_TRUE(StartListing(*s, "1"));
  ASSERT_TRUE(s->waitFor(EnterPrompt));
  std::string out = Since(*s, mark);
  EXPECT_EQ(out.find(PagePrompt), std::string::npos);
  EXPECT_EQ(PageAfterHeader(Lines(out)), people);
  // The first and last matches of the heading fall at the same place, so with pause off the
  // heading appears only once.
  EXPECT_EQ(out.find(Header), out.rfind(Header));
  s->type("\r");
  ASSERT_TRUE(s->waitFor("Selection :"));

  // Escape typed during the listing is seen at the first page break: the
  // heading and 21 records, then the menu again without a closing prompt.
  mark = s->rawReceived().size();
  s->type("1");
  ASSERT_TRUE(s->waitFor("Display from the Begining :"));
  // The queued Escape sits unread until the first page break, after the heading and 21 records.
  s->type("\r\x1b");
  ASSERT_TRUE(s->waitFor("Selection :"));
  out = Since(*s, mark);
  // The output is cut at the form feed that clears the screen for the menu, so only the listing is
  // compared.
  out = out.substr(0, out.find('\f'));  // up to the menu's clear screen
  std::vector<std::string> expected(people.begin(), people.begin() + 21);
  EXPECT_EQ(PageAfterHeader(Lines(out)), expected);
  EXPECT_EQ(out.find(EnterPrompt), std::string::npos);

  // The toggle comes back on.
  s->type("P");
  ASSERT_TRUE(s->waitFor("Selection :"));
  EXPECT_TRUE(s->callerScreen().Contains("P    Pause Page Toggle  [ON]"));
  s->type("X");
  EXPECT_EQ(s->waitForExit(), 0);
}

TEST_F(Type1DoorTest, AnEmptyDatabaseSaysSo) {
  MakeDatabase("EMPTY", {});
  auto s = StartIn("EMPTY");
  // Both listing and searching report an empty database the same way, then return to the menu
  // after Enter.
  for (const char* key : {"1", "S"}) {
    s->type(key);
    ASSERT_TRUE(s->waitFor("This Data Base is Empty")) << key;
    ASSERT_TRUE(s->waitFor(EnterPrompt));
    s->type("\r");
    ASSERT_TRUE(s->waitFor("Selection :"));
  }
  // A database whose files are gone has nothing to show either.
  fs::remove(home_ + "/EMPTY.DAT");
  // With the data file removed, a listing in city order also reports the database as empty.
  s->type("2");
  ASSERT_TRUE(s->waitFor("This Data Base is Empty"));
  ASSERT_TRUE(s->waitFor(EnterPrompt));
  s->type("\r");
  Leave(*s, "X");
}

std::string FileBytes(const std::string& path) {
  // Reads the whole file as bytes; a file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(Type1DoorTest, HangingUpMidListingEndsTheDoorAndLeavesTheFilesAsTheyWere) {
  MakeDatabase("PEOPLE", People(50));
  std::map<std::string, std::string> before;
  // Every file in the home directory is saved byte for byte before the session starts, keyed by
  // file name.
  for (const auto& entry : fs::directory_iterator(home_))
    before[entry.path().filename()] = FileBytes(entry.path());

  SessionOptions options;
  options.home = home_;
  options.args = {"PEOPLE.1"};
  CallerSession s(options);
  ASSERT_TRUE(s.waitFor("Selection :"));
  ASSERT_TRUE(StartListing(s, "2"));
  ASSERT_TRUE(s.waitFor(PagePrompt));
  // The line drops at a page prompt in city order; the door still exits with code 0.
  s.hangUp();
  EXPECT_EQ(s.waitForExit(), 0);

  ExpectFilesSound();
  for (const auto& [name, bytes] : before)
    if (name.find(".DAT") != std::string::npos || name.find(".IDX") != std::string::npos) {
      EXPECT_TRUE(FileBytes(home_ + "/" + name) == bytes) << name << " changed";
    }
}

}  // namespace
}  // namespace fenk
