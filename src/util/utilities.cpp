/*
 * Gathers helpers shared by the door and its tools: text trimming and padding cut to 80
 * characters, number parsing and formatting, a case-insensitive search, date checks, and file
 * access. Text and record files are opened through OpenWithRetries, which repeats an open refused
 * with access denied while SharingAvailable is set. Text lines come from a 32 KB buffer that Fill
 * refills, and a Ctrl-Z byte ends the file just as the real end does. Waits count clock ticks, and
 * the idle calls block on the descriptors given to SetIdleDescriptors plus the console.
 */
#include "util/utilities.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/runtime_error.h"

namespace fenk {

namespace {

constexpr size_t MaxFillWidth = 80;   // trimming and filling work on 80 characters
constexpr size_t MaxText = 255;       // a length-prefixed string
// With RetryWaitMs, a refused open is tried 20 times with 19 waits between attempts before its
// error is returned.
constexpr int OpenAttempts = 20;
constexpr int RetryWaitMs = 1000;
constexpr size_t ReadBufferSize = 32768;
constexpr char CtrlZ = 26;

// Run-time library codes for I/O on a file in the wrong state.
constexpr int FileNotOpen = 103;
constexpr int FileNotOpenForOutput = 105;

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Cut80(const std::string& text) { return text.substr(0, MaxFillWidth); }

// Zero or negative widths give 0, and widths over 80 are capped; for example, 120 becomes 80.
size_t Width(int width) { return width <= 0 ? 0 : std::min(static_cast<size_t>(width), MaxFillWidth); }

// Text longer than the width is cut, keeping its start, not padded: FillFront("12345", 3, '0')
// gives "123".
std::string FillFront(const std::string& text, int width, char fill) {
  const std::string t = Cut80(text);
  const size_t w = Width(width);
  if (t.size() >= w) return t.substr(0, w);
  return std::string(w - t.size(), fill) + t;
}

// Descriptors the idle waits watch besides the console; -1 until SetIdleDescriptors is called.
int callerIdleFd = -1;
int keyboardIdleFd = -1;


// Makes sure the read buffer holds unread bytes; false at end of file.
bool Fill(TextFile& file) {
  // Once a read has returned 0, the file stays at its end without further reads; EINTR is retried,
  // and any other read error raises a run-time error.
  if (file.eof) return false;
  if (file.bufferPos < file.buffer.size()) return true;
  file.buffer.resize(ReadBufferSize);
  file.bufferPos = 0;
  ssize_t n;
  do {
    n = read(file.fd, file.buffer.data(), ReadBufferSize);
  } while (n < 0 && errno == EINTR);
  if (n < 0) platform::RuntimeError(platform::DosErrorFromErrno(errno));
  file.buffer.resize(static_cast<size_t>(n));
  if (n == 0) file.eof = true;
  return n > 0;
}

}  // namespace

bool SharingAvailable = false;

void UpperCaseText(std::string& text) {
  for (char& c : text) c = Upper(c);
}

// Text past 80 characters is dropped before trimming, and text of spaces only gives an empty
// string.
std::string TrimLeading(const std::string& text) {
  const std::string t = Cut80(text);
  const size_t first = t.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : t.substr(first);
}

std::string TrimTrailing(const std::string& text) {
  const std::string t = Cut80(text);
  const size_t last = t.find_last_not_of(' ');
  return last == std::string::npos ? std::string() : t.substr(0, last + 1);
}

std::string ZeroPad(const std::string& text, int width) { return FillFront(text, width, '0'); }

std::string PadLeft(const std::string& text, int width) { return FillFront(text, width, ' '); }

std::string PadRight(const std::string& text, int width) {
  const std::string t = Cut80(text);
  const size_t w = Width(width);
  if (t.size() >= w) return t.substr(0, w);
  return t + std::string(w - t.size(), ' ');
}

// Odd spare space goes to the right: "ab" in width 5 leaves d = 3, so one space goes before and
// two after.
std::string CenterText(const std::string& text, int width) {
  const std::string t = TrimTrailing(TrimLeading(text));
  const size_t w = Width(width);
  if (t.size() >= w) return t.substr(0, w);
  const size_t d = w - t.size();
  return std::string(d / 2, ' ') + t + std::string(d - d / 2, ' ');
}

std::string IntToText(int32_t value) { return std::to_string(value); }

// Leading spaces and one sign are allowed; any other character (trailing spaces included), a
// missing number, or a value outside int32 gives 0. The loop's limit of max + 1 lets "-2147483648"
// through, while "2147483648" is rejected after the sign is applied.
int32_t TextToInt(const std::string& text) {
  size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return 0;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  if (i == text.size()) return 0;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) return 0;  // out of range
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return 0;
  return static_cast<int32_t>(value);
}

// Keeps only digits, a leading minus and, with decimals, the first dot; the fraction is cut or
// zero-filled to exactly decimals digits, with no rounding. For example, ("12.3456", 2) gives
// "12.34" and ("7", 2) gives "7.00".
std::string FormatNumber(const std::string& text, int decimals) {
  const int n = std::max(decimals, 0);
  std::string s = text;
  if (n == 0) {
    const size_t dot = s.find('.');
    if (dot != std::string::npos) s.erase(dot);
  }
  std::string result;
  bool seenDot = false;
  int afterDot = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      if (!seenDot) {
        result += c;
      } else if (afterDot < n) {
        result += c;
        ++afterDot;
      }
    } else if (c == '.' && n > 0 && !seenDot) {
      result += c;
      seenDot = true;
    } else if (c == '-' && i == 0) {
      result += c;
    }
  }
  if (n > 0) {
    if (!seenDot) result += '.';
    result.append(static_cast<size_t>(n - afterDot), '0');
  }
  if (result.size() > MaxText) result.resize(MaxText);
  return result;
}

// Gives the offset of the first match, 0 for an empty pattern, and -1 when none fits; for example,
// "ab" in "xAB" gives 1. Only ASCII letters are folded.
int FindTextNoCase(const std::string& pattern, const char* buffer, int length) {
  if (pattern.empty()) return 0;
  std::string p = pattern;
  UpperCaseText(p);
  const int plen = static_cast<int>(p.size());
  if (buffer == nullptr || length < plen) return -1;
  for (int pos = 0; pos <= length - plen; ++pos) {
    if (Upper(buffer[pos]) != p[0]) continue;
    int k = 1;
    while (k < plen && Upper(buffer[pos + k]) == p[static_cast<size_t>(k)]) ++k;
    if (k == plen) return pos;
  }
  return -1;
}

// Error bits: 1 means the year is outside 1901..2078, 2 means the day is out of range for the
// month, and 4 means the month is outside 1..12. The year % 4 leap rule is exact for every year in
// that range.
bool DateValid(int year, int month, int day, int& errorBits) {
  errorBits = 0;
  if (year < 1901 || year > 2078) errorBits |= 1;
  bool badDay = day < 1 || day > 31;
  if (month == 2) badDay = badDay || day > (year % 4 == 0 ? 29 : 28);
  if (month == 4 || month == 6 || month == 9 || month == 11) badDay = badDay || day > 30;
  if (badDay) errorBits |= 2;
  if (month < 1 || month > 12) errorBits |= 4;
  return errorBits == 0;
}

bool DateValid(int year, int month, int day) {
  int bits;
  return DateValid(year, month, day, bits);
}

bool FileExists(const std::string& name) { return platform::FileExists(name); }

// No sharing-retry setting to make on this platform; the retries are ours.
void InitSharing() { SharingAvailable = true; }

platform::OpenResult OpenWithRetries(const std::string& name, platform::OpenMode mode) {
  platform::OpenResult r;
  for (int attempt = 1; attempt <= OpenAttempts; ++attempt) {
    r = platform::OpenDosFile(name, mode);
    // Only access denied is retried, and only once InitSharing has set SharingAvailable; success
    // or any other error ends the loop at once.
    if (r.fd >= 0 || r.dosError != platform::DosAccessDenied || !SharingAvailable) break;
    if (attempt < OpenAttempts) WaitMs(RetryWaitMs);
  }
  return r;
}

bool OpenTextShared(char mode, const std::string& name, TextFile& file) {
  file = TextFile{};
  // Any mode other than 'A' or 'a' opens the file read-only.
  const bool append = mode == 'A' || mode == 'a';
  const platform::OpenResult r =
      OpenWithRetries(name, append ? platform::OpenMode::Append : platform::OpenMode::ReadOnly);
  if (r.fd < 0) {
    // The append open makes a missing file itself, so any other failure here
    // is the failure to create it.
    if (append && r.dosError != platform::DosAccessDenied) platform::RuntimeError(r.dosError);
    return false;
  }
  file.fd = r.fd;
  file.path = name;
  return true;
}

bool ReadTextLine(TextFile& file, std::string& line) {
  line.clear();
  if (file.fd < 0) platform::RuntimeError(FileNotOpen);
  if (!Fill(file)) return false;
  // A Ctrl-Z at the start of a line sets eof, so later calls return false without reading.
  if (file.buffer[file.bufferPos] == CtrlZ) {
    file.eof = true;
    return false;
  }
  while (Fill(file)) {
    const char c = file.buffer[file.bufferPos];
    if (c == CtrlZ) break;  // left for the next read to see the end
    ++file.bufferPos;
    if (c == '\n') break;
    if (line.size() < MaxText + 1) line += c;  // one spare for a CR before the LF
  }
  // A CR LF ending loses its CR; the line is then cut to 255, so the spare character never
  // survives.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > MaxText) line.resize(MaxText);
  return true;
}

bool TextEof(TextFile& file) {
  if (file.fd < 0) return true;
  // May read from the file to refill the buffer; a pending Ctrl-Z also counts as the end.
  return !Fill(file) || file.buffer[file.bufferPos] == CtrlZ;
}

void WriteText(TextFile& file, const std::string& text) {
  if (file.fd < 0) platform::RuntimeError(FileNotOpen);
  size_t done = 0;
  while (done < text.size()) {
    // Loops over partial writes; a write that takes zero bytes is reported as a full disk.
    const ssize_t n = write(file.fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EBADF) platform::RuntimeError(FileNotOpenForOutput);
    if (n < 0) platform::RuntimeError(platform::DosErrorFromErrno(errno));
    if (n == 0) platform::RuntimeError(platform::DosDiskFull);
    done += static_cast<size_t>(n);
  }
}

void CloseText(TextFile& file) {
  if (file.fd >= 0) close(file.fd);
  file = TextFile{};
}

bool OpenReadShared(int recordSize, const std::string& name, RecordFile& file) {
  file = RecordFile{};
  if (recordSize <= 0) return false;
  const platform::OpenResult r = OpenWithRetries(name, platform::OpenMode::ReadOnly);
  if (r.fd < 0) return false;
  file.fd = r.fd;
  file.recordSize = recordSize;
  file.path = name;
  return true;
}

// Opens name as a file of 4-byte records.
bool OpenLongShared(const std::string& name, RecordFile& file) { return OpenReadShared(4, name, file); }

bool ReadRecord(RecordFile& file, int32_t number, void* buffer) {
  if (file.fd < 0 || number < 0 || file.recordSize <= 0) return false;
  const size_t size = static_cast<size_t>(file.recordSize);
  // Records are numbered from 0: record 3 of 92-byte records starts at byte 276.
  const off_t offset = static_cast<off_t>(number) * file.recordSize;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(file.fd, static_cast<char*>(buffer) + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) platform::RuntimeError(platform::DosErrorFromErrno(errno));
    // A file that ends inside the record gives false, and the buffer may then hold part of a
    // record.
    if (n == 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void CloseRecordFile(RecordFile& file) {
  if (file.fd >= 0) close(file.fd);
  file = RecordFile{};
}

// Counts BIOS ticks: (ms + 28) div 55 of them, at least one, and waits until
// the counter has gone past the start plus that many. Sleeps to the next tick
// each time round, which under the virtual clock moves it exactly there.
void WaitMs(int ms) {
  platform::ConsoleRefresh();
  // For example, 1000 ms gives 18 ticks and the wait ends once 19 ticks have passed; 1 ms gives 1
  // tick, so the wait ends when the counter has moved twice.
  const int64_t ticks = std::max<int64_t>(1, (static_cast<int64_t>(ms) + 28) / 55);
  int64_t start = platform::TickCount();
  for (;;) {
    const int64_t now = platform::TickCount();
    // The counter restarts after midnight, so start is moved back a day's ticks to keep the
    // difference right.
    if (now < start) start -= platform::TicksPerDay;  // midnight passed
    if (now > start + ticks) return;
    platform::SleepMs(platform::MsUntilNextTick());
  }
}

int MinuteOfDay() { return platform::MinuteOfDay(); }

void SetIdleDescriptors(int callerFd, int keyboardFd) {
  callerIdleFd = callerFd;
  keyboardIdleFd = keyboardFd;
}

namespace {
void GiveUpSlice(bool (*wait)(const std::vector<int>&)) {
  platform::ConsoleRefresh();
  // A key already waiting at the console means no wait at all.
  if (platform::ConsoleKeyWaiting()) return;
  wait({callerIdleFd, keyboardIdleFd, platform::ConsoleFd()});
}
}  // namespace

void ReleaseTimeSlice() { GiveUpSlice(&platform::IdleWait); }
void YieldTimeSlice() { GiveUpSlice(&platform::YieldWait); }

}  // namespace fenk
