// Upkeep of whole databases: delete (command 107), erase (114) and copy
// (115), each on the setup the selector loaded.
//
// Delete and erase act on the file the sysop picked: they refuse when its
// base name is not the name stored inside it, and when that name breaks the
// name rule, before anything is asked or changed. Files are removed by exact
// path, in-process, through the shell port; one error box lists the files
// that exist but could not be removed. A question goes ahead on Yes only.
//
// Copy writes the loaded setup record byte for byte under a new name that
// passed the name check, then makes the empty files from that record.
//
// Delete, erase and copy change a database's files under its lock (held
// exclusively), so a door inside the database waits for the change or finds
// the files whole, before or after it.
#pragma once
#include <string>

#include "manager/loaded_setup.h"
#include "manager/manager_port.h"

namespace fenk::manager {

// The whole commands as the menu starts them: the selector (filter "ALL",
// "ALL", "1&2"), then the operation for the type loaded.
void RunDeleteCommand(ManagerState& state, UiPort& ui, ShellPort& shell);  // 107
void RunEraseCommand(ManagerState& state, UiPort& ui);                     // 114
void RunCopyCommand(ManagerState& state, UiPort& ui);                      // 115

// Command 107 after the selector loaded a setup of any type.
void DeleteDatabase(ManagerState& state, UiPort& ui, ShellPort& shell);
// Command 114 after the selector loaded a setup of any type.
void EraseDatabase(ManagerState& state, UiPort& ui);
// Command 115 after the selector loaded a Type 1 or Type 2 setup.
void CopySetup(ManagerState& state, UiPort& ui);

// The loaded database's name may name files to remove or make anew: it
// follows the name rule (compared in upper case, as names match ignoring
// case).
bool RemovableDatabaseName(const std::string& name);

// ---- Message texts ----------------------------------------------------------

std::string DeleteQuestionText(int type, bool hasData, const std::string& name);
constexpr const char* EraseType1QuestionText = "Erase Data in Database, retain setup ";
constexpr const char* EraseType2QuestionText = "Erase Index and Data ";
constexpr const char* EraseType3QuestionText = "Erase FENK Index to Database ";

}  // namespace fenk::manager
