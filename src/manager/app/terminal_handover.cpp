/*
 * Switches the terminal between the modes it had at start and the modes the screen library set,
 * each held as termios settings plus the stdin and stdout descriptor flags. SaveStartModes must
 * run first, because SuspendScreen and RestoreTerminal put startModes back, and RestoreTerminal
 * does nothing while they are invalid. The signal handler only records the signal. ReportAtExit
 * stores the screen model's generation so that the exit hook prints the model only if something
 * was drawn on it afterwards.
 */
#include "manager/app/terminal_handover.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/runtime_error.h"
#include "platform/screen.h"

namespace fenk::manager::ui {

namespace {

// valid is true only if tcgetattr succeeded, and a flag of -1 means fcntl failed; PutModes skips
// whatever was not taken.
struct Modes {
  bool valid = false;
  termios tio{};
  int inFlags = 0;
  int outFlags = 0;
};

Modes startModes;
Modes runningModes;
// Written from the signal handler, hence volatile sig_atomic_t.
volatile std::sig_atomic_t endSignal = 0;
uint64_t screenGeneration = 0;

// Leaves the alternate screen, stops every mouse tracking mode, shows the
// cursor and resets the colours.
constexpr char LeaveFullScreen[] =
    "\033[?1000l\033[?1002l\033[?1003l\033[?1006l\033[?1015l\033[0m\033[?25h\033[?1049l";
// Enters the alternate screen, hides the cursor and turns on mouse reporting (modes 1000, 1002 and
// 1006).
constexpr char EnterFullScreen[] = "\033[?1049h\033[?25l\033[?1000h\033[?1002h\033[?1006h";

// A partial write advances and writes the rest, and EINTR retries. Any other error or a zero-byte
// write stops silently, since there is nowhere to report it.
void WriteAll(int fd, const char* text, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    size -= size_t(n);
  }
}

Modes TakeModes() {
  Modes m;
  m.valid = ::tcgetattr(STDIN_FILENO, &m.tio) == 0;
  m.inFlags = ::fcntl(STDIN_FILENO, F_GETFL);
  m.outFlags = ::fcntl(STDOUT_FILENO, F_GETFL);
  return m;
}

void PutModes(const Modes& m) {
  if (m.valid) ::tcsetattr(STDIN_FILENO, TCSANOW, &m.tio);
  if (m.inFlags >= 0) ::fcntl(STDIN_FILENO, F_SETFL, m.inFlags);
  if (m.outFlags >= 0) ::fcntl(STDOUT_FILENO, F_SETFL, m.outFlags);
}

// Only stores the number, which is all a handler may safely do here.
void OnEndSignal(int sig) { endSignal = sig; }

void PrintFatalReport() {
  namespace screen = platform::screen;
  // An unchanged generation means nothing was drawn since ReportAtExit, so nothing is printed.
  if (screen::Generation() == screenGeneration) return;
  std::string report;
  for (int row = 1; row <= screen::Rows; ++row) {
    std::string text = screen::RowText(row);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    if (text.empty()) continue;
    for (const char c : text) report += platform::Cp437ToUtf8(static_cast<uint8_t>(c));
    report += '\n';
  }
  WriteAll(STDOUT_FILENO, report.data(), report.size());
}

void ExitHook() {
  // The terminal is restored first so that the report lands on the normal screen, where it stays
  // after exit.
  RestoreTerminal();
  PrintFatalReport();
}

}  // namespace

void SaveStartModes() { startModes = TakeModes(); }

void SuspendScreen() {
  // The library's modes are captured before anything changes, so ResumeScreen returns exactly to
  // them.
  runningModes = TakeModes();
  WriteAll(STDOUT_FILENO, LeaveFullScreen, sizeof LeaveFullScreen - 1);
  PutModes(startModes);
}

void ResumeScreen() {
  PutModes(runningModes);
  WriteAll(STDOUT_FILENO, EnterFullScreen, sizeof EnterFullScreen - 1);
}

void RestoreTerminal() {
  if (!startModes.valid) return;
  WriteAll(STDOUT_FILENO, LeaveFullScreen, sizeof LeaveFullScreen - 1);
  PutModes(startModes);
}

void CatchEndSignals() {
  // sa_flags stays zero, so no restart flag is set.
  struct sigaction sa {};
  sa.sa_handler = OnEndSignal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGHUP, &sa, nullptr);
}

int CaughtEndSignal() { return endSignal; }

void ReportAtExit() {
  // The model is cleared and its generation taken only after that, so the reset itself does not
  // count as a drawing.
  platform::screen::Reset();
  screenGeneration = platform::screen::Generation();
  platform::AtProgramExit(ExitHook);
}

}  // namespace fenk::manager::ui
