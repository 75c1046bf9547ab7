// Signals that end the session (SIGTERM, SIGHUP, SIGINT for a remote caller):
// the door leaves as for a dropped caller, closing its files and the port,
// and returns 0.
#include <signal.h>

#include <chrono>

#include "door_home.h"
#include "line_fixture.h"

namespace fenk::test {
namespace {

struct InProcessCase {
  const char* name;
  SerialKind kind;
  bool local;
  int signal;
};

class StopSignalInProcess : public LineFixture, public ::testing::WithParamInterface<InProcessCase> {};

// The handler only notes the signal; the next look at the carrier finds it
// gone, and the input ends with the carrier-lost result.
TEST_P(StopSignalInProcess, EndsTheInputAsACarrierLoss) {
  const InProcessCase& c = GetParam();
  StartSession(c.kind, false);
  LocalMode = c.local;
  OpenComPort(c.local ? 0 : 1);
  ASSERT_EQ(StopSignalled(), 0);
  raise(c.signal);
  EXPECT_EQ(StopSignalled(), c.signal);
  const int64_t before = platform::MonotonicMs();
  std::string result = "x";
  InputField("", result, 10);
  EXPECT_LE(platform::MonotonicMs() - before, 50);  // within one idle pass
  EXPECT_TRUE(SessionOver);
  EXPECT_TRUE(CarrierLost);
  EXPECT_EQ(result, c.kind == SerialKind::Fossil ? std::string() : CarrierLostResult);
  EXPECT_EQ(Count(LocalText(), "Carrier lost!"), 1);
  WriteLine("after the end");
  EXPECT_EQ(Received(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StopSignalInProcess,
    ::testing::Values(InProcessCase{"Term", SerialKind::Uart, false, SIGTERM},
                      InProcessCase{"Hup", SerialKind::Uart, false, SIGHUP},
                      InProcessCase{"IntFromARemoteSession", SerialKind::Uart, false, SIGINT},
                      InProcessCase{"FossilTerm", SerialKind::Fossil, false, SIGTERM},
                      InProcessCase{"FossilHup", SerialKind::Fossil, false, SIGHUP},
                      InProcessCase{"LocalTerm", SerialKind::Uart, true, SIGTERM}),
    [](const auto& p) { return std::string(p.param.name); });

sighandler_t Disposition(int signal) {
  struct sigaction now {};
  sigaction(signal, nullptr, &now);
  return now.sa_handler;
}

TEST_F(StopSignalInProcess, LocalSessionLeavesSigintAloneAndReleasePutsEverythingBack) {
  StartSession(SerialKind::Uart, false);
  LocalMode = true;
  OpenComPort(0);
  EXPECT_EQ(Disposition(SIGINT), SIG_DFL);
  EXPECT_NE(Disposition(SIGTERM), SIG_DFL);
  EXPECT_NE(Disposition(SIGHUP), SIG_DFL);
  raise(SIGTERM);
  ReleaseStopSignals();
  EXPECT_EQ(StopSignalled(), 0);
  EXPECT_EQ(Disposition(SIGTERM), SIG_DFL);
  EXPECT_EQ(Disposition(SIGHUP), SIG_DFL);
}

// ---- the programs ----------------------------------------------------------

const std::string ClosingText = "Thanks for Using the FENK Door";

struct ProgramCase {
  const char* name;
  const char* program;
  int signal;
};

class StopSignalAtMenu : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(StopSignalAtMenu, DoorEndsCleanlyWithZero) {
  const ProgramCase& c = GetParam();
  DoorHome home;
  CallerSession s(home.Options(c.program));
  ASSERT_TRUE(s.waitFor("Selection:"));
  ASSERT_TRUE(s.waitForInput());
  const std::string before = s.rawReceived();
  const auto sent = std::chrono::steady_clock::now();
  kill(s.pid(), c.signal);
  EXPECT_EQ(s.waitForExit(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(3));
  EXPECT_EQ(s.rawReceived(), before);  // the caller is simply let go
  const LocalScreen local = s.localScreen();
  EXPECT_EQ(local.Count("Carrier lost!"), 1) << local.Text();
  EXPECT_TRUE(local.Contains(ClosingText)) << local.Text();
  EXPECT_FALSE(local.Contains("Alt-H")) << local.Text();  // the status area's hint removed
}

INSTANTIATE_TEST_SUITE_P(Programs, StopSignalAtMenu,
                         ::testing::Values(ProgramCase{"FenkTerm", "fenk", SIGTERM},
                                           ProgramCase{"FenkHup", "fenk", SIGHUP},
                                           ProgramCase{"FenkInt", "fenk", SIGINT},
                                           ProgramCase{"FenkfosTerm", "fenkfos", SIGTERM},
                                           ProgramCase{"FenkfosHup", "fenkfos", SIGHUP}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(StopSignal, LocalSessionEndsOnSigtermButNotOnSigint) {
  DoorHome home;
  {
    CallerSession s(home.Options("fenk", false));
    ASSERT_TRUE(s.waitForInput());
    kill(s.pid(), SIGTERM);
    EXPECT_EQ(s.waitForExit(), 0);
    EXPECT_TRUE(s.localScreen().Contains(ClosingText));
  }
  {
    // A sysop's Ctrl-C is a key; a SIGINT from outside keeps its default.
    CallerSession s(home.Options("fenk", false));
    ASSERT_TRUE(s.waitForInput());
    kill(s.pid(), SIGINT);
    EXPECT_EQ(s.waitForExit(), -1);
  }
}

// A caller who has sent XOFF holds the output; the signal still ends the door
// at once, and what could not be sent is dropped.
TEST(StopSignal, EndsTheDoorWhileTheCallerHoldsTheOutput) {
  DoorHome home;
  CallerSession s(home.Options("fenk"));
  ASSERT_TRUE(StartListing(s, "\x13"));
  s.waitQuiet(300);
  ASSERT_TRUE(s.running());
  EXPECT_EQ(s.rawReceived().find(DoorHome::Record(1)), std::string::npos);
  kill(s.pid(), SIGTERM);
  EXPECT_EQ(s.waitForExit(), 0);
  EXPECT_EQ(s.rawReceived().find(DoorHome::Record(1)), std::string::npos);
  const LocalScreen local = s.localScreen();
  EXPECT_EQ(local.Count("Carrier lost!"), 1) << local.Text();
  EXPECT_TRUE(local.Contains(ClosingText)) << local.Text();
}

}  // namespace
}  // namespace fenk::test
