// Caller sessions against the terminal probe: a real child process on each
// kind of caller line, in virtual time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "support/caller_harness.h"

namespace fenk::test {
namespace {

using std::chrono::minutes;

// Builds the options that start the terminal probe as a child process, passing each step as one
// argument in the given order; a "/F" step has to come first.
SessionOptions Probe(std::vector<std::string> steps, Endpoint endpoint = Endpoint::Socketpair) {
  SessionOptions options;
  options.program = "terminal_probe";
  options.args = std::move(steps);
  options.endpoint = endpoint;
  return options;
}

// Counts matches by restarting each search one byte after the last match, so overlapping matches
// count: Count("aaa", "aa") is 2. An empty `what` matches at every position, giving text.size() +
// 1.
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

// Enter ends the field and echoes the result as "=> [hello]". Esc ends the text step with nothing
// kept, so "bye" gives "=> []". The probe's last stderr line reports no carrier loss.
TEST(ProbeSession, CallerTypesAndSeesTheEcho) {
  CallerSession s(Probe({"write:first", "write:second", "field:10", "text:10"}));
  ASSERT_TRUE(s.waitFor("field? "));
  s.type("hello\r");
  ASSERT_TRUE(s.waitFor("=> [hello]"));
  ASSERT_TRUE(s.waitFor("text? "));
  s.type("bye\x1b");
  ASSERT_TRUE(s.waitFor("=> []"));
  EXPECT_EQ(s.waitForExit(), 0);
  EXPECT_NE(s.stderrText().find("probe: end over=0 lost=0"), std::string::npos);
  const LocalScreen local = s.localScreen();
  EXPECT_TRUE(local.Contains("field? hello"));
  EXPECT_TRUE(local.Contains("Terminal probe done"));
}

// The two status rows sit at the foot of the local screen. The substr offsets are 0-based, so
// offset 30 is screen column 31. The door's window stops at row 23, and none of these items may
// reach the caller's raw stream.
TEST(ProbeSession, StatusAreaOnTheLocalScreenOnly) {
  CallerSession s(Probe({"field:5"}));
  ASSERT_TRUE(s.waitFor("field? "));
  const LocalScreen local = s.localScreen();
  ASSERT_TRUE(local.valid);
  EXPECT_EQ(local.Row(24).substr(0, 11), "JOHN CALLER");
  EXPECT_EQ(local.Row(24).substr(30, 9), "Level=100");
  EXPECT_EQ(local.Row(24).substr(44, 9), "Baud=2400");
  EXPECT_EQ(local.Row(24).substr(61, 12), "Graphics=Off");
  EXPECT_EQ(local.Row(25).substr(0, 15), "SPRINGFIELD, IL");
  EXPECT_EQ(local.Row(25).substr(30, 13), "Min's Left=60");
  EXPECT_EQ(local.Row(25).substr(61, 13), "Alt-H= Hangup");
  // The colours of the first cell of row 24 and the last cell of row 25, so both status rows are
  // painted across their full width.
  EXPECT_EQ(local.Foreground(24, 1), 8);
  EXPECT_EQ(local.Background(25, 80), 7);
  EXPECT_EQ(local.windowBottom, 23);
  EXPECT_EQ(s.rawReceived().find("Level="), std::string::npos);
  s.type("\r");
  EXPECT_EQ(s.waitForExit(), 0);
  // At the end the hint is gone; the screen has moved up by one line, and by
  // one more for the closing text.
  const LocalScreen last = s.localScreen();
  // After exit the hint line is dropped and the screen scrolls up by two rows, one for the removal
  // and one for the closing text, so the old rows 24 and 25 are now rows 22 and 23.
  EXPECT_EQ(last.Row(22).substr(0, 11), "JOHN CALLER");
  EXPECT_EQ(last.Row(23).substr(30, 13), "Min's Left=60");
  EXPECT_EQ(last.Row(23).find("Alt-H"), std::string::npos);
  EXPECT_EQ(last.RowTrimmed(24), "Terminal probe done");
}

// The same probe run with "/F" as its first argument. The time item is still drawn in the FOSSIL
// door, but the hang-up hint is not.
TEST(ProbeSession, FossilStatusAreaHasNoHangUpHint) {
  CallerSession s(Probe({"/F", "field:5"}));
  ASSERT_TRUE(s.waitFor("field? "));
  const LocalScreen local = s.localScreen();
  EXPECT_EQ(local.Row(25).substr(30, 13), "Min's Left=60");
  EXPECT_EQ(local.RowTrimmed(25).find("Alt-H"), std::string::npos);
  s.type("\r");
  EXPECT_EQ(s.waitForExit(), 0);
}

// The default drop file leaves graphics off. Colour steps then send nothing to the caller, and the
// clear step sends a single form feed in place of an escape sequence.
TEST(ProbeSession, WithoutAnsiNoEscapeReachesTheCaller) {
  CallerSession s(Probe({"colours", "clear", "field:5"}));
  ASSERT_TRUE(s.waitFor("field? "));
  s.type("\r");
  EXPECT_EQ(s.waitForExit(), 0);
  const std::string raw = s.rawReceived();
  EXPECT_EQ(raw.find('\x1b'), std::string::npos);
  EXPECT_EQ(Count(raw, "\f"), 1);
  EXPECT_EQ(s.callerScreen().RowTrimmed(1), "Cleared");
}

// Setting the drop file's graphics field to "1" turns ANSI on. The row "R1R2GR3" puts R1R2 in
// columns 1 to 4 with one red sequence, G in column 5, and R3 from column 6, so red is sent only
// twice.
TEST(ProbeSession, AnsiColoursOnTheCallersScreen) {
  SessionOptions options = Probe({"colours", "field:5"});
  options.dropFile->graphics = "1";
  CallerSession s(options);
  ASSERT_TRUE(s.waitFor("field? "));
  EXPECT_EQ(Count(s.rawReceived(), "\x1b[1;31m"), 2);  // red, green, red again
  const AnsiScreen screen = s.callerScreen();
  EXPECT_EQ(screen.RowTrimmed(1), "R1R2GR3");
  EXPECT_EQ(screen.At(1, 1).fg, AnsiRed);
  EXPECT_TRUE(screen.At(1, 1).bold);
  EXPECT_EQ(screen.At(1, 5).fg, AnsiGreen);
  EXPECT_EQ(screen.At(1, 6).fg, AnsiRed);
  EXPECT_EQ(screen.At(2, 1).fg, AnsiYellow);
  s.type("\r");
  EXPECT_EQ(s.waitForExit(), 0);
}

// `result` is the text expected between the brackets of the probe's log line for the interrupted
// field.
struct DropCase {
  const char* name;
  Endpoint endpoint;
  bool fossil;
  const char* result;
};

class CarrierDrop : public ::testing::TestWithParam<DropCase> {};

// A caller who closes the connection is a carrier drop: the door reports it
// locally once and ends instead of lingering.
TEST_P(CarrierDrop, DoorEndsAtOnce) {
  // Two writes come first, then two fields. The caller types "ab" into the first field and then
  // closes the connection, and the door must exit 0 within three seconds.
  const DropCase& c = GetParam();
  std::vector<std::string> steps{"write:a", "write:b", "field:10", "field:10"};
  if (c.fossil) steps.insert(steps.begin(), "/F");
  CallerSession s(Probe(steps, c.endpoint));
  ASSERT_TRUE(s.waitFor("field? "));
  s.type("ab");
  ASSERT_TRUE(s.waitFor("ab"));
  const auto before = std::chrono::steady_clock::now();
  s.hangUp();
  EXPECT_EQ(s.waitForExit(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
  const std::string log = s.stderrText();
  // The log shows the interrupted field's result with over=1 and lost=1, and the streamed "<<"
  // makes a failure print the whole log.
  EXPECT_NE(log.find(std::string("field:10 => [") + c.result + "] over=1 lost=1"), std::string::npos) << log;
  EXPECT_EQ(Count(log, "field:10"), 1) << log;  // the second input never ran
  EXPECT_EQ(s.localScreen().Count("Carrier lost!"), 1);
}

// On the four non-FOSSIL lines the interrupted field's result is the reserved byte, escaped in the
// log. The FOSSIL lines return an empty result.
INSTANTIATE_TEST_SUITE_P(Lines, CarrierDrop,
                         ::testing::Values(DropCase{"Socket", Endpoint::Socketpair, false, "\\xe3"},
                                           DropCase{"Telnet", Endpoint::Telnet, false, "\\xe3"},
                                           DropCase{"Stdio", Endpoint::Stdio, false, "\\xe3"},
                                           DropCase{"Pty", Endpoint::Pty, false, "\\xe3"},
                                           DropCase{"FossilSocket", Endpoint::Socketpair, true, ""},
                                           DropCase{"FossilStdio", Endpoint::Stdio, true, ""}),
                         [](const auto& p) { return std::string(p.param.name); });

// `start` is the virtual clock's starting time, handed to the harness as its clockStart.
struct IdleCase {
  const char* name;
  const char* start;
  bool fossil;
};

class Inactivity : public ::testing::TestWithParam<IdleCase> {};

// The caller never types. After 2 virtual minutes there are no bells. At 3, 4 and 5 minutes the
// door rings ten bells, ten more, and then times out. AcrossMidnight starts at 23:58, so the 5
// minutes run past 00:00.
TEST_P(Inactivity, BellsThenTimeOut) {
  SessionOptions options = Probe({"field:10"});
  if (GetParam().fossil) options.args.insert(options.args.begin(), "/F");
  options.clockStart = GetParam().start;
  CallerSession s(options);
  ASSERT_TRUE(s.waitFor("field? "));
  s.advanceClock(minutes(2));
  s.waitQuiet(150);
  EXPECT_EQ(Count(s.rawReceived(), "\a"), 0);
  s.advanceClock(minutes(1));
  ASSERT_TRUE(s.waitFor(std::string(10, '\a')));
  s.waitQuiet(150);
  EXPECT_EQ(Count(s.rawReceived(), "\a"), 10);
  s.advanceClock(minutes(1));
  ASSERT_TRUE(s.waitFor(std::string(10, '\a')));
  EXPECT_TRUE(s.running());
  s.advanceClock(minutes(1));
  ASSERT_TRUE(s.waitFor("Input Time limit exceeded!\r\n"));
  EXPECT_EQ(s.waitForExit(), 0);
  EXPECT_EQ(Count(s.rawReceived(), "\a"), 20);
}

INSTANTIATE_TEST_SUITE_P(Clock, Inactivity,
                         ::testing::Values(IdleCase{"Morning", "2026-12-12T10:00:00", false},
                                           IdleCase{"AcrossMidnight", "2026-12-12T23:58:00", false},
                                           IdleCase{"Fossil", "2026-12-12T10:00:00", true}),
                         [](const auto& p) { return std::string(p.param.name); });

// The sysop's key restarts the five minutes; the caller's keys do not.
TEST(ProbeSession, OnlyLocalKeysRestartTheInactivityClock) {
  // Each session runs twice, once with a sysop key and once with a caller key. Both start at
  // 10:00, and the key arrives at 10:03, after the first bells.
  for (const bool local : {true, false}) {
    CallerSession s(Probe({"field:10"}));
    ASSERT_TRUE(s.waitFor("field? "));
    s.advanceClock(minutes(3));
    ASSERT_TRUE(s.waitFor(std::string(10, '\a')));
    if (local)
      s.typeLocal("k");
    else
      s.type("k");
    ASSERT_TRUE(s.waitFor("k"));
    s.advanceClock(minutes(2));  // 10:05
    // The caller's key did not restart the count, so 10:05 is five minutes after the start and the
    // field times out.
    if (!local) {
      EXPECT_TRUE(s.waitFor("Input Time limit exceeded!")) << "caller's key";
      EXPECT_EQ(s.waitForExit(), 0);
      // The caller's session has ended, so skip to the sysop's pass.
      continue;
    }
    // The sysop's key at 10:03 restarted the five minutes. Nothing happens at 10:05, and the
    // timeout comes at 10:08.
    s.waitQuiet(150);
    EXPECT_TRUE(s.running());  // the warnings were given already; no new bells
    s.advanceClock(minutes(3));  // 10:08
    EXPECT_TRUE(s.waitFor("Input Time limit exceeded!")) << "sysop's key";
    EXPECT_EQ(s.waitForExit(), 0);
  }
}

// This is the session limit from the drop file, not the inactivity limit. Two minutes from 23:59
// ends at 00:01, and the door must still be running after the first minute.
TEST(ProbeSession, TimeLimitAcrossMidnight) {
  SessionOptions options = Probe({"field:10"});
  options.clockStart = "2026-12-12T23:59:00";
  options.dropFile->minutes = "2";
  CallerSession s(options);
  ASSERT_TRUE(s.waitFor("field? "));
  s.advanceClock(minutes(1));
  s.waitQuiet(150);
  EXPECT_TRUE(s.running());
  s.advanceClock(minutes(1));
  ASSERT_TRUE(s.waitFor("Time limit exceeded!\r\n"));
  EXPECT_EQ(s.waitForExit(), 0);
}

// The first field takes no characters and ends on the CR. The XOFF then halts the 200-line listing
// after fewer than 10 lines. The "z" that resumes output is swallowed, which is why the next field
// returns exactly "ok".
TEST(ProbeSession, XoffPausesUntilTheNextCharacterWhichIsNotDelivered) {
  CallerSession s(Probe({"field:0", "list:200", "field:10"}));
  ASSERT_TRUE(s.waitFor("field? "));
  s.type("\r\x13");  // ends the first input, then XOFF
  s.waitQuiet(300);
  EXPECT_EQ(s.rawReceived().find("List done"), std::string::npos);
  EXPECT_LT(Count(s.rawReceived(), "Line "), 10);
  EXPECT_TRUE(s.running());
  s.type("z");
  ASSERT_TRUE(s.waitFor("List done"));
  EXPECT_EQ(Count(s.rawReceived(), "Line "), 200);
  ASSERT_TRUE(s.waitFor("field? "));
  s.type("ok\r");
  EXPECT_TRUE(s.waitFor("=> [ok]"));
  EXPECT_EQ(s.waitForExit(), 0);
}

// The "z" resumes output, and Ctrl-K then discards what was still queued, so only some of the 200
// lines arrive (over 150 but under 200). The Ctrl-K leaves a CR waiting, which ends the next field
// empty.
TEST(ProbeSession, CtrlKDropsQueuedOutputAndTheNextInputSeesEnter) {
  CallerSession s(Probe({"field:0", "list:200", "field:10"}));
  ASSERT_TRUE(s.waitFor("field? "));
  s.type("\r\x13");
  s.waitQuiet(300);
  s.type("z\x0b");  // resume, then Ctrl-K
  ASSERT_TRUE(s.waitFor("List done"));
  ASSERT_TRUE(s.waitFor("field? "));
  EXPECT_TRUE(s.waitFor("=> []"));  // nobody typed: the queued CR
  EXPECT_EQ(s.waitForExit(), 0);
  const int lines = Count(s.rawReceived(), "Line ");
  EXPECT_LT(lines, 200);
  EXPECT_GT(lines, 150);
}

// The reserved byte sits between two ordinary keys. The field receives only "ab", so the byte is
// neither stored nor echoed.
TEST(ProbeSession, ReservedCharacterIsNeverDelivered) {
  CallerSession s(Probe({"field:10"}));
  ASSERT_TRUE(s.waitFor("field? "));
  s.type("a\xe3" "b\r");
  EXPECT_TRUE(s.waitFor("=> [ab]"));
  EXPECT_EQ(s.waitForExit(), 0);
}

// Each line must start exactly where the previous one ended, so a lost, repeated or reordered byte
// fails at that line. Each line is 76 bytes, which fits the 96-byte buffer.
TEST(ProbeSession, PtyLineGetsEveryCharacterInOrder) {
  CallerSession s(Probe({"list:500", "field:5"}, Endpoint::Pty));
  ASSERT_TRUE(s.waitFor("field? "));
  const std::string raw = s.rawReceived();
  size_t at = 0;
  for (int i = 1; i <= 500; ++i) {
    char line[96];
    std::snprintf(line, sizeof line,
                  "Line %04d abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789\r\n", i);
    const size_t found = raw.find(line, at);
    ASSERT_EQ(found, at) << "line " << i;
    at = found + std::strlen(line);
  }
  s.type("\r");
  EXPECT_EQ(s.waitForExit(), 0);
}

// Three edit fields with default text, plus a write holding a 0xFF byte, all over a Telnet line.
TEST(ProbeSession, TelnetLineConsumesNegotiationAndFoldsLineEnds) {
  CallerSession s(Probe({"edit:ABC:10", "edit:DEF:10", "write:A\xff" "B", "edit:GHI:10"}, Endpoint::Telnet));
  ASSERT_TRUE(s.waitFor("edit? "));
  // The door asked for character mode.
  EXPECT_NE(s.wireReceived().find("\xff\xfb\x01"), std::string::npos);  // WILL ECHO
  EXPECT_NE(s.wireReceived().find("\xff\xfb\x03"), std::string::npos);  // WILL SGA
  EXPECT_EQ(s.rawReceived().find('\xff'), std::string::npos);
  // Negotiation in the middle of typing, and CR NUL: one Enter only.
  s.typeRaw(std::string("\xff\xfd\x18\r\0", 5));
  ASSERT_TRUE(s.waitFor("=> [ABC]"));
  ASSERT_TRUE(s.waitFor("edit? "));
  // CR LF must count as one Enter. If the LF came through separately, it would end the GHI field
  // at once.
  s.type("\r\n");
  ASSERT_TRUE(s.waitFor("=> [DEF]"));
  // A 0xFF of the door's goes out doubled and arrives as one.
  ASSERT_TRUE(s.waitFor("A\xff" "B"));
  EXPECT_NE(s.wireReceived().find("A\xff\xff" "B"), std::string::npos);
  // Had the LF of CR LF come through, it would have replaced this default.
  ASSERT_TRUE(s.waitFor("edit? "));
  s.type("\r");
  EXPECT_TRUE(s.waitFor("=> [GHI]"));
  EXPECT_EQ(s.waitForExit(), 0);
  // The option nobody agreed to was refused.
  EXPECT_NE(s.wireReceived().find("\xff\xfc\x18"), std::string::npos);  // WONT TTYPE
}

// Only the stderr file is checked here, so no escape sequence and no text written to the caller
// may appear in it.
TEST(ProbeSession, NothingIsDrawnWithoutATerminal) {
  CallerSession s(Probe({"write:hello", "field:5"}));
  ASSERT_TRUE(s.waitFor("field? "));
  s.type("\r");
  EXPECT_EQ(s.waitForExit(), 0);
  // Standard output is a file here: no screen drawing went there.
  EXPECT_EQ(s.stderrText().find('\x1b'), std::string::npos) << s.stderrText();
  EXPECT_EQ(s.stderrText().find("hello"), std::string::npos);
}

// A local Alt-H ends the first field empty with over=1, and the second field never runs. The
// caller's stream grows by at least 166 bytes past the prompt, the same count the in-process Alt-H
// test expects.
TEST(ProbeSession, AltHHangsUpTheCaller) {
  CallerSession s(Probe({"field:10", "field:10"}));
  ASSERT_TRUE(s.waitFor("field? "));
  s.typeLocal("\x1bh");
  EXPECT_EQ(s.waitForExit(), 0);
  const std::string log = s.stderrText();
  EXPECT_NE(log.find("field:10 => [] over=1"), std::string::npos) << log;
  EXPECT_EQ(Count(log, "field:10"), 1);
  EXPECT_GE(s.rawReceived().size(), std::string("field? ").size() + 166);
}

// In the FOSSIL door the Alt-H is dropped. The sysop's "s" and the caller's "c" then build one
// field value together.
TEST(ProbeSession, AltHDoesNothingInTheFossilDoor) {
  CallerSession s(Probe({"/F", "field:10"}));
  ASSERT_TRUE(s.waitFor("field? "));
  s.typeLocal("\x1bh");
  s.typeLocal("s");
  ASSERT_TRUE(s.waitFor("s"));
  s.type("c\r");
  EXPECT_TRUE(s.waitFor("=> [sc]"));
  EXPECT_EQ(s.waitForExit(), 0);
}

// While XOFF holds the listing, the sysop types "LK". The sleep gives those keys time to land
// before the caller's "zc\r". The "z" only resumes output, so the field reads the local keys first
// and returns "LKc".
TEST(ProbeSession, LocalKeysTypedDuringOutputComeFirst) {
  CallerSession s(Probe({"field:0", "list:100", "field:10"}));
  ASSERT_TRUE(s.waitFor("field? "));
  s.type("\r\x13");  // the listing is held by XOFF while the sysop types
  s.waitQuiet(200);
  s.typeLocal("LK");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  s.type("zc\r");  // z resumes; c and Enter wait in the receive queue
  ASSERT_TRUE(s.waitFor("List done"));
  EXPECT_TRUE(s.waitFor("=> [LKc]"));
  EXPECT_EQ(s.waitForExit(), 0);
}

// A write step with three raw high bytes, on a stdio line that also has a local console.
TEST(ProbeSession, LocalConsoleIsDrawnOnItsTerminalNeverOnTheLine) {
  SessionOptions options = Probe({"write:\xc9\xcd\xbb", "field:10"}, Endpoint::Stdio);
  options.localConsole = true;
  CallerSession s(options);
  ASSERT_TRUE(s.waitFor("field? "));
  s.type("hi");
  ASSERT_TRUE(s.waitFor("hi"));
  // Polls for the status area on the console for up to 100 × 20 ms, about two seconds.
  for (int i = 0; i < 100 && s.consoleOutput().find("Min's Left=60") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(s.consoleOutput().find("Min's Left=60"), std::string::npos);
  EXPECT_NE(s.consoleOutput().find("\u2554\u2550\u2557"), std::string::npos);  // code page 437 as UTF-8
  EXPECT_EQ(s.rawReceived().find("Min's Left"), std::string::npos);
  EXPECT_NE(s.rawReceived().find("\xc9\xcd\xbb"), std::string::npos);  // the caller gets the bytes
  // The sysop's Enter ends the field that the caller filled.
  s.typeLocal("\r");
  EXPECT_TRUE(s.waitFor("=> [hi]"));
  EXPECT_EQ(s.waitForExit(), 0);
}

}  // namespace
}  // namespace fenk::test
