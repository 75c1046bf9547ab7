// Stand-in for the Type 1 display menu: goes back to the main menu, so that
// the main loop always comes back to a menu that reads input.
#include "door/database_menus.h"
#include "door/door_state.h"

namespace fenk {

void Type1Menu() {
  Command = 'Q';
  DbType = 'M';
  StartDatabase.clear();
}

}  // namespace fenk
