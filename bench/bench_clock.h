// Wall time and this process's CPU time (user and system) for the
// benchmarks: on a busy machine the CPU time shows the work done, the wall
// time what a user waits.
#pragma once
#include <time.h>

#include <chrono>

namespace fenk::bench {

struct Stamp {
  double wall;
  double cpu;
};

inline Stamp Now() {
  timespec cpu{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  return {std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(),
          static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) * 1e-9};
}

struct Span {
  double wall = 0, cpu = 0;
};

inline Span Since(const Stamp& from) {
  const Stamp now = Now();
  return {now.wall - from.wall, now.cpu - from.cpu};
}

}  // namespace fenk::bench
