/*
 * Reads a host's drop file and turns it into what the door needs. FindDropFile and
 * KindOfNamedDropFile decide which file and format to use. ReadDropFileLines splits a file into
 * bounded lines, and those lines feed both the kind guess and the two parsers. The parsers pick
 * fields by fixed 1-based line numbers through Line and Number. A file that cannot name the caller
 * or the line comes back with usable false and a problem text rather than as an error.
 */
#include "terminal/drop_files.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dosfile.h"
#include "util/utilities.h"

namespace fenk {
namespace {

constexpr size_t Door32Lines = 11;
// Fewer lines are refused, even though ParseDoorSys reads no line past 20.
constexpr size_t DoorSysLines = 31;  // the original format; newer hosts write 52

std::string Upper(std::string text) {
  UpperCaseText(text);
  return text;
}

std::string Trimmed(const std::string& text) { return TrimTrailing(TrimLeading(text)); }

// Line n (1-based) of a file known to have at least n lines.
const std::string& Line(const std::vector<std::string>& lines, size_t n) { return lines[n - 1]; }

bool AllDigits(const std::string& word) {
  if (word.empty()) return false;
  for (char c : word)
    if (c < '0' || c > '9') return false;
  return true;
}

// The first word as a number: a whole decimal number, 65535 at most (a host
// that writes more means more than the door can hold); anything else is 0.
uint16_t Number(const std::string& line) {
  std::string word = FirstWord(line);
  // A leading plus sign is allowed. For example, "+42" gives 42, while "12abc" or "-3" give 0.
  if (!word.empty() && word[0] == '+') word.erase(0, 1);
  if (!AllDigits(word)) return 0;
  uint32_t value = 0;
  for (char c : word) {
    value = value * 10 + static_cast<uint32_t>(c - '0');
    // Checked at each digit, so a long run of digits stops at the cap instead of overflowing. For
    // example, "70000" passes 65535 at its last digit and gives 65535.
    if (value > 0xFFFF) return 0xFFFF;
  }
  return static_cast<uint16_t>(value);
}

// A host marks a UTF-8 caller with the word UTF8 or UTF-8 on the graphics
// line, after the usual value; neither format has a field of its own for it.
bool SaysUtf8(const std::string& line) {
  std::string word;
  // The appended blank makes the last word get checked too. Commas separate words, so both
  // "GR,UTF8" and "1 UTF-8" count as UTF-8.
  const std::string text = Upper(line) + " ";
  for (char c : text) {
    if (static_cast<uint8_t>(c) <= 32 || c == ',') {
      if (word == "UTF8" || word == "UTF-8") return true;
      word.clear();
    } else {
      word += c;
    }
  }
  return false;
}

HostDropFile Unusable(const std::string& problem) {
  HostDropFile d;
  d.problem = problem;
  return d;
}

bool IsSocket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

std::string FindDropFile(const std::string& dir, DropFileKind kind) {
  const char* name = kind == DropFileKind::Dorinfo  ? "Dorinfo1.def"
                     : kind == DropFileKind::Door32 ? "DOOR32.SYS"
                     : kind == DropFileKind::DoorSys ? "DOOR.SYS"
                                                     : nullptr;
  // DropFileKind::None has no file name, so it always gives an empty path.
  if (!name) return std::string();
  const std::string path = platform::JoinPath(dir, name);
  return platform::FileExists(path) ? platform::ResolveDosPath(path) : std::string();
}

DropFileKind KindOfNamedDropFile(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string name = Upper(slash == std::string::npos ? path : path.substr(slash + 1));
  if (name == "DOOR32.SYS") return DropFileKind::Door32;
  if (name == "DOOR.SYS") return DropFileKind::DoorSys;
  // A prefix test, so any DORINFOx.DEF matches.
  if (name.rfind("DORINFO", 0) == 0 && name.size() >= 4 && name.substr(name.size() - 4) == ".DEF")
    return DropFileKind::Dorinfo;
  // Another name: DOOR.SYS starts with its port ("COM1:"), DOOR32.SYS with
  // its comm type; anything else is taken for the classic drop file.
  std::vector<std::string> lines;
  std::string problem;
  // An unreadable or empty file falls back to the classic kind.
  if (!ReadDropFileLines(path, lines, problem) || lines.empty()) return DropFileKind::Dorinfo;
  const std::string first = Upper(FirstWord(lines[0]));
  // first cannot be empty here because it starts with COM, so back() is valid. "COM1:" is taken as
  // DOOR.SYS.
  if (first.rfind("COM", 0) == 0 && first.back() == ':') return DropFileKind::DoorSys;
  if (first == "0" || first == "1" || first == "2") return DropFileKind::Door32;
  return DropFileKind::Dorinfo;
}

bool ReadDropFileLines(const std::string& path, std::vector<std::string>& lines, std::string& problem) {
  lines.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    problem = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    problem = "not a regular file";
    return false;
  }
  std::string text;
  char buf[4096];
  while (text.size() < DropFileReadLimit) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      problem = std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  if (text.size() > DropFileReadLimit) text.resize(DropFileReadLimit);
  if (const size_t eof = text.find('\x1a'); eof != std::string::npos) text.resize(eof);

  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // A CR directly followed by LF ends one line, while a lone CR or LF each end a line of their
      // own. So "a\r\r\nb" gives "a", "" and "b".
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.push_back(line);
      line.clear();
    } else if (line.size() < DropFileLineLimit) {
      line += c;  // the rest of an over-long line is skipped
    }
  }
  // A final line without an ending is kept, but "a\n" gives only one line, with no empty one after
  // it.
  if (!line.empty()) lines.push_back(line);
  return true;
}

std::string FirstWord(const std::string& line) {
  const std::string text = line.substr(0, 100);
  size_t start = 0;
  while (start < text.size() && static_cast<uint8_t>(text[start]) <= 32) ++start;
  size_t end = start;
  while (end < text.size() && static_cast<uint8_t>(text[end]) > 32) ++end;
  return text.substr(start, end - start);
}

HostDropFile ParseDoor32Sys(const std::vector<std::string>& lines) {
  if (lines.size() < Door32Lines)
    return Unusable("only " + std::to_string(lines.size()) + " of its " + std::to_string(Door32Lines) + " lines");
  HostDropFile d;
  const std::string commType = FirstWord(Line(lines, 1));
  if (commType != "0" && commType != "1" && commType != "2")
    return Unusable("comm type \"" + commType + "\" is not 0, 1 or 2");
  d.local = commType == "0";
  if (!d.local) {
    const std::string handle = FirstWord(Line(lines, 2));
    // At most 9 digits, so std::stoi cannot overflow an int.
    if (!AllDigits(handle) || handle.size() > 9) return Unusable("handle \"" + handle + "\" is not a number");
    const int fd = std::stoi(handle);
    if (fcntl(fd, F_GETFD) < 0) return Unusable("handle " + handle + " is not an open descriptor");
    d.comPort = 1;
    if (IsSocket(fd))
      d.lineSetting = "fd:" + handle + (commType == "1" ? ":raw" : "");  // a telnet host's socket speaks telnet
    else if (fd == 0 || fd == 1)
      d.lineSetting = "stdio";  // the host put the caller on standard input and output
    else
      d.lineSetting = "fd:" + handle;
  }
  d.baud = Number(Line(lines, 3));
  d.name = Trimmed(Line(lines, 6));
  if (d.name.empty()) d.name = Trimmed(Line(lines, 7));  // the alias when there is no real name
  if (d.name.empty()) return Unusable("no caller name");
  d.level = Number(Line(lines, 8));
  d.minutes = Number(Line(lines, 9));
  // Only the first word is numbered, so a graphics line of "1 UTF8" sets both ansi and utf8.
  d.ansi = Number(Line(lines, 10)) >= 1;
  d.utf8 = SaysUtf8(Line(lines, 10));
  d.node = Number(Line(lines, 11));
  d.location = "Node " + std::to_string(d.node);
  d.usable = true;
  return d;
}

HostDropFile ParseDoorSys(const std::vector<std::string>& lines) {
  if (lines.size() < DoorSysLines)
    return Unusable("only " + std::to_string(lines.size()) + " of its " + std::to_string(DoorSysLines) + " lines");
  HostDropFile d;
  const std::string port = Upper(FirstWord(Line(lines, 1)));
  std::string digits = port.rfind("COM", 0) == 0 ? port.substr(3) : std::string();
  if (!digits.empty() && digits.back() == ':') digits.pop_back();
  // Short-circuit order matters: empty digits fail AllDigits before digits[0] is read. "COM2:"
  // gives port 2, "COM0:" means local, and "COM12:" is refused.
  if (!AllDigits(digits) || digits.size() > 1 || digits[0] > '4')
    return Unusable("port \"" + port + "\" is not COM0: to COM4:");
  d.comPort = digits[0] - '0';
  d.local = d.comPort == 0;
  d.baud = Number(Line(lines, 2));
  d.node = Number(Line(lines, 4));
  d.name = Trimmed(Line(lines, 10));
  if (d.name.empty()) return Unusable("no caller name");
  // Unlike the name, leading blanks are kept here.
  d.location = TrimTrailing(Line(lines, 11));
  d.level = Number(Line(lines, 15));
  d.minutes = Number(Line(lines, 19));
  // Only a first word of GR, in any case, turns ANSI on.
  d.ansi = Upper(FirstWord(Line(lines, 20))) == "GR";
  d.utf8 = SaysUtf8(Line(lines, 20));
  d.usable = true;
  return d;
}

}  // namespace fenk
