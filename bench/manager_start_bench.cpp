// fenkmgr's start-up: from the program's start to the first drawn desktop
// (the status line's last key, "F10 Close", written to the terminal).
//
//   manager_start_bench [runs] [fenkmgr]
//
// The manager runs on a pseudo-terminal of 80x25 (LANG=C.UTF-8,
// TERM=xterm-256color, an empty home) in three kinds of terminal:
//   xterm      answers the device attribute, title and font queries at
//              once; the answerback (ENQ) gets no reply, as in xterm's
//              default;
//   attributes answers the device attribute queries only, as tmux does;
//   silent     answers nothing (a terminal that ignores queries), so every
//              query waits for the library's time-out.
// For each kind: the wall time to the first drawn desktop (minimum, median,
// maximum), the manager's CPU time, and where the wall time went: the
// first byte written, the last query sent and the drawing. The manager is
// ended with SIGTERM after each run.
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Reply {
  const char* query;
  const char* answer;
  bool attributes;  // a device attribute query
};

enum class Kind { Xterm, Attributes, Silent };

// What xterm answers; tmux gives the same kinds of answer.
const Reply XtermReplies[] = {
    {"\033[>c", "\033[>41;380;0c", true},
    {"\033[c", "\033[?64;1;2;6;9;15;18;21;22c", true},
    {"\033[21t", "\033]lfenkmgr\033\\", false},
    {"\033]50;?\a", "\033]50;fixed\a", false},
};

struct Run {
  double firstByte = -1, lastQuery = -1, desktop = -1, cpu = 0;
};

// The desktop is drawn once the status line's last entry is out: "F10",
// its colour change, then " Close".
bool DesktopDrawn(const std::string& out) {
  const size_t f10 = out.rfind("F10");
  return f10 != std::string::npos && out.find("Close", f10) != std::string::npos;
}

Run StartOnce(const std::string& program, const fs::path& home, Kind kind) {
  Run run;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const auto start = Clock::now();
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    std::perror("forkpty");
    std::exit(1);
  }
  if (pid == 0) {
    ::setenv("LANG", "C.UTF-8", 1);
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("FENK", home.c_str(), 1);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string out;
  size_t answeredUpTo = 0;
  const auto deadline = start + std::chrono::seconds(10);
  while (!DesktopDrawn(out) && Clock::now() < deadline) {
    fd_set in;
    FD_ZERO(&in);
    FD_SET(master, &in);
    timeval wait{0, 100000};
    if (::select(master + 1, &in, nullptr, nullptr, &wait) <= 0) continue;
    char buffer[8192];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    const double at = Ms(Clock::now() - start);
    if (run.firstByte < 0) run.firstByte = at;
    out.append(buffer, size_t(n));
    // A query may arrive split over two reads: look back a little, and take
    // only queries that end in what just came.
    const size_t from = answeredUpTo > 8 ? answeredUpTo - 8 : 0;
    for (const Reply& r : XtermReplies) {
      const size_t q = out.find(r.query, from);
      if (q == std::string::npos || q + std::char_traits<char>::length(r.query) <= answeredUpTo) continue;
      run.lastQuery = at;
      if (kind == Kind::Xterm || (kind == Kind::Attributes && r.attributes)) (void)!::write(master, r.answer, std::char_traits<char>::length(r.answer));
    }
    if (out.find('\005', answeredUpTo) != std::string::npos) run.lastQuery = at;
    answeredUpTo = out.size();
  }
  if (DesktopDrawn(out)) run.desktop = Ms(Clock::now() - start);
  ::kill(pid, SIGTERM);
  // Drain until the manager is gone, so that it never blocks on a full pty.
  for (;;) {
    int status = 0;
    rusage usage{};
    const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) {
      run.cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
      break;
    }
    char buffer[8192];
    fd_set in;
    FD_ZERO(&in);
    FD_SET(master, &in);
    timeval wait{0, 20000};
    if (::select(master + 1, &in, nullptr, nullptr, &wait) > 0 && ::read(master, buffer, sizeof buffer) <= 0)
      ::usleep(1000);
  }
  ::close(master);
  return run;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void Report(const char* kind, const std::vector<Run>& runs) {
  std::vector<double> desktop, first, query, cpu;
  int failed = 0;
  for (const Run& r : runs) {
    if (r.desktop < 0) {
      ++failed;
      continue;
    }
    desktop.push_back(r.desktop);
    first.push_back(r.firstByte);
    query.push_back(r.lastQuery);
    cpu.push_back(r.cpu);
  }
  if (desktop.empty()) {
    std::printf("%-10s no desktop drawn in %zu runs\n", kind, runs.size());
    return;
  }
  std::printf("%-10s desktop %7.1f ms median (min %.1f, max %.1f); first byte %.1f, last query %.1f, cpu %.1f ms%s\n",
              kind, Median(desktop), *std::min_element(desktop.begin(), desktop.end()),
              *std::max_element(desktop.begin(), desktop.end()), Median(first), Median(query), Median(cpu),
              failed ? " (some runs drew nothing)" : "");
}

}  // namespace

int main(int argc, char* argv[]) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
#ifdef FENK_MANAGER_PROGRAM
  std::string program = argc > 2 ? argv[2] : FENK_MANAGER_PROGRAM;
#else
  if (argc < 3) {
    std::fprintf(stderr, "usage: manager_start_bench [runs] fenkmgr\n");
    return 2;
  }
  std::string program = argv[2];
#endif
  const fs::path home = fs::temp_directory_path() / ("fenk-start-bench-" + std::to_string(::getpid()));
  fs::create_directories(home);
  std::printf("fenkmgr start to first drawn desktop, %d runs each: %s\n", runs, program.c_str());
  for (const Kind kind : {Kind::Xterm, Kind::Attributes, Kind::Silent}) {
    std::vector<Run> results;
    for (int i = 0; i < runs; ++i) results.push_back(StartOnce(program, home, kind));
    Report(kind == Kind::Xterm ? "xterm" : kind == Kind::Attributes ? "attributes" : "silent", results);
  }
  fs::remove_all(home);
  return 0;
}
