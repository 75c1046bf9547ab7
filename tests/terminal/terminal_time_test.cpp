// Inactivity and the caller's time limit, in virtual time: every idle pass of
// an input moves the clock on by 50 ms.
#include "line_fixture.h"

namespace fenk::test {
namespace {

namespace screen = platform::screen;

class TimeTest : public LineFixture {};

// One idle run: the virtual start time for StartSession and the minute of the day at which
// InputField is expected to give up.
struct IdleCase {
  const char* name;
  platform::DateTime start;
  int endMinute;  // minute of the day at which the input gives up
};

class InactivityCases : public TimeTest, public ::testing::WithParamInterface<IdleCase> {};

// With no key typed, InputField idles until the inactivity limit. It sends 10 bells at minute
// three and 10 at minute four, then the red notice, and the session ends without a carrier loss.
TEST_P(InactivityCases, BellsAtThreeAndFourMinutesThenTheSessionEnds) {
  StartSession(SerialKind::Uart, true, GetParam().start);
  OpenLine();
  std::string result;
  InputField("", result, 10);
  EXPECT_TRUE(SessionOver);
  EXPECT_FALSE(CarrierLost);
  EXPECT_EQ(platform::MinuteOfDay(), GetParam().endMinute);
  const std::string sent = Received();
  EXPECT_EQ(Count(sent, "\a"), 20);
  EXPECT_EQ(sent.substr(0, 20), std::string(20, '\a'));
  EXPECT_EQ(sent.substr(20), "\x1b[1;31mInput Time limit exceeded!\r\n");
  EXPECT_NE(LocalText().find("Input Time limit exceeded!"), std::string::npos);
}

// Starting at 10:00:10, five idle minutes end at 10:05:10, minute 605. Starting at 23:58:30 they
// end at 00:03:30, so the minute count wraps to 3.
INSTANTIATE_TEST_SUITE_P(Idle, InactivityCases,
                         ::testing::Values(IdleCase{"Morning", At(10, 0, 10), 10 * 60 + 5},
                                           IdleCase{"AcrossMidnight", At(23, 58, 30), 3}),
                         [](const auto& p) { return std::string(p.param.name); });

// CheckInactivity is driven with set times. Minute 2 is silent and minute 3 gives one burst of 10
// bells. A second check in the same minute gives none, minute 4 gives the next burst, and minute 5
// ends the session.
TEST_F(TimeTest, BellsComeAtTheThirdAndFourthMinute) {
  StartSession(SerialKind::Uart, false, At(10, 0));  // the inactivity start is now
  OpenLine();
  const auto idleFor = [](int minutes) {
    platform::UseVirtualClock(At(10, minutes));
    CheckInactivity();
  };
  idleFor(2);
  EXPECT_EQ(Received(), "");
  idleFor(3);
  EXPECT_EQ(Received(), std::string(10, '\a'));
  idleFor(3);
  EXPECT_EQ(Received(), "");
  idleFor(4);
  EXPECT_EQ(Received(), std::string(10, '\a'));
  EXPECT_FALSE(SessionOver);
  idleFor(5);
  EXPECT_TRUE(SessionOver);
}

// In local mode both bursts ring locally, 20 bells in all by minute 9, but neither CheckInactivity
// nor CheckTimeLimit ends the session.
TEST_F(TimeTest, LocalSessionsGetTheBellsButNoTimeOut) {
  StartSession(SerialKind::Uart, false, At(10, 0));
  LocalMode = true;
  const uint64_t bells = screen::BellCount();
  platform::UseVirtualClock(At(10, 9));
  CheckInactivity();
  CheckTimeLimit();
  EXPECT_EQ(screen::BellCount(), bells + 20);
  EXPECT_FALSE(SessionOver);
}

// From 23:59 with 2 minutes allowed, the idle passes reach 00:01. MinutesLeft drops to 0 and the
// session ends with the plain notice, since ANSI is off.
TEST_F(TimeTest, TimeLimitAcrossMidnightEndsTheSession) {
  StartSession(SerialKind::Uart, false, At(23, 59));
  OpenLine();
  MinutesAllowed = MinutesLeft = 2;
  std::string result;
  InputField("", result, 10);
  EXPECT_TRUE(SessionOver);
  EXPECT_EQ(platform::MinuteOfDay(), 1);
  EXPECT_EQ(MinutesLeft, 0);
  EXPECT_EQ(Received(), "Time limit exceeded!\r\n");
}

// Elapsed time counts across midnight. 23:50 to 23:55 leaves 15 minutes, and 23:50 to 00:09 is 19
// minutes, leaving 1. At 00:10 all 20 are used and the session ends.
TEST_F(TimeTest, MinutesLeftCountsDown) {
  StartSession(SerialKind::Uart, false, At(23, 50));
  OpenLine();
  MinutesAllowed = MinutesLeft = 20;
  platform::UseVirtualClock(At(23, 55));
  CheckTimeLimit();
  EXPECT_EQ(MinutesLeft, 15);
  platform::DateTime t = At(0, 9);
  t.day = 13;
  platform::UseVirtualClock(t);
  CheckTimeLimit();
  EXPECT_EQ(MinutesLeft, 1);
  EXPECT_FALSE(SessionOver);
  t.minute = 10;
  platform::UseVirtualClock(t);
  CheckTimeLimit();
  EXPECT_TRUE(SessionOver);
  EXPECT_EQ(Received(), "Time limit exceeded!\r\n");
}

// Writing output does not end the session even after the limit has passed. The next InputField
// ends it instead, drops the typed abc and returns an empty result.
TEST_F(TimeTest, TimeRunningOutDuringOutputIsReportedAtTheNextInput) {
  StartSession(SerialKind::Uart, false, At(10, 0));
  OpenLine();
  MinutesAllowed = MinutesLeft = 5;
  platform::UseVirtualClock(At(10, 6));
  for (int i = 0; i < 20; ++i) WriteLine("listing");
  EXPECT_FALSE(SessionOver);
  Received();
  Type("abc\r");
  std::string result;
  InputField("", result, 10);
  EXPECT_TRUE(SessionOver);
  EXPECT_EQ(result, "");
  EXPECT_EQ(Received(), "Time limit exceeded!\r\n");
}

}  // namespace
}  // namespace fenk::test
