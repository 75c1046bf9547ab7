// The manager's commands and the steps each one takes. The front end maps
// menu items and keys to these numbers, greys the command sets that
// DisabledSets names while a command runs, redraws after it, and calls
// RunCommand for the rest.
#pragma once
#include "manager/loaded_setup.h"

namespace fenk::manager {

enum ManagerCommand : int {
  cmEditSetup = 102,
  cmDosShell = 103,
  cmNewType1 = 105,
  cmNewType2 = 106,
  cmDeleteDb = 107,
  cmTitleEdit = 108,
  cmBuildIndex = 109,
  cmImportType1 = 110,
  cmReadInType2 = 111,
  cmDoorMono = 112,
  cmDoorColour = 113,
  cmEraseData = 114,
  cmCopySetup = 115,
  cmExportType2 = 116,
  cmNewType3 = 120,
};

struct CommandSets {
  bool operations = false;  // OperationCommands: every command above but 103
  bool shell = false;       // ShellCommands: 103
};
// The sets greyed while command runs.
CommandSets DisabledSets(int command);

// The title editor; on Ok MainTitle is written to FENK.TTL.
void RunTitleEditor(ManagerState& state, UiPort& ui);

// Runs the steps of command. False for a number that is not a command of
// this table.
bool RunCommand(ManagerState& state, UiPort& ui, ShellPort& shell, int command);

}  // namespace fenk::manager
