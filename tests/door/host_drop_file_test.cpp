// The door started as today's Linux hosts start it: DOOR32.SYS with the
// caller's socket and no FENK_COMn, DOOR.SYS local and remote, "Dorinfo1.def"
// beside them, FENK_DROPFILE, and damaged drop files. End to end through the
// caller harness, on the virtual clock.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "door/caller_output.h"
#include "formats/setup_files.h"

namespace fenk {
namespace {

namespace fs = std::filesystem;
using test::CallerSession;
using test::DropFile;
using test::Endpoint;
using test::SessionOptions;

// A home with a title and one Type 1 database, "A" on the main menu.
class HostHome {
 public:
  // LIST needs level 10, below the level 55 that Door32 gives its caller, so it appears on the
  // main menu as A.
  HostHome() {
    char pattern[] = "/tmp/fenk-host-XXXXXX";
    path_ = mkdtemp(pattern);
    std::ofstream(path_ + "/FENK.TTL") << "Hosted Door Club\r\n";
    Type1Setup s;
    s.DbName = "LIST";
    s.Title = "Phone List";
    s.ReadLevel = 10;
    s.KeyPrompt[0] = "Name";
    s.KeyPosition[0] = 1;
    s.KeyLength[0] = 20;
    WriteType1Setup(path_ + "/LIST.1CL", s);
  }
  ~HostHome() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Every line, the last included, ends in CR LF.
std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// The caller's line is descriptor 3 in the door (caller_harness.h).
std::string Door32(const std::string& commType = "2", const std::string& handle = "3",
                   const std::string& emulation = "1") {
  // The default comm type and handle give a telnet socket on descriptor 3; the fields the tests
  // check later are the name "Jane Roe", level 55, emulation and node 4.
  return Join({commType, handle, "115200", "Synchronet 3.20", "12", "Jane Roe", "jroe", "55", "30", emulation, "4"});
}

std::string DoorSys(const std::string& port, const std::string& graphics, const std::string& minutes) {
  // The port is the first line and the caller's name the tenth; minutes and graphics are the only
  // other lines that callers vary.
  std::vector<std::string> lines = {port,       "38400",      "8",        "2",      "38400", "Y",   "Y",  "Y",
                                    "Y",        "Bob Smith",  "Austin, TX", "555",  "555",   "PW",  "77", "3",
                                    "01/01/26", "0",          minutes,    graphics, "24",    "N",   "",   "",
                                    "12/31/99", "5",          "Z",        "0",      "0",     "0",   "9999"};
  return Join(lines);
}

// A host that writes only DOOR32.SYS: its socket, no FENK_COMn.
SessionOptions Door32HostOptions(const HostHome& home, const std::string& program = "fenk") {
  // comPort 0 leaves out FENK_COMn, so the door can find its caller only through the socket named
  // in door32.sys, with a telnet endpoint on the harness side.
  SessionOptions o;
  o.program = program;
  o.home = home.path();
  o.dropFile.reset();
  o.comPort = 0;
  o.endpoint = Endpoint::Telnet;
  o.files = {{"door32.sys", Door32()}};
  return o;
}

class Door32Host : public ::testing::TestWithParam<const char*> {};

TEST_P(Door32Host, TheCallerOnTheSocketGetsTheMainMenuTelnetIsConsumedAndHangUpEndsTheDoor) {
  HostHome home;
  CallerSession s(Door32HostOptions(home, GetParam()));
  ASSERT_TRUE(s.waitFor("M A I N    M E N U"));
  ASSERT_TRUE(s.waitFor("Selection:"));
  // The door spoke telnet on the socket: it asked for character mode.
  EXPECT_EQ(s.wireReceived().rfind("\xff\xfb\x01", 0), 0u);
  EXPECT_TRUE(s.callerScreen().Contains("Hosted Door Club"));
  EXPECT_TRUE(s.callerScreen().Contains("Phone List"));
  EXPECT_NE(s.rawReceived().find("\x1b[1;34m"), std::string::npos);  // emulation 1: ANSI

  // Negotiation and subnegotiation from the client never reach the door as
  // keys: the X inside would end the door.
  s.typeRaw(std::string("\xff\xfb\x18\xff\xfa\x18\x00X\xff\xf0\xff\xfd\x01", 13));
  s.type("a");
  ASSERT_TRUE(s.waitFor("Selection"));
  EXPECT_TRUE(s.running());
  const test::LocalScreen local = s.localScreen();
  // The status area puts the name at column 0 and the level at 30 of row 24, and the node at 0 and
  // the drop file's name at 44 of row 25.
  EXPECT_EQ(local.Row(24).substr(0, 8), "JANE ROE");
  EXPECT_EQ(local.Row(24).substr(30, 8), "Level=55");
  EXPECT_EQ(local.Row(25).substr(0, 6), "Node 4");
  EXPECT_EQ(local.Row(25).substr(44, 10), "DOOR32.SYS");

  s.hangUp();
  EXPECT_EQ(s.waitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Programs, Door32Host, ::testing::Values("fenk", "fenkfos"));

TEST(Door32HostTest, FenkDropFileNamesTheNodesDirectory) {
  HostHome home;
  fs::create_directories(home.path() + "/node4");
  // No file goes through the harness; FENK_DROPFILE is the only way the door can find this
  // upper-case DOOR32.SYS in the node directory.
  std::ofstream(home.path() + "/node4/DOOR32.SYS", std::ios::binary) << Door32();
  SessionOptions o = Door32HostOptions(home);
  o.files.clear();
  o.env = {{"FENK_DROPFILE", home.path() + "/node4"}};
  CallerSession s(o);
  ASSERT_TRUE(s.waitFor("Selection:"));
  EXPECT_EQ(s.localScreen().Row(24).substr(0, 8), "JANE ROE");
  s.type("x");
  EXPECT_EQ(s.waitForExit(), 0);
}

TEST(DoorSysHostTest, Com0IsALocalSessionWithTheStatusArea) {
  HostHome home;
  SessionOptions o;
  o.home = home.path();
  o.dropFile.reset();
  o.files = {{"DOOR.SYS", DoorSys("COM0:", "GR", "45")}};
  CallerSession s(o);
  test::LocalScreen local;
  // A local session sends nothing to a line, so the local screen is polled, up to 500 times, until
  // the prompt appears.
  for (int i = 0; i < 500 && !local.Contains("Selection:"); ++i) local = s.localScreen();
  ASSERT_TRUE(local.Contains("Selection:")) << local.Text();
  EXPECT_TRUE(local.Contains("Exit FENK "));  // the local exit row
  EXPECT_FALSE(local.Contains("return to the BBS"));
  EXPECT_EQ(local.Row(24).substr(0, 9), "BOB SMITH");
  EXPECT_EQ(local.Row(25).substr(44, 8), "DOOR.SYS");
  s.typeLocal("x");
  EXPECT_EQ(s.waitForExit(), 0);
  EXPECT_EQ(s.rawReceived(), "");  // nothing went to a line
}

struct GraphicsCase {
  const char* graphics;
  bool ansi;
};

class DoorSysGraphics : public ::testing::TestWithParam<GraphicsCase> {};

TEST_P(DoorSysGraphics, GrGivesAnsiAndTheMinutesLineTheTimeLimit) {
  HostHome home;
  SessionOptions o;
  o.home = home.path();
  o.dropFile.reset();
  // The time limit is 4 minutes, so three virtual minutes must pass quietly and the fourth must
  // end the session.
  o.files = {{"door.sys", DoorSys("COM1:", GetParam().graphics, "4")}};  // FENK_COM1: the harness's line
  CallerSession s(o);
  ASSERT_TRUE(s.waitFor("Selection:"));
  EXPECT_EQ(s.rawReceived().find('\x1b') != std::string::npos, GetParam().ansi) << GetParam().graphics;
  EXPECT_EQ(s.localScreen().Row(24).substr(61, 12), GetParam().ansi ? "Graphics=On " : "Graphics=Off");
  EXPECT_EQ(s.localScreen().Row(25).substr(30, 12), "Min's Left=4");
  s.advanceClock(std::chrono::minutes(3));
  // Waiting for the door to ask for input again means the time limit message is checked after the
  // door has handled the clock jump.
  ASSERT_TRUE(s.waitForInput());
  EXPECT_EQ(s.rawReceived().find("Time limit exceeded!"), std::string::npos);
  s.advanceClock(std::chrono::minutes(1));
  ASSERT_TRUE(s.waitFor("Time limit exceeded!"));
  EXPECT_EQ(s.waitForExit(), 0);
}

// The graphics line itself names each case.
INSTANTIATE_TEST_SUITE_P(Lines, DoorSysGraphics,
                         ::testing::Values(GraphicsCase{"GR", true}, GraphicsCase{"NG", false},
                                           GraphicsCase{"7E", false}),
                         [](const auto& p) { return std::string(p.param.graphics); });

TEST(DorinfoBesideTheOthers, DorinfoWinsAndEverythingIsAsBefore) {
  HostHome home;
  SessionOptions o;
  o.home = home.path();
  o.dropFile = DropFile{};
  o.dropFile->graphics = "1";
  // door32.sys and DOOR.SYS are both present, yet the DropFile and FENK_COM1 decide everything: no
  // telnet bytes on the wire, the BBS exit row, and the status area filled from the default drop
  // file.
  o.files = {{"door32.sys", Door32()}, {"DOOR.SYS", DoorSys("COM0:", "GR", "45")}};
  CallerSession s(o);
  ASSERT_TRUE(s.waitFor("Selection:"));
  // The line of FENK_COM1 (a raw socketpair here), not DOOR32.SYS's telnet.
  EXPECT_EQ(s.wireReceived().find('\xff'), std::string::npos);
  EXPECT_TRUE(s.callerScreen().Contains("Exit FENK and return to the BBS"));
  const test::LocalScreen local = s.localScreen();
  EXPECT_EQ(local.RowTrimmed(24).substr(0, 11), "JOHN CALLER");
  EXPECT_EQ(local.RowTrimmed(25),
            "SPRINGFIELD, IL" + std::string(15, ' ') + "Min's Left=60" + std::string(18, ' ') + "Alt-H= Hangup");
  s.type("x");
  EXPECT_EQ(s.waitForExit(), 0);
}

// Damaged drop files: the door ends at once with 0, says why on standard
// error, and nothing reaches the line.
struct DamagedCase {
  const char* name;
  const char* file;
  std::string bytes;
  const char* program;
};

class DamagedHostFiles : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedHostFiles, NeverCrashOrHangTheDoor) {
  HostHome home;
  SessionOptions o;
  o.program = GetParam().program;
  o.home = home.path();
  o.dropFile.reset();
  o.comPort = 0;
  o.files = {{GetParam().file, GetParam().bytes}};
  // A damaged file must end the door within ten seconds, so a hang fails the test instead of
  // stalling the run.
  o.timeoutMs = 10000;
  CallerSession s(o);
  EXPECT_EQ(s.waitForExit(), 0);
  // Each case needs exit code 0, a reason on standard error and no byte on the line.
  EXPECT_NE(s.stderrText().find("Drop file refused"), std::string::npos) << s.stderrText();
  EXPECT_EQ(s.rawReceived(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedHostFiles,
    ::testing::Values(
        DamagedCase{"EmptyDoor32", "door32.sys", "", "fenk"},
        DamagedCase{"ShortDoor32", "DOOR32.SYS", "2\r\n3\r\n", "fenk"},
        DamagedCase{"HandleNotOpen", "door32.sys", Door32("2", "77"), "fenk"},
        DamagedCase{"HandleNotOpenFossil", "door32.sys", Door32("2", "77"), "fenkfos"},
        DamagedCase{"HandleWords", "door32.sys", Door32("2", "socket"), "fenk"},
        DamagedCase{"CommTypeNine", "door32.sys", Door32("9"), "fenk"},
        DamagedCase{"Binary", "door32.sys", std::string("\xff\xfe\0\x01\x02\x03", 6) + std::string(30, '\r'), "fenk"},
        DamagedCase{"OneEndlessLine", "door32.sys", std::string(300000, '2'), "fenkfos"},
        DamagedCase{"ShortDoorSys", "door.sys", "COM1:\r\n38400\r\n8\r\n", "fenk"},
        DamagedCase{"DoorSysPortWord", "DOOR.SYS", DoorSys("MODEM", "GR", "30"), "fenk"},
        DamagedCase{"DoorSysNoName", "DOOR.SYS",
                    [] {
                      // Deleting the name leaves its line empty rather than removing it, so every
                      // later field keeps its position.
                      std::string text = DoorSys("COM1:", "GR", "30");
                      return text.replace(text.find("Bob Smith"), 9, "");
                    }(),
                    "fenk"}),
    [](const auto& p) { return std::string(p.param.name); });

// A "Dorinfo1.def" that names no port a caller could be on, or that is a
// directory: the door ends at once, never a session with nobody there.
struct UnusableDorinfoCase {
  const char* name;
  // A null port means the test creates a directory named DORINFO1.DEF instead of writing a file.
  const char* port;  // nullptr: DORINFO1.DEF is a directory
  const char* program;
};

class UnusableDorinfo : public ::testing::TestWithParam<UnusableDorinfoCase> {};

TEST_P(UnusableDorinfo, EndsTheDoorAtOnce) {
  HostHome home;
  SessionOptions o;
  o.program = GetParam().program;
  o.home = home.path();
  if (GetParam().port) {
    // Only the drop file's port line changes; the rest of the file stays as the harness writes it.
    o.dropFile->port = GetParam().port;
  } else {
    o.dropFile.reset();
    // A directory in the file's place must be refused like a bad port, not opened as a drop file.
    std::filesystem::create_directory(home.path() + "/DORINFO1.DEF");
  }
  o.timeoutMs = 10000;
  CallerSession s(o);
  EXPECT_EQ(s.waitForExit(), 0);
  EXPECT_NE(s.stderrText().find("Drop file refused"), std::string::npos) << s.stderrText();
  EXPECT_EQ(s.rawReceived(), "");
}

INSTANTIATE_TEST_SUITE_P(Files, UnusableDorinfo,
                         ::testing::Values(UnusableDorinfoCase{"Com9", "COM9", "fenk"},
                                           UnusableDorinfoCase{"Com9Fossil", "COM9", "fenkfos"},
                                           UnusableDorinfoCase{"ComX", "COMX", "fenk"},
                                           UnusableDorinfoCase{"ComXFossil", "COMX", "fenkfos"},
                                           UnusableDorinfoCase{"Directory", nullptr, "fenk"},
                                           UnusableDorinfoCase{"DirectoryFossil", nullptr, "fenkfos"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace fenk
