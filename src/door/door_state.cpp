/*
 * Holds the door's run-wide state as globals, starting at the values ResetDoorState puts back. It
 * also offers the lookups that tie DbNumber to a setup slot and compare the caller's SecurityLevel
 * with a setup's levels. The main menu uses the MayUse checks to choose which databases to list,
 * and the database menus reach their setup through the Current...Setup functions.
 */
#include "door/door_state.h"

#include "platform/dosfile.h"
#include "terminal/session.h"
#include "terminal/terminal.h"

namespace fenk {

std::string HomeDir;
std::string MainTitle;
std::array<Type1Setup, MaxSetupsPerType> Type1Setups;
std::array<Type2Setup, MaxSetupsPerType> Type2Setups;
std::array<Type3Setup, MaxSetupsPerType> Type3Setups;
uint8_t Type1Count = 0, Type2Count = 0, Type3Count = 0;

std::string StartDatabase;
bool MonoSwitch = false;
char DbType = 'M';
uint8_t DbNumber = 0;
char Command = 'Q';
char DisplayCommand = 'Q';
bool QuitRequested = false;
bool StopListing = false;
bool PauseOn = true;
// PageLength and LinesPerPage start at 22 here and again in ResetDoorState, so the two places must
// agree.
int16_t PageLength = 22;
std::string AllowedKeys;

bool CounterShown = false;
int16_t LinesShown = 0;
int16_t LinesPerPage = 22;
std::string CurrentKey;
bool FoundSomething = false;
bool HeaderShown = false;
int32_t LastShownRecord = 0;
std::string PageStartKey;
std::array<int32_t, BrowseRows + 1> BrowseRecords{};
std::array<std::string, BrowseRows + 1> BrowseRowLines{};
bool OwnerFlag = false;
std::array<std::string, MaxLineFields> FieldValues;

namespace {
// DbNumber 3 gives index 2, and DbNumber 0 or 10 gives index 0.
int SlotIndex() {
  // DbNumber 0 names no slot; fall back to slot 1 rather than read outside.
  return DbNumber >= 1 && DbNumber <= MaxSetupsPerType ? DbNumber - 1 : 0;
}
}  // namespace

Type1Setup& CurrentType1Setup() { return Type1Setups[SlotIndex()]; }
Type2Setup& CurrentType2Setup() { return Type2Setups[SlotIndex()]; }
Type3Setup& CurrentType3Setup() { return Type3Setups[SlotIndex()]; }

// Widening first keeps a level such as 65535 positive, so a negative setup level is reached by
// every caller, level 0 included.
bool LevelReaches(int32_t level) { return static_cast<int32_t>(SecurityLevel) >= level; }

bool MayUseType1(const Type1Setup& setup) { return LocalMode || LevelReaches(setup.ReadLevel); }

bool MayUseType2(const Type2Setup& setup) {
  // Reaching any single level is enough, so a caller who meets only WriteLevel still sees the
  // database.
  return LocalMode || LevelReaches(setup.ReadLevel) || LevelReaches(setup.WriteLevel) ||
         LevelReaches(setup.EditLevel);
}

bool MayUseType3(const Type3Setup& setup) {
  return LocalMode || LevelReaches(setup.ReadLevel) || LevelReaches(setup.WriteLevel) ||
         LevelReaches(setup.EditLevel);
}

std::string HomePath(const std::string& name) { return platform::JoinPath(HomeDir, name); }

// HomeDir is left as it is, and every other global goes back to its initializer above.
void ResetDoorState() {
  MainTitle.clear();
  Type1Setups = {};
  Type2Setups = {};
  Type3Setups = {};
  Type1Count = Type2Count = Type3Count = 0;
  StartDatabase.clear();
  MonoSwitch = false;
  DbType = 'M';
  DbNumber = 0;
  Command = 'Q';
  DisplayCommand = 'Q';
  QuitRequested = false;
  StopListing = false;
  PauseOn = true;
  PageLength = 22;
  AllowedKeys.clear();
  CounterShown = false;
  LinesShown = 0;
  LinesPerPage = 22;
  CurrentKey.clear();
  FoundSomething = false;
  HeaderShown = false;
  LastShownRecord = 0;
  PageStartKey.clear();
  BrowseRecords = {};
  BrowseRowLines = {};
  OwnerFlag = false;
  FieldValues = {};
}

}  // namespace fenk
