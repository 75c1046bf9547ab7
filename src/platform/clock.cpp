// Real and virtual clock. The virtual clock counts milliseconds of civil time
// (no time zone, no daylight saving) so that a test's start time is exactly
// what Now() reports.
#include "platform/clock.h"

#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

namespace fenk::platform {
namespace {

// One day of civil time in milliseconds; the day-count conversions below work in whole days and
// multiply by this.
constexpr int64_t MsPerDay = 86400000;
constexpr int RealIdleMs = 50;
constexpr int64_t VirtualIdleStepMs = 50;

// Process-wide clock state, reached only through State(), so every call of this file sees the same
// mode, virtual time and harness descriptor.
struct ClockState {
  bool isVirtual = false;
  int64_t virtualMs = 0;        // civil milliseconds since 1970-01-01 00:00
  // Moves only with virtualMs, by AdvanceVirtualClock, and is not reset by UseVirtualClock, so
  // MonotonicMs never goes backwards when a test restarts the virtual clock.
  int64_t virtualMonotonic = 0; // only grows
  int controlFd = -1;
  std::string controlPending;   // a command line not yet complete
};

ClockState& State() {
  static ClockState s;
  return s;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Counts years from March so that the leap day falls at the end of the year; for example,
  // 1970-01-01 gives y 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468
  // is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  // The inverse of DaysFromCivil: day 0 becomes 1970-01-01, and day -1 becomes 1969-12-31.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// Rounds towards minus infinity, unlike C++ division: FloorDiv(-1, 86400000) is -1, not 0, so a
// time before 1970 still lands in the right day with a non-negative rest.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

DateTime FromCivilMs(int64_t ms) {
  DateTime t;
  const int64_t days = FloorDiv(ms, MsPerDay);
  int64_t rest = ms - days * MsPerDay;
  CivilFromDays(days, t.year, t.month, t.day);
  // For days -1 the C++ remainder is -1, and (-1 + 11) % 7 is 3, a Wednesday; adding 11 keeps
  // every remainder from -6 to 6 positive.
  t.dayOfWeek = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  t.hour = static_cast<int>(rest / 3600000);
  rest %= 3600000;
  t.minute = static_cast<int>(rest / 60000);
  rest %= 60000;
  t.second = static_cast<int>(rest / 1000);
  t.hundredths = static_cast<int>(rest % 1000 / 10);
  return t;
}

int64_t ToCivilMs(const DateTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * MsPerDay + t.hour * 3600000LL + t.minute * 60000LL +
         t.second * 1000LL + t.hundredths * 10LL;
}

// Only "+<digits>" advances the clock, for example "+250" by 250 ms; trailing blanks, tabs or CR
// are allowed, and "+0", "+-5" or anything else after the number is ignored.
void ApplyControlLine(const std::string& line) {
  if (line.size() < 2 || line[0] != '+') return;
  char* end = nullptr;
  const long long ms = std::strtoll(line.c_str() + 1, &end, 10);
  while (end && (*end == ' ' || *end == '\r' || *end == '\t')) ++end;
  if (end && *end == '\0' && ms > 0) AdvanceVirtualClock(ms);
}

// Reads whatever the harness has written, without blocking. At end of file
// the harness is gone and the clock falls back to moving by itself.
void DrainControl() {
  ClockState& s = State();
  if (!s.isVirtual || s.controlFd < 0) return;
  for (;;) {
    pollfd p{s.controlFd, POLLIN, 0};
    // A zero timeout makes each look non-blocking; the loop keeps reading until poll reports
    // nothing left.
    const int r = poll(&p, 1, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    char buf[256];
    const ssize_t n = read(s.controlFd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR)) continue;
    if (n <= 0) {
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      // End of file or a read error means the harness is gone: the descriptor is dropped, and
      // IdleWait then goes back to advancing 50 ms per wait.
      s.controlFd = -1;
      s.controlPending.clear();
      return;
    }
    // Bytes after the last newline stay in controlPending until a later read completes the line.
    s.controlPending.append(buf, static_cast<size_t>(n));
    size_t nl;
    while ((nl = s.controlPending.find('\n')) != std::string::npos) {
      const std::string line = s.controlPending.substr(0, nl);
      s.controlPending.erase(0, nl + 1);
      ApplyControlLine(line);
    }
  }
}

int64_t RealCivilMs() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  const time_t secs = tv.tv_sec;
  tm local{};
  // Breaks real time down into local time and recomputes it as civil milliseconds, so the real
  // clock reports local wall time in the same measure as the virtual one.
  localtime_r(&secs, &local);
  return DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) * MsPerDay +
         local.tm_hour * 3600000LL + local.tm_min * 60000LL + local.tm_sec * 1000LL + tv.tv_usec / 1000;
}

int64_t CivilMs() {
  ClockState& s = State();
  if (!s.isVirtual) return RealCivilMs();
  DrainControl();
  return s.virtualMs;
}

int64_t MsOfDay() {
  const int64_t ms = CivilMs();
  return ms - FloorDiv(ms, MsPerDay) * MsPerDay;
}

bool ParseDateTime(const char* text, DateTime& t) {
  int y, mo, d, h, mi, se;
  char tail;
  // A seventh conversion succeeds only when something follows the seconds, so any trailing text
  // makes the count 7 and the spec is rejected.
  if (std::sscanf(text, "%d-%d-%dT%d:%d:%d%c", &y, &mo, &d, &h, &mi, &se, &tail) != 6) return false;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || se < 0 || se > 59)
    return false;
  t = DateTime{};
  t.year = y, t.month = mo, t.day = d, t.hour = h, t.minute = mi, t.second = se;
  return true;
}

}  // namespace

void ClockInitFromEnvironment() {
  const char* spec = std::getenv("FENK_CLOCK");
  DateTime start;
  if (spec && std::strncmp(spec, "virtual:", 8) == 0 && ParseDateTime(spec + 8, start)) {
    UseVirtualClock(start);
    if (const char* control = std::getenv("FENK_CLOCK_CONTROL")) {
      char* end = nullptr;
      const long fd = std::strtol(control, &end, 10);
      // Set after UseVirtualClock, which drops any control descriptor; only a whole non-negative
      // decimal number is accepted.
      if (end != control && *end == '\0' && fd >= 0) State().controlFd = static_cast<int>(fd);
    }
  } else {
    UseRealClock();
  }
}

void UseRealClock() {
  ClockState& s = State();
  s.isVirtual = false;
  s.controlFd = -1;
  s.controlPending.clear();
}

void UseVirtualClock(const DateTime& start) {
  ClockState& s = State();
  s.isVirtual = true;
  s.virtualMs = ToCivilMs(start);
  s.controlFd = -1;
  s.controlPending.clear();
}

bool VirtualClockActive() { return State().isVirtual; }

void AdvanceVirtualClock(int64_t ms) {
  ClockState& s = State();
  if (!s.isVirtual || ms <= 0) return;
  s.virtualMs += ms;
  s.virtualMonotonic += ms;
}

DateTime Now() { return FromCivilMs(CivilMs()); }

int64_t MonotonicMs() {
  ClockState& s = State();
  if (s.isVirtual) {
    DrainControl();
    return s.virtualMonotonic;
  }
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

uint32_t TickCount() {
  // Scales the millisecond of the day to BIOS ticks: at noon, 43200000 * 1573040 / 86400000 is
  // 786520.
  return static_cast<uint32_t>(MsOfDay() * static_cast<int64_t>(TicksPerDay) / MsPerDay);
}

int64_t MsUntilNextTick() {
  const int64_t ms = MsOfDay();
  const int64_t tick = ms * TicksPerDay / MsPerDay;
  // First millisecond at which the counter shows tick + 1.
  const int64_t next = ((tick + 1) * MsPerDay + TicksPerDay - 1) / TicksPerDay;
  return next > ms ? next - ms : 1;
}

int MinuteOfDay() { return static_cast<int>(MsOfDay() / 60000); }

namespace {
void (*idleHook)() = nullptr;
void (*beforeWaitHook)() = nullptr;

void BeforeWait() {
  if (beforeWaitHook) beforeWaitHook();
}
}  // namespace

void SleepMs(int64_t ms) {
  if (ms <= 0) return;
  BeforeWait();
  if (State().isVirtual) {
    // Under the virtual clock the whole pause passes at once, after the before-wait hook has
    // flushed output.
    AdvanceVirtualClock(ms);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SetClockControlDescriptor(int fd) {
  ClockState& s = State();
  s.controlFd = fd;
  s.controlPending.clear();
}

void SetIdleHook(void (*hook)()) { idleHook = hook; }
void SetBeforeWaitHook(void (*hook)()) { beforeWaitHook = hook; }

bool YieldWait(const std::vector<int>& fds) {
  if (!State().isVirtual) return IdleWait(fds);
  BeforeWait();
  if (idleHook) idleHook();  // the same as a real wait would give up
  std::vector<pollfd> polled;
  for (int fd : fds)
    if (fd >= 0) polled.push_back(pollfd{fd, POLLIN, 0});
  const int r = polled.empty() ? 0 : poll(polled.data(), polled.size(), 0);
  bool ready = false;
  if (r > 0)
    for (const pollfd& p : polled)
      if (p.revents != 0) ready = true;
  DrainControl();
  // Advances by 50 ms even when a harness drives the clock, so busy loops still use up virtual
  // time.
  AdvanceVirtualClock(VirtualIdleStepMs);
  return ready;
}

bool IdleWait(const std::vector<int>& fds) {
  BeforeWait();
  if (idleHook) idleHook();
  ClockState& s = State();
  std::vector<pollfd> polled;
  for (int fd : fds)
    if (fd >= 0) polled.push_back(pollfd{fd, POLLIN, 0});
  const size_t watched = polled.size();
  const bool harnessDriven = s.isVirtual && s.controlFd >= 0;
  // The harness descriptor is put after the watched ones, so its readiness wakes the wait but
  // never counts as a ready descriptor in the result.
  if (harnessDriven) polled.push_back(pollfd{s.controlFd, POLLIN, 0});

  // A virtual clock without a harness does not wait at all. With a harness, the wait lasts up to
  // 50 ms of real time, until the harness or a descriptor speaks.
  const int timeout = s.isVirtual && !harnessDriven ? 0 : RealIdleMs;
  // A signal ends the wait at once (EINTR), so that the program can act on it.
  const int r = polled.empty() ? 0 : poll(polled.data(), polled.size(), timeout);
  // With no descriptors to poll, the real clock still pauses 50 ms so that an idle loop does not
  // spin.
  if (polled.empty() && !s.isVirtual) {
    timespec pause{0, RealIdleMs * 1000000L};
    nanosleep(&pause, nullptr);
  }

  bool ready = false;
  if (r > 0)
    for (size_t i = 0; i < watched; ++i)
      if (polled[i].revents != 0) ready = true;
  if (harnessDriven)
    DrainControl();
  else if (s.isVirtual)
    AdvanceVirtualClock(VirtualIdleStepMs);
  return ready;
}

}  // namespace fenk::platform
