// DOOR32.SYS and DOOR.SYS: reading their lines, what each says of the caller,
// the search beside "Dorinfo1.def", FENK_DROPFILE, FENK_CHARSET, damaged
// files, and the status area naming the file read.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "line_fixture.h"
#include "terminal/drop_files.h"
#include "terminal/line_endpoint.h"

namespace fenk::test {
namespace {

namespace fs = std::filesystem;
namespace screen = platform::screen;

// Appends the line end after every line, including the last one. An empty list gives an empty
// string.
std::string Join(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string out;
  for (const std::string& line : lines) out += line + end;
  return out;
}

// A DOOR32.SYS as a telnet host writes it; handle is the caller's socket.
std::vector<std::string> Door32(const std::string& commType, const std::string& handle) {
  return {commType, handle, "38400", "Mystic BBS v1.12", "7", "Jane Roe", "jroe", "55", "42", "1", "3"};
}

// A 52-line DOOR.SYS.
std::vector<std::string> DoorSys(const std::string& port = "COM1:") {
  // Only 31 lines are filled and the rest are padded blank up to 52. The tests index these lines:
  // port [0], baud [1], name [9], location [10], level [14], minutes [18] and graphics [19].
  std::vector<std::string> lines = {port,  "19200", "8",     "2",        "19200",     "Y",    "Y",    "Y",   "Y",
                                    "Bob Smith", "Austin, TX", "555-0100", "555-0101", "SECRET", "77", "12",
                                    "01/01/26", "2700", "45", "GR", "24", "N", "1", "1", "12/31/99", "9", "Z",
                                    "0", "0", "0", "9999"};
  while (lines.size() < 52) lines.push_back("");
  return lines;
}

// ---- Reading the lines ------------------------------------------------------

class DropLinesTest : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    char tmpl[] = "/tmp/fenk-droplines-XXXXXX";
    // An ASSERT in SetUp stops the test before its body runs when no temporary directory could be
    // made.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  // Binary mode writes the bytes exactly as given, so each test controls its own CR, LF and Ctrl-Z
  // bytes. Returns the full path.
  std::string Write(const std::string& bytes, const std::string& name = "door32.sys") {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  }
};

TEST_F(DropLinesTest, LineEndsCtrlZAndOverLongLines) {
  std::vector<std::string> lines;
  std::string problem;
  // CR LF, a lone LF and a lone CR each end a line, and an empty line is kept. The 1000-character
  // line is cut to DropFileLineLimit. Ctrl-Z (0x1a) ends the text, so "e" becomes a line without
  // any line end and "after" is never read.
  ASSERT_TRUE(ReadDropFileLines(Write("a\r\nb\nc\rd\r\n\r\n" + std::string(1000, 'x') + "\r\ne\x1a" "after"), lines,
                                problem));
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "d", "", std::string(DropFileLineLimit, 'x'), "e"}));
}

TEST_F(DropLinesTest, OnlyTheFirstPartOfAHugeFileIsRead) {
  std::vector<std::string> lines;
  std::string problem;
  // Each newline is one byte and one empty line, so three times the limit yields exactly
  // DropFileReadLimit lines.
  ASSERT_TRUE(ReadDropFileLines(Write(std::string(3 * DropFileReadLimit, '\n')), lines, problem));
  EXPECT_EQ(lines.size(), DropFileReadLimit);
}

TEST_F(DropLinesTest, APipeOrADirectoryIsNotReadAndNeverWaitedOn) {
  const std::string fifo = (dir / "door32.sys").string();
  // Opening a FIFO for reading with no writer would normally block. The test expects the call to
  // return false at once with this problem text.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::vector<std::string> lines;
  std::string problem;
  EXPECT_FALSE(ReadDropFileLines(fifo, lines, problem));  // returns at once: no writer is ever there
  EXPECT_EQ(problem, "not a regular file");
  // A directory and a missing path are also refused. Their problem text is not checked.
  EXPECT_FALSE(ReadDropFileLines(dir.string(), lines, problem));
  EXPECT_FALSE(ReadDropFileLines((dir / "missing").string(), lines, problem));
}

TEST_F(DropLinesTest, NamedFilesAreKnownByNameElseByTheirFirstLine) {
  // A known name is recognised in any letter case. Names it does not know, such as node2.drop, are
  // classified by their content: DOOR.SYS content, DOOR32.SYS content, or anything else as
  // Dorinfo.
  EXPECT_EQ(KindOfNamedDropFile(Write("x", "Door32.Sys")), DropFileKind::Door32);
  EXPECT_EQ(KindOfNamedDropFile(Write("x", "door.sys")), DropFileKind::DoorSys);
  EXPECT_EQ(KindOfNamedDropFile(Write("x", "DORINFO3.DEF")), DropFileKind::Dorinfo);
  EXPECT_EQ(KindOfNamedDropFile(Write(Join(DoorSys()), "node2.drop")), DropFileKind::DoorSys);
  EXPECT_EQ(KindOfNamedDropFile(Write(Join(Door32("2", "5")), "node3.drop")), DropFileKind::Door32);
  EXPECT_EQ(KindOfNamedDropFile(Write("THE BBS\r\nSam\r\n", "node4.drop")), DropFileKind::Dorinfo);
}

// ---- DOOR32.SYS -----------------------------------------------------------

class Door32Parse : public ::testing::Test {
 protected:
  int sv[2] = {-1, -1};
  // A real open descriptor is needed, because the parser checks that the handle line names one.
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0); }
  void TearDown() override {
    close(sv[0]);
    close(sv[1]);
  }
  // The number of the second socket end, written as the handle line.
  std::string Socket() const { return std::to_string(sv[1]); }
};

TEST_F(Door32Parse, ATelnetHostsFile) {
  const HostDropFile d = ParseDoor32Sys(Door32("2", Socket()));
  ASSERT_TRUE(d.usable) << d.problem;
  EXPECT_FALSE(d.local);
  EXPECT_EQ(d.comPort, 1);
  EXPECT_EQ(d.lineSetting, "fd:" + Socket());  // a socket speaks telnet
  EXPECT_EQ(d.baud, 38400);
  EXPECT_EQ(d.name, "Jane Roe");
  EXPECT_EQ(d.level, 55);
  EXPECT_EQ(d.minutes, 42);
  EXPECT_TRUE(d.ansi);
  EXPECT_FALSE(d.utf8);
  EXPECT_EQ(d.node, 3);
  EXPECT_EQ(d.location, "Node 3");
}

// A single line of the default file is replaced by text, and check examines the parse result.
struct Door32Case {
  const char* name;
  size_t line;  // 1-based
  std::string text;
  void (*check)(const HostDropFile&);
};

class Door32Lines : public Door32Parse, public ::testing::WithParamInterface<Door32Case> {};

// GetParam().line is 1-based, hence the -1 when indexing.
TEST_P(Door32Lines, Parse) {
  std::vector<std::string> lines = Door32("2", Socket());
  lines[GetParam().line - 1] = GetParam().text;
  GetParam().check(ParseDoor32Sys(lines));
}

// The last argument turns each case's name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Lines, Door32Lines,
    ::testing::Values(
        Door32Case{"LocalCommType", 1, "0",
                   [](const HostDropFile& d) {
                     // Comm type 0 is a local session with no caller line, yet it is still usable.
                     EXPECT_TRUE(d.usable);
                     EXPECT_TRUE(d.local);
                     EXPECT_EQ(d.lineSetting, "");
                   }},
        Door32Case{"SerialOnASocketIsRaw", 1, "1",
                   [](const HostDropFile& d) { EXPECT_EQ(d.lineSetting.substr(d.lineSetting.size() - 4), ":raw"); }},
        Door32Case{"UnknownCommType", 1, "3", [](const HostDropFile& d) { EXPECT_FALSE(d.usable); }},
        Door32Case{"BlankCommType", 1, "", [](const HostDropFile& d) { EXPECT_FALSE(d.usable); }},
        Door32Case{"HandleNotANumber", 2, "socket", [](const HostDropFile& d) { EXPECT_FALSE(d.usable); }},
        Door32Case{"NegativeHandle", 2, "-1", [](const HostDropFile& d) { EXPECT_FALSE(d.usable); }},
        Door32Case{"HandleNotOpen", 2, "987",
                   [](const HostDropFile& d) {
                     // The problem text names the handle exactly as it was given.
                     EXPECT_FALSE(d.usable);
                     EXPECT_EQ(d.problem, "handle 987 is not an open descriptor");
                   }},
        Door32Case{"StandardOutputHandleIsStdio", 2, "1",
                   [](const HostDropFile& d) { EXPECT_EQ(d.lineSetting, "stdio"); }},
        Door32Case{"AliasWhenNoRealName", 6, "   ", [](const HostDropFile& d) { EXPECT_EQ(d.name, "jroe"); }},
        Door32Case{"LevelNotANumber", 8, "high", [](const HostDropFile& d) { EXPECT_EQ(d.level, 0); }},
        Door32Case{"LevelAboveSixteenBitsIsTheMost", 8, "100000",
                   [](const HostDropFile& d) { EXPECT_EQ(d.level, 65535); }},
        Door32Case{"MinutesBlank", 9, "", [](const HostDropFile& d) { EXPECT_EQ(d.minutes, 0); }},
        Door32Case{"MinutesFirstWord", 9, "  17 minutes", [](const HostDropFile& d) { EXPECT_EQ(d.minutes, 17); }},
        Door32Case{"AsciiEmulation", 10, "0", [](const HostDropFile& d) { EXPECT_FALSE(d.ansi); }},
        Door32Case{"AvatarCountsAsAnsi", 10, "2", [](const HostDropFile& d) { EXPECT_TRUE(d.ansi); }},
        Door32Case{"Utf8Hint", 10, "1 UTF-8",
                   [](const HostDropFile& d) {
                     // "1 UTF-8" keeps ANSI from the first word and also sets UTF-8. The
                     // lower-case "1,utf8" case shows the hint is found without a space and in any
                     // case.
                     EXPECT_TRUE(d.ansi);
                     EXPECT_TRUE(d.utf8);
                   }},
        Door32Case{"Utf8HintLowerCase", 10, "1,utf8", [](const HostDropFile& d) { EXPECT_TRUE(d.utf8); }},
        Door32Case{"NodeNotANumber", 11, "x", [](const HostDropFile& d) { EXPECT_EQ(d.node, 0); }}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Door32Parse, NoNameAtAllOrTooFewLinesIsUnusable) {
  std::vector<std::string> lines = Door32("2", Socket());
  // Indexes 5 and 6 are the real name and alias lines. With both blank there is no name to use,
  // unlike the alias fallback case above.
  lines[5] = lines[6] = "";
  EXPECT_FALSE(ParseDoor32Sys(lines).usable);
  lines = Door32("2", Socket());
  lines.pop_back();
  const HostDropFile d = ParseDoor32Sys(lines);
  EXPECT_FALSE(d.usable);
  // Popping the node line leaves 10 lines, and the problem text reports both counts.
  EXPECT_EQ(d.problem, "only 10 of its 11 lines");
}

// ---- DOOR.SYS -------------------------------------------------------------

TEST(DoorSysParse, ThePortNameLevelMinutesAndGraphics) {
  const HostDropFile d = ParseDoorSys(DoorSys());
  ASSERT_TRUE(d.usable) << d.problem;
  EXPECT_FALSE(d.local);
  EXPECT_EQ(d.comPort, 1);
  EXPECT_EQ(d.lineSetting, "");  // FENK_COM1, as for "Dorinfo1.def"
  EXPECT_EQ(d.baud, 19200);
  EXPECT_EQ(d.node, 2);
  EXPECT_EQ(d.name, "Bob Smith");
  EXPECT_EQ(d.location, "Austin, TX");
  EXPECT_EQ(d.level, 77);
  EXPECT_EQ(d.minutes, 45);
  EXPECT_TRUE(d.ansi);
}

// 31 lines are the minimum this parser accepts.
TEST(DoorSysParse, ThirtyOneLinesAreEnoughThirtyAreNot) {
  std::vector<std::string> lines = DoorSys();
  lines.resize(31);
  EXPECT_TRUE(ParseDoorSys(lines).usable);
  lines.resize(30);
  EXPECT_FALSE(ParseDoorSys(lines).usable);
}

// COM0 is local, and COM1 to COM4 are accepted with or without the colon and in any case. COM5,
// COM10, LOCAL, blank and a bare "COM:" are refused. "GR" in any case means ANSI, "NG" and "7E" do
// not, and a UTF8 word after GR sets utf8.
TEST(DoorSysParse, PortsAndGraphics) {
  const struct {
    std::string port, graphics;
    bool usable, local;
    int comPort;
    bool ansi, utf8;
  } cases[] = {
      {"COM0:", "GR", true, true, 0, true, false},   {"COM4:", "NG", true, false, 4, false, false},
      {"com2:", "gr", true, false, 2, true, false},  {"COM3", "7E", true, false, 3, false, false},
      {"COM1:", "GR UTF8", true, false, 1, true, true}, {"COM5:", "GR", false, false, 0, false, false},
      {"COM10:", "GR", false, false, 0, false, false}, {"LOCAL", "GR", false, false, 0, false, false},
      {"", "GR", false, false, 0, false, false},       {"COM:", "GR", false, false, 0, false, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines = DoorSys(c.port);
    lines[19] = c.graphics;
    const HostDropFile d = ParseDoorSys(lines);
    EXPECT_EQ(d.usable, c.usable) << c.port;
    // For a refused port, only usability is checked.
    if (!c.usable) continue;
    EXPECT_EQ(d.local, c.local) << c.port;
    EXPECT_EQ(d.comPort, c.comPort) << c.port;
    EXPECT_EQ(d.ansi, c.ansi) << c.graphics;
    EXPECT_EQ(d.utf8, c.utf8) << c.graphics;
  }
}

// ---- The session from them ----------------------------------------------

class HostSessionTest : public LineFixture {
 protected:
  fs::path dir;

  void SetUp() override {
    StartSession(SerialKind::Uart, false);
    char tmpl[] = "/tmp/fenk-host-session-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // Points the drop-file search at this test's fresh directory, so no file outside it is ever
    // found.
    DropFileDir = dir.string() + "/";
  }
  void TearDown() override {
    unsetenv("FENK_DROPFILE");
    unsetenv("FENK_CHARSET");
    SetPortLine(1, std::string());
    SetLineUtf8(false);
    CallerUtf8 = false;
    fs::remove_all(dir);
    LineFixture::TearDown();
  }
  void Write(const std::string& name, const std::vector<std::string>& lines) {
    std::ofstream(dir / name, std::ios::binary) << Join(lines);
  }
  // Uses the fixture's doorSide descriptor as the handle, so the file names a line that is really
  // open.
  std::vector<std::string> Door32Here(const std::string& commType = "2") {
    return Door32(commType, std::to_string(doorSide));
  }
  // The local screen's rows run together, so that a wrapped message is whole.
  static std::string Flat() {
    std::string out;
    for (int r = 1; r <= screen::Rows; ++r) out += screen::RowText(r);
    return out;
  }
  // Thirteen lines with COM2 as the port, so a Dorinfo read is told apart by ComPort 2 and its
  // location line.
  static std::vector<std::string> Dorinfo() {
    return {"THE BBS", "Sam", "Sysop", "COM2", "9600 BAUD,N,8,1", " 0", "John", "Doe", "Springfield, IL", "1", "110",
            "45", "0"};
  }
};

TEST_F(HostSessionTest, Door32SysGivesTheSessionAndTheCallerLineOnItsSocket) {
  unsetenv("FENK_COM1");  // the host names the line itself
  Write("door32.sys", Door32Here());
  ReadDropFile();
  // State 3 follows a successful read. The refused cases below leave it at 2.
  EXPECT_EQ(DropFileState, 3);
  EXPECT_EQ(DropFileName, "DOOR32.SYS");
  EXPECT_FALSE(LocalMode);
  EXPECT_EQ(ComPort, 1);
  EXPECT_EQ(CallerName, "Jane Roe");
  EXPECT_EQ(SecurityLevel, 55);
  EXPECT_EQ(MinutesAllowed, 42);
  EXPECT_EQ(MinutesLeft, 42);
  EXPECT_TRUE(AnsiEnabled);
  EXPECT_EQ(NodeNumber, 3);
  EXPECT_FALSE(SessionOver);
  // Writing on ComPort and seeing the text arrive at the caller proves the handle from the file
  // became the caller line.
  OpenLine(ComPort);
  WriteLine("hello");
  EXPECT_NE(Received().find("hello\r\n"), std::string::npos);
}

// Each step adds a file and leaves the earlier ones in place, so each read shows the newly added
// kind outranking the files already there. The spellings differ on purpose to show the search
// ignores case.
TEST_F(HostSessionTest, TheSearchOrderIsDorinfoThenDoor32ThenDoorSys) {
  Write("DOOR.SYS", DoorSys());
  ReadDropFile();
  EXPECT_EQ(DropFileName, "DOOR.SYS");
  EXPECT_EQ(CallerName, "Bob Smith");

  Write("Door32.Sys", Door32Here());
  ReadDropFile();
  EXPECT_EQ(DropFileName, "DOOR32.SYS");
  EXPECT_EQ(CallerName, "Jane Roe");

  Write("dorinfo1.def", Dorinfo());
  ReadDropFile();
  // A Dorinfo read leaves DropFileName empty; only DOOR32.SYS and DOOR.SYS are named.
  EXPECT_EQ(DropFileName, "");
  EXPECT_EQ(CallerName, "John Doe");
  EXPECT_EQ(ComPort, 2);
  EXPECT_EQ(CallerLocation, "Springfield, IL");
}

TEST_F(HostSessionTest, FenkDropFileWinsOverTheSearchAsAFileOrADirectory) {
  // DORINFO1.DEF would win the ordinary search, so reading DOOR.SYS from node7 proves
  // FENK_DROPFILE is used instead.
  Write("DORINFO1.DEF", Dorinfo());
  fs::create_directory(dir / "node7");
  std::ofstream(dir / "node7" / "DOOR.SYS", std::ios::binary) << Join(DoorSys());
  setenv("FENK_DROPFILE", (dir / "node7").c_str(), 1);
  ReadDropFile();
  EXPECT_EQ(CallerName, "Bob Smith");
  EXPECT_EQ(NodeNumber, 2);

  // Named in another spelling: found ignoring case.
  setenv("FENK_DROPFILE", (dir / "node7" / "door.sys").c_str(), 1);
  ReadDropFile();
  EXPECT_EQ(DropFileName, "DOOR.SYS");
  EXPECT_FALSE(SessionOver);

  // A classic drop file of another node, by name.
  std::ofstream(dir / "DORINFO3.DEF", std::ios::binary) << Join(Dorinfo());
  setenv("FENK_DROPFILE", (dir / "DORINFO3.DEF").c_str(), 1);
  ReadDropFile();
  EXPECT_EQ(CallerName, "John Doe");
  EXPECT_EQ(DropFileName, "");
}

TEST_F(HostSessionTest, ANamedPlaceWithoutADropFileEndsTheDoorNotInALocalSession) {
  fs::create_directory(dir / "empty");
  for (const std::string& named : {(dir / "empty").string(), (dir / "nothing.sys").string()}) {
    // Reset on each pass, so that the second path is tested on its own.
    SessionOver = false;
    setenv("FENK_DROPFILE", named.c_str(), 1);
    ReadDropFile();
    EXPECT_TRUE(SessionOver) << named;
    EXPECT_EQ(DropFileState, 2);
    EXPECT_TRUE(LocalMode);
    // The search is in Flat() because the message may wrap across rows. LocalText() is printed
    // when it is not found.
    EXPECT_NE(Flat().find("Drop file refused: FENK_DROPFILE names " + named), std::string::npos) << LocalText();
  }
}

TEST_F(HostSessionTest, DoorSysComZeroIsALocalSessionThatShowsTheStatusArea) {
  Write("door.sys", DoorSys("COM0:"));
  ReadDropFile();
  EXPECT_TRUE(LocalMode);
  // COM0 makes the session local, yet the file still counts as read (state 3), unlike a refused
  // file.
  EXPECT_EQ(DropFileState, 3);
  EXPECT_EQ(SecurityLevel, 77);
  ShowStatusLine();
  EXPECT_EQ(screen::RowText(24).substr(0, 10), "Bob Smith ");
  EXPECT_EQ(screen::RowText(25).substr(0, 10), "Austin, TX");
  // The file name starts at column 45 of row 25.
  EXPECT_EQ(screen::RowText(25).substr(44, 8), "DOOR.SYS");
}

TEST_F(HostSessionTest, TheStatusAreaNamesTheDropFileAndUtf8ButNotDorinfo) {
  Write("DOOR32.SYS", Door32Here());
  setenv("FENK_CHARSET", "utf-8", 1);
  ReadDropFile();
  ShowStatusLine();
  // On row 24 the name is at column 1 and the baud at column 45. On row 25 the node location is at
  // column 1, minutes at column 31, file and charset at column 45 and the hangup key at column 62.
  EXPECT_EQ(screen::RowText(24).substr(0, 8), "Jane Roe");
  EXPECT_EQ(screen::RowText(24).substr(44, 10), "Baud=38400");
  EXPECT_EQ(screen::RowText(25).substr(0, 6), "Node 3");
  EXPECT_EQ(screen::RowText(25).substr(30, 13), "Min's Left=42");
  EXPECT_EQ(screen::RowText(25).substr(44, 16), "DOOR32.SYS UTF-8");
  EXPECT_EQ(screen::RowText(25).substr(61, 13), "Alt-H= Hangup");

  Write("DORINFO1.DEF", Dorinfo());
  unsetenv("FENK_CHARSET");
  ReadDropFile();
  ShowStatusLine();
  EXPECT_EQ(screen::RowText(25).substr(0, 43), "Springfield, IL               Min's Left=45");
  // After a Dorinfo read, columns 44 to 61 of row 25 stay blank, since no file name or charset is
  // shown there.
  EXPECT_EQ(screen::RowText(25).substr(43, 18), std::string(18, ' '));
}

TEST_F(HostSessionTest, TheCharsetSettingWinsOverTheHostsHint) {
  std::vector<std::string> lines = Door32Here();
  lines[9] = "1 UTF8";
  Write("door32.sys", lines);
  const struct {
    const char* setting;
    bool utf8;
  } cases[] = {{nullptr, true}, {"cp437", false}, {"UTF-8", true}, {"latin9", true}};
  for (const auto& c : cases) {
    if (c.setting)
      setenv("FENK_CHARSET", c.setting, 1);
    else
      unsetenv("FENK_CHARSET");
    ReadDropFile();
    EXPECT_EQ(CallerUtf8, c.utf8) << (c.setting ? c.setting : "unset");
  }
  lines[9] = "1";
  Write("door32.sys", lines);
  unsetenv("FENK_CHARSET");
  ReadDropFile();
  // Without the hint and without the setting, the caller is not UTF-8.
  EXPECT_FALSE(CallerUtf8);
}

TEST_F(HostSessionTest, ATypedUtf8LetterIsItsCodePage437ByteAndIsEchoedAsUtf8) {
  unsetenv("FENK_COM1");
  Write("door32.sys", Door32Here("1"));  // serial: no telnet on the socket
  setenv("FENK_CHARSET", "utf8", 1);
  ReadDropFile();
  OpenLine(ComPort);
  // é arrives as the UTF-8 bytes C3 A9 and is stored as code page 437 byte 0x82. The euro sign is
  // dropped.
  Type("Z\xc3\xa9" "d\xe2\x82\xac\r");  // the euro sign has no code page 437 form
  std::string text;
  InputText(text, 10);
  EXPECT_EQ(text, "Z\x82" "d");
  // The echo turns 0x82 back into its UTF-8 form and contains nothing for the dropped euro.
  EXPECT_EQ(Received(), "Z\xc3\xa9" "d");
}

TEST_F(HostSessionTest, ACodePage437CallerStillCannotTypeBytesAbove126) {
  Write("DOOR.SYS", DoorSys());
  ReadDropFile();
  OpenLine(ComPort);
  Type("Z\x82" "d\r");
  std::string text;
  InputText(text, 10);
  // Without UTF-8, the raw byte 0x82 is dropped rather than stored.
  EXPECT_EQ(text, "Zd");
}

// Damaged drop files: each ends the door in order (the session over, a
// message on the local screen), in a child so that a crash or a hang would
// show as such.
struct Damage {
  // The file is written under this name, and message is a text expected somewhere on the flattened
  // local screen.
  const char* name;
  const char* file;
  std::string bytes;
  const char* message;
};

class DamagedDropFiles : public HostSessionTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedDropFiles, EndTheSessionWithAMessage) {
  std::ofstream(dir / GetParam().file, std::ios::binary) << GetParam().bytes;
  // The child reports only through its exit status: 0 when the session was ended and the message
  // shown, 1 otherwise.
  const pid_t child = fork();
  if (child == 0) {
    alarm(10);  // a hang ends as a signal, which fails below
    ReadDropFile();
    const bool refused = SessionOver && Flat().find(GetParam().message) != std::string::npos;
    // _exit skips atexit handlers and static destructors, so the child does not run the test
    // framework's shutdown a second time.
    _exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // An alarm or a crash ends the child by a signal, and the signal number is printed.
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The 20-digit handle counts as not a number. Binary bytes fail on the comm type. 200001 bytes
// with no line end are one line. LF-only line ends are still counted as lines.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedDropFiles,
    ::testing::Values(
        Damage{"EmptyDoor32", "door32.sys", "", "only 0 of its 11 lines"},
        Damage{"ShortDoor32", "door32.sys", "2\r\n5\r\n38400\r\n", "only 3 of its 11 lines"},
        Damage{"Door32HandleClosed", "door32.sys", Join(Door32("2", "999")), "handle 999 is not an open descriptor"},
        Damage{"Door32HandleHuge", "door32.sys", Join(Door32("2", "99999999999999999999")), "is not a number"},
        Damage{"Door32BlankCommType", "door32.sys", Join(Door32("", "3")), "comm type"},
        Damage{"Door32Binary", "door32.sys", std::string("\0\xff\x01\x02\r\n", 6) + std::string(20, '\n'), "comm type"},
        Damage{"Door32OneHugeLine", "door32.sys", "2" + std::string(200000, '7'), "only 1 of its 11 lines"},
        Damage{"Door32NoNames", "door32.sys", Join({"0", "0", "0", "B", "1", " ", "", "1", "1", "1", "1"}),
               "no caller name"},
        Damage{"DoorSysShort", "DOOR.SYS", "COM1:\r\n2400\r\n", "only 2 of its 31 lines"},
        Damage{"DoorSysBadPort", "DOOR.SYS", Join(DoorSys("COM9:")), "is not COM0: to COM4:"},
        Damage{"DoorSysNoName", "DOOR.SYS",
               [] {
                 // Index 9 is the name line, set to blanks only.
                 std::vector<std::string> l = DoorSys();
                 l[9] = "   ";
                 return Join(l);
               }(),
               "no caller name"},
        Damage{"DoorSysUnixLineEndsButShort", "door.sys", Join({"COM1:", "2400", "8"}, "\n"), "only 3 of its 31"}),
    [](const auto& p) { return std::string(p.param.name); });

// A word for the baud, a blank level and a negative minutes value each read as 0, and the session
// goes on.
TEST_F(HostSessionTest, BlankAndWrongNumbersAreZeroNotAFailure) {
  std::vector<std::string> lines = DoorSys();
  lines[1] = "fast";
  lines[14] = "";
  lines[18] = "-5";
  Write("door.sys", lines);
  ReadDropFile();
  EXPECT_FALSE(SessionOver);
  EXPECT_EQ(BaudRate, 0);
  EXPECT_EQ(SecurityLevel, 0);
  EXPECT_EQ(MinutesAllowed, 0);
}

}  // namespace
}  // namespace fenk::test
