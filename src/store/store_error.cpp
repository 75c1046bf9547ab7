// Status, operation-name recording and the fatal error report.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/dosfile.h"
#include "platform/runtime_error.h"
#include "platform/screen.h"
#include "store/store_internal.h"

namespace fenk {

bool StoreOk = true;
int16_t StoreStatus = 0;

// Codes with no text give "", and StoreFatalError then leaves out the ": " separator, so the
// report shows only the number (status 7 gives "Error 7").
const char* StoreErrorText(int code) {
  switch (code) {
    case 1: return "Invalid DOS function code";
    case 2: return "File not found";
    case 3: return "Path not found";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 6: return "Invalid file handle";
    case 8: return "Not enough memory";
    case 12: return "Invalid file access code";
    case 15: return "Invalid drive number";
    case 16: return "Cannot remove current directory";
    case 17: return "Cannot rename across drives";
    case 100: return "Disk read error";
    case 101: return "Disk write error";
    case 102: return "File not assigned";
    case 103: return "File not open";
    case 104: return "File not open for input";
    case 105: return "File not open for output";
    case 106: return "Invalid numeric format";
    case 200: return "Division by zero";
    case 201: return "Range check error";
    case 202: return "Stack overflow error";
    case 203: return "Heap overflow error";
    case 204: return "Invalid pointer operation";
    case 1000: return "Record size is greater than MaxDataRecSize";
    case 1001: return "Record size is too small";
    case 1002: return "Key length is greater than MaxKeyLen";
    case 1003: return "Data File created with different record size";
    case 1004: return "Index File created with different key or page size";
    case 1005: return "Not enough memory for page stack";
    default: return "";
  }
}

namespace store {
namespace {

// Operation names and file names are cut to these lengths in the report; the box shows neither.
constexpr size_t MaxOperationName = 40;
constexpr size_t MaxReportFileName = 66;

// callDepth counts the OperationScopes now alive. calledOperation is the name given at depth 1.
// nestedOperation is the name of the last scope entered at depth 2 or more, kept even after that
// scope ends.
uint8_t callDepth = 0;
const char* calledOperation = "";
const char* nestedOperation = "";

std::string Cut(const char* text, size_t limit) {
  std::string s(text);
  if (s.size() > limit) s.resize(limit);
  return s;
}

// Writes TACCESS.ERR; false when the file cannot be created.
bool WriteReport(const std::string& message, const char* fileName, int32_t recordNumber) {
  // Time fields are not zero-padded: 9:05:07 on the 3rd of March prints as "9:5:7 3/3/" and then
  // the year.
  const platform::DateTime now = platform::Now();
  std::string text = "Turbo Access Fatal Error generated at  " + std::to_string(now.hour) + ":" +
                     std::to_string(now.minute) + ":" + std::to_string(now.second) + " " +
                     std::to_string(now.month) + "/" + std::to_string(now.day) + "/" +
                     std::to_string(now.year) + "\r\n";
  text += "\r\n";
  // The status number comes first, and message already begins with ": " when it is not empty.
  text += "Error " + std::to_string(StoreStatus) + message + "\r\n";
  text += "\r\n";
  // An empty name, as passed at start-up, leaves out both the File and the Record lines.
  if (fileName[0] != '\0') {
    text += "File: " + Cut(fileName, MaxReportFileName) + "\r\n";
    text += "Record: " + std::to_string(recordNumber) + "\r\n";
  }
  text += "\r\n";
  text += "Error occured in procedure/function ";
  // Depth 1 names the operation itself. Depth 2 names only the inner one. Depth 3 or more also
  // adds the outer one, e.g. an inner read called from an outer add.
  if (callDepth == 1) text += Cut(calledOperation, MaxOperationName);
  if (callDepth >= 2) text += Cut(nestedOperation, MaxOperationName);
  text += "\r\n";
  if (callDepth >= 3) text += "As a result from a call to " + Cut(calledOperation, MaxOperationName) + "\r\n";

  const std::string path = platform::ResolveDosPath("TACCESS.ERR");
  // The file is resolved in the current directory and truncated, so each fatal error replaces the
  // last report.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // A failed or zero-length write ends the loop. Only a failure to create the file makes the
    // result false.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return true;
}

void DrawErrorBox(const std::string& codeAndMessage, bool reportWritten) {
  namespace screen = platform::screen;
  // The box spans columns 5-75 and rows 8-13. That area is cleared first to white on black.
  constexpr int Left = 5, Top = 8, Right = 75, Bottom = 13;
  screen::Window(Left, Top, Right, Bottom);
  screen::TextColor(15);
  screen::TextBackground(0);
  screen::ClrScr();

  // The frame is drawn through the full-screen window so that its last
  // corner does not scroll the box.
  screen::Window(1, 1, screen::Columns, screen::Rows);
  // 75-5-1 = 69 characters fill the gap between the two corners, at columns 5 and 75.
  const std::string horizontal(Right - Left - 1, static_cast<char>(205));
  screen::GotoXY(Left, Top);
  screen::Write(std::string(1, static_cast<char>(201)) + horizontal + static_cast<char>(187));
  for (int row = Top + 1; row < Bottom; ++row) {
    screen::GotoXY(Left, row);
    screen::WriteChar(static_cast<char>(186));
    screen::GotoXY(Right, row);
    screen::WriteChar(static_cast<char>(186));
  }
  screen::GotoXY(Left, Bottom);
  screen::Write(std::string(1, static_cast<char>(200)) + horizontal + static_cast<char>(188));
  screen::GotoXY(29, Top);
  screen::Write(" Turbo Access Error ");

  // The inner window, columns 7-73 and rows 9-12, lies just inside the frame, so text cannot
  // overwrite it.
  screen::Window(7, 9, 73, 12);
  screen::TextColor(15);
  screen::TextBackground(0);
  screen::GotoXY(2, 2);
  screen::Write(codeAndMessage);
  const std::string hint = reportWritten ? "See TACCESS.ERR for more information"
                                         : "Could not create error file TACCESS.ERR";
  // Centring in the 67-column window: the 36-character hint starts at window column 33-18 = 15.
  screen::GotoXY(33 - static_cast<int>(hint.size()) / 2, 4);
  screen::Write(hint);

  // The full screen is restored and the cursor left on a cleared row 24 before the program ends.
  screen::Window(1, 1, screen::Columns, screen::Rows);
  screen::GotoXY(1, 24);
  screen::SetTextAttr(screen::TextAttr() & ~0x08);
  screen::ClrEol();
}

}  // namespace

// Only depth 1 sets calledOperation, so the outermost name stays through every nested call.
OperationScope::OperationScope(const char* name) {
  ++callDepth;
  if (callDepth == 1)
    calledOperation = name;
  else
    nestedOperation = name;
}

OperationScope::~OperationScope() { --callDepth; }

void ResetOperationNames() {
  callDepth = 0;
  calledOperation = "";
  nestedOperation = "";
}

// The beep, the 200 ms pause, the report file, then the box. ExitProgram(0) ends the run, so this
// never returns.
void StoreFatalError(const char* fileName, int32_t recordNumber) {
  platform::screen::WriteChar('\a');
  platform::SleepMs(200);

  std::string message = StoreErrorText(StoreStatus);
  if (!message.empty()) message = ": " + message;
  const bool written = WriteReport(message, fileName, recordNumber);
  DrawErrorBox(std::to_string(StoreStatus) + message, written);
  platform::ExitProgram(0);
}

// The record number only labels the report; nothing here checks it.
void CheckStoreError(const StoreFile& file, int32_t recordNumber) {
  if (StoreStatus != 0) StoreFatalError(file.name.c_str(), recordNumber);
}

// The code overwrites any status already set, so the report names this fault.
void StoreFault(const StoreFile& file, int32_t recordNumber, int code) {
  StoreStatus = static_cast<int16_t>(code);
  StoreFatalError(file.name.c_str(), recordNumber);
}

}  // namespace store
}  // namespace fenk
