// The serial operations the terminal uses, carried out by the layer chosen
// with SelectSerialLayer (the virtual 8250 driver or the FOSSIL-style layer).
#pragma once
#include <string>

namespace fenk {

void OpenComPort(int port);
void CloseComPort();
void SendString(const std::string& text);
bool RemoteCharReady();
char ReadRemoteChar();
bool SerialCarrier();
void DrainOutput();
void ThrottleOutput();
void LowerDtr();
void RaiseDtr();
void ClearSerialQueues();
// Hands what the caller's line has gathered to the kernel. Runs before every
// wait (platform/clock.h) and before the door answers a screen request, so
// output goes out in blocks yet never waits while the door does.
void FlushCallerOutput();

}  // namespace fenk
