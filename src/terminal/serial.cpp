// serial.h's operations, carried out by the layer the program chose.
#include "terminal/serial.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "terminal/line_endpoint.h"
#include "terminal/session.h"
#include "terminal/serial_layers.h"
#include "terminal/stop_signal.h"
#include "terminal/terminal.h"
#include "util/utilities.h"

namespace fenk {

bool ConsoleFollowsPort = true;

namespace {
// Every operation below chooses its layer from this value at the moment it is called, not when the
// port was opened.
SerialKind selectedLayer = SerialKind::Uart;
bool Fossil() { return selectedLayer == SerialKind::Fossil; }
}  // namespace

// Returns false for a missing line or in local mode. Otherwise the first look (since is -1), or
// any change in bytesTaken, restarts the clock. Example: bytesTaken is 500 at t=0 and still 500 at
// t=300000; the limit has run out, so the line is abandoned. Resetting since to -1 means the next
// wait starts counting afresh.
bool OutputStallEnds(OutputStall& stall, LineEndpoint* line) {
  if (!line || LocalMode) return false;
  const int64_t now = platform::MonotonicMs();
  if (stall.since < 0 || line->bytesTaken != stall.taken) {
    stall.taken = line->bytesTaken;
    stall.since = now;
    return false;
  }
  // Once a remote session's minutes are used up, the wait ends on its first unchanged look,
  // without waiting out the stall limit.
  if (!TimeLimitEndsHeldOutput() && now - stall.since < OutputStallLimitMs) return false;
  LineAbandon(*line);
  stall.since = -1;
  return true;
}

void SelectSerialLayer(SerialKind kind) { selectedLayer = kind; }
SerialKind CurrentSerialLayer() { return selectedLayer; }

int CallerLineDescriptor() { return Fossil() ? fossil::LineDescriptor() : uart::LineDescriptor(); }

void FlushCallerOutput() {
  LineEndpoint* line = Fossil() ? fossil::CallerLine() : uart::CallerLine();
  if (line) LineFlush(*line);
}

void OpenComPort(int port) {
  Fossil() ? fossil::OpenComPort(port) : uart::OpenComPort(port);
  // Installed on each open, so gathered output reaches the kernel before any wait.
  platform::SetBeforeWaitHook(&FlushCallerOutput);
  // In local mode this is -1, so neither the idle waits nor the console are tied to a caller's
  // line.
  const int callerFd = LocalMode ? -1 : CallerLineDescriptor();
  SetIdleDescriptors(callerFd, -1);
  CatchStopSignals(!LocalMode);
  if (ConsoleFollowsPort) platform::ConsoleOpen(LocalMode, callerFd);
}

void CloseComPort() {
  Fossil() ? fossil::CloseComPort() : uart::CloseComPort();
  SetIdleDescriptors(-1, -1);
}
void SendString(const std::string& text) { Fossil() ? fossil::SendString(text) : uart::SendString(text); }
bool RemoteCharReady() { return Fossil() ? fossil::RemoteCharReady() : uart::RemoteCharReady(); }
char ReadRemoteChar() { return Fossil() ? fossil::ReadRemoteChar() : uart::ReadRemoteChar(); }
bool SerialCarrier() { return Fossil() ? fossil::SerialCarrier() : uart::SerialCarrier(); }
void DrainOutput() { Fossil() ? fossil::DrainOutput() : uart::DrainOutput(); }
void ThrottleOutput() { Fossil() ? fossil::ThrottleOutput() : uart::ThrottleOutput(); }
void LowerDtr() {
  Fossil() ? fossil::LowerDtr() : uart::LowerDtr();
  // A dropped line may have let go of its descriptor: stop watching it.
  SetIdleDescriptors(LocalMode ? -1 : CallerLineDescriptor(), -1);
}
void RaiseDtr() { Fossil() ? fossil::RaiseDtr() : uart::RaiseDtr(); }
void ClearSerialQueues() { Fossil() ? fossil::ClearSerialQueues() : uart::ClearSerialQueues(); }

}  // namespace fenk
