// The local screen model written to a file for an outside test harness.
//   FENK_SCREEN_DUMP=path      where the dump goes; it is written at program
//                              end and on request
//   FENK_SCREEN_SYNC_FD=N      descriptor on which the harness asks for a dump
//                              (any byte); the terminal answers, once the door
//                              waits for input, by writing the file and then
//                              one byte "k" back on the same descriptor
// Dump format (text): a line "FENK-SCREEN 1", a line
// "cursor X Y window L T R B bells N", then 25 lines of 320 hex digits: the
// 80 characters (code page 437) followed by the 80 attributes of the row.
#pragma once
#include <string>

namespace fenk {

void InitScreenDump();        // reads the settings once; registers the exit dump
// Reads the harness's requests; true while one waits for its answer. The
// terminal answers only when no key is waiting either, so that a harness that
// types and then asks finds the door past those keys.
bool ScreenDumpRequested();
void AnswerScreenDumpRequests();  // one "k" for all the requests read
void ServiceScreenDumpRequests();  // both at once
bool WriteScreenDump(const std::string& path);
std::string ScreenDumpText();

}  // namespace fenk
