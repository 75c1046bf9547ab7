// The drop file, the local session without one, the status area and the
// closing of it.
#include <filesystem>
#include <fstream>

#include "line_fixture.h"

namespace fenk::test {
namespace {

namespace fs = std::filesystem;
namespace screen = platform::screen;

// Each test gets a fresh temporary directory, used as the drop file directory with a trailing
// slash added, and deletes it in TearDown.
class SessionTest : public LineFixture {
 protected:
  fs::path dir;

  void SetUp() override {
    StartSession(SerialKind::Uart, false);
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
    char tmpl[] = "/tmp/fenk-session-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    DropFileDir = dir.string() + "/";
  }
  void TearDown() override {
    fs::remove_all(dir);
    LineFixture::TearDown();
  }

  // Writes each line with CR LF. Binary mode keeps the stream from changing those bytes.
  void WriteDropFile(const std::vector<std::string>& lines, const std::string& name = "DORINFO1.DEF") {
    std::ofstream out(dir / name, std::ios::binary);
    for (const std::string& line : lines) out << line << "\r\n";
  }

  // Thirteen lines. By index: 3 is the port, 4 the baud, 6 and 7 the first and last names, 8 the
  // location, 9 graphics, 10 the level and 11 the minutes.
  static std::vector<std::string> Standard() {
    return {"THE BBS", "Sam",   "Sysop", "COM2", "9600 BAUD,N,8,1", " 0", "John",
            "Doe",     "Springfield, IL", "1",   "110",  "45",  "0"};
  }
};

// DropFileState is 3 after a drop file was read, against 2 when none was found.
TEST_F(SessionTest, StandardDropFile) {
  WriteDropFile(Standard());
  ReadDropFile();
  EXPECT_EQ(DropFileState, 3);
  EXPECT_FALSE(LocalMode);
  EXPECT_EQ(ComPort, 2);
  EXPECT_EQ(BaudRate, 9600);
  EXPECT_EQ(CallerFirstName, "John");
  EXPECT_EQ(CallerLastName, "Doe");
  EXPECT_EQ(CallerName, "John Doe");
  EXPECT_EQ(CallerLocation, "Springfield, IL");
  EXPECT_TRUE(AnsiEnabled);
  EXPECT_EQ(SecurityLevel, 110);
  EXPECT_EQ(MinutesAllowed, 45);
  EXPECT_EQ(MinutesLeft, 45);
  EXPECT_TRUE(LocalColour);
}

// `check` runs after the drop file is read, with `text` as the line that replaced the standard
// one.
struct LineCase {
  const char* name;
  size_t line;  // 0-based
  std::string text;
  void (*check)(const std::string&);
};

class DropFileLines : public SessionTest, public ::testing::WithParamInterface<LineCase> {};

// Replaces one line of the standard file, reads it, and checks what that one line produced.
TEST_P(DropFileLines, Parse) {
  std::vector<std::string> lines = Standard();
  lines[GetParam().line] = GetParam().text;
  WriteDropFile(lines);
  ReadDropFile();
  GetParam().check(GetParam().text);
}

// Numbers are taken from their first word after blanks or a tab. A trailing letter or a value over
// 16 bits gives 0. Graphics looks only at the first character, so " 1" is off. Names lose trailing
// blanks, the first name is cut to 20 characters and the location to 40.
INSTANTIATE_TEST_SUITE_P(
    Lines, DropFileLines,
    ::testing::Values(
        LineCase{"MinutesFirstWordAfterBlanks", 11, "  45 more text", [](const std::string&) { EXPECT_EQ(MinutesAllowed, 45); }},
        LineCase{"MinutesNotANumber", 11, "forty", [](const std::string&) { EXPECT_EQ(MinutesAllowed, 0); }},
        LineCase{"LevelWithTrailingLetters", 10, "100x", [](const std::string&) { EXPECT_EQ(SecurityLevel, 0); }},
        LineCase{"LevelTooBigForSixteenBits", 10, "70000", [](const std::string&) { EXPECT_EQ(SecurityLevel, 0); }},
        LineCase{"LevelAfterTab", 10, "\t250", [](const std::string&) { EXPECT_EQ(SecurityLevel, 250); }},
        LineCase{"BaudFirstWord", 4, "2400", [](const std::string&) { EXPECT_EQ(BaudRate, 2400); }},
        LineCase{"BaudNotANumber", 4, "LOCAL", [](const std::string&) { EXPECT_EQ(BaudRate, 0); }},
        LineCase{"GraphicsOff", 9, "0", [](const std::string&) { EXPECT_FALSE(AnsiEnabled); }},
        LineCase{"GraphicsOnlyFirstCharacter", 9, "1 ANSI", [](const std::string&) { EXPECT_TRUE(AnsiEnabled); }},
        LineCase{"GraphicsLeadingBlank", 9, " 1", [](const std::string&) { EXPECT_FALSE(AnsiEnabled); }},
        LineCase{"PortFourthCharacter", 3, "  COM4 extra", [](const std::string&) { EXPECT_EQ(ComPort, 4); }},
        LineCase{"PortZeroIsLocal", 3, "COM0",
                 [](const std::string&) {
                   EXPECT_EQ(ComPort, 0);
                   EXPECT_TRUE(LocalMode);
                   EXPECT_EQ(DropFileState, 3);
                   EXPECT_EQ(CallerName, "John Doe");
                   EXPECT_EQ(SecurityLevel, 110);
                   EXPECT_EQ(MinutesAllowed, 45);
                 }},
        LineCase{"NamesLoseTrailingBlanks", 6, "Mary   ", [](const std::string&) { EXPECT_EQ(CallerName, "Mary Doe"); }},
        LineCase{"FirstNameCutTo20", 6, "Bartholomew-Maximilian-Ignatius",
                 [](const std::string&) { EXPECT_EQ(CallerFirstName, "Bartholomew-Maximili"); }},
        LineCase{"LocationCutTo40", 8, std::string(45, 'L') + "  ",
                 [](const std::string&) { EXPECT_EQ(CallerLocation, std::string(40, 'L')); }}),
    [](const auto& p) { return std::string(p.param.name); });

// The file is written in lower case but must be found under the upper-case name.
TEST_F(SessionTest, DropFileFoundWhateverItsCase) {
  WriteDropFile(Standard(), "dorinfo1.def");
  ReadDropFile();
  EXPECT_EQ(DropFileState, 3);
  EXPECT_EQ(CallerName, "John Doe");
}

// With no drop file, the session falls back to fixed sysop defaults: local mode, port 0, no
// graphics.
TEST_F(SessionTest, NoDropFileGivesALocalSysopSession) {
  ReadDropFile();
  EXPECT_EQ(DropFileState, 2);
  EXPECT_TRUE(LocalMode);
  EXPECT_EQ(CallerName, "Sysop");
  EXPECT_EQ(CallerLastName, "");
  EXPECT_EQ(CallerLocation, "Local, No DorInfo1.Def");
  EXPECT_EQ(SecurityLevel, 32000);
  EXPECT_EQ(MinutesAllowed, 150);
  EXPECT_EQ(MinutesLeft, 150);
  EXPECT_EQ(ComPort, 0);
  EXPECT_EQ(BaudRate, 0);
  EXPECT_FALSE(AnsiEnabled);
}

// A drop file naming no usable port, or one that is not a file, ends the
// door at once with a line on the local screen: no session runs for a
// caller who cannot be there.
class UnusableDorinfo : public SessionTest, public ::testing::WithParamInterface<const char*> {};

// Each case replaces only the port line and expects the door ended, local mode, port 0, and the
// refusal text on the local screen.
TEST_P(UnusableDorinfo, EndsTheDoor) {
  std::vector<std::string> lines = Standard();
  lines[3] = GetParam();
  WriteDropFile(lines);
  ReadDropFile();
  EXPECT_TRUE(SessionOver);
  EXPECT_TRUE(LocalMode);
  EXPECT_EQ(ComPort, 0);
  EXPECT_NE(LocalText().find("Drop file refused: "), std::string::npos) << LocalText();
  EXPECT_NE(LocalText().find("names no port from COM0 to COM4"), std::string::npos) << LocalText();
}

// The cases are ports out of range, a non-digit, a missing number, an empty line and a word.
INSTANTIATE_TEST_SUITE_P(Ports, UnusableDorinfo, ::testing::Values("COM9", "COM5", "COMX", "COM", "", "LOCAL"));

// A directory with the drop file's name must be refused. The message wraps past one row, so all
// rows are joined before searching.
TEST_F(SessionTest, ADorinfoThatIsADirectoryEndsTheDoor) {
  fs::create_directory(dir / "DORINFO1.DEF");
  ReadDropFile();
  EXPECT_TRUE(SessionOver);
  EXPECT_NE(LocalText().find("Drop file refused: "), std::string::npos) << LocalText();
  std::string flat;  // the line is longer than one row
  for (int r = 1; r <= screen::Rows; ++r) flat += screen::RowText(r);
  EXPECT_NE(flat.find("DORINFO1.DEF: not a regular file"), std::string::npos) << LocalText();
}

// SessionOver is reset on each pass so one port's outcome cannot carry into the next. The expected
// port is the fourth character, so "COM10" gives '1' - '0' = 1.
TEST_F(SessionTest, UsablePortsStillStartASession) {
  for (const char* port : {"COM0", "COM1", "COM4", "COM10"}) {
    std::vector<std::string> lines = Standard();
    lines[3] = port;
    WriteDropFile(lines);
    SessionOver = false;
    ReadDropFile();
    EXPECT_FALSE(SessionOver) << port;
    EXPECT_EQ(ComPort, port[3] - '0') << port;
  }
}

// Five lines where thirteen are read: reading past the end makes the program exit with code 100.
TEST_F(SessionTest, MissingLinesEndTheProgramWithAnIoError) {
  WriteDropFile({"THE BBS", "Sam", "Sysop", "COM1", "2400"});
  EXPECT_EXIT(ReadDropFile(), ::testing::ExitedWithCode(100), "");
}

// The cursor is moved to (5,7) first, to show that drawing the status area puts it back.
TEST_F(SessionTest, StatusAreaItemsColumnsAndColours) {
  WriteDropFile(Standard());
  ReadDropFile();
  screen::GotoXY(5, 7);
  ShowStatusLine();
  const std::string row24 = screen::RowText(24);
  const std::string row25 = screen::RowText(25);
  EXPECT_EQ(row24.substr(0, 8), "John Doe");
  EXPECT_EQ(row24.substr(30, 9), "Level=110");
  EXPECT_EQ(row24.substr(44, 9), "Baud=9600");
  EXPECT_EQ(row24.substr(61, 11), "Graphics=On");
  EXPECT_EQ(row25.substr(0, 15), "Springfield, IL");
  EXPECT_EQ(row25.substr(30, 13), "Min's Left=45");
  EXPECT_EQ(row25.substr(61, 13), "Alt-H= Hangup");
  for (int row : {24, 25})
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(screen::CellAt(row, col).attr, 0x78) << row << "," << col;
  // The door's output stays above it, where the cursor was.
  EXPECT_EQ(screen::WindowTop(), 1);
  EXPECT_EQ(screen::WindowBottom(), 23);
  EXPECT_EQ(screen::WhereX(), 5);
  EXPECT_EQ(screen::WhereY(), 7);
  // Drawing the status area leaves CurrentColour at 99 and the text attribute reset.
  EXPECT_EQ(CurrentColour, 99);
  EXPECT_EQ(screen::TextAttr(), 0x0F);
}

// The red sequence appears twice in Received(). The status area reset the colour, so red has to be
// sent again, and "b" under colour 99 adds no sequence of its own.
TEST_F(SessionTest, AfterTheStatusAreaTheNextColourIsSentAgainAndWriteLineBlinks) {
  WriteDropFile(Standard());
  ReadDropFile();
  OpenLine();
  WriteRed("a");
  ShowStatusLine();
  WriteLine("b");  // colour 99: no sequence, blinking cyan on the local screen
  WriteRed("c");   // the red sequence again
  EXPECT_EQ(Received(), "\x1b[1;31mab\r\n\x1b[1;31mc");
  EXPECT_EQ(screen::CellAt(1, 2).attr, 0x83);
}

// The full name is 45 characters. "Level=110" is written at offset 30, so only "Featherst"
// (offsets 21 to 29) survives before it. "Smyth" lands at offsets 39 to 43, and the final "e" at
// 44 is covered by the baud item.
TEST_F(SessionTest, LongItemsAreOverwrittenByTheItemsToTheirRight) {
  std::vector<std::string> lines = Standard();
  lines[6] = "Maximilian-Alexander";
  lines[7] = "Featherstonehaugh-Smythe";
  lines[9] = "0";
  WriteDropFile(lines);
  ReadDropFile();
  ShowStatusLine();
  EXPECT_EQ(screen::RowText(24).substr(0, 44), "Maximilian-Alexander FeatherstLevel=110Smyth");
  EXPECT_EQ(screen::RowText(24).substr(61, 12), "Graphics=Off");
}

// Port 0 means a local session, yet the status area is still drawn. Only the start of the baud
// item is checked.
TEST_F(SessionTest, ComZeroStillShowsTheStatusArea) {
  std::vector<std::string> lines = Standard();
  lines[3] = "COM0";
  WriteDropFile(lines);
  ReadDropFile();
  ShowStatusLine();
  EXPECT_EQ(screen::RowText(24).substr(0, 8), "John Doe");
  EXPECT_EQ(screen::RowText(24).substr(44, 6), "Baud=9");
}

// With the FOSSIL layer, row 25 from offset 61 to the end of the 80 columns is 19 blanks.
TEST_F(SessionTest, FossilStatusAreaHasNoHangUpHint) {
  SelectSerialLayer(SerialKind::Fossil);
  WriteDropFile(Standard());
  ReadDropFile();
  ShowStatusLine();
  EXPECT_EQ(screen::RowText(25).substr(61), std::string(19, ' '));
  EXPECT_EQ(screen::RowText(25).substr(30, 13), "Min's Left=45");
}

// A line is written before the status area so the scroll has content above it. After removal the
// window covers all 25 rows and the cursor sits at column 1 of row 25.
TEST_F(SessionTest, RemoveStatusLineDropsTheHintAndScrollsOneLine) {
  WriteDropFile(Standard());
  ReadDropFile();
  WriteLine("top line");
  ShowStatusLine();
  RemoveStatusLine();
  EXPECT_EQ(CurrentColour, 99);
  EXPECT_EQ(screen::WindowTop(), 1);
  EXPECT_EQ(screen::WindowBottom(), 25);
  // Everything moved up one row; the old row 25 without its hint is row 24.
  EXPECT_EQ(LocalRow(23).substr(0, 8), "John Doe");
  EXPECT_EQ(LocalRow(24), "Springfield, IL               Min's Left=45");
  EXPECT_EQ(screen::CellAt(24, 70).attr, 0x78);
  EXPECT_EQ(LocalRow(25), "");
  EXPECT_EQ(screen::WhereY(), 25);
  EXPECT_EQ(screen::WhereX(), 1);
}

}  // namespace
}  // namespace fenk::test
