// The door run end to end: a caller on its line, the local screen dumped by
// the program, virtual time.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "door/caller_output.h"
#include "formats/database_files.h"
#include "formats/setup_files.h"
#include "store/store.h"

namespace fenk {
namespace {

namespace fs = std::filesystem;
using test::CallerSession;
using test::DropFile;
using test::EnterPrompt;
using test::Esc;
using test::Pad;
using test::PagePrompt;
using test::SessionOptions;

// The single byte that frames each menu row on both sides; expected rows are built as Bar, 72
// bytes of content and Bar again, so every framed row is 74 bytes wide.
const std::string Bar = "\xBA";

// A home directory with a title and the setups a test asks for.
class DoorHome {
 public:
  // mkdtemp fills in the XXXXXX of the writable pattern to make a fresh directory for each test,
  // and a default title is written at once so the door gets past its start; tests that need no
  // title call NoTitle.
  DoorHome() {
    char pattern[] = "/tmp/fenk-door-XXXXXX";
    path_ = mkdtemp(pattern);
    Title("Springfield Computer Club");
  }
  // Removes the whole tree, so setups, help files and database files written by a test go with it.
  ~DoorHome() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }

  // The temporary ofstream is flushed and closed at the end of the statement, so the title is
  // complete on disk before any door is started.
  void Title(const std::string& text) const { std::ofstream(path_ + "/FENK.TTL") << text << "\r\n"; }
  void NoTitle() const { fs::remove(path_ + "/FENK.TTL"); }
  // One key field, "Name" at position 1 and 20 long; the level is the read level a caller must
  // reach, and the default of 1 lets every caller see it.
  void Type1(const std::string& name, const std::string& title, int32_t level = 1) const {
    Type1Setup s;
    s.DbName = name;
    s.Title = title;
    s.ReadLevel = level;
    s.KeyPrompt[0] = "Name";
    s.KeyPosition[0] = 1;
    s.KeyLength[0] = 20;
    WriteType1Setup(path_ + "/" + name + ".1CL", s);
  }
  // The three levels govern reading, writing and editing; the setup has a single line holding one
  // key field.
  void Type2(const std::string& name, const std::string& title, int32_t read = 1, int32_t write = 1,
             int32_t edit = 1) const {
    Type2Setup s;
    s.DbName = name;
    s.Title = title;
    s.ReadLevel = read;
    s.WriteLevel = write;
    s.EditLevel = edit;
    s.LineCount = 1;
    s.Lines[0].FieldPrompt[0] = "Name";
    s.Lines[0].FieldLength[0] = 20;
    s.Lines[0].FieldKind[0] = FieldKey;
    s.Lines[0].FieldLabel[0] = "Name";
    WriteType2Setup(path_ + "/" + name + ".2CL", s);
    // The record store is set up before MakeType2Files creates the database's own files in the
    // home beside its .2CL setup.
    InitRecordStore(16);
    MakeType2Files(s, path_);
  }
  // The setup file's name comes from Type3SetupFileName rather than from the caller, and a single
  // level is used for all three operations.
  void Type3(const std::string& dbfPath, const std::string& title, int32_t level = 1) const {
    Type3Setup s;
    s.DbfPath = dbfPath;
    s.Title = title;
    s.ReadLevel = s.WriteLevel = s.EditLevel = level;
    WriteType3Setup(path_ + "/" + Type3SetupFileName(s), s);
  }
  void Help(int lines) const {
    std::ofstream out(path_ + "/FENK.HLP");
    for (int i = 1; i <= lines; ++i) out << "Help line " << (i < 10 ? "0" : "") << i << "\r\n";
  }

 private:
  std::string path_;
};

// The default drop file with graphics "1" asks for ANSI, which the byte-for-byte menu comparisons
// rely on; local-mode tests reset dropFile to start without one.
SessionOptions Options(const DoorHome& home, std::vector<std::string> args = {}) {
  SessionOptions o;
  o.home = home.path();
  o.args = std::move(args);
  o.dropFile = DropFile{};
  o.dropFile->graphics = "1";
  return o;
}

// The sequence a colour slot sends.
std::string Ansi(int colour) {
  // Slots missing from the switch fall back to code 37; e.g. Ansi(1) yields ESC "[1;34m" and
  // Ansi(7) yields ESC "[1;37m". Every sequence is bold, with the slot choosing only the colour
  // code.
  const char* code = "37";
  switch (colour) {
    case 0: code = "30"; break;
    case 1: code = "34"; break;
    case 2: code = "32"; break;
    case 3: code = "36"; break;
    case 4: code = "31"; break;
    case 5: code = "35"; break;
    case 14: code = "33"; break;
  }
  return std::string("\x1b[1;") + code + "m";
}
// Built once, these are the colour changes the expected menu is assembled from, and they are
// searched for in raw output.
const std::string Blue = Ansi(1), Green = Ansi(2), Cyan = Ansi(3), Yellow = Ansi(14), Black = Ansi(0);

std::string Centre(const std::string& text, int width) {
  // Half the free space, rounded down, goes in front and the rest behind; "Test Board" (10) in 64
  // gives 27 and 27, and the 49-byte banner in 71 gives 11 and 11.
  int front = (width - static_cast<int>(text.size())) / 2;
  return std::string(front, ' ') + text + std::string(width - front - text.size(), ' ');
}

// The main menu exactly as a caller with ANSI receives it, from its clear
// screen up to the prompt.
std::string ExpectedMainMenu(const std::string& title, const std::vector<std::pair<char, std::string>>& rows,
                             bool help, bool local) {
  // 49 bytes long: eight framing bytes on each side of a 33-byte spaced caption.
  const std::string banner =
      "\xB0\xB0\xB1\xB1\xB2\xB2\xDB\xDB  F E N K    M A I N    M E N U  \xDB\xDB\xB2\xB2\xB1\xB1\xB0\xB0";
  // The menu opens with colour slot 0 and the clear-screen sequence ESC "[2J"; the test looks for
  // that pair to find where the menu starts in the raw output.
  std::string s = Black + "\x1b[2J" + Blue + " \r\n";
  // The top border is 72 fill bytes between two corner bytes, which gives the same 74-byte width
  // as the framed rows.
  s += "\xC9" + std::string(72, '\xCD') + "\xBB\r\n";
  // One space plus the 71-wide centred banner fills the 72 bytes inside the bars, so the banner
  // starts after 12 spaces.
  s += Bar + Yellow + " " + Centre(banner, 71) + Blue + Bar + "\r\n";
  s += Bar + std::string(72, ' ') + Bar + "\r\n";
  // The title row is 2 spaces, 2 bytes, the title centred in 64, then 2 bytes and 2 spaces: 72 in
  // all.
  s += Bar + Yellow + "  \xB0\xB1" + Cyan + Centre(title, 64) + Yellow + "\xB1\xB0  " + Blue + Bar + "\r\n";
  s += "\xCC" + std::string(72, '\xCD') + "\xB9\r\n";
  auto row = [&](char key, const std::string& text) {
    // The key is yellow and the text green; 2 spaces, the 1-byte key and the 69-wide padded text
    // add up to the 72 inside the bars.
    s += Bar + "  " + Yellow + key + Green + Pad("    " + text, 69) + Blue + Bar + "\r\n";
  };
  for (const auto& [key, text] : rows) row(key, text);
  // A blank green row separates the databases from the help and exit rows.
  s += Bar + "  " + Green + std::string(70, ' ') + Blue + Bar + "\r\n";
  // The help row appears only when the home has FENK.HLP, and a local session's exit row omits the
  // return to the BBS.
  if (help) row('?', "Help");
  row('X', local ? "Exit FENK" : "Exit FENK and return to the BBS");
  s += "\xC8" + std::string(72, '\xCD') + "\xBC\r\n";
  // The prompt ends without a line end, so a comparison taken right after waiting for it ends
  // exactly here.
  s += Cyan + " Selection:";
  return s;
}

TEST(DoorSession, MainMenuReachesTheCallerByteForByte) {
  DoorHome home;
  home.Type1("PHONES", "Members' Phone List");
  home.Type1("SECRET", "Sysop Notes", 500);  // above the caller's 100: letter B is skipped
  // Reading and writing need 500 but editing needs only 100, so a caller at level 100 still
  // reaches one operation and MEMBERS is listed; it keeps letter C because the hidden SECRET still
  // takes B.
  home.Type2("MEMBERS", "Member Directory", 500, 500, 100);
  home.Help(3);
  CallerSession s(Options(home));
  ASSERT_TRUE(s.waitFor("Selection:"));
  std::string expected = ExpectedMainMenu("Springfield Computer Club",
                                          {{'A', "Members' Phone List"}, {'C', "Member Directory"}}, true, false);
  std::string raw = s.rawReceived();
  // Output sent before the menu's clear screen is cut off; everything from there on must match,
  // which also proves nothing was sent after the prompt.
  size_t start = raw.find(Black + "\x1b[2J");
  ASSERT_NE(start, std::string::npos);
  EXPECT_EQ(raw.substr(start), expected);

  // The local screen shows the same rows in the same colours, above the status area.
  test::LocalScreen local = s.localScreen();
  ASSERT_TRUE(local.valid);
  EXPECT_EQ(local.Row(2).substr(0, 74), "\xC9" + std::string(72, '\xCD') + "\xBB");
  EXPECT_EQ(local.Row(7).substr(0, 74), Bar + Pad("  A    Members' Phone List", 72) + Bar);
  EXPECT_EQ(local.Row(8).substr(0, 74), Bar + Pad("  C    Member Directory", 72) + Bar);
  EXPECT_EQ(local.Row(11).substr(0, 74), Bar + Pad("  X    Exit FENK and return to the BBS", 72) + Bar);
  EXPECT_EQ(local.RowTrimmed(13), " Selection:");
  EXPECT_EQ(local.Foreground(2, 1), 1);
  EXPECT_EQ(local.Foreground(3, 13), 14);
  EXPECT_EQ(local.Foreground(5, 40), 3);
  EXPECT_EQ(local.Foreground(7, 4), 14);
  EXPECT_EQ(local.Foreground(7, 10), 2);
  // Row 24 lies in the status area, which names the caller from the drop file.
  EXPECT_NE(local.Row(24).find("JOHN CALLER"), std::string::npos);

  // "b" (a hidden database) and "q" are not accepted; "a" is, in lower case.
  s.type("bqa");
  ASSERT_TRUE(s.waitFor("Display Selection Menu"));
  raw = s.rawReceived();
  // " Selection:" is 11 bytes long, so the byte after it is the echoed key, and it must be the
  // lower-case "a" alone.
  EXPECT_EQ(raw.substr(raw.find(" Selection:") + 11, 1), "a");
  s.type("x");
  EXPECT_EQ(s.waitForExit(), 0);
}

TEST(DoorSession, WithoutAnsiNoEscapeSequenceIsSent) {
  DoorHome home;
  home.Type1("PHONES", "Members' Phone List");
  SessionOptions o = Options(home);
  // Graphics "0" in the drop file must suppress every escape byte, clear screen and colour
  // included.
  o.dropFile->graphics = "0";
  CallerSession s(o);
  ASSERT_TRUE(s.waitFor("Selection:"));
  EXPECT_EQ(s.rawReceived().find('\x1b'), std::string::npos);
  s.type("X");
  EXPECT_EQ(s.waitForExit(), 0);
}

// 9 + 9 + 6 gives 24 databases, lettered A to W and then X for the 24th, the same key as exit; the
// X row shows "Table F", yet typing x ends the door, as the closing text on the local screen
// shows.
TEST(DoorSession, TheTwentyFourthDatabaseIsXAndExits) {
  DoorHome home;
  for (char c = 'A'; c <= 'I'; ++c) home.Type1(std::string("ONE") + c, std::string("List ") + c);
  for (char c = 'A'; c <= 'I'; ++c) home.Type2(std::string("TWO") + c, std::string("Records ") + c);
  for (char c = 'A'; c <= 'F'; ++c) home.Type3(std::string("C:\\DB\\THR") + c + ".DBF", std::string("Table ") + c);
  CallerSession s(Options(home));
  ASSERT_TRUE(s.waitFor("Selection:"));
  test::AnsiScreen screen = s.callerScreen();
  EXPECT_TRUE(screen.Contains(Bar + "  X    Table F"));
  EXPECT_TRUE(screen.Contains(Bar + "  W    Table E"));
  s.type("x");
  EXPECT_EQ(s.waitForExit(), 0);
  EXPECT_TRUE(s.localScreen().Contains("Thanks for Using the FENK Door, Version 3.3"));
}

// Without a drop file the door runs locally: every database is listed whatever its level, the exit
// row drops the BBS wording, keys come from the local keyboard and nothing reaches a line.
TEST(DoorSession, LocalModeListsEveryDatabase) {
  DoorHome home;
  home.Type1("PHONES", "Members' Phone List");
  home.Type1("SECRET", "Sysop Notes", 60000);
  home.Type2("MEMBERS", "Member Directory", 60000, 60000, 60000);
  SessionOptions o = Options(home);
  o.dropFile.reset();
  CallerSession s(o);
  test::LocalScreen local = s.localScreen();
  ASSERT_TRUE(local.valid);
  EXPECT_EQ(local.Row(7).substr(0, 74), Bar + Pad("  A    Members' Phone List", 72) + Bar);
  EXPECT_EQ(local.Row(8).substr(0, 74), Bar + Pad("  B    Sysop Notes", 72) + Bar);
  EXPECT_EQ(local.Row(9).substr(0, 74), Bar + Pad("  C    Member Directory", 72) + Bar);
  EXPECT_EQ(local.Row(11).substr(0, 74), Bar + Pad("  X    Exit FENK", 72) + Bar);
  s.typeLocal("x");
  EXPECT_EQ(s.waitForExit(), 0);
  EXPECT_EQ(s.rawReceived(), "");
}

// With /M only the local screen loses colour: the frame, a key and its row text all share one
// attribute, while the caller's output still contains the yellow sequence.
TEST(DoorSession, MonoSwitchKeepsTheLocalScreenColourless) {
  DoorHome home;
  home.Type1("PHONES", "Members' Phone List");
  CallerSession s(Options(home, {"/M"}));
  ASSERT_TRUE(s.waitFor("Selection:"));
  EXPECT_NE(s.rawReceived().find(Yellow), std::string::npos);  // the caller still gets colour
  test::LocalScreen local = s.localScreen();
  EXPECT_EQ(local.Row(7).substr(0, 74), Bar + Pad("  A    Members' Phone List", 72) + Bar);
  EXPECT_EQ(local.Attr(2, 1), local.Attr(7, 4));
  EXPECT_EQ(local.Attr(7, 4), local.Attr(7, 10));
  s.type("X");
  EXPECT_EQ(s.waitForExit(), 0);
}

TEST(DoorSession, ADatabaseOnTheCommandLineIsEnteredAtOnce) {
  DoorHome home;
  home.Type1("PHONES", "Members' Phone List");
  // PHONES exists as both a Type 1 and a Type 2 setup, so the digit after the dot alone decides
  // which database opens.
  home.Type2("PHONES", "Member Directory", 1, 1, 1);
  struct Case {
    std::vector<std::string> args;
    std::string menu;  // the database's first menu
  };
  const Case cases[] = {
      {{"/M", "PHONES.1"}, "Display Selection Menu"},
      {{"phones.1cl"}, "Display Selection Menu"},
      {{"/M", "PHONES.2"}, "Options Menu"},
      {{"phones.2cl"}, "Options Menu"},
  };
  // Each case starts a fresh door in the same home; the database menus' prompt "Selection :" has a
  // space, unlike the main menu's.
  for (const Case& c : cases) {
    const std::string& label = c.args.back();
    CallerSession s(Options(home, c.args));
    ASSERT_TRUE(s.waitFor("Selection :")) << label;
    std::string raw = s.rawReceived();
    EXPECT_EQ(raw.find("M A I N"), std::string::npos) << label;
    EXPECT_NE(raw.find(c.menu), std::string::npos) << label;
    // Started in a database, its menu offers Exit only.
    EXPECT_EQ(raw.find("Quit to FENK Main Menu"), std::string::npos) << label;
    EXPECT_TRUE(s.callerScreen().Contains("X    Exit FENK")) << label;
    test::LocalScreen local = s.localScreen();
    bool mono = c.args.front() == "/M";
    // The frame and title attributes are equal only when /M made the local screen colourless.
    EXPECT_EQ(local.Attr(2, 1) == local.Attr(3, 4), mono) << label;  // frame vs title
    s.type("x");
    EXPECT_EQ(s.waitForExit(), 0) << label;
  }
}

TEST(DoorSession, DatabaseArgumentsThatCannotBeEnteredShowTheMainMenu) {
  DoorHome home;
  home.Type1("PHONES", "Members' Phone List");
  home.Type1("HIDDEN", "Sysop Notes", 500);
  home.Type2("LOCKED", "Board Minutes", 500, 500, 500);
  // An unknown type, an unknown name, and databases whose levels the
  // caller (level 100) reaches for none of their operations.
  for (const std::string arg : {"PHONES.7", "NOSUCH.2", "HIDDEN.1", "LOCKED.2"}) {
    CallerSession s(Options(home, {arg}));
    ASSERT_TRUE(s.waitFor("Selection:")) << arg;
    test::AnsiScreen screen = s.callerScreen();
    EXPECT_TRUE(screen.Contains("M A I N")) << arg;
    EXPECT_TRUE(screen.Contains("B    Members' Phone List")) << arg;  // HIDDEN is A
    EXPECT_FALSE(screen.Contains("Board Minutes")) << arg;
    s.type("X");
    EXPECT_EQ(s.waitForExit(), 0) << arg;
  }
}

TEST(DoorSession, HelpPagesTwentyTwoLinesAndTheMainMenuComesBack) {
  DoorHome home;
  home.Type1("PHONES", "Members' Phone List");
  home.Help(45);
  CallerSession s(Options(home));
  ASSERT_TRUE(s.waitFor("Selection:"));
  s.type("?");
  ASSERT_TRUE(s.waitFor("Help line 22"));
  ASSERT_TRUE(s.waitFor(PagePrompt));
  s.waitQuiet();
  EXPECT_EQ(s.rawReceived().find("Help line 23"), std::string::npos);
  s.type("\r");
  ASSERT_TRUE(s.waitFor("Help line 44"));
  ASSERT_TRUE(s.waitFor(PagePrompt));
  s.type("\r");
  ASSERT_TRUE(s.waitFor("Help line 45"));
  ASSERT_TRUE(s.waitFor(EnterPrompt));
  s.type("\r");
  ASSERT_TRUE(s.waitFor("Help Done"));
  ASSERT_TRUE(s.waitFor("Selection:"));
  test::AnsiScreen screen = s.callerScreen();
  EXPECT_TRUE(screen.Contains("A    Members' Phone List"));
  EXPECT_TRUE(screen.Contains("?    Help"));
  std::string raw = s.rawReceived();
  size_t helpDone = raw.find("Help Done");
  // The colour change directly before "Help Done" must be slot 4's sequence.
  EXPECT_EQ(raw.substr(helpDone - Ansi(4).size(), Ansi(4).size()), Ansi(4));  // in red
  s.type("x");
  EXPECT_EQ(s.waitForExit(), 0);
}

TEST(DoorSession, EscapeAtAHelpPageEndsTheFile) {
  DoorHome home;
  home.Type1("PHONES", "Members' Phone List");
  home.Help(45);
  CallerSession s(Options(home));
  ASSERT_TRUE(s.waitFor("Selection:"));
  s.type("?");
  ASSERT_TRUE(s.waitFor(PagePrompt));
  s.type(Esc);
  ASSERT_TRUE(s.waitFor("Help Done"));
  ASSERT_TRUE(s.waitFor("Selection:"));
  std::string raw = s.rawReceived();
  EXPECT_EQ(raw.find("Help line 23"), std::string::npos);
  EXPECT_EQ(raw.find(EnterPrompt), std::string::npos);
  s.type("x");
  EXPECT_EQ(s.waitForExit(), 0);
}

TEST(DoorSession, CarrierDropInTheMainMenuEndsTheDoorCleanly) {
  // Both programs run against a fresh home; only fenk shows a hang-up key, and each names itself
  // differently in the closing text.
  for (const std::string program : {"fenk", "fenkfos"}) {
    DoorHome home;
    home.Type1("PHONES", "Members' Phone List");
    SessionOptions o = Options(home);
    o.program = program;
    CallerSession s(o);
    ASSERT_TRUE(s.waitFor("Selection:")) << program;
    test::LocalScreen before = s.localScreen();
    EXPECT_TRUE(before.Contains("Min's Left=60")) << program;
    EXPECT_EQ(before.Contains("Alt-H= Hangup"), program == "fenk");  // fenkfos has no hang-up key
    // After the line drops the door must still exit with 0, report the lost carrier locally and
    // clear the hang-up hint from the status area.
    s.hangUp();
    EXPECT_EQ(s.waitForExit(), 0) << program;
    test::LocalScreen local = s.localScreen();
    EXPECT_TRUE(local.Contains("Carrier lost!")) << program;
    EXPECT_FALSE(local.Contains("Alt-H= Hangup")) << program;  // the status area's hint is removed
    EXPECT_TRUE(local.Contains(program == "fenk" ? "Thanks for Using the FENK Door, Version 3.3"
                                                 : "Thanks for Using the FENK Door, Fossil Version 3.3"))
        << program;
  }
}

TEST(DoorSession, ExitSendsTwoLineEndsAndTheClosingTextStaysLocal) {
  DoorHome home;
  home.Type1("PHONES", "Members' Phone List");
  CallerSession s(Options(home));
  ASSERT_TRUE(s.waitFor("Selection:"));
  s.type("X");
  EXPECT_EQ(s.waitForExit(), 0);
  std::string raw = s.rawReceived();
  // After the prompt the caller receives only the echoed X, its line end and two more line ends;
  // the closing text appears only on the local screen.
  EXPECT_EQ(raw.substr(raw.find(" Selection:")), " Selection:X\r\n\r\n\r\n");
  EXPECT_EQ(raw.find("Thanks"), std::string::npos);
  EXPECT_TRUE(s.localScreen().Contains("Thanks for Using the FENK Door, Version 3.3"));
}

// A missing title ends the door with 0 before anything is sent, with a hint on the local screen
// only.
TEST(DoorSession, WithoutATitleTheDoorEndsBeforeTheCallerSeesAnything) {
  DoorHome home;
  home.Type1("PHONES", "Members' Phone List");
  home.NoTitle();
  CallerSession s(Options(home));
  EXPECT_EQ(s.waitForExit(), 0);
  EXPECT_EQ(s.rawReceived(), "");
  EXPECT_TRUE(s.localScreen().Contains("Use the FENKMGR to create a Title"));
}

// The valid PHONES setup does not help: one .2CL shorter than a record ends the door with code 100
// and a local runtime error message before anything is sent.
TEST(DoorSession, ASetupFileShorterThanOneRecordEndsWithARuntimeError) {
  DoorHome home;
  home.Type1("PHONES", "Members' Phone List");
  std::ofstream(home.path() + "/BROKEN.2CL") << "too short";
  CallerSession s(Options(home));
  EXPECT_EQ(s.waitForExit(), 100);
  EXPECT_EQ(s.rawReceived(), "");
  EXPECT_TRUE(s.localScreen().Contains("Runtime error 100 at "));
}

// FENK_BINARY_DIR is a macro supplied by the build; the path names the plain door program so it
// can be run through env.
std::string DoorProgram() { return std::string(FENK_BINARY_DIR) + "/src/door/app/fenk"; }

// env -u removes FENK, so the door must take its current directory as home; the menu can only list
// PHONES if that directory holds the home's setups.
TEST(DoorSession, WithoutFenkTheCurrentDirectoryIsHome) {
  DoorHome home;
  home.Type1("PHONES", "Members' Phone List");
  SessionOptions o = Options(home);
  o.program = "/usr/bin/env";
  o.args = {"-u", "FENK", DoorProgram()};
  CallerSession s(o);
  ASSERT_TRUE(s.waitFor("Selection:"));
  EXPECT_TRUE(s.callerScreen().Contains("A    Members' Phone List"));
  s.type("X");
  EXPECT_EQ(s.waitForExit(), 0);
}

// Two temporary directories keep the drop file's working directory apart from the home that FENK
// names with a trailing slash.
TEST(DoorSession, AFinalSlashOnFenkNamesTheSameHome) {
  DoorHome home, work;
  home.Type1("PHONES", "Members' Phone List");
  SessionOptions o = Options(home);
  o.workDir = work.path();  // the drop file's directory, not the home
  o.program = "/usr/bin/env";
  // env first removes any inherited FENK and then sets it, so the door sees only this value,
  // ending in a slash.
  o.args = {"-u", "FENK", "FENK=" + home.path() + "/", DoorProgram()};
  CallerSession s(o);
  ASSERT_TRUE(s.waitFor("Selection:"));
  EXPECT_TRUE(s.callerScreen().Contains("A    Members' Phone List"));
  // Without FENK.HLP, "?" is not an allowed key, so it is ignored and "Help Done" never appears.
  s.type("?");  // no FENK.HLP in the home: "?" is not offered
  s.type("X");
  EXPECT_EQ(s.waitForExit(), 0);
  EXPECT_EQ(s.rawReceived().find("Help Done"), std::string::npos);
}

}  // namespace
}  // namespace fenk
