// The menus and commands of the three database types, as the main loop calls
// them. Each follows the command-letter protocol of door_state.h and returns
// to the loop; none may leave the loop without a way to read input.
#pragma once

namespace fenk {

// Type 1: the display selection menu (with the chosen listing or search).
// Runs while DbType = '1' and DisplayCommand = 'Q'.
void Type1Menu();

// Type 2: the options menu (DisplayCommand = 'Q'), then the command chosen:
// 'D' display menu, 'A' add, 'E' edit, 'K' kill.
void Type2OptionsMenu();
void Type2DisplayMenu();
void AddType2Record();
void EditType2Record();
void KillType2Record();

// Type 3: the same for dBase tables.
void Type3OptionsMenu();
void Type3DisplayMenu();
void AddType3Record();
void EditType3Record();
void KillType3Record();

}  // namespace fenk
