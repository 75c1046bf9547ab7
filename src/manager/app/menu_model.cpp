/*
 * Holds the menu bar and the status line as tables built once on first use, and the rules the
 * application applies to every command. CommandEnabled says whether a command belongs to an
 * enabled set. Gate adds whether the desktop is idle, or a command or dialog is running, and picks
 * what Dispatch does.
 */
#include "manager/app/menu_model.h"

namespace fenk::manager::ui {

const std::vector<MenuDef>& MenuBar() {
  static const std::vector<MenuDef> bar = {
      {"~E~xit",
       {{"~C~lose Window F10", "F10", ShortcutKey::F10, CommandClose},
        {"~D~rop to DOS", "F9", ShortcutKey::F9, cmDosShell},
        {"E~x~it", "Alt-X", ShortcutKey::AltX, CommandQuit}}},
      {"~D~ata_Base_Setup",
       {{"~E~dit a DB Setup", "F2", ShortcutKey::F2, cmEditSetup},
        {"Make a New Type ~1~ DB", "F4", ShortcutKey::F4, cmNewType1},
        {"Make a New Type ~2~ DB", "F5", ShortcutKey::F5, cmNewType2},
        {"Make a New Type ~3~ DB", "F6", ShortcutKey::F6, cmNewType3}}},
      {"~O~perations",
       {{"~M~ain Menu Title Edit", "", ShortcutKey::None, cmTitleEdit},
        {"~I~mport Type 1 DB Data", "", ShortcutKey::None, cmImportType1},
        {"~R~ead in Type 2 DB Data", "", ShortcutKey::None, cmReadInType2},
        {"e~X~port Type 2 DB Data", "", ShortcutKey::None, cmExportType2},
        {"~B~uild Type 3 DB Index", "", ShortcutKey::None, cmBuildIndex},
        {"~C~opy a Type 1 or 2 Setup", "", ShortcutKey::None, cmCopySetup},
        {"~D~elete a DataBase", "", ShortcutKey::None, cmDeleteDb},
        {"~E~rase FENK Index/Data", "", ShortcutKey::None, cmEraseData}}},
      {"~S~hell_to_FENK",
       {{"~C~olor", "F8", ShortcutKey::F8, cmDoorColour},
        {"~M~onochrome", "", ShortcutKey::None, cmDoorMono}}},
  };
  return bar;
}

const std::vector<StatusKeyDef>& StatusLine() {
  // This table is also the key map CommandOfKey searches; the Alt-X entry has empty text but still
  // maps Alt-X to CommandQuit.
  static const std::vector<StatusKeyDef> line = {
      {"", ShortcutKey::AltX, CommandQuit},
      {"~F2~ EditASetup", ShortcutKey::F2, cmEditSetup},
      {"~F4~ MakTyp1", ShortcutKey::F4, cmNewType1},
      {"~F5~ MakTyp2", ShortcutKey::F5, cmNewType2},
      {"~F6~ MakTyp3", ShortcutKey::F6, cmNewType3},
      {"~F8~ FENK", ShortcutKey::F8, cmDoorColour},
      {"~F9~ Dos", ShortcutKey::F9, cmDosShell},
      {"~F10~ Close", ShortcutKey::F10, CommandClose},
  };
  return line;
}

int CommandOfKey(ShortcutKey key) {
  for (const StatusKeyDef& k : StatusLine())
    if (k.key == key) return k.command;
  // The first entry with the key wins; a key with no entry gives 0.
  return 0;
}

bool CommandEnabled(int command, const EnabledSets& sets) {
  switch (command) {
    case CommandQuit:
    // Quit and Close are never greyed; the shell follows its own set, so it can stay enabled while
    // the operations are off.
    case CommandClose: return true;
    case cmDosShell: return sets.shell;
    case cmEditSetup: case cmNewType1: case cmNewType2: case cmDeleteDb: case cmTitleEdit:
    case cmBuildIndex: case cmImportType1: case cmReadInType2: case cmDoorMono: case cmDoorColour:
    case cmEraseData: case cmCopySetup: case cmExportType2: case cmNewType3: return sets.operations;
    default: return false;
  }
}

GateAction Gate(int command, const GateState& state) {
  // Example: with a command running and one dialog open, F9 gives Run when sets.shell is true, but
  // F2 gives Ignore because the desktop is not idle.
  const bool desktop = !state.commandRunning && state.dialogDepth == 0;
  switch (command) {
    case CommandQuit: return desktop ? GateAction::Quit : GateAction::Ignore;
    // Close acts only on an open dialog, whether or not a command is running.
    case CommandClose: return state.dialogDepth > 0 ? GateAction::CloseDialog : GateAction::Ignore;
    case cmDosShell: return CommandEnabled(command, state.sets) ? GateAction::Run : GateAction::Ignore;
    default: return desktop && CommandEnabled(command, state.sets) ? GateAction::Run : GateAction::Ignore;
  }
}

}  // namespace fenk::manager::ui
