// DOS file names on Linux. Stored and typed names may use "\" or "/" and a
// drive letter ("C:\BBS\CUSTOMER.DBF"); the drive is ignored. DOS names are
// case-insensitive: an existing file or directory whose name matches ignoring
// case is found; a new one is created in the spelling given.
//
// Sharing: opens take flock advisory locks (shared for reading, exclusive for
// appending and writing). A lock held by another process is DOS's "access
// denied" (code 5).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace fenk::platform {

// Joins a directory and a file name with "/" unless the directory is empty or
// already ends in a separator.
std::string JoinPath(const std::string& dir, const std::string& name);

// The Linux path to use for a DOS-style path: separators normalised, drive
// dropped, every existing component matched ignoring case. Components that do
// not exist keep the spelling given (so the result can be created).
std::string ResolveDosPath(const std::string& dosPath);

bool FileExists(const std::string& dosPath);

// File names (not paths) in dir matching a DOS wildcard pattern such as
// "*.1CL" or "PHONES.?CL", ignoring case, sorted by name.
std::vector<std::string> FindFiles(const std::string& dir, const std::string& pattern);

// DOS error codes used by the programs.
enum DosError : int {
  DosOk = 0,
  DosFileNotFound = 2,
  DosPathNotFound = 3,
  DosTooManyOpenFiles = 4,
  DosAccessDenied = 5,
  DosInvalidHandle = 6,
  DosDiskFull = 101,      // run-time library's "disk write error"
  DosReadPastEnd = 100,   // run-time library's "disk read error"
};

enum class OpenMode { ReadOnly, ReadWrite, Append, Create, CreateNew };

struct OpenResult {
  int fd = -1;      // -1 on failure
  int dosError = 0; // DOS code when fd is -1
};

// One open attempt with the sharing lock of the mode (no retries).
// Create truncates or makes the file; CreateNew makes it and fails (access
// denied) when it exists; Append creates it when missing.
OpenResult OpenDosFile(const std::string& dosPath, OpenMode mode);

// Maps an errno value to the DOS error code that matches it.
int DosErrorFromErrno(int err);

}  // namespace fenk::platform
