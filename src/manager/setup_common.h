// Small pieces the three setup loops share: form numbers, the files of a
// database, and the removal of a renamed database's old files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "manager/loaded_setup.h"

namespace fenk::manager {

// A form's number: a text that is not a valid integer counts as 0.
int32_t FormNumber(const std::string& text);
// A level as saved: 0 or less becomes 1.
int32_t FormLevel(const std::string& text);
// A byte field of a form (length, position, column, line): 0..255, a
// negative number stored as 0.
uint8_t FormByte(const std::string& text);
// Blank after trailing blanks are ignored.
bool BlankText(const std::string& text);
// A typed name without any directory or extension part.
std::string BareName(const std::string& typed);
std::string UpperText(std::string text);

// The files of database name of type digit ('1', '2', '3') in the order
// they are removed: the setup file, the help file, the data file and the
// five key indexes. The owner index and a Type 3 table stay.
std::vector<std::string> DatabaseFilePaths(const std::string& homeDir, const std::string& name, char type);

// After a database without data was saved under a new name: removes the old
// name's setup, data and index files (the owner index too, which the new
// name has its own of) and carries the help file over to the new name
// unless one is already there. Files that could not be removed are listed
// in one error box.
void RemoveRenamedFiles(const ManagerState& state, UiPort& ui, ShellPort& shell, const std::string& oldName,
                        const std::string& newName, char type);
// Removes the files of database name (paths, each by its name as on disk)
// under the database's lock, so that a door in the middle of a read step
// never finds half of them gone; the lock file stays, as others may be
// waiting on it. When the lock cannot be had nothing is removed and every
// file that exists is listed in the error box.
void RemoveDatabaseFiles(UiPort& ui, ShellPort& shell, const std::string& homeDir, const std::string& name,
                         std::vector<std::string> paths);
// The error box listing files that exist but could not be removed.
void ReportKeptFiles(UiPort& ui, const std::vector<std::string>& kept);

// Writes a setup record through the shared writer (temporary file, then
// renamed over the old one). False after an error box naming the file.
bool SaveSetupFile(UiPort& ui, const std::string& path, int error);

}  // namespace fenk::manager
