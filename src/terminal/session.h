// The caller's session: the drop file, the local session without one, the
// sysop's status area on the local screen and the caller's time limit.
//
// Drop files: "Dorinfo1.def" in DropFileDir first, else DOOR32.SYS, else
// DOOR.SYS (drop_files.h). FENK_DROPFILE names the drop file, or the
// directory to look in, instead; a named place without a usable drop file
// ends the door, since a caller may be waiting there. FENK_CHARSET (utf-8 or
// cp437) says whether the caller's terminal is UTF-8; without it the host's
// hint on the graphics line of DOOR32.SYS or DOOR.SYS does.
#pragma once
#include <cstdint>
#include <string>

namespace fenk {

extern uint8_t DropFileState;  // 2 = no drop file, 3 = drop file read
extern std::string CallerName;
extern std::string CallerFirstName;
extern std::string CallerLastName;
extern std::string CallerLocation;
extern uint8_t ComPort;
extern uint16_t BaudRate;
extern uint16_t SecurityLevel;
extern uint16_t MinutesAllowed;
extern uint16_t MinutesLeft;
extern int16_t StartMinute;
extern uint16_t NodeNumber;       // from DOOR32.SYS or DOOR.SYS; 0 when not known
extern std::string DropFileName;  // "DOOR32.SYS" or "DOOR.SYS" when one was read
extern bool CallerUtf8;           // the caller line speaks UTF-8

void ReadDropFile();
void SetLocalSession();
void ShowStatusLine();
void RemoveStatusLine();
void CheckTimeLimit();
// While the caller holds the output (XOFF, CTS off): true when a remote
// session's minutes are used up, as CheckTimeLimit counts them. The session
// then ends with "Time limit exceeded!" on the local screen only, since
// nothing more reaches the caller; the serial layer drops what it holds.
bool TimeLimitEndsHeldOutput();

}  // namespace fenk
