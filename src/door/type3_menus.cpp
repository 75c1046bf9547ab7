// Stand-ins for the Type 3 change commands: each goes back to the main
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

void AddType3Record() { BackToMainMenu(); }
void EditType3Record() { BackToMainMenu(); }
void KillType3Record() { BackToMainMenu(); }

}  // namespace fenk
