// The door's state for one run: where its files live, the loaded setups, the
// two command letters that drive the main loop, and the listing state shared
// by the menus and listings of all three database types.
//
// The command-letter protocol every database menu follows:
//   main menu:        a database -> DbType, DbNumber (Types 2, 3 also
//                     DisplayCommand := 'Q'); "?" -> help, DbType := 'M'
//   any menu:         X -> QuitRequested
//   options menus:    a key -> Command := the key (runs in the same pass);
//                     Q -> Command := 'Q' (Type 2 also DbType := 'M')
//   display menus:    see the database modules; a menu that returns because
//                     of SessionOver changes no letter.
// The main loop (door_main.h) runs, each pass: the main menu when Command is
// 'Q' and StartDatabase is empty; the first menu of DbType when
// DisplayCommand is 'Q'; then the command of Command for DbType.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "formats/setup_files.h"

namespace fenk {

constexpr int MaxSetupsPerType = 9;

// ---- Files and setups ------------------------------------------------------

extern std::string HomeDir;    // never ends in a separator when taken from FENK
extern std::string MainTitle;  // first line of FENK.TTL, up to 60 characters

// Slots 1..9 of each type are [0]..[8]; the counts say how many are in use.
extern std::array<Type1Setup, MaxSetupsPerType> Type1Setups;
extern std::array<Type2Setup, MaxSetupsPerType> Type2Setups;
extern std::array<Type3Setup, MaxSetupsPerType> Type3Setups;
extern uint8_t Type1Count, Type2Count, Type3Count;

// ---- Selection and command letters ----------------------------------------

extern std::string StartDatabase;  // database named on the command line; " " after help
extern bool MonoSwitch;            // "/M" was given
extern char DbType;                // 'M' none, '1', '2', '3'
extern uint8_t DbNumber;           // slot of the selected database within its type, 1..9
extern char Command;               // first command letter
extern char DisplayCommand;        // second command letter
extern bool QuitRequested;         // the caller chose X
extern bool StopListing;           // Escape halted a listing or input sequence
extern bool PauseOn;               // "Pause Page Toggle" of the display menus
extern int16_t PageLength;         // lines per screen page for listings (22)
extern std::string AllowedKeys;    // keys the menu being shown accepts

// ---- Listing state shared by all listings ---------------------------------

extern bool CounterShown;          // a "Records Searched" counter is on the screen
extern int16_t LinesShown;         // lines or records shown on the current page
extern int16_t LinesPerPage;       // page size of the running listing
extern std::string CurrentKey;     // key given to and returned by SearchKey/NextKey (up to 15)
extern bool FoundSomething;        // the running search has shown a record
extern bool HeaderShown;           // the heading of this menu visit has been shown
extern int32_t LastShownRecord;    // record shown last by a listing (not shown again at once)
extern std::string PageStartKey;   // CurrentKey at the top of the page being shown
constexpr int BrowseRows = 21;
extern std::array<int32_t, BrowseRows + 1> BrowseRecords;  // [n] = record on browse line n (1..21)
extern std::array<std::string, BrowseRows + 1> BrowseRowLines;  // [n] = its first line text as the row read it
extern bool OwnerFlag;             // the caller owns at least one record of the database

// The five values of one Type 2 line (up to 80 characters each).
extern std::array<std::string, MaxLineFields> FieldValues;

// ---- Helpers ---------------------------------------------------------------

// The selected setup of each type (DbNumber must name a slot in use).
Type1Setup& CurrentType1Setup();
Type2Setup& CurrentType2Setup();
Type3Setup& CurrentType3Setup();

// SecurityLevel (unsigned 16-bit) taken as a non-negative 32-bit number
// against a signed 32-bit setup level.
bool LevelReaches(int32_t level);
// Whether the caller sees a database in the main menu (and may enter it):
// LocalMode, or Type 1 ReadLevel, or Types 2/3 any of Read/Write/Edit level.
bool MayUseType1(const Type1Setup& setup);
bool MayUseType2(const Type2Setup& setup);
bool MayUseType3(const Type3Setup& setup);

// HomeDir + "/" + name (name as given; case is matched by the platform).
std::string HomePath(const std::string& name);

// Back to the start-of-run values (tests run the door's pieces repeatedly).
void ResetDoorState();

}  // namespace fenk
