// Stand-ins for the Type 2 menus and commands: each goes back to the main
// menu, so that the main loop always comes back to a menu that reads input.
#include "door/database_menus.h"
#include "door/door_state.h"

namespace fenk {

namespace {
void BackToMainMenu() {
  Command = 'Q';
  DisplayCommand = 'Q';
  DbType = 'M';
  StartDatabase.clear();
}
}  // namespace

void Type2OptionsMenu() { BackToMainMenu(); }
void Type2DisplayMenu() { BackToMainMenu(); }
void AddType2Record() { BackToMainMenu(); }
void EditType2Record() { BackToMainMenu(); }
void KillType2Record() { BackToMainMenu(); }

}  // namespace fenk
