/*
 * Tests the clock layer by putting it into a virtual mode started at a fixed date, then checking
 * that Now, MinuteOfDay, TickCount and MonotonicMs change only when a wait or an explicit advance
 * happens. SleepMs and AdvanceVirtualClock move the virtual clock at once. IdleWait moves it 50 ms
 * unless a control descriptor is set; after that, only "+ms" lines read from the descriptor move
 * it. YieldWait moves it in either case. The last tests check that the environment selects the
 * mode and that the real clock matches the system.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace fenk::platform {
namespace {

// Sets only year through second, which is all that UseVirtualClock is given in these tests.
DateTime At(int y, int mo, int d, int h, int mi, int s) {
  DateTime t;
  t.year = y, t.month = mo, t.day = d, t.hour = h, t.minute = mi, t.second = s;
  return t;
}

class VirtualClockTest : public ::testing::Test {
 protected:
  // Switches back to the real clock after each test so that a virtual clock never carries over
  // into later tests.
  void TearDown() override { UseRealClock(); }
};

TEST_F(VirtualClockTest, StartsWhereToldAndMovesOnlyByWaits) {
  UseVirtualClock(At(1994, 3, 15, 10, 30, 0));
  DateTime t = Now();
  EXPECT_EQ(t.year, 1994);
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 15);
  EXPECT_EQ(t.hour, 10);
  EXPECT_EQ(t.minute, 30);
  EXPECT_EQ(t.dayOfWeek, 2);  // a Tuesday
  // 10:30 gives 10 * 60 + 30 = 630.
  EXPECT_EQ(MinuteOfDay(), 630);
  const int64_t mono = MonotonicMs();
  // 20 ms of real time pass here, yet MonotonicMs must stay the same, because only waits move the
  // virtual clock.
  usleep(20000);
  EXPECT_EQ(MonotonicMs(), mono);
  SleepMs(90 * 60 * 1000);
  // 90 minutes after 10:30 is 12:00, which is minute 720.
  EXPECT_EQ(MinuteOfDay(), 720);
  EXPECT_EQ(MonotonicMs() - mono, 90 * 60 * 1000);
}

TEST_F(VirtualClockTest, TickCountFollowsTimeOfDayAndWrapsAtMidnight) {
  UseVirtualClock(At(1999, 12, 31, 12, 0, 0));
  EXPECT_EQ(TickCount(), TicksPerDay / 2);
  UseVirtualClock(At(1999, 12, 31, 23, 59, 59));
  // One second before midnight leaves fewer than 20 ticks of the day.
  EXPECT_GT(TickCount(), TicksPerDay - 20);
  // 23:59:59 plus 1.5 s crosses midnight and the year, giving 2000-01-01 00:00:00.50, so the tick
  // count and the minute of day start again near zero.
  SleepMs(1500);
  const DateTime t = Now();
  EXPECT_EQ(t.year, 2000);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.hundredths, 50);
  EXPECT_LT(TickCount(), 10u);
  EXPECT_EQ(MinuteOfDay(), 0);
}

TEST_F(VirtualClockTest, MsUntilNextTickLandsExactlyOnTheNextTick) {
  UseVirtualClock(At(2001, 6, 1, 8, 0, 0));
  // Steps through 200 ticks in a row. One ms short of MsUntilNextTick must still read the old
  // tick, and the full step must read the next one, so a tick boundary is never off by one.
  for (int i = 0; i < 200; ++i) {
    const uint32_t before = TickCount();
    const int64_t step = MsUntilNextTick();
    ASSERT_GE(step, 1);
    // Each step must be 1 to 55 ms and never zero, so a loop waiting for the next tick keeps
    // moving.
    ASSERT_LE(step, 55);
    AdvanceVirtualClock(step - 1);
    ASSERT_EQ(TickCount(), before);
    AdvanceVirtualClock(1);
    ASSERT_EQ(TickCount(), before + 1);
  }
}

TEST_F(VirtualClockTest, IdleWaitWithoutHarnessAdvancesFiftyMs) {
  UseVirtualClock(At(2001, 6, 1, 8, 0, 0));
  const int64_t mono = MonotonicMs();
  // -1 is no descriptor to watch. With no harness, the idle wait still passes 50 ms of virtual
  // time and reports no input.
  EXPECT_FALSE(IdleWait({-1}));
  EXPECT_EQ(MonotonicMs() - mono, 50);
}

TEST_F(VirtualClockTest, IdleWaitReportsAReadableDescriptor) {
  UseVirtualClock(At(2001, 6, 1, 8, 0, 0));
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // Nothing has been written yet, so the pipe is not readable and the wait returns false.
  EXPECT_FALSE(IdleWait({p[0]}));
  ASSERT_EQ(write(p[1], "x", 1), 1);
  EXPECT_TRUE(IdleWait({p[0]}));
  close(p[0]);
  close(p[1]);
}

TEST_F(VirtualClockTest, ControlDescriptorMovesTheClockAndIdlingDoesNot) {
  UseVirtualClock(At(2001, 6, 1, 8, 0, 0));
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // Once a control descriptor is set, IdleWait leaves the clock to the commands read from it.
  SetClockControlDescriptor(p[0]);
  const int64_t mono = MonotonicMs();
  EXPECT_FALSE(IdleWait({}));
  EXPECT_EQ(MonotonicMs(), mono);
  // A command split across writes counts once complete; junk is ignored.
  ASSERT_EQ(write(p[1], "+600", 4), 4);
  EXPECT_EQ(MonotonicMs(), mono);
  // Together with the "+600" already sent, this completes "+60000\n", which is one minute.
  // "nonsense" is skipped and "+5000\n" adds 5 s, so the clock reads 08:01:05 and has moved 65000
  // ms. Plain reads such as Now() take in the pending commands without any wait.
  const char rest[] = "00\nnonsense\n+5000\n";
  ASSERT_EQ(write(p[1], rest, sizeof rest - 1), static_cast<ssize_t>(sizeof rest - 1));
  EXPECT_EQ(Now().minute, 1);
  EXPECT_EQ(Now().second, 5);
  EXPECT_EQ(MonotonicMs() - mono, 65000);
  // Waits still advance at once.
  SleepMs(1000);
  EXPECT_EQ(MonotonicMs() - mono, 66000);
  // When the harness goes away the clock moves by itself again.
  close(p[1]);
  IdleWait({});
  const int64_t afterEof = MonotonicMs();
  IdleWait({});
  EXPECT_EQ(MonotonicMs() - afterEof, 50);
  close(p[0]);
}

// A look while busy is no wait for the harness: it moves the clock a slice
// on, harness or not, still reads the harness's commands and reports input.
TEST_F(VirtualClockTest, YieldWaitMovesTheClockEvenWithAHarness) {
  UseVirtualClock(At(2001, 6, 1, 8, 0, 0));
  int control[2], keys[2];
  ASSERT_EQ(pipe(control), 0);
  ASSERT_EQ(pipe(keys), 0);
  SetClockControlDescriptor(control[0]);
  const int64_t mono = MonotonicMs();
  // Nothing has been typed yet, so the result is false, but the clock still moved 50 ms even with
  // a harness.
  EXPECT_FALSE(YieldWait({keys[0]}));
  EXPECT_EQ(MonotonicMs() - mono, 50);
  ASSERT_EQ(write(control[1], "+1000\n", 6), 6);
  ASSERT_EQ(write(keys[1], "k", 1), 1);
  // 50 ms from the first yield, 1000 from the command and 50 from this yield make 1100. The -1
  // entry does not stop the readable keys pipe from being reported.
  EXPECT_TRUE(YieldWait({keys[0], -1}));
  EXPECT_EQ(MonotonicMs() - mono, 1100);
  // Waiting for input still leaves the clock to the harness.
  EXPECT_TRUE(IdleWait({keys[0]}));
  EXPECT_EQ(MonotonicMs() - mono, 1100);
  for (int fd : {control[0], control[1], keys[0], keys[1]}) close(fd);
}

// Counts hook calls. The test that uses it resets it to zero first.
int beforeWaitCalls = 0;
void CountBeforeWait() { ++beforeWaitCalls; }

// Whatever a program gathers for output goes out before any kind of wait.
TEST_F(VirtualClockTest, TheBeforeWaitHookRunsBeforeEveryWait) {
  UseVirtualClock(At(2001, 6, 1, 8, 0, 0));
  beforeWaitCalls = 0;
  SetBeforeWaitHook(&CountBeforeWait);
  IdleWait({});
  YieldWait({});
  SleepMs(10);
  SleepMs(0);  // no wait at all
  SetBeforeWaitHook(nullptr);
  IdleWait({});
  // IdleWait, YieldWait and SleepMs(10) make three calls. SleepMs(0) and the wait after the hook
  // is cleared add none.
  EXPECT_EQ(beforeWaitCalls, 3);
}

TEST_F(VirtualClockTest, EnvironmentSelectsTheVirtualClockAndItsHarness) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // Starts a virtual clock at 23:15:30 on the leap day and takes the control descriptor from the
  // second variable. ClockInitFromEnvironment reads both, and the clock stays virtual after they
  // are unset.
  setenv("FENK_CLOCK", "virtual:2024-02-29T23:15:30", 1);
  setenv("FENK_CLOCK_CONTROL", std::to_string(p[0]).c_str(), 1);
  ClockInitFromEnvironment();
  unsetenv("FENK_CLOCK");
  unsetenv("FENK_CLOCK_CONTROL");
  ASSERT_TRUE(VirtualClockActive());
  DateTime t = Now();
  EXPECT_EQ(t.month, 2);
  EXPECT_EQ(t.day, 29);
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.second, 30);
  // One hour after 23:15:30 on 29 February lands on 1 March at 00:15:30.
  ASSERT_EQ(write(p[1], "+3600000\n", 9), 9);
  t = Now();
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 0);
  close(p[0]);
  close(p[1]);
}

TEST(RealClockTest, SelectedByDefaultAndAgreesWithTheSystem) {
  unsetenv("FENK_CLOCK");
  ClockInitFromEnvironment();
  EXPECT_FALSE(VirtualClockActive());
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  const int minute = local.tm_hour * 60 + local.tm_min;
  const int ours = MinuteOfDay();
  // The system time is read before MinuteOfDay, so a minute may turn over in between. The next
  // minute, wrapped at 1440, is also accepted.
  EXPECT_TRUE(ours == minute || ours == (minute + 1) % 1440);
  const int64_t a = MonotonicMs();
  SleepMs(20);
  EXPECT_GE(MonotonicMs() - a, 20);
}

TEST(RealClockTest, IdleWaitReturnsWithinAboutFiftyMs) {
  UseRealClock();
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  const int64_t a = MonotonicMs();
  EXPECT_FALSE(IdleWait({p[0]}));
  const int64_t spent = MonotonicMs() - a;
  // With nothing written to the pipe, the wait runs to its timeout, which is about 50 ms on the
  // real clock.
  EXPECT_GE(spent, 40);
  EXPECT_LT(spent, 1000);
  close(p[0]);
  close(p[1]);
}

}  // namespace
}  // namespace fenk::platform
