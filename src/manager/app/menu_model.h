// The manager's menu bar, status line and the rule that decides what a key
// or menu command does at a given moment, apart from the screen library.
#pragma once
#include <string>
#include <vector>

#include "manager/manager_commands.h"

namespace fenk::manager::ui {

// Shortcut keys, named as the manager shows them.
enum class ShortcutKey { None, F2, F4, F5, F6, F8, F9, F10, AltX };

struct MenuItemDef {
  std::string text;     // hot letter between tildes
  std::string keyText;  // shown at the item's right ("" for none)
  ShortcutKey key;
  int command;
};

struct MenuDef {
  std::string text;
  std::vector<MenuItemDef> items;
};

struct StatusKeyDef {
  std::string text;  // "~F2~ EditASetup"; empty: a key without a place on the line
  ShortcutKey key;
  int command;
};

const std::vector<MenuDef>& MenuBar();
const std::vector<StatusKeyDef>& StatusLine();
// The command a shortcut key gives (0 for none).
int CommandOfKey(ShortcutKey key);

// The command sets as they stand: a command of a disabled set is greyed.
struct EnabledSets {
  bool operations = true;
  bool shell = true;
};
bool CommandEnabled(int command, const EnabledSets& sets);

// What a command (from a key, a menu item or the status line) does now.
enum class GateAction {
  Ignore,
  Quit,         // Alt-X on the desktop: the program ends at once
  CloseDialog,  // F10: the innermost dialog is cancelled
  Run,          // the command's steps run
};
struct GateState {
  EnabledSets sets;
  bool commandRunning = false;  // a command's dialogs or operation are under way
  int dialogDepth = 0;          // modal dialogs and boxes open
};
GateAction Gate(int command, const GateState& state);

}  // namespace fenk::manager::ui
