#include "terminal/terminal.h"

#include <sys/resource.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/clock.h"
#include "platform/screen.h"
#include "terminal/local_console.h"
#include "terminal/screen_dump.h"
#include "terminal/serial.h"
#include "terminal/serial_layers.h"
#include "terminal/session.h"
#include "terminal/stop_signal.h"
#include "util/utilities.h"

namespace fenk {

bool SessionOver = false;
bool CarrierLost = false;
bool LocalMode = false;
bool AnsiEnabled = false;
bool LocalColour = true;
uint8_t CurrentColour = 15;
std::string TypeAhead;
std::string DropFileDir;

namespace {

namespace screen = platform::screen;

constexpr char Bell = 7, Backspace = 8, Return = 13, Escape = 27, CtrlB = 2, CtrlC = 3, CtrlK = 11;
constexpr char Delete = 127;
constexpr uint8_t AltHScan = 35;
constexpr size_t TypeAheadLimit = 255;
constexpr int InactivityLimit = 5;

std::array<std::string, 16> ansiTable;

struct Inactivity {
  int lastKeyMinute = 0;
  bool firstWarning = false;
  bool secondWarning = false;
} inactivity;

// Where the stack started, for the Ctrl-B figure.
const char* stackBase = nullptr;

bool Fossil() { return CurrentSerialLayer() == SerialKind::Fossil; }

bool ToCaller() { return CarrierPresent() && !LocalMode; }

void FillAnsiTable() {
  ansiTable.fill(std::string());
  const std::pair<int, const char*> entries[] = {
      {ColourRed, "\x1b[1;31m"},     {ColourGreen, "\x1b[1;32m"}, {ColourYellow, "\x1b[1;33m"},
      {ColourBlue, "\x1b[1;34m"},    {ColourMagenta, "\x1b[1;35m"}, {ColourCyan, "\x1b[1;36m"},
      {ColourWhite, "\x1b[1;37m"},   {ColourBlack, "\x1b[1;30m"}};
  for (const auto& [colour, sequence] : entries) ansiTable[static_cast<size_t>(colour)] = sequence;
}

const std::string& AnsiSequence(int colour) {
  static const std::string none;
  return colour >= 0 && colour < 16 ? ansiTable[static_cast<size_t>(colour)] : none;
}

void ResetInactivity() {
  inactivity.lastKeyMinute = MinuteOfDay();
  inactivity.firstWarning = false;
  inactivity.secondWarning = false;
}

void Bells() {
  for (int i = 0; i < 10; ++i) WriteChar(Bell);
}

// Reads the rest of an extended key; Alt-H hangs up where that exists.
void ExtendedKey() {
  const uint8_t scan = static_cast<uint8_t>(LocalReadKey());
  if (scan == AltHScan && !Fossil()) HangUp();
}

std::string ResourceFigures() {
  char here = 0;
  rlimit limit{};
  uint64_t stackSize = 8u << 20;
  if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) stackSize = limit.rlim_cur;
  const uint64_t used = stackBase && stackBase > &here ? static_cast<uint64_t>(stackBase - &here) : 0;
  const uint64_t freeStack = stackSize > used ? stackSize - used : 0;

  uint64_t freeHeap = 0;
  if (FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[128];
    unsigned long long kb = 0;
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
        freeHeap = kb * 1024;
        break;
      }
    std::fclose(f);
  }
  return std::to_string(freeStack) + "/" + std::to_string(freeHeap);
}

// Undoes the shown default of EditText before the first key is handled.
void ClearDefault(const std::string& defaultText) {
  const size_t n = defaultText.size();
  WriteBlack(std::string(n, Backspace) + std::string(n, '_'));
  WriteCyan("_" + std::string(n + 1, Backspace));
}

// One pass of waiting: at most one key, from the first source that has one
// (local type-ahead, then the local keyboard, then the caller), so that no
// key is lost when both sides type at once.
std::optional<char> TakeKey() {
  if (!TypeAhead.empty()) {
    const char key = TypeAhead[0];
    TypeAhead.erase(0, 1);
    return key;
  }
  if (LocalKeyWaiting()) {
    const char key = LocalReadKey();
    inactivity.lastKeyMinute = MinuteOfDay();
    if (key != '\0') return key;
    ExtendedKey();
    return std::nullopt;
  }
  if (ToCaller() && RemoteCharReady()) return ReadRemoteChar();
  return std::nullopt;
}

bool KeyWaiting() { return !TypeAhead.empty() || LocalKeyWaiting() || (ToCaller() && RemoteCharReady()); }

// The input loop shared by InputField and EditText.
void ReadKeys(const std::string& allowed, std::string& result, int maxLength, const std::string* defaultText) {
  ResetInactivity();
  result.clear();
  bool firstKey = true;
  while (!SessionOver) {
    const std::optional<char> key = TakeKey();
    if (SessionOver && !CarrierLost) return;  // Alt-H
    if (!key) {
      // A test harness that types and then asks for the screen must find the
      // door past those keys: no answer while one is still waiting.
      if (ScreenDumpRequested() && !KeyWaiting()) {
        FlushCallerOutput();  // the caller has everything before the answer
        AnswerScreenDumpRequests();
      }
      RefreshLocalScreen();
      ReleaseTimeSlice();
    }
    CheckTimeLimit();
    CheckInactivity();
    if (SessionOver || !key) continue;

    const char ch = *key;
    if (defaultText && firstKey) {
      firstKey = false;
      if (ch == Return) {
        result = *defaultText;
        return;
      }
      ClearDefault(*defaultText);
    }
    const uint8_t code = static_cast<uint8_t>(ch);
    // A UTF-8 caller's accented letters, box characters and the like arrive
    // as their code page 437 bytes and are typed like any printable key.
    const bool printable = (code >= 32 && code <= 126) ||
                           (CallerUtf8 && code >= 128 && code != uart::ReservedChar);
    if (printable) {
      const bool allowedKey = allowed.empty() || allowed.find(ch) != std::string::npos;
      if (maxLength == 0) {
        if (allowedKey) {
          result = std::string(1, ch);
          WriteChar(ch);
          return;
        }
      } else if (static_cast<int>(result.size()) < maxLength && allowedKey) {
        if (screen::WhereX() > 78) WriteNewLine();
        result += ch;
        WriteChar(ch);
      }
      continue;
    }
    switch (ch) {
      case Backspace:
      case Delete:
        if (!result.empty()) {
          result.pop_back();
          WriteChar(Backspace);
          WriteChar(' ');
          WriteChar(Backspace);
        }
        break;
      case Return:
        return;
      case Escape:
        result = EscResult;
        return;
      case CtrlC:
        SessionOver = true;
        return;
      case CtrlB:
        if (!Fossil()) WriteLine(ResourceFigures());
        break;
      default:
        break;
    }
  }
}

// However the input ends, a lost carrier gives the carrier-lost result.
void ReadInput(const std::string& allowed, std::string& result, int maxLength, const std::string* defaultText) {
  ReadKeys(allowed, result, maxLength, defaultText);
  if (CarrierLost) result = Fossil() ? std::string() : CarrierLostResult;
}

}  // namespace

void WriteColored(int colour, const std::string& text) {
  std::string prefix;
  if (AnsiEnabled && colour != CurrentColour) {
    prefix = AnsiSequence(colour);
    CurrentColour = static_cast<uint8_t>(colour);
  }
  if (ToCaller()) SendString(prefix + text);
  if (LocalColour) screen::TextColor(colour);
  screen::Write(text);
}

void WriteNewLine() {
  if (SessionOver) return;
  if (!Fossil()) ThrottleOutput();
  if (ToCaller()) SendString("\r\n");
  screen::WriteLn();
  RefreshLocalScreen();
  if (Fossil() || !LocalKeyWaiting()) return;
  // A key typed while output runs is kept for the next input.
  const char key = LocalReadKey();
  if (key == '\0') {
    LocalReadKey();  // an extended key is dropped whole, never half of it
  } else if (key == CtrlK) {
    AbortOutput();
  } else if (static_cast<uint8_t>(key) == uart::ReservedChar) {
    // the carrier-lost marker is never a key
  } else if (TypeAhead.size() < TypeAheadLimit) {
    TypeAhead += key;
  }
}

void WriteLine(const std::string& text) {
  WriteColored(CurrentColour, text);
  WriteNewLine();
}

void WriteChar(char ch) {
  if (ToCaller()) SendString(std::string(1, ch));
  screen::WriteChar(ch);
}

void ClearScreen() {
  std::string prefix;
  if (AnsiEnabled && CurrentColour != ColourBlack) {
    prefix = AnsiSequence(ColourBlack);
    CurrentColour = ColourBlack;
  }
  // Without ANSI the caller's terminal gets the ASCII form feed: an escape
  // sequence would only show as garbage there.
  if (ToCaller()) SendString(AnsiEnabled ? prefix + "\x1b[2J" : std::string(1, '\f'));
  if (LocalColour) screen::TextColor(ColourBlack);
  screen::ClrScr();
}

void WriteLineRed(const std::string& text) {
  WriteColored(ColourRed, text);
  WriteNewLine();
}
void WriteLineGreen(const std::string& text) {
  WriteColored(ColourGreen, text);
  WriteNewLine();
}
void WriteLineYellow(const std::string& text) {
  WriteColored(ColourYellow, text);
  WriteNewLine();
}
void WriteLineBlue(const std::string& text) {
  WriteColored(ColourBlue, text);
  WriteNewLine();
}
void WriteLineMagenta(const std::string& text) {
  WriteColored(ColourMagenta, text);
  WriteNewLine();
}
void WriteLineCyan(const std::string& text) {
  WriteColored(ColourCyan, text);
  WriteNewLine();
}
void WriteLineWhite(const std::string& text) {
  WriteColored(ColourWhite, text);
  WriteNewLine();
}
void WriteRed(const std::string& text) { WriteColored(ColourRed, text); }
void WriteGreen(const std::string& text) { WriteColored(ColourGreen, text); }
void WriteYellow(const std::string& text) { WriteColored(ColourYellow, text); }
void WriteBlue(const std::string& text) { WriteColored(ColourBlue, text); }
void WriteBlack(const std::string& text) { WriteColored(ColourBlack, text); }
void WriteMagenta(const std::string& text) { WriteColored(ColourMagenta, text); }
void WriteCyan(const std::string& text) { WriteColored(ColourCyan, text); }
void WriteWhite(const std::string& text) { WriteColored(ColourWhite, text); }

void InputField(const std::string& allowed, std::string& result, int maxLength) {
  ReadInput(allowed, result, maxLength, nullptr);
}

void InputRequired(const std::string& allowed, std::string& result, int maxLength) {
  do {
    InputField(allowed, result, maxLength);
  } while (result.empty() && !SessionOver);
}

void InputAllowed(const std::string& allowed, std::string& result, int maxLength) {
  InputField(allowed, result, maxLength);
}

void InputText(std::string& result, int maxLength) {
  InputField(std::string(), result, maxLength);
  if (result == EscResult) result.clear();
}

void EditText(std::string& result, const std::string& defaultText, int maxLength) {
  WriteCyan(defaultText);
  ReadInput(std::string(), result, maxLength, &defaultText);
}

bool PollKey(char& ch) {
  std::optional<char> key;
  if (LocalKeyWaiting()) {
    const char local = LocalReadKey();
    if (local == '\0')
      ExtendedKey();
    else
      key = local;
    if (SessionOver) {
      ch = ' ';
      return false;
    }
  }
  if (ToCaller() && RemoteCharReady()) key = ReadRemoteChar();  // the caller's key wins
  // A look between records, not a wait for the caller.
  if (!key && !Fossil()) YieldTimeSlice();
  ch = key ? *key : ' ';
  return key.has_value();
}

bool CarrierPresent() {
  if (CarrierLost) return false;
  // A stop signal ends a local session the same way (the line already reads
  // as dropped in a remote one).
  if (!StopSignalled() && (LocalMode || SerialCarrier())) return true;
  SessionOver = true;
  CarrierLost = true;
  screen::Write(Fossil() ? "Carrier lost!" : "\r\nCarrier lost!\r\n");
  screen::WriteLn();
  RefreshLocalScreen();
  return false;
}

void CheckInactivity() {
  int now = MinuteOfDay();
  if (now < inactivity.lastKeyMinute) now += 1440;
  const int left = inactivity.lastKeyMinute + InactivityLimit - now;
  if (left <= 2 && !inactivity.firstWarning) {
    Bells();
    inactivity.firstWarning = true;
  }
  if (left <= 1 && !inactivity.secondWarning) {
    Bells();
    inactivity.secondWarning = true;
  }
  if (!LocalMode && left <= 0) {
    WriteColored(ColourRed, "");
    WriteLine("Input Time limit exceeded!");
    SessionOver = true;
  }
}

void HangUp() {
  if (LocalMode || Fossil()) return;
  // Line noise first, so that a modem that missed the DTR drop still gives up.
  // The same generator as the run-time library's, seeded from the clock.
  uint32_t seed = platform::TickCount() ^ static_cast<uint32_t>(platform::MonotonicMs());
  for (int i = 0; i < 166; ++i) {
    char ch;
    do {
      seed = seed * 134775813u + 1u;
      ch = static_cast<char>(1 + static_cast<uint64_t>(seed) * 249 / 0x100000000ull);
    } while (ch == Escape);  // never the start of an escape sequence
    WriteChar(ch);
  }
  DrainOutput();
  WaitMs(1);
  LowerDtr();
  WaitMs(1);
  SessionOver = true;
}

void AbortOutput() {
  if (!Fossil()) uart::ClearTransmitQueue();
  TypeAhead = std::string(1, Return);
}

void InitTerminal() {
  char here = 0;
  if (!stackBase) stackBase = &here;
  InitScreenDump();
  CarrierLost = false;
  DropFileDir.clear();
  screen::Reset();
  screen::TextColor(ColourGreen);
  screen::TextBackground(ColourBlack);
  screen::ClrScr();
  CurrentColour = ColourWhite;
  MinutesAllowed = 15;
  MinutesLeft = 15;
  StartMinute = static_cast<int16_t>(MinuteOfDay());
  SessionOver = false;
  AnsiEnabled = false;
  FillAnsiTable();
  ClearSerialQueues();
  TypeAhead.clear();
  ResetInactivity();
  RefreshLocalScreen();
}

}  // namespace fenk
