// Small shared routines: trimming and padding, number conversion and
// formatting, a case-insensitive search, the calendar check, shared opens that
// wait out other programs' locks, waits, the minute of the day and idling.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/dosfile.h"

namespace fenk {

void UpperCaseText(std::string& text);
std::string TrimLeading(const std::string& text);
std::string TrimTrailing(const std::string& text);
std::string ZeroPad(const std::string& text, int width);
std::string PadLeft(const std::string& text, int width);
std::string PadRight(const std::string& text, int width);
std::string CenterText(const std::string& text, int width);
std::string IntToText(int32_t value);
int32_t TextToInt(const std::string& text);
std::string FormatNumber(const std::string& text, int decimals);
int FindTextNoCase(const std::string& pattern, const char* buffer, int length);

// Error bits: 1 year outside 1901..2078, 2 bad day, 4 bad month.
bool DateValid(int year, int month, int day, int& errorBits);
bool DateValid(int year, int month, int day);

bool FileExists(const std::string& name);

extern bool SharingAvailable;
void InitSharing();

// One DOS open with the sharing retries: an access-denied answer (another
// program holds the file's lock) is waited out, up to 20 attempts one second
// apart.
platform::OpenResult OpenWithRetries(const std::string& name, platform::OpenMode mode);

// A text file opened by the shared opens. Reading is line by line (CR LF or
// LF ends a line; Ctrl-Z ends the file, as DOS editors leave it); a line is
// cut to 255 characters and the rest of it skipped. Writing appends. Each
// file has its own read buffer, so several may be read at once.
struct TextFile {
  int fd = -1;
  std::string path;
  std::string buffer;   // read-ahead
  size_t bufferPos = 0;
  bool eof = false;
};
// Mode 'R': read an existing file; 'A': append, creating the file when missing.
bool OpenTextShared(char mode, const std::string& name, TextFile& file);
bool ReadTextLine(TextFile& file, std::string& line);  // false at end of file
bool TextEof(TextFile& file);
void WriteText(TextFile& file, const std::string& text);  // run-time error on failure
void CloseText(TextFile& file);

// A file of fixed-size records opened read-only.
struct RecordFile {
  int fd = -1;
  int recordSize = 0;
  std::string path;
};
bool OpenReadShared(int recordSize, const std::string& name, RecordFile& file);
bool OpenLongShared(const std::string& name, RecordFile& file);
bool ReadRecord(RecordFile& file, int32_t number, void* buffer);  // false past the end
void CloseRecordFile(RecordFile& file);

void WaitMs(int ms);
int MinuteOfDay();

// Descriptors ReleaseTimeSlice waits on: the caller's line and the local
// keyboard (-1 for none). The console's keyboard is always watched as well.
void SetIdleDescriptors(int callerFd, int keyboardFd);
// Waits until the caller or the local keyboard has input, for at most about
// 50 ms (under the virtual clock: see platform/clock.h, IdleWait). Draws the
// local screen first.
void ReleaseTimeSlice();
// The same look while the program is busy rather than waiting for input (a
// listing looking for the caller's Escape): under the virtual clock it moves
// the clock on instead of waiting real time (platform/clock.h, YieldWait).
void YieldTimeSlice();

}  // namespace fenk
