// The one clock of the programs: date and time, minute of the day, the 18.2 Hz
// tick count and waits. The real clock is the default. A virtual clock, chosen
// by tests, only moves when the program waits or when the test tells it to, so
// time limits and pauses run in milliseconds.
//
// Selection by environment (read once, by ClockInitFromEnvironment):
//   FENK_CLOCK=virtual:YYYY-MM-DDTHH:MM:SS   virtual clock starting at that time
//   FENK_CLOCK_CONTROL=N                      descriptor N carries clock commands
//                                             from a test harness, one per line:
//                                             "+<ms>" advance by ms.
// Under a virtual clock with a control descriptor, idling (IdleWait) advances
// nothing by itself: time moves only by waits and by the harness's commands,
// which makes end-to-end tests deterministic. Without a control descriptor,
// every IdleWait advances the virtual clock by 50 ms.
#pragma once
#include <cstdint>
#include <vector>

namespace fenk::platform {

struct DateTime {
  int year = 1990, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, hundredths = 0;
  int dayOfWeek = 1;  // 0 = Sunday
};

constexpr uint32_t TicksPerDay = 1573040;  // BIOS ticks from midnight to midnight

void ClockInitFromEnvironment();
void UseRealClock();
void UseVirtualClock(const DateTime& start);
bool VirtualClockActive();

// Moves the virtual clock on (no effect on the real clock).
void AdvanceVirtualClock(int64_t ms);

DateTime Now();
// Milliseconds since an arbitrary fixed point; never goes backwards.
int64_t MonotonicMs();
// Ticks since midnight, 0 .. TicksPerDay-1, as the BIOS counter.
uint32_t TickCount();
// hour * 60 + minute.
int MinuteOfDay();

// Milliseconds until TickCount() next changes (at least 1); lets tick-based
// waits sleep instead of spinning, and advance a virtual clock exactly.
int64_t MsUntilNextTick();

// Sleeps ms milliseconds (virtual: advances the clock at once).
void SleepMs(int64_t ms);

// Waits until one of the descriptors is readable, for at most about 50 ms
// (real clock), or, under the virtual clock, as described above. Returns true
// when a descriptor became readable. Negative descriptors are ignored. A
// signal ends the wait early.
bool IdleWait(const std::vector<int>& fds);

// Gives up the processor for a moment while the program is busy rather than
// waiting for anybody (a look for a key between records): true when one of
// the descriptors is readable. The real clock waits for them up to about
// 50 ms, as IdleWait does; a virtual clock, with or without a harness, only
// looks at them and moves on 50 ms, so that a long listing runs in virtual
// time and still counts the slices it gave up.
bool YieldWait(const std::vector<int>& fds);

// Called at the start of every IdleWait: a program that is about to idle
// gives up what it must not hold while it waits (the record store's read
// locks). nullptr for none.
void SetIdleHook(void (*hook)());

// Called before every wait (IdleWait, YieldWait, SleepMs): output that the
// program gathers goes out before it waits. nullptr for none.
void SetBeforeWaitHook(void (*hook)());

// Sets (or, with -1, drops) the virtual clock's control descriptor, as
// FENK_CLOCK_CONTROL does. Meant for tests; UseVirtualClock drops it.
void SetClockControlDescriptor(int fd);

}  // namespace fenk::platform
