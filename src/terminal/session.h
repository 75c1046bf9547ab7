// The caller's session: the drop file, the local session without one, the
// sysop's status area on the local screen and the caller's time limit.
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
