// Output the caller holds (XOFF, or CTS off on a tty): the door waits without
// burning the CPU, and never past the caller's time limit.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "door_home.h"
#include "line_fixture.h"
#include "platform/console.h"

namespace fenk::test {
namespace {

using std::chrono::minutes;

struct HoldCase {
  const char* name;
  bool ctsOff;    // else the caller sent XOFF
  bool localKey;  // a sysop's key waits on the keyboard meanwhile
};

class HeldOutput : public LineFixture, public ::testing::WithParamInterface<HoldCase> {
 protected:
  // Runs in a child process, since a wait that never ends is the fault
  // looked for; reports what it found on standard error.
  void HoldPastTheTimeLimit() {
    alarm(10);
    const HoldCase& c = GetParam();
    StartSession(SerialKind::Uart, false, At(10, 0));
    MinutesAllowed = 2;
    platform::ConsoleOpenOn(-1, -1);
    OpenLine();
    if (c.ctsOff) {
      uart::AttachedLine(1)->ctsHeldOff = true;
    } else {
      Type("\x13");
      RemoteCharReady();
    }
    WriteWhite(std::string(200, 'x'));
    if (c.localKey) platform::ConsoleInjectKeys("k");
    WriteNewLine();  // waits for the queue to go down to 100
    std::fprintf(stderr, "over=%d lost=%d queued=%d minute=%d sent=%zu local=%d typeahead=[%s]\n", SessionOver,
                 CarrierLost, uart::QueuedForSending(), platform::MinuteOfDay(), Received().size(),
                 Count(LocalText(), "Time limit exceeded!"), TypeAhead.c_str());
    std::exit(0);
  }
};

// The wait idles (the virtual clock moves on with every idle pass, also with
// a key waiting) until the minutes are used up; then the session ends, the
// queue that cannot go out is dropped and only the local screen is told.
TEST_P(HeldOutput, TimeLimitEndsTheWait) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Left queued: at most the line end that WriteNewLine adds after the wait.
  const std::string expected = std::string("over=1 lost=0 queued=[0-2] minute=602 sent=0 local=1 typeahead=\\[") +
                               (GetParam().localKey ? "k" : "") + "\\]";
  EXPECT_EXIT(HoldPastTheTimeLimit(), ::testing::ExitedWithCode(0), expected);
}

INSTANTIATE_TEST_SUITE_P(Holds, HeldOutput,
                         ::testing::Values(HoldCase{"Xoff", false, false}, HoldCase{"CtsOff", true, false},
                                           HoldCase{"XoffWithLocalKey", false, true},
                                           HoldCase{"CtsOffWithLocalKey", true, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- the programs ----------------------------------------------------------

SessionOptions Probe(std::vector<std::string> steps, const std::string& minutesAllowed) {
  SessionOptions options;
  options.program = "terminal_probe";
  options.args = std::move(steps);
  options.dropFile->minutes = minutesAllowed;
  return options;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

// Seconds of CPU the process has used.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long long user = 0, system = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stoll(field);
    if (i == 15) system = std::stoll(field);
  }
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

TEST(HeldOutputSession, CallerHoldingPastTheTimeLimitEndsTheSession) {
  CallerSession s(Probe({"field:0", "list:500", "field:10"}, "5"));
  ASSERT_TRUE(s.waitFor("field? "));
  s.type("\r\x13");  // ends the first input, then XOFF
  s.waitQuiet(300);
  EXPECT_EQ(Count(s.rawReceived(), "Line "), 0);
  s.advanceClockNow(minutes(4));
  s.waitQuiet(300);
  EXPECT_TRUE(s.running());  // a minute left
  s.advanceClockNow(minutes(1));
  EXPECT_EQ(s.waitForExit(), 0);
  const std::string raw = s.rawReceived();
  EXPECT_EQ(Count(raw, "Line "), 0);
  EXPECT_EQ(raw.find("Time limit exceeded!"), std::string::npos);  // it could not be sent
  EXPECT_EQ(s.localScreen().Count("Time limit exceeded!"), 1);
  const std::string log = s.stderrText();
  EXPECT_NE(log.find("probe: end over=1 lost=0"), std::string::npos) << log;
  EXPECT_EQ(log.find("field:10"), std::string::npos) << log;  // the second input never ran
}

TEST(HeldOutputSession, CallerWhoResumesInTimeGoesOn) {
  CallerSession s(Probe({"field:0", "list:500", "field:10"}, "5"));
  ASSERT_TRUE(s.waitFor("field? "));
  s.type("\r\x13");
  s.waitQuiet(300);
  s.advanceClockNow(minutes(4));
  s.waitQuiet(300);
  s.type("z");
  ASSERT_TRUE(s.waitFor("List done"));
  EXPECT_EQ(Count(s.rawReceived(), "Line "), 500);
  ASSERT_TRUE(s.waitFor("field? "));
  s.type("ok\r");
  EXPECT_TRUE(s.waitFor("=> [ok]"));
  EXPECT_EQ(s.waitForExit(), 0);
  EXPECT_NE(s.stderrText().find("probe: end over=0 lost=0"), std::string::npos);
}

// A sysop's key waiting while the caller holds the output must not turn the
// wait into a busy loop: it waits for the next line end.
TEST(HeldOutputSession, LocalKeyWaitingDoesNotSpin) {
  CallerSession s(Probe({"field:0", "list:300", "field:10"}, "60"));
  ASSERT_TRUE(s.waitFor("field? "));
  s.type("\r\x13");
  s.waitQuiet(300);
  s.typeLocal("k");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const double before = CpuSeconds(s.pid());
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const double used = CpuSeconds(s.pid()) - before;
  EXPECT_LT(used, 0.25) << "seconds of CPU in one second of held output";
  s.type("z");
  ASSERT_TRUE(s.waitFor("List done"));
  ASSERT_TRUE(s.waitFor("field? "));
  s.type("\r");
  EXPECT_TRUE(s.waitFor("=> [k]"));
  EXPECT_EQ(s.waitForExit(), 0);
}

// A caller who stops reading (or a peer that is gone without a reset): the
// line takes nothing more. The wait ends at the time limit, or once the line
// has taken nothing for the stall limit, and the session ends as a dropped
// carrier does. Both serial layers, on a socket and on standard I/O.
struct StallCase {
  const char* name;
  bool fossil;
  Endpoint endpoint;
};

class StalledCaller : public ::testing::TestWithParam<StallCase> {
 protected:
  SessionOptions Options(const std::string& minutesAllowed) {
    std::vector<std::string> steps = {"field:0", "list:5000", "field:10"};
    if (GetParam().fossil) steps.insert(steps.begin(), "/F");
    SessionOptions options = Probe(steps, minutesAllowed);
    options.endpoint = GetParam().endpoint;
    return options;
  }
  // Starts the listing and stops reading; returns once the door is stuck.
  void Stall(CallerSession& s) {
    ASSERT_TRUE(s.waitFor("field? "));
    s.stopReading();
    s.type("\r");
    s.waitQuiet(300);
  }
  void ExpectEndedAsDropped(CallerSession& s) {
    EXPECT_EQ(s.waitForExit(), 0);
    const std::string log = s.stderrText();
    EXPECT_NE(log.find("probe: end over=1 lost=1"), std::string::npos) << log;
    EXPECT_EQ(log.find("field:10"), std::string::npos) << log;  // the next input never ran
    EXPECT_EQ(log.find("List done"), std::string::npos) << log;
  }
};

TEST_P(StalledCaller, TheTimeLimitEndsTheWait) {
  CallerSession s(Options("3"));
  Stall(s);
  s.advanceClockNow(minutes(2));
  s.waitQuiet(300);
  EXPECT_TRUE(s.running());  // a minute left
  s.advanceClockNow(minutes(1));
  ExpectEndedAsDropped(s);
  EXPECT_EQ(s.localScreen().Count("Time limit exceeded!"), 1);
}

TEST_P(StalledCaller, TheStallLimitEndsTheWait) {
  CallerSession s(Options("60"));
  Stall(s);
  s.advanceClockNow(std::chrono::milliseconds(OutputStallLimitMs - 60000));
  s.waitQuiet(300);
  EXPECT_TRUE(s.running());
  s.advanceClockNow(minutes(1));
  ExpectEndedAsDropped(s);
  EXPECT_EQ(s.localScreen().Count("Time limit exceeded!"), 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, StalledCaller,
                         ::testing::Values(StallCase{"UartSocket", false, Endpoint::Socketpair},
                                           StallCase{"UartStdio", false, Endpoint::Stdio},
                                           StallCase{"FossilSocket", true, Endpoint::Socketpair},
                                           StallCase{"FossilStdio", true, Endpoint::Stdio}),
                         [](const auto& p) { return std::string(p.param.name); });

// The door itself: a caller who holds a listing past the time limit.
TEST(HeldOutputSession, DoorListingHeldPastTheTimeLimit) {
  DoorHome home;
  SessionOptions options = home.Options("fenk");
  options.dropFile->minutes = "3";
  CallerSession s(options);
  ASSERT_TRUE(StartListing(s, "\x13"));
  s.waitQuiet(300);
  EXPECT_TRUE(s.running());
  s.advanceClockNow(minutes(3));
  EXPECT_EQ(s.waitForExit(), 0);
  EXPECT_EQ(s.rawReceived().find(DoorHome::Record(1)), std::string::npos);
  const LocalScreen local = s.localScreen();
  EXPECT_EQ(local.Count("Time limit exceeded!"), 1) << local.Text();
  EXPECT_TRUE(local.Contains("Thanks for Using the FENK Door")) << local.Text();
}

}  // namespace
}  // namespace fenk::test
