/*
 * Dispatches the manager's command numbers to their steps. RunCommand keeps a busy box guard alive
 * for the whole command, then hands off to the edit and new-setup loops, the title editor, the
 * index build, the transfer, delete, erase and copy commands, or the shell port. Editing lists
 * every setup type and runs the loop matching LoadedType. A new setup first forgets any loaded
 * file and clears only the chosen type's forms. DisabledSets tells the front end which command
 * sets to grey while a command runs.
 */
#include "manager/manager_commands.h"

#include "manager/copy_erase.h"
#include "manager/setup_common.h"
#include "manager/transfer.h"
#include "manager/type1_setup.h"
#include "manager/type2_setup.h"
#include "manager/type3_setup.h"

namespace fenk::manager {

namespace {

void EditSetup(ManagerState& state, UiPort& ui, ShellPort& shell) {
  // Set before the selector runs, so it stays true even when the selector is cancelled and no loop
  // runs.
  state.EditingExisting = true;
  if (!SelectSetup(state, ui, "ALL")) return;
  // Dispatches on the type LoadSetup recorded; any other value runs nothing.
  switch (state.LoadedType) {
    case 3: RunType3Setup(state, ui); break;
    case 2: RunType2Setup(state, ui, shell); break;
    case 1: RunType1Setup(state, ui, shell); break;
    default: break;
  }
}

void NewSetup(ManagerState& state, UiPort& ui, ShellPort& shell, int type) {
  state.LoadedType = 0;
  // An empty LoadedFile marks the setup as a new one for the loops.
  state.LoadedFile.clear();
  state.EditingExisting = false;
  switch (type) {
    case 1:
      ClearType1Forms(state);
      RunType1Setup(state, ui, shell);
      break;
    case 2:
      ClearType2Forms(state);
      // A new setup holds no data, so every line may be defined; a limit left by an earlier edited
      // setup would otherwise carry over.
      state.LineLimit = MaxType2Lines;
      RunType2Setup(state, ui, shell);
      break;
    // Every type but 1 and 2 runs the Type 3 loop; RunCommand passes 3 here.
    default:
      ClearType3Forms(state);
      RunType3Setup(state, ui);
      break;
  }
}

void BuildIndex(ManagerState& state, UiPort& ui) {
  // Only Type 3 setups are listed, and the index is built only when one was chosen and loaded.
  if (SelectSetup(state, ui, "3")) BuildType3Index(state, ui);
}

}  // namespace

CommandSets DisabledSets(int command) {
  switch (command) {
    case cmDosShell:
    case cmDoorMono:
    // The shell and door commands grey no set.
    case cmDoorColour: return {};
    case cmBuildIndex:
    case cmImportType1:
    case cmReadInType2:
    // These grey the shell command as well as the operations.
    case cmExportType2: return {true, true};
    default: return {true, false};
  }
}

void RunTitleEditor(ManagerState& state, UiPort& ui) {
  state.DialogOutcome = OutcomeGoOn;
  DialogRequest request;
  request.id = DialogId::TitleEditor;
  request.title = "Change Main Menu Title";
  // A one-field form; RunFormDialog cuts the title to 60 characters before showing it and after
  // editing.
  Form form{state.MainTitle};
  // On Cancel, MainTitle and FENK.TTL stay as they were.
  if (RunFormDialog(ui, request, form) == CommandCancel) {
    state.DialogOutcome = OutcomeCancelled;
    return;
  }
  state.DialogOutcome = OutcomeAccepted;
  state.MainTitle = form[0];
  const std::string path = HomePath(state, TitleFileName);
  // A failed write shows an error box naming the path, but MainTitle keeps the new text.
  SaveSetupFile(ui, path, WriteTitleFile(path, state.MainTitle));
}

bool RunCommand(ManagerState& state, UiPort& ui, ShellPort& shell, int command) {
  // Lives for the whole command, so a lock wait inside any step shows the busy box, and the box is
  // gone when the command returns.
  const BusyBoxOnWait busy(ui);
  switch (command) {
    case cmEditSetup: EditSetup(state, ui, shell); return true;
    case cmNewType1: NewSetup(state, ui, shell, 1); return true;
    case cmNewType2: NewSetup(state, ui, shell, 2); return true;
    case cmNewType3: NewSetup(state, ui, shell, 3); return true;
    case cmTitleEdit: RunTitleEditor(state, ui); return true;
    case cmBuildIndex: BuildIndex(state, ui); return true;
    case cmImportType1: RunImportCommand(state, ui); return true;
    case cmReadInType2: RunReadInCommand(state, ui); return true;
    case cmExportType2: RunExportCommand(state, ui); return true;
    case cmDeleteDb: RunDeleteCommand(state, ui, shell); return true;
    case cmEraseData: RunEraseCommand(state, ui); return true;
    case cmCopySetup: RunCopyCommand(state, ui); return true;
    case cmDosShell: shell.RunShell(); return true;
    case cmDoorColour: shell.RunDoor(false); return true;
    case cmDoorMono: shell.RunDoor(true); return true;
    // A number not in the table runs nothing.
    default: return false;
  }
}

}  // namespace fenk::manager
