#include "terminal/session.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "platform/dosfile.h"
#include "platform/runtime_error.h"
#include "platform/screen.h"
#include "terminal/drop_files.h"
#include "terminal/line_endpoint.h"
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
uint16_t NodeNumber = 0;
std::string DropFileName;
bool CallerUtf8 = false;

namespace {

namespace screen = platform::screen;

constexpr size_t DropLineLimit = 40;
std::string localReason = "No DorInfo1.Def";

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

void RefuseSession(const std::string& problem);

// "Dorinfo1.def" and its kin, line by line as the classic door reads them.
// A port line that names no port from COM0 to COM4 ends the door: no caller
// could be reached, and a session on it would run with nobody there.
void ReadDorinfo(TextFile& file, const std::string& path) {
  DropFileState = 3;
  ReadDropLine(file);  // BBS name
  LocalColour = true;
  ReadDropLine(file);  // sysop's first name
  ReadDropLine(file);  // sysop's last name
  const std::string port = FirstWord(ReadDropLine(file));
  const bool portUsable = port.size() >= 4 && port[3] >= '0' && port[3] <= '4';
  ComPort = portUsable ? static_cast<uint8_t>(port[3] - '0') : 0;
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
  if (!portUsable) RefuseSession(path + ": the port line \"" + port + "\" names no port from COM0 to COM4");
}

const char* KindName(DropFileKind kind) { return kind == DropFileKind::Door32 ? "DOOR32.SYS" : "DOOR.SYS"; }

// A drop file the door cannot serve a caller from: the sysop is told on the
// local screen and on standard error (which hosts log), and the door ends
// without a session. A local sysop session here could hand a caller the
// sysop's rights.
void RefuseSession(const std::string& problem) {
  SetLocalSession();
  SessionOver = true;
  const std::string text = "Drop file refused: " + problem;
  if (screen::WhereX() != 1) screen::WriteLn();
  screen::TextColor(ColourRed);
  screen::WriteLn(text);
  RefreshLocalScreen();
  std::fprintf(stderr, "fenk: %s\n", text.c_str());
}

void ReadHostDropFile(DropFileKind kind, const std::string& path) {
  std::vector<std::string> lines;
  std::string problem;
  if (!ReadDropFileLines(path, lines, problem)) {
    RefuseSession(path + ": " + problem);
    return;
  }
  const HostDropFile d = kind == DropFileKind::Door32 ? ParseDoor32Sys(lines) : ParseDoorSys(lines);
  if (!d.usable) {
    RefuseSession(path + ": " + d.problem);
    return;
  }
  DropFileState = 3;
  DropFileName = KindName(kind);
  LocalColour = true;
  LocalMode = d.local;
  ComPort = static_cast<uint8_t>(d.local ? 0 : d.comPort);
  if (!d.local && !d.lineSetting.empty()) SetPortLine(ComPort, d.lineSetting);
  BaudRate = d.baud;
  NodeNumber = d.node;
  // The name split as "Dorinfo1.def" gives it, so that a caller keeps the
  // same name (and owns the same records) whichever drop file the host writes.
  const size_t blank = d.name.find(' ');
  CallerFirstName = d.name.substr(0, blank).substr(0, 20);
  CallerLastName = blank == std::string::npos ? std::string() : TrimLeading(d.name.substr(blank + 1)).substr(0, 30);
  CallerName = CallerFirstName + " " + CallerLastName;
  CallerLocation = d.location;
  AnsiEnabled = d.ansi;
  SecurityLevel = d.level;
  MinutesAllowed = d.minutes;
  MinutesLeft = MinutesAllowed;
  if (d.utf8) CallerUtf8 = true;
}

enum class Charset { Unset, Cp437, Utf8 };

Charset CharsetSetting() {
  const char* value = std::getenv("FENK_CHARSET");
  std::string text = value ? value : "";
  UpperCaseText(text);
  if (text == "UTF-8" || text == "UTF8") return Charset::Utf8;
  if (text == "CP437" || text == "CP-437" || text == "IBM437") return Charset::Cp437;
  return Charset::Unset;
}

// Reads the drop file found in dir. False when there is none.
bool ReadDropFileIn(const std::string& dir) {
  TextFile file;
  const std::string dorinfo = platform::JoinPath(dir, "Dorinfo1.def");
  const std::string found = platform::ResolveDosPath(dorinfo);
  struct stat st {};
  if (stat(found.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    RefuseSession(found + ": not a regular file");
    return true;
  }
  if (OpenTextShared('R', dorinfo, file)) {
    ReadDorinfo(file, found);
    return true;
  }
  for (DropFileKind kind : {DropFileKind::Door32, DropFileKind::DoorSys}) {
    const std::string path = FindDropFile(dir, kind);
    if (!path.empty()) {
      ReadHostDropFile(kind, path);
      return true;
    }
  }
  return false;
}

// FENK_DROPFILE: a drop file, or the directory that holds it.
void ReadNamedDropFile(const std::string& named) {
  const std::string path = platform::ResolveDosPath(named);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    RefuseSession("FENK_DROPFILE names " + named + ", which is not there");
  } else if (S_ISDIR(st.st_mode)) {
    if (!ReadDropFileIn(path)) RefuseSession("FENK_DROPFILE names " + named + ", which holds no drop file");
  } else if (!S_ISREG(st.st_mode)) {
    RefuseSession("FENK_DROPFILE names " + named + ", which is not a regular file");
  } else if (const DropFileKind kind = KindOfNamedDropFile(path); kind != DropFileKind::Dorinfo) {
    ReadHostDropFile(kind, path);
  } else {
    TextFile file;
    if (OpenTextShared('R', path, file))
      ReadDorinfo(file, path);
    else
      RefuseSession("FENK_DROPFILE names " + named + ", which cannot be opened");
  }
}

}  // namespace

void ReadDropFile() {
  LocalMode = false;
  DropFileName.clear();
  NodeNumber = 0;
  SetPortLine(1, std::string());
  const Charset charset = CharsetSetting();
  CallerUtf8 = false;
  const char* named = std::getenv("FENK_DROPFILE");
  if (named && *named) {
    ReadNamedDropFile(named);
  } else if (!ReadDropFileIn(DropFileDir)) {
    DropFileState = 2;
    localReason = "No DorInfo1.Def";
    SetLocalSession();
  }
  // The setting wins over the host's hint.
  if (charset != Charset::Unset) CallerUtf8 = charset == Charset::Utf8;
  SetLineUtf8(CallerUtf8);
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
  // Which of today's drop files was read; "Dorinfo1.def" shows nothing here.
  if (!DropFileName.empty()) item(45, 2, DropFileName + (CallerUtf8 ? " UTF-8" : ""));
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
