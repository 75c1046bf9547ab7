#include "door/door_main.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "door/database_menus.h"
#include "door/door_state.h"
#include "door/menu_frame.h"
#include "door/type3_state.h"
#include "platform/clock.h"
#include "platform/dosfile.h"
#include "platform/runtime_error.h"
#include "platform/screen.h"
#if __has_include("store/store.h")
#include "store/store.h"
#define FENK_HAVE_STORE 1
#endif
#include "terminal/local_console.h"
#include "terminal/serial.h"
#include "terminal/session.h"
#include "terminal/terminal.h"
#include "util/utilities.h"

namespace fenk {

namespace {

// A local session with no keyboard would wait for ever for a key nobody can
// type (a host that started the door without a drop file and without a
// terminal). The sysop finds why on standard error, which hosts log, and in
// FENK.Log.
void EndWithoutKeyboard() {
  const std::string text =
      "No local keyboard: no drop file names a caller and standard input is not a terminal; the door ends";
  SessionOver = true;
  platform::screen::TextColor(ColourRed);
  if (platform::screen::WhereX() != 1) platform::screen::WriteLn();
  platform::screen::WriteLn(text);
  RefreshLocalScreen();
  std::fprintf(stderr, "fenk: %s\n", text.c_str());
  WriteLogAlways(text);
}

std::string CurrentDirectory() {
  std::string dir;
  if (char* cwd = ::getcwd(nullptr, 0)) {
    dir = cwd;
    std::free(cwd);
  }
  return dir;
}

// Reads every setup file of one pattern into its slots, in the order the
// directory search gives them; the tenth and later are ignored.
template <typename Setup, size_t Slots>
void LoadSetupsOfType(const char* pattern, std::array<Setup, Slots>& slots, uint8_t& count,
                      int (*read)(const std::string&, Setup&)) {
  count = 0;
  for (const std::string& name : platform::FindFiles(HomeDir, pattern)) {
    if (count >= Slots) break;
    int error = read(platform::JoinPath(HomeDir, name), slots[count]);
    if (error != 0) platform::RuntimeError(error);
    ++count;
  }
}

// Upper-cases the names of one type's setups (they stay so) and gives the
// slot, 1-based, of the last one named StartDatabase; 0 when none is.
template <typename Setup, size_t Slots>
uint8_t SlotNamedStart(std::array<Setup, Slots>& slots, uint8_t count) {
  uint8_t slot = 0;
  for (int i = 0; i < count; ++i) {
    std::string name = slots[i].DbName;
    UpperCaseText(name);
    slots[i].DbName = name;
    if (name == StartDatabase) slot = static_cast<uint8_t>(i + 1);
  }
  return slot;
}

// A database is selected when DbType names a type and DbNumber a slot in use.
bool DatabaseSelected() {
  switch (DbType) {
    case '1': return DbNumber >= 1 && DbNumber <= Type1Count;
    case '2': return DbNumber >= 1 && DbNumber <= Type2Count;
    case '3': return DbNumber >= 1 && DbNumber <= Type3Count;
    default: return false;
  }
}

bool CallerMayUseSelected() {
  switch (DbType) {
    case '1': return MayUseType1(CurrentType1Setup());
    case '2': return MayUseType2(CurrentType2Setup());
    case '3': return MayUseType3(CurrentType3Setup());
    default: return false;
  }
}

void BackToMainMenu() {
  DbType = 'M';
  DbNumber = 0;
  StartDatabase.clear();
  Command = 'Q';
  DisplayCommand = 'Q';
}

// Every pass must reach a menu that reads input. Without a usable database
// selected that is the main menu: a database the caller may not use (named
// on the command line) or no database at all leads back there.
void SettleSelection() {
  if (!DatabaseSelected()) {
    if (Command != 'Q' || !StartDatabase.empty()) BackToMainMenu();
  } else if (!CallerMayUseSelected()) {
    BackToMainMenu();
  }
}

bool Running() { return !QuitRequested && !SessionOver; }

void WriteLocalOnly(const std::string& text) {
  platform::screen::WriteLn(text);
}

}  // namespace

void TakeHomeDir() {
  const char* env = std::getenv("FENK");
  HomeDir = env ? env : "";
  if (HomeDir.size() > 1 && (HomeDir.back() == '\\' || HomeDir.back() == '/')) HomeDir.pop_back();
  if (HomeDir.empty()) HomeDir = CurrentDirectory();
}

bool LoadSetups() {
  std::string titlePath = HomePath(TitleFileName);
  if (!platform::FileExists(titlePath)) return false;
  MainTitle.clear();
  if (!ReadTitleFile(titlePath, MainTitle)) MainTitle.clear();
  LoadSetupsOfType("*.1CL", Type1Setups, Type1Count, ReadType1Setup);
  LoadSetupsOfType("*.2CL", Type2Setups, Type2Count, ReadType2Setup);
  LoadSetupsOfType("*.3CL", Type3Setups, Type3Count, ReadType3Setup);
  return true;
}

void EvaluateDatabaseArgument(const std::string& argument) {
  std::string arg = argument.size() > 12 ? argument.substr(0, 12) : argument;
  if (arg.empty()) return;
  size_t dot = arg.find('.');
  char type = 0;
  if (dot == std::string::npos) {
    type = arg[0];
    StartDatabase.clear();
  } else {
    type = dot + 1 < arg.size() ? arg[dot + 1] : '\0';
    StartDatabase = arg.substr(0, dot);
    UpperCaseText(StartDatabase);
  }
  DbNumber = 0;
  if (type == '1') {
    DbNumber = SlotNamedStart(Type1Setups, Type1Count);
  } else if (type == '2') {
    DbNumber = SlotNamedStart(Type2Setups, Type2Count);
  } else if (type == '3') {
    for (int i = 0; i < Type3Count; ++i) {
      std::string name = Type3ShortName(Type3Setups[i].DbfPath);
      UpperCaseText(name);
      if (name == StartDatabase) DbNumber = static_cast<uint8_t>(i + 1);
    }
  } else {
    StartDatabase.clear();
  }
  DbType = type;
  // An argument that names no setup is treated as absent.
  if (StartDatabase.empty() || DbNumber == 0) {
    StartDatabase.clear();
    DbType = 'M';
    DbNumber = 0;
  }
}

void EvaluateCommandLine(const std::vector<std::string>& args) {
  size_t next = 0;
  if (!args.empty() && (args[0] == "/M" || args[0] == "/m")) {
    MonoSwitch = true;
    next = 1;
  }
  if (next < args.size()) EvaluateDatabaseArgument(args[next]);
}

void MainLoopPass() {
  CounterShown = false;
  if (DropFileState == 3 && !SessionOver) ShowStatusLine();
  SettleSelection();
  if (Command == 'Q' && StartDatabase.empty() && !SessionOver) MainMenu();
  if (DisplayCommand == 'Q' && Running()) {
    if (DbType == '1') Type1Menu();
    if (DbType == '2') Type2OptionsMenu();
    if (DbType == '3') Type3OptionsMenu();
  }
  // The command chosen by a menu runs in the same pass; each test is made
  // with the letters as the previous action left them.
  struct Action {
    char command, type;
    void (*run)();
  };
  static const Action actions[] = {
      {'A', '2', AddType2Record},
      {'D', '2', Type2DisplayMenu},
      {'E', '2', EditType2Record},
      {'K', '2', KillType2Record},
      {'H', '2', [] { ShowHelpFile(HomePath(CurrentType2Setup().DbName.str() + ".HLP")); }},
      {'A', '3', AddType3Record},
      {'D', '3', Type3DisplayMenu},
      {'E', '3', EditType3Record},
      {'K', '3', KillType3Record},
      {'H', '3', [] { ShowHelpFile(Type3HelpFile(CurrentType3Setup())); }},
  };
  for (const Action& action : actions)
    if (Command == action.command && DbType == action.type && Running()) action.run();
  CarrierPresent();
}

void MainLoop() {
  do {
    MainLoopPass();
  } while (Running());
}

std::string ClosingText() {
  return CurrentSerialLayer() == SerialKind::Fossil
             ? "Thanks for Using the FENK Door, Fossil Version 3.3 "
             : "Thanks for Using the FENK Door, Version 3.3 ";
}

int RunDoor(int argc, char** argv) {
  platform::ClockInitFromEnvironment();
#ifdef FENK_HAVE_STORE
  InitRecordStore();
#endif
  InitSharing();
  InitTerminal();

  ResetDoorState();
  StartDatabase.clear();
  PageLength = 22;
  DbNumber = 0;
  DbType = 'M';
  TakeHomeDir();
  if (!LoadSetups()) {
    // Nothing to show without a title; the sysop is told why on the local
    // screen before the door ends, the caller sees nothing.
    MainTitle = " Use the FENKMGR to create a Title";
    WriteLocalOnly(MainTitle);
    return 0;
  }
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  EvaluateCommandLine(args);

  QuitRequested = false;
  PauseOn = true;
  StopListing = false;
  Command = 'Q';
  DisplayCommand = 'Q';
  // Not cut to 40 characters as under DOS: a longer working directory would
  // otherwise name a different drop file.
  DropFileDir = CurrentDirectory() + "/";

  ReadDropFile();
  UpperCaseText(CallerName);
  if (LocalColour && MonoSwitch) LocalColour = false;
  OpenComPort(DropFileState == 3 ? ComPort : 0);
  const bool noKeyboard = LocalMode && !SessionOver && !LocalKeyboardPresent();
  if (noKeyboard) EndWithoutKeyboard();

  MainLoop();

  if (!SessionOver) {
    WriteNewLine();
    WriteNewLine();
  }
  CloseComPort();
  RemoveStatusLine();
  WriteLocalOnly(ClosingText());
  return noKeyboard ? NoLocalKeyboardExit : 0;
}

}  // namespace fenk
