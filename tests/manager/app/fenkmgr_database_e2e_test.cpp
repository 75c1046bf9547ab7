// fenkmgr's database commands end to end in tmux (manager_session.h): each
// session makes, fills and changes databases through the real dialogs, reads
// the files afterwards (setup bytes, records, index entries, the store
// checker) and runs the door from the manager (F8) to see what a caller
// would be shown. The manager runs as installed, with the door beside it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "manager/app/manager_session.h"
#include "manager/setup_home.h"

namespace fenk::manager::setuptest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::HaveTmux;
using test::LineWith;
using test::ManagerSession;
using test::SessionOptions;

// A step that waits: the session ends at its first failure instead of
// waiting out every later step.
#define STEP(...) ASSERT_NO_FATAL_FAILURE(__VA_ARGS__)

constexpr char Desktop[] = "F10 Close";
constexpr char DoorMainMenu[] = "M A I N    M E N U";

class FenkmgrDatabaseEndToEnd : public SetupHome {
 protected:
  void SetUp() override {
    SetupHome::SetUp();  // first: its TearDown runs after a skip too
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    if (!fs::exists(FENK_DOOR_PROGRAM)) GTEST_SKIP() << "the door is not built: " << FENK_DOOR_PROGRAM;
    test::InstallManager(work_ + "/bin");
  }

  SessionOptions Installed() const {
    SessionOptions o;
    o.program = work_ + "/bin/fenkmgr";
    o.env = "-u FENK_EMS -u PROMPT COMSPEC=/bin/sh";
    return o;
  }

  // Waits for text on the screen; the screen is in the failure message.
  static void Expect(ManagerSession& s, const std::string& text) {
    ASSERT_TRUE(s.WaitFor(text)) << text << "\n" << s.Screen();
  }
  static void ExpectGone(ManagerSession& s, const std::string& text) {
    for (int i = 0; i < 500 && s.Screen().find(text) != std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(s.Screen().find(text), std::string::npos) << text << "\n" << s.Screen();
  }
  // An Operations item by its hot letter, then the selector: down steps
  // from the first item, then Ok.
  static void Operation(ManagerSession& s, char letter, int down = 0) {
    s.Key("M-o");
    STEP(Expect(s, "Main Menu Title Edit"));
    s.Key(std::string(1, letter));
    STEP(Expect(s, "Db Config Selector"));
    for (int i = 0; i < down; ++i) s.Key("Down");
    s.Key("Enter");
    STEP(ExpectGone(s, "Db Config Selector"));
  }
  // Answers a message box holding text with key (Enter: its default).
  static void Answer(ManagerSession& s, const std::string& text, const std::string& key = "Enter") {
    STEP(Expect(s, text));
    s.Key(key);
    STEP(ExpectGone(s, text));
  }
  // The command before has ended (and closed its files): the desktop takes
  // F4 again, which opens its dialog; Esc closes it.
  static void Settled(ManagerSession& s) {
    s.Key("F4");
    STEP(Expect(s, "Type 1 Data Base Definition"));
    s.Key("Escape");
    STEP(ExpectGone(s, "Type 1 Data Base Definition"));
  }
  static void AltXEnds(ManagerSession& s) {
    s.Key("M-x");
    ASSERT_TRUE(s.WaitFor("EXIT=0")) << s.Screen();
    EXPECT_TRUE(s.WaitFor("MODES=cooked")) << s.Screen();
  }

  int32_t RecordCount(const std::string& name) {
    StoreFile file;
    OpenFile(file, Home(name), DataRecordSize);
    EXPECT_TRUE(StoreOk) << name;
    if (!StoreOk) return -1;
    const int32_t n = CountUsedRecords(file);
    CloseFile(file);
    EXPECT_THAT(CheckDataFile(Home(name), DataRecordSize), IsEmpty()) << name;
    return n;
  }
  std::vector<std::string> Keys(const std::string& index, int keyLength) {
    std::vector<std::string> keys;
    for (const Entry& e : Entries(Home(index), keyLength)) keys.push_back(e.key);
    return keys;
  }
  // The screen's lines that start with a text, in order, right blanks cut.
  static std::vector<std::string> LinesStartingWith(const std::string& screen, const std::string& start) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < screen.size()) {
      size_t end = screen.find('\n', at);
      if (end == std::string::npos) end = screen.size();
      std::string line = screen.substr(at, end - at);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (line.rfind(start, 0) == 0) lines.push_back(line);
      at = end + 1;
    }
    return lines;
  }
};

// The colours in effect at a place of a line read with its colours, as
// "foreground/background" from the SGR sequences before it.
std::string ColourBefore(const std::string& line, size_t at) {
  if (at == std::string::npos) return "(missing)";
  std::string fg = "39", bg = "49";
  for (size_t i = 0; (i = line.find("\033[", i)) != std::string::npos && i < at;) {
    const size_t end = line.find_first_not_of("0123456789;", i + 2);
    if (end == std::string::npos || end > at) break;
    if (line[end] == 'm') {
      std::vector<std::string> codes;
      for (size_t p = i + 2; p <= end; ++p) {
        const size_t q = std::min(line.find(';', p), end);
        codes.push_back(line.substr(p, q - p));
        p = q;
      }
      for (size_t k = 0; k < codes.size(); ++k) {
        const int n = codes[k].empty() ? 0 : std::stoi(codes[k]);
        if (n == 0) fg = "39", bg = "49";
        else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97) || n == 39) fg = codes[k];
        else if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107) || n == 49) bg = codes[k];
        else if ((n == 38 || n == 48) && k + 2 < codes.size()) {
          (n == 38 ? fg : bg) = codes[k] + ";" + codes[k + 1] + ";" + codes[k + 2];
          k += 2;
        }
      }
    }
    i = end + 1;
  }
  return fg + "/" + bg;
}

// A phone-list line: the name in columns 1-20, the city from 21.
std::string PhoneLine(const std::string& name, const std::string& city) {
  std::string text = name;
  text.resize(20, ' ');
  return text + city;
}

// Type 1 from the menus: made, imported into and listed by the door; then
// copied, erased and deleted, each checked on the files.
TEST_F(FenkmgrDatabaseEndToEnd, Type1MadeImportedListedCopiedErasedAndDeleted) {
  WriteFile(Home("FENK.TTL"), "Phone Club\r\n");
  WriteFile(Home("IN.TXT"), PhoneLine("Smith, John", "Springfield") + "\r\n" + PhoneLine("Adams, Ann", "Boston") +
                                "\r\n\r\n" + PhoneLine("Jones, Mary", "Lakewood") + "\r\n");
  ManagerSession s(home_, Installed());
  STEP(Expect(s, Desktop));

  // Made through both dialogs, with a display header.
  s.Key("F4");
  STEP(Expect(s, "Type 1 Data Base Definition"));
  // The default button (Ok) is drawn unlike the other (Cancel) while the
  // focus is in a field.
  const std::string buttons = LineWith(s.Look(), "ancel");
  EXPECT_NE(ColourBefore(buttons, buttons.find("k  ")), ColourBefore(buttons, buttons.find("ancel"))) << buttons;
  // F9 stays on inside a setup dialog while the other commands are grey
  // (their keys drawn like the rest of the line).
  std::string status = LineWith(s.Look(), "EditASetup");
  EXPECT_NE(ColourBefore(status, status.find("F9")), ColourBefore(status, status.find("F2"))) << status;
  s.Type("phones");
  s.Key("Tab");
  s.Type("Phone List");
  s.Key("Tab");
  s.Type("Name                City");
  s.Key("Enter");
  STEP(Expect(s, "Type 1 Db Key Definition"));
  for (const char* cell : {"Name", "20", "1", "City", "15", "21"}) {
    s.Type(cell);
    s.Key("Tab");
  }
  s.Key("Enter");
  STEP(ExpectGone(s, "Type 1 Db Key Definition"));
  STEP(Settled(s));
  EXPECT_EQ(RecordCount("PHONES.DAT"), 0);

  // Imported: the preview question, then the count. F9 is grey in the
  // import's dialogs, and does nothing there.
  s.Key("M-o");
  STEP(Expect(s, "Main Menu Title Edit"));
  s.Key("i");
  STEP(Expect(s, "Db Config Selector"));
  status = LineWith(s.Look(), "EditASetup");
  EXPECT_EQ(ColourBefore(status, status.find("F9")), ColourBefore(status, status.find("F2"))) << status;
  s.Key("F9", false);
  s.Key("Down", false);  // the only item: the list does not move
  s.Key("Enter");
  STEP(Expect(s, "File to Import"));
  EXPECT_EQ(s.Screen().find("Shelled"), std::string::npos) << s.Screen();
  s.Type("IN.TXT");
  s.Key("Enter");
  STEP(Answer(s, "Based on PHONES.1CL the following", "y"));
  STEP(Answer(s, "3 Lines Imported into PHONES"));
  EXPECT_EQ(RecordCount("PHONES.DAT"), 3);
  EXPECT_THAT(Keys("PHONES1.IDX", 15),
              ElementsAre("ADAMS, ANN     ", "JONES, MARY    ", "SMITH, JOHN    "));
  EXPECT_THAT(Keys("PHONES2.IDX", 15),
              ElementsAre("BOSTON", "LAKEWOOD", "SPRINGFIELD"));

  // The door lists them in city order under the manager's header.
  s.Key("F8");
  STEP(Expect(s, DoorMainMenu));
  STEP(Expect(s, "Phone List"));
  s.Key("a");
  STEP(Expect(s, "2    List In City Order"));
  s.Key("2");
  STEP(Expect(s, "Display from the Begining"));
  s.Key("Enter");
  STEP(Expect(s, "Press Enter"));
  const std::string listing = s.Screen();
  EXPECT_THAT(LinesStartingWith(listing, "Adams"), ElementsAre(PhoneLine("Adams, Ann", "Boston"))) << listing;
  const size_t boston = listing.find("Adams, Ann");
  const size_t lakewood = listing.find("Jones, Mary");
  const size_t springfield = listing.find("Smith, John");
  EXPECT_LT(boston, lakewood) << listing;
  EXPECT_LT(lakewood, springfield) << listing;
  EXPECT_LT(listing.find("Name                City"), boston) << listing;
  s.Key("Enter");
  s.Key("q");
  STEP(Expect(s, DoorMainMenu));
  s.Key("x");
  STEP(Expect(s, Desktop));

  // A copy: the same definition under a new name, empty.
  s.Key("M-o");
  STEP(Expect(s, "Main Menu Title Edit"));
  s.Key("c");
  STEP(Expect(s, "Db Config Selector"));
  s.Key("Enter");
  STEP(Expect(s, "Name of new File"));
  s.Type("phoneb");
  s.Key("Enter");
  STEP(ExpectGone(s, "Name of new File"));
  STEP(Settled(s));
  const Bytes original = FileBytes(Home("PHONES.1CL"));
  Bytes copy = FileBytes(Home("PHONEB.1CL"));
  ASSERT_EQ(copy.size(), original.size());
  EXPECT_EQ(std::string(copy.begin(), copy.begin() + 8), std::string("\x06PHONEB\0", 8));
  EXPECT_TRUE(std::equal(copy.begin() + 8, copy.end(), original.begin() + 8));
  EXPECT_EQ(RecordCount("PHONEB.DAT"), 0);
  EXPECT_THAT(Keys("PHONEB1.IDX", 15), IsEmpty());
  EXPECT_THAT(Keys("PHONEB2.IDX", 15), IsEmpty());

  // Erase PHONES (the second in the list): data and keys gone, setup kept.
  STEP(Operation(s, 'e', 1));
  STEP(Answer(s, "Erase Data in Database", "y"));
  STEP(Settled(s));
  EXPECT_EQ(RecordCount("PHONES.DAT"), 0);
  EXPECT_THAT(Keys("PHONES1.IDX", 15), IsEmpty());
  EXPECT_EQ(FileBytes(Home("PHONES.1CL")), original);

  // Delete PHONEB: Esc to the question deletes nothing, Yes everything.
  STEP(Operation(s, 'd'));
  STEP(Answer(s, "All PHONEB FENK Files", "Escape"));
  EXPECT_TRUE(Exists(Home("PHONEB.1CL")));
  STEP(Operation(s, 'd'));
  STEP(Answer(s, "All PHONEB FENK Files", "y"));
  STEP(Settled(s));
  for (const char* name : {"PHONEB.1CL", "PHONEB.DAT", "PHONEB1.IDX", "PHONEB2.IDX"}) EXPECT_FALSE(Exists(Home(name))) << name;
  for (const char* name : {"PHONES.1CL", "PHONES.DAT", "PHONES1.IDX", "PHONES2.IDX"}) EXPECT_TRUE(Exists(Home(name))) << name;
  STEP(AltXEnds(s));
}

// Where the length-prefixed text stands in a record: the offset of its
// length byte (npos when absent).
size_t TextAt(const Bytes& record, const std::string& text) {
  const std::string wanted = std::string(1, char(text.size())) + text;
  const std::string bytes(record.begin(), record.end());
  return bytes.find(wanted);
}

// Type 2 from the menus: made, read into, its title changed through an edit
// of the setup (and an edit left with Esc changing nothing), the main menu
// title edited with code page 437 characters kept byte for byte, and the
// door showing all of it.
TEST_F(FenkmgrDatabaseEndToEnd, Type2MadeReadInEditedAndShownWithACodePage437Title) {
  WriteFile(Home("FENK.TTL"), "Caf\x82 \xCD Club\r\n");
  WriteFile(Home("CLUB.TXT"), "Ann Able,Springfield,\r\nBob Baker,Boston,\r\nCy Carter,Chicago,\r\n");
  ManagerSession s(home_, Installed());
  STEP(Expect(s, Desktop));

  s.Key("F5");
  STEP(Expect(s, "Type 2 Data Base Definition"));
  for (const char* cell : {"club", "10", "20", "100", "Club Members"}) {
    s.Type(cell);
    s.Key("Tab");
  }
  s.Key("Enter");
  STEP(Expect(s, "Input/Structure for Type 2 Db Line 1"));
  for (const char* cell : {"k", "Name", "20", "Name", "1", "r", "City", "15", "City", "30"}) {
    s.Type(cell);
    s.Key("Tab");
  }
  s.Key("M-d");
  STEP(ExpectGone(s, "Input/Structure for Type 2 Db Line"));
  STEP(Settled(s));
  EXPECT_EQ(RecordCount("CLUB.DAT"), 0);

  Operation(s, 'r');
  STEP(Expect(s, "File to Import"));
  s.Type("CLUB.TXT");
  s.Key("Enter");
  STEP(Answer(s, "3 Records Read into CLUB"));
  STEP(Settled(s));
  EXPECT_EQ(RecordCount("CLUB.DAT"), 3);
  EXPECT_THAT(Keys("CLUB1.IDX", 15), ElementsAre("ANN ABLE", "BOB BAKER", "CY CARTER"));

  // The main menu title: shown as read, two characters added, saved as
  // their code page 437 bytes with everything else as it was.
  s.Key("M-o");
  STEP(Expect(s, "Main Menu Title Edit"));
  s.Key("m");
  STEP(Expect(s, "Change Main Menu Title"));
  STEP(Expect(s, "Café ═ Club"));
  // To the end: the cursor's moves show nothing to wait for, and the keys
  // keep their order. (tmux sends End as the vt220 key the xterm
  // description calls Select.)
  for (int i = 0; i < 11; ++i) s.Key("Right", false);
  s.Key("Space", false);
  s.Key("'½'");
  s.Key("'╬'");
  s.Key("Enter");
  STEP(ExpectGone(s, "Change Main Menu Title"));
  STEP(Settled(s));
  EXPECT_EQ(FileBytes(Home("FENK.TTL")), Bytes({'C', 'a', 'f', 0x82, ' ', 0xCD, ' ', 'C', 'l', 'u', 'b', ' ', 0xAB, 0xCE,
                                                '\r', '\n'}));

  // An edit of the setup: only the title changes.
  const Bytes before = FileBytes(Home("CLUB.2CL"));
  const size_t title = TextAt(before, "Club Members");
  ASSERT_NE(title, std::string::npos);
  s.Key("F2");
  STEP(Expect(s, "Db Config Selector"));
  s.Key("Enter");
  STEP(Answer(s, "Database contains Data"));
  STEP(Expect(s, "Type 2 Data Base Definition"));
  for (int i = 0; i < 4; ++i) s.Key("Tab");
  s.Type("Club Roll");
  s.Key("Enter");
  STEP(Expect(s, "Input/Structure for Type 2 Db Line 1"));
  s.Key("Enter");  // Done, the default on the last line a database with data has
  STEP(ExpectGone(s, "Input/Structure for Type 2 Db Line"));
  STEP(Settled(s));
  const Bytes after = FileBytes(Home("CLUB.2CL"));
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(TextAt(after, "Club Roll"), title);
  for (size_t i = 0; i < after.size(); ++i) {
    if (i < title || i > title + 50) {
      ASSERT_EQ(after[i], before[i]) << "byte " << i;
    }
  }

  // Esc in the definition after a change: the file stays as it is.
  s.Key("F2");
  STEP(Expect(s, "Db Config Selector"));
  s.Key("Enter");
  STEP(Answer(s, "Database contains Data"));
  STEP(Expect(s, "Type 2 Data Base Definition"));
  s.Key("Tab");
  s.Type("99");
  s.Key("Escape");
  STEP(ExpectGone(s, "Type 2 Data Base Definition"));
  STEP(Settled(s));
  EXPECT_EQ(FileBytes(Home("CLUB.2CL")), after);

  // The door: the title with its characters, the new database title, the
  // records read in.
  s.Key("F8");
  STEP(Expect(s, DoorMainMenu));
  STEP(Expect(s, "Café ═ Club ½╬"));
  STEP(Expect(s, "Club Roll"));
  s.Key("a");
  STEP(Expect(s, "Selection :"));
  s.Key("d");
  STEP(Expect(s, "Display Selection Menu"));
  s.Key("1");
  STEP(Expect(s, "Display from the Begining"));
  s.Key("Enter");
  STEP(Expect(s, "Cy Carter"));
  const std::string shown = s.Screen();
  EXPECT_LT(shown.find("Ann Able"), shown.find("Bob Baker")) << shown;
  EXPECT_NE(shown.find("City: Springfield"), std::string::npos) << shown;
  s.Key("Enter");
  s.Key("q");
  STEP(Expect(s, "Options Menu"));
  s.Key("x");
  STEP(Expect(s, Desktop));
  STEP(AltXEnds(s));
}

std::string Hex(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : text) out += std::string{digits[c >> 4], digits[c & 15]};
  return out;
}

// Type 3 from the menus over a table that python-dbf writes now: the setup
// made through its two dialogs (with the sysop's shell run by F9 from inside
// the layout page, which is there as it was afterwards), the index built,
// and the door listing the table by its first key.
TEST_F(FenkmgrDatabaseEndToEnd, Type3SetupOverADbaseTableBuiltAndListedWithTheShellFromALayoutPage) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"Cy Carter", "Chicago"}, {"Ann Able", "Springfield"}, {"Bob Baker", "Boston"}};
  std::string records;
  for (const auto& [name, city] : rows)
    records += std::string(records.empty() ? "" : ",") + "{\"deleted\": false, \"values\": [\"" + Hex(name) +
               "\", \"" + Hex(city) + "\"]}";
  WriteFile(work_ + "/recipe.json",
            "{\"table\": \"MEMBERS\", \"fields\": [{\"name\": \"NAME\", \"type\": \"C\", \"length\": 20, \"decimals\": 0}, "
            "{\"name\": \"CITY\", \"type\": \"C\", \"length\": 12, \"decimals\": 0}], \"records\": [" +
                records + "]}");
  const std::string peer = std::string(FENK_SOURCE_DIR) + "/tests/dbase/peers/pydbf_peer.py";
  if (std::system(("/usr/bin/python3 -c 'import dbf' 2>/dev/null")) != 0) GTEST_SKIP() << "python3-dbf is missing";
  ASSERT_EQ(std::system(("/usr/bin/python3 '" + peer + "' make '" + home_ + "' '" + work_ + "/recipe.json'").c_str()), 0);
  for (const auto& e : fs::directory_iterator(home_))
    if (e.path().filename().string() != "MEMBERS.DBF") fs::rename(e.path(), Home("MEMBERS.DBF"));
  WriteFile(Home("FENK.TTL"), "Dbase Club\r\n");

  ManagerSession s(home_, Installed());
  STEP(Expect(s, Desktop));
  s.Key("F6");
  STEP(Expect(s, "Type 3 Data Base Definition"));
  for (const std::string& cell : {Home("MEMBERS.DBF"), std::string("10"), std::string("20"), std::string("100"),
                                 std::string("Members")}) {
    s.Type(cell);
    s.Key("Tab");
  }
  s.Key("Enter");
  STEP(Expect(s, "Type 3 Db  Fields"));
  STEP(Expect(s, "CITY"));
  for (const char* cell : {"k", "Name", "1", "1", "k", "City", "1", "30"}) {
    s.Type(cell);
    s.Key("Tab");
  }
  s.Key("F9");
  STEP(Expect(s, "You are Shelled from FENKMgr"));
  s.Type("exit");
  s.Key("Enter");
  STEP(Expect(s, "Type 3 Db  Fields"));
  const std::string page = s.Screen();
  EXPECT_NE(page.find("City"), std::string::npos) << page;
  s.Key("Enter");
  STEP(ExpectGone(s, "Type 3 Db  Fields"));
  STEP(Settled(s));
  EXPECT_TRUE(Exists(Home("MEMBERS.3CL")));
  EXPECT_THAT(Keys("MEMBERS1.IDX", 15), ElementsAre("~"));
  EXPECT_THAT(Keys("MEMBERS2.IDX", 12), ElementsAre("~"));

  Operation(s, 'b');
  STEP(Settled(s));
  EXPECT_THAT(Entries(Home("MEMBERS1.IDX"), 15),
              ElementsAre(Entry{"ANN ABLE", 2}, Entry{"BOB BAKER", 3}, Entry{"CY CARTER", 1}));
  EXPECT_THAT(Keys("MEMBERS2.IDX", 12), ElementsAre("BOSTON", "CHICAGO", "SPRINGFIELD"));

  s.Key("F8");
  STEP(Expect(s, DoorMainMenu));
  STEP(Expect(s, "Members"));
  s.Key("a");
  STEP(Expect(s, "Options Menu"));
  s.Key("d");
  STEP(Expect(s, "Display Selection Menu"));
  s.Key("1");
  STEP(Expect(s, "Display from the Begining"));
  s.Key("Enter");
  STEP(Expect(s, "Cy Carter"));
  const std::string shown = s.Screen();
  EXPECT_LT(shown.find("Ann Able"), shown.find("Bob Baker")) << shown;
  EXPECT_LT(shown.find("Bob Baker"), shown.find("Cy Carter")) << shown;
  s.Key("Enter");
  s.Key("q");
  STEP(Expect(s, "Options Menu"));
  s.Key("x");
  STEP(Expect(s, Desktop));
  STEP(AltXEnds(s));
}

// The store's fatal report on a damaged data file, met while the selector
// loads its setup: the terminal is given back, the report the store drew
// stands on it, and the terminal then reads a typed line as usual.
TEST_F(FenkmgrDatabaseEndToEnd, FatalStoreReportIsPrintedOnTheRestoredTerminalWhichStaysUsable) {
  port_.Dialog(DialogId::Type1Definition, {{form::Type1Name, "phones"}}, CommandOk);
  port_.Dialog(DialogId::Type1Keys, {{0, "Name"}, {1, "20"}, {2, "1"}}, CommandYes);
  Run(cmNewType1);
  Bytes data = FileBytes(Home("PHONES.DAT"));
  ASSERT_GE(data.size(), 8u);
  for (size_t i = 4; i < 8; ++i) data[i] = 0xFF;  // a free count of -1
  WriteFile(Home("PHONES.DAT"), std::string(data.begin(), data.end()));

  SessionOptions options = Installed();
  options.then = "printf 'Line: '; read -r line; echo \"GOT=$line\"";
  ManagerSession s(home_, options);
  STEP(Expect(s, Desktop));
  s.Key("F2");
  STEP(Expect(s, "Db Config Selector"));
  s.Key("Enter");
  STEP(Expect(s, "MODES=cooked"));
  const std::string after = s.Screen();
  EXPECT_NE(after.find("EXIT=0"), std::string::npos) << after;
  EXPECT_NE(after.find("Turbo Access Error"), std::string::npos) << after;
  EXPECT_NE(after.find("Range check error"), std::string::npos) << after;
  EXPECT_NE(after.find("See TACCESS.ERR for more information"), std::string::npos) << after;
  EXPECT_EQ(after.find("Db Config Selector"), std::string::npos) << after;
  EXPECT_TRUE(Exists(Home("TACCESS.ERR")));
  STEP(Expect(s, "Line:"));
  s.Type("ok");
  STEP(Expect(s, "Line: ok"));  // echoed as typed
  s.Key("Enter");
  STEP(Expect(s, "GOT=ok"));
}

}  // namespace
}  // namespace fenk::manager::setuptest
