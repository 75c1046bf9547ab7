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

}  // namespace fenk
