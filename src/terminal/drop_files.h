// The drop files that today's hosts write beside "Dorinfo1.def": DOOR32.SYS
// (with the caller's inherited socket or serial handle) and DOOR.SYS, where
// the door finds them, and what they say of the caller. session.cpp applies
// what is read here to the session values.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace fenk {

enum class DropFileKind { None, Dorinfo, Door32, DoorSys };

// Only this much of a drop file is read, and this much of each line: a host
// writes a few hundred bytes, and nothing larger is a drop file.
constexpr size_t DropFileReadLimit = 64 * 1024;
constexpr size_t DropFileLineLimit = 255;

// The drop file of kind k in dir, matched ignoring case ("door32.sys" as
// Linux hosts write it); empty when there is none.
std::string FindDropFile(const std::string& dir, DropFileKind kind);
// The kind of a file named explicitly (FENK_DROPFILE): by its name, else by
// its first line.
DropFileKind KindOfNamedDropFile(const std::string& path);

// Reads a drop file's lines (CR LF, LF or CR ends a line; Ctrl-Z ends the
// text). Only regular files are read, opened without waiting, so a pipe or a
// device in a drop file's place cannot hold the door. False with the reason
// when the file cannot be read.
bool ReadDropFileLines(const std::string& path, std::vector<std::string>& lines, std::string& problem);

// Leading characters of code 0-32 skipped, then everything up to the next
// character of code 32 or less; only the first 100 characters count.
std::string FirstWord(const std::string& line);

// What DOOR32.SYS or DOOR.SYS says of the caller and the line. A file that
// cannot name the caller or the line is not usable: problem says why.
struct HostDropFile {
  bool usable = false;
  std::string problem;
  bool local = false;
  int comPort = 0;          // 1..4 for a caller on a line
  std::string lineSetting;  // DOOR32.SYS: the handle as FENK_COMn would name it
  uint16_t baud = 0;
  uint16_t node = 0;
  std::string name;         // the caller's name, trailing blanks removed
  std::string location;
  uint16_t level = 0;
  uint16_t minutes = 0;
  bool ansi = false;
  bool utf8 = false;        // the host says the caller's terminal is UTF-8
};

// Parsers over the lines as read. DOOR32.SYS's handle must be a descriptor
// open in this process.
HostDropFile ParseDoor32Sys(const std::vector<std::string>& lines);
HostDropFile ParseDoorSys(const std::vector<std::string>& lines);

}  // namespace fenk
