// The sysop's console on a Linux terminal: plain ANSI output of the screen
// model (only the cells that changed since the last refresh) and raw-mode key
// input decoded into PC BIOS key codes.
#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/runtime_error.h"
#include "platform/screen.h"

namespace fenk::platform {
namespace {

namespace scr = screen;

// PC colour number (0-7) to ANSI colour number.
constexpr int AnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr int MaxBellsPerRefresh = 10;
constexpr int EscapeWaitMs = 30;  // how long the rest of a key sequence may take
constexpr uint8_t Esc = 27;

struct Console {
  bool open = false;
  int inFd = -1;
  int outFd = -1;
  int ownedFd = -1;  // opened from FENK_CONSOLE
  int rawFd = -1;    // the terminal put in raw mode
  termios savedModes{};
  scr::Cell shadow[scr::Rows][scr::Columns];
  bool shadowValid = false;
  uint64_t drawnGeneration = 0;
  uint64_t bellsRung = 0;
  int termRows = scr::Rows, termCols = scr::Columns;
  std::deque<uint8_t> raw;  // terminal bytes not yet decoded
  std::deque<int> keys;     // decoded BIOS key codes
  bool keysFromPipe = false;  // keys from a pipe or socket, not a terminal
  bool exitHooked = false;
};

Console& C() {
  static Console c;
  return c;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// ---- key decoding ----

// Scan codes of Alt with the letters a-z.
constexpr uint8_t AltLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                       49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

constexpr int ScanF1 = 59, ScanUp = 72, ScanDown = 80, ScanLeft = 75, ScanRight = 77, ScanHome = 71,
              ScanEnd = 79, ScanPgUp = 73, ScanPgDn = 81, ScanIns = 82, ScanDel = 83, ScanF11 = 133,
              ScanF12 = 134;

void Extended(int scan) {
  C().keys.push_back(0);
  C().keys.push_back(scan);
}

// Final letter of an SS3 or CSI sequence without a number.
int LetterScan(uint8_t final) {
  switch (final) {
    case 'A': return ScanUp;
    case 'B': return ScanDown;
    case 'C': return ScanRight;
    case 'D': return ScanLeft;
    case 'H': return ScanHome;
    case 'F': return ScanEnd;
    case 'P': return ScanF1;
    case 'Q': return ScanF1 + 1;
    case 'R': return ScanF1 + 2;
    case 'S': return ScanF1 + 3;
    default: return 0;
  }
}

// "ESC [ n ~" keys.
int TildeScan(int n) {
  switch (n) {
    case 1: case 7: return ScanHome;
    case 2: return ScanIns;
    case 3: return ScanDel;
    case 4: case 8: return ScanEnd;
    case 5: return ScanPgUp;
    case 6: return ScanPgDn;
    case 11: case 12: case 13: case 14: case 15: return ScanF1 + n - 11;
    case 17: case 18: case 19: case 20: case 21: return ScanF1 + 5 + n - 17;
    case 23: return ScanF11;
    case 24: return ScanF12;
    default: return 0;
  }
}

// Decodes what it can of the raw bytes. With final set, an incomplete
// sequence at the end is taken as it stands (a lone ESC is the Esc key).
// Returns false when it stopped at an incomplete sequence.
bool Decode(bool final) {
  std::deque<uint8_t>& raw = C().raw;
  while (!raw.empty()) {
    const uint8_t b = raw[0];
    if (b == Esc) {
      if (raw.size() == 1) {
        if (!final) return false;
        C().keys.push_back(Esc);
        raw.pop_front();
        continue;
      }
      const uint8_t next = raw[1];
      if (next == '[') {
        // Linux console F1-F5: ESC [ [ A..E
        if (raw.size() >= 3 && raw[2] == '[') {
          if (raw.size() == 3) {
            if (!final) return false;
          } else {
            if (raw[3] >= 'A' && raw[3] <= 'E') Extended(ScanF1 + raw[3] - 'A');
            raw.erase(raw.begin(), raw.begin() + 4);
            continue;
          }
        }
        size_t end = 2;
        while (end < raw.size() && !(raw[end] >= 0x40 && raw[end] <= 0x7E)) ++end;
        if (end == raw.size()) {
          if (!final) return false;
          C().keys.push_back(Esc);  // not a sequence after all
          raw.pop_front();
          continue;
        }
        int firstParam = 0;
        bool inFirst = true;
        for (size_t i = 2; i < end; ++i) {
          if (raw[i] >= '0' && raw[i] <= '9' && inFirst)
            firstParam = std::min(firstParam * 10 + (raw[i] - '0'), 1000);
          else
            inFirst = false;
        }
        const uint8_t fin = raw[end];
        const int scan = fin == '~' ? TildeScan(firstParam) : LetterScan(fin);
        if (scan) Extended(scan);  // unknown sequences are dropped whole
        raw.erase(raw.begin(), raw.begin() + static_cast<long>(end) + 1);
        continue;
      }
      if (next == 'O') {
        if (raw.size() == 2 && !final) return false;
        const int scan = raw.size() > 2 ? LetterScan(raw[2]) : 0;
        if (scan) {
          Extended(scan);
          raw.erase(raw.begin(), raw.begin() + 3);
        } else {
          Extended(AltLetterScan['o' - 'a']);
          raw.erase(raw.begin(), raw.begin() + 2);
        }
        continue;
      }
      if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z')) {
        Extended(AltLetterScan[(next | 0x20) - 'a']);
        raw.erase(raw.begin(), raw.begin() + 2);
        continue;
      }
      if (next >= '0' && next <= '9') {
        Extended(next == '0' ? 129 : 120 + next - '1');
        raw.erase(raw.begin(), raw.begin() + 2);
        continue;
      }
      C().keys.push_back(Esc);
      raw.pop_front();
      continue;
    }
    if (b == 0) {
      // Ctrl-@ (Ctrl-Space): the PC keyboard gives it as 0 and scan code 3.
      // A bare 0 would be read as the first half of an extended key whose
      // second half never comes.
      Extended(3);
      raw.pop_front();
      continue;
    }
    if (b < 0x80) {
      C().keys.push_back(b == 127 ? 8 : b);
      raw.pop_front();
      continue;
    }
    // UTF-8 from the terminal: back to code page 437 where it has the glyph.
    size_t len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
    if (len > 1 && raw.size() < len) {
      if (!final) return false;
      len = 1;
    }
    uint32_t cp = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t i = 1; i < len; ++i) {
      if ((raw[i] & 0xC0) != 0x80) {
        len = 1;
        break;
      }
      cp = (cp << 6) | (raw[i] & 0x3F);
    }
    if (len == 1) {
      C().keys.push_back(b);  // not UTF-8: taken as a code page 437 byte
    } else if (const int pc = Cp437FromCodePoint(cp); pc >= 0) {
      C().keys.push_back(pc);
    }
    raw.erase(raw.begin(), raw.begin() + static_cast<long>(len));
  }
  return true;
}

// Reads what the keyboard has, waiting at most timeoutMs (real time: this is
// the terminal's delivery, not the program's time).
void ReadKeyboard(int timeoutMs) {
  Console& c = C();
  if (c.inFd < 0) return;
  pollfd p{c.inFd, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return;  // a signal (EINTR) ends the wait too
  uint8_t buf[256];
  ssize_t n;
  do {
    n = read(c.inFd, buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    c.raw.insert(c.raw.end(), buf, buf + n);
  } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
    c.inFd = -1;  // end of input or hung-up terminal: no more keys, stop polling it
  }
}

// ---- drawing ----

void Emit(const std::string& out) {
  Console& c = C();
  size_t done = 0;
  while (c.outFd >= 0 && done < out.size()) {
    const ssize_t n = write(c.outFd, out.data() + done, out.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{c.outFd, POLLOUT, 0};
      if (poll(&p, 1, 1000) <= 0) return;
    } else {
      c.outFd = -1;  // the terminal is gone: run undrawn from now on
    }
  }
}

std::string Sgr(uint8_t attr) {
  const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  std::string s = "\x1b[0;";
  if (attr & 0x80) s += "5;";
  s += std::to_string(fg >= 8 ? 90 + AnsiColour[fg - 8] : 30 + AnsiColour[fg]);
  s += ";" + std::to_string(40 + AnsiColour[bg]) + "m";
  return s;
}

std::string MoveTo(int row, int col) { return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H"; }

void TerminalSize() {
  Console& c = C();
  winsize ws{};
  int rows = scr::Rows, cols = scr::Columns;
  if (ioctl(c.outFd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = std::min<int>(ws.ws_row, scr::Rows);
    cols = std::min<int>(ws.ws_col, scr::Columns);
  }
  if (rows != c.termRows || cols != c.termCols) c.shadowValid = false;  // resized: draw everything
  c.termRows = rows;
  c.termCols = cols;
}

void Draw() {
  Console& c = C();
  if (c.outFd < 0) return;
  TerminalSize();
  std::string out;
  if (!c.shadowValid) out += "\x1b[0m\x1b[?7l\x1b[2J";
  int lastAttr = -1;
  int atRow = -1, atCol = -1;  // where the terminal's cursor is after our output
  for (int r = 1; r <= c.termRows; ++r) {
    for (int col = 1; col <= c.termCols; ++col) {
      const scr::Cell cell = scr::CellAt(r, col);
      scr::Cell& old = c.shadow[r - 1][col - 1];
      if (c.shadowValid && old.ch == cell.ch && old.attr == cell.attr) continue;
      if (r != atRow || col != atCol) out += MoveTo(r, col);
      if (cell.attr != lastAttr) {
        out += Sgr(cell.attr);
        lastAttr = cell.attr;
      }
      AppendUtf8(out, Cp437CodePoint(cell.ch));
      old = cell;
      atRow = r;
      atCol = col + 1;
    }
  }
  c.shadowValid = true;
  const uint64_t bells = scr::BellCount();
  if (bells > c.bellsRung) out.append(static_cast<size_t>(std::min<uint64_t>(bells - c.bellsRung, MaxBellsPerRefresh)), '\a');
  c.bellsRung = bells;
  out += MoveTo(std::min(scr::CursorRow(), c.termRows), std::min(scr::CursorColumn(), c.termCols));
  c.drawnGeneration = scr::Generation();
  Emit(out);
}

bool SameTerminal(int a, int b) {
  if (a < 0 || b < 0) return false;
  if (a == b) return true;
  struct stat sa {}, sb {};
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode)) return sa.st_rdev == sb.st_rdev;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void SetRawMode() {
  Console& c = C();
  if (c.inFd < 0 || !isatty(c.inFd) || tcgetattr(c.inFd, &c.savedModes) != 0) return;
  termios t = c.savedModes;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(c.inFd, TCSAFLUSH, &t) == 0) c.rawFd = c.inFd;
}

void CloseAtExit() { ConsoleClose(); }

void Attach(int inFd, int outFd, int ownedFd) {
  Console& c = C();
  c.open = true;
  c.inFd = inFd;
  c.outFd = outFd;
  c.ownedFd = ownedFd;
  c.shadowValid = false;
  c.bellsRung = scr::BellCount();
  c.raw.clear();
  c.keysFromPipe = inFd >= 0 && !isatty(inFd);
  SetRawMode();
  if (!c.exitHooked) {
    c.exitHooked = true;
    AtProgramExit(ConsoleClose);
    std::atexit(CloseAtExit);
  }
  Draw();
}

}  // namespace

std::string Cp437ToUtf8(uint8_t ch) {
  std::string out;
  AppendUtf8(out, Cp437CodePoint(ch));
  return out;
}

void ConsoleOpen(bool localMode, int callerFd) {
  ConsoleClose();
  int in = -1, out = -1;
  int owned = -1;
  const char* named = std::getenv("FENK_CONSOLE");
  if (localMode) {
    if (isatty(STDOUT_FILENO)) out = STDOUT_FILENO;
    if (isatty(STDIN_FILENO)) in = STDIN_FILENO;
  } else if (named && *named) {
    const int fd = open(named, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 && isatty(fd)) {
      in = out = owned = fd;
    } else if (fd >= 0) {
      close(fd);
    }
  } else if (isatty(STDOUT_FILENO) && !SameTerminal(STDOUT_FILENO, callerFd)) {
    out = STDOUT_FILENO;
    if (isatty(STDIN_FILENO) && SameTerminal(STDIN_FILENO, STDOUT_FILENO) && !SameTerminal(STDIN_FILENO, callerFd))
      in = STDIN_FILENO;
  }
  if (const char* keys = std::getenv("FENK_LOCAL_KEYS_FD")) {
    char* end = nullptr;
    const long fd = std::strtol(keys, &end, 10);
    if (end != keys && *end == '\0' && fd >= 0 && fcntl(static_cast<int>(fd), F_GETFD) != -1)
      in = static_cast<int>(fd);
  }
  Attach(in, out, owned);
}

void ConsoleOpenOn(int inFd, int outFd) {
  ConsoleClose();
  Attach(inFd, outFd, -1);
}

void ConsoleClose() {
  Console& c = C();
  if (!c.open) return;
  if (c.outFd >= 0) {
    Draw();
    std::string out = "\x1b[0m\x1b[?7h";
    if (scr::CursorColumn() != 1) out += "\r\n";
    Emit(out);
  }
  if (c.rawFd >= 0) tcsetattr(c.rawFd, TCSAFLUSH, &c.savedModes);
  if (c.ownedFd >= 0) close(c.ownedFd);
  c.open = false;
  c.rawFd = -1;
  c.ownedFd = -1;
  c.inFd = c.outFd = -1;
  c.shadowValid = false;
}

void ConsoleRefresh() {
  Console& c = C();
  if (c.outFd < 0) return;
  if (c.shadowValid && scr::Generation() == c.drawnGeneration && scr::BellCount() == c.bellsRung) return;
  Draw();
}

bool ConsoleDrawn() { return C().outFd >= 0; }

bool ConsoleKeyWaiting() {
  Console& c = C();
  if (!c.keys.empty()) return true;
  ReadKeyboard(0);
  if (!Decode(false) && c.keys.empty()) {
    if (c.keysFromPipe) {
      // A pipe holds whole key sequences as they were written: an ESC that
      // nothing follows now is the Esc key, without a wait on real time.
      ReadKeyboard(0);
      Decode(true);
    } else {
      // The start of a sequence: give the terminal a moment to send the rest.
      ReadKeyboard(EscapeWaitMs);
      Decode(c.inFd < 0);
      if (!c.raw.empty() && c.keys.empty()) Decode(true);
    }
  }
  return !c.keys.empty();
}

int ConsoleReadKey() {
  Console& c = C();
  while (!ConsoleKeyWaiting()) {
    if (c.inFd < 0) return -1;
    IdleWait({c.inFd});
  }
  const int key = c.keys.front();
  c.keys.pop_front();
  return key;
}

int ConsoleFd() { return C().inFd; }

void ConsoleInjectKeys(const std::string& bytes) {
  Console& c = C();
  c.raw.insert(c.raw.end(), bytes.begin(), bytes.end());
  Decode(true);
}

}  // namespace fenk::platform
