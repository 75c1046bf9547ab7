#include "terminal/session.h"

#include "platform/dosfile.h"
#include "platform/runtime_error.h"
#include "platform/screen.h"
#include "terminal/local_console.h"
#include "terminal/terminal.h"
#include "util/utilities.h"

namespace fenk {

uint8_t DropFileState = 2;
std::string CallerName = "Sysop";
std::string CallerFirstName = "Sysop";
std::string CallerLastName;
std::string CallerLocation;
uint8_t ComPort = 0;
uint16_t BaudRate = 0;
uint16_t SecurityLevel = 32000;
uint16_t MinutesAllowed = 150;
uint16_t MinutesLeft = 150;
int16_t StartMinute = 0;

namespace {

namespace screen = platform::screen;

constexpr size_t DropLineLimit = 40;
std::string localReason = "No DorInfo1.Def";

// Leading characters up to blank skipped, then everything up to the next
// character of code 32 or less; only the first 100 characters count.
std::string FirstWord(const std::string& line) {
  const std::string text = line.substr(0, 100);
  size_t start = 0;
  while (start < text.size() && static_cast<uint8_t>(text[start]) <= 32) ++start;
  size_t end = start;
  while (end < text.size() && static_cast<uint8_t>(text[end]) > 32) ++end;
  return text.substr(start, end - start);
}

// A whole decimal word that fits in 16 bits; anything else is 0.
uint16_t WordValue(const std::string& word) {
  size_t i = word.size() > 0 && word[0] == '+' ? 1 : 0;
  if (i >= word.size()) return 0;
  uint32_t value = 0;
  for (; i < word.size(); ++i) {
    if (word[i] < '0' || word[i] > '9') return 0;
    value = value * 10 + static_cast<uint32_t>(word[i] - '0');
    if (value > 0xFFFF) return 0;
  }
  return static_cast<uint16_t>(value);
}

std::string ReadDropLine(TextFile& file) {
  std::string line;
  if (!ReadTextLine(file, line)) platform::RuntimeError(platform::DosReadPastEnd);
  return line.substr(0, DropLineLimit);
}

std::string Number(unsigned value) { return std::to_string(value); }

bool Fossil() { return CurrentSerialLayer() == SerialKind::Fossil; }

int ElapsedMinutes() {
  const int now = MinuteOfDay();
  int elapsed = now - StartMinute;
  if (now < StartMinute) elapsed += 1440;  // midnight passed
  return elapsed;
}

}  // namespace

void ReadDropFile() {
  LocalMode = false;
  TextFile file;
  if (!OpenTextShared('R', platform::JoinPath(DropFileDir, "Dorinfo1.def"), file)) {
    DropFileState = 2;
    localReason = "No DorInfo1.Def";
    SetLocalSession();
    return;
  }
  DropFileState = 3;
  ReadDropLine(file);  // BBS name
  LocalColour = true;
  ReadDropLine(file);  // sysop's first name
  ReadDropLine(file);  // sysop's last name
  const std::string port = FirstWord(ReadDropLine(file));
  ComPort = port.size() >= 4 && port[3] >= '0' && port[3] <= '9' ? static_cast<uint8_t>(port[3] - '0') : 0;
  if (ComPort == 0) LocalMode = true;
  BaudRate = WordValue(FirstWord(ReadDropLine(file)));
  ReadDropLine(file);
  CallerFirstName = TrimTrailing(ReadDropLine(file)).substr(0, 20);
  CallerLastName = TrimTrailing(ReadDropLine(file)).substr(0, 30);
  CallerLocation = TrimTrailing(ReadDropLine(file));
  AnsiEnabled = ReadDropLine(file).substr(0, 1) == "1";
  SecurityLevel = WordValue(FirstWord(ReadDropLine(file)));
  MinutesAllowed = WordValue(FirstWord(ReadDropLine(file)));
  MinutesLeft = MinutesAllowed;
  CallerName = CallerFirstName + " " + CallerLastName;
  CloseText(file);
}

void SetLocalSession() {
  LocalMode = true;
  DropFileState = 2;
  CallerName = "Sysop";
  CallerFirstName = "Sysop";
  CallerLastName.clear();
  CallerLocation = "Local, " + localReason;
  ComPort = 0;
  BaudRate = 0;
  AnsiEnabled = false;
  SecurityLevel = 32000;
  MinutesAllowed = 150;
  MinutesLeft = 150;
  LocalColour = true;
}

void ShowStatusLine() {
  const int x = screen::WhereX();
  const int y = screen::WhereY();
  screen::Window(1, 24, 80, 25);
  screen::TextColor(8);
  screen::TextBackground(7);
  const auto item = [](int col, int row, const std::string& text) {
    screen::GotoXY(col, row);
    screen::Write(text);
  };
  item(1, 1, CallerName);
  screen::ClrEol();
  item(31, 1, "Level=" + Number(SecurityLevel));
  item(45, 1, "Baud=" + Number(BaudRate));
  item(62, 1, AnsiEnabled ? "Graphics=On" : "Graphics=Off");
  item(1, 2, CallerLocation);
  screen::ClrEol();
  item(31, 2, "Min's Left=" + Number(MinutesLeft));
  if (!Fossil()) item(62, 2, "Alt-H= Hangup");
  screen::Window(1, 1, 80, 23);
  screen::GotoXY(x, y < 23 ? y : 23);
  screen::TextColor(15);
  screen::TextBackground(0);
  CurrentColour = 99;
  RefreshLocalScreen();
}

void RemoveStatusLine() {
  screen::Window(1, 1, 80, 25);
  screen::TextColor(8);
  screen::TextBackground(7);
  screen::GotoXY(62, 25);
  screen::ClrEol();
  screen::TextColor(15);
  screen::TextBackground(0);
  CurrentColour = 99;
  screen::GotoXY(79, 25);
  screen::WriteLn();
  RefreshLocalScreen();
}

void CheckTimeLimit() {
  const int elapsed = ElapsedMinutes();
  // A local session may run past its minutes; the count stops at 0.
  MinutesLeft = static_cast<uint16_t>(elapsed < MinutesAllowed ? MinutesAllowed - elapsed : 0);
  if (!LocalMode && elapsed >= MinutesAllowed) {
    WriteColored(ColourRed, "");
    WriteLine("Time limit exceeded!");
    SessionOver = true;
  }
}

bool TimeLimitEndsHeldOutput() {
  if (LocalMode || ElapsedMinutes() < MinutesAllowed) return false;
  if (!SessionOver) {
    SessionOver = true;
    if (screen::WhereX() != 1) screen::WriteLn();
    if (LocalColour) screen::TextColor(ColourRed);
    screen::WriteLn("Time limit exceeded!");
    RefreshLocalScreen();
  }
  return true;
}

}  // namespace fenk
