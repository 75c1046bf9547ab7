// The serial operations over the FOSSIL-style driver: no queues of our own,
// one character handed over at a time when the driver's transmit buffer has
// room. The driver passes that buffer to the kernel when it is full and before
// every wait, so a screenful costs a few system calls, not one per character.
#include "platform/clock.h"
#include "terminal/fossil_driver.h"
#include "terminal/serial_layers.h"
#include "terminal/terminal.h"

namespace fenk::fossil {
namespace {

int fossilPort = -1;

uint16_t Dx() { return static_cast<uint16_t>(fossilPort); }
uint16_t PortStatus() { return Int14(FnStatus, 0, Dx()); }

// How long the line has taken nothing, across the characters sent: one wait
// gives up after the drain limit, the next goes on counting.
OutputStall stall;

// Waits for room in the driver's transmit buffer. Gives up when the caller
// has gone, or when nothing has moved for the drain limit; abandons the line
// when it has taken nothing past the stall limit or the time limit.
bool WaitForRoom() {
  const int64_t start = platform::MonotonicMs();
  for (;;) {
    const uint16_t status = PortStatus();
    if (status & StatusThrEmpty) {
      stall.since = -1;
      return true;
    }
    if (!(status & StatusCarrier)) return false;
    if (OutputStallEnds(stall, PortLine(Dx()))) return false;
    if (platform::MonotonicMs() - start >= DrainLimitMs) return false;
    WaitForPort(Dx());
  }
}

}  // namespace

void OpenComPort(int port) {
  fossilPort = port > 0 ? port - 1 : -1;
  stall = OutputStall{};
}

void CloseComPort() {
  if (!LocalMode && fossilPort >= 0) Int14(FnFlushOutput, 0, Dx());
}

void SendString(const std::string& text) {
  if (fossilPort < 0) return;
  // Function 01h answers with the line status: while it shows room, the next
  // character goes without asking the status (and the line) again.
  bool room = false;
  for (char ch : text) {
    if (!room && !WaitForRoom()) return;
    room = (Int14(FnTransmit, static_cast<uint8_t>(ch), Dx()) & StatusThrEmpty) != 0;
  }
}

bool RemoteCharReady() { return fossilPort >= 0 && (PortStatus() & StatusDataWaiting); }

char ReadRemoteChar() {
  if (fossilPort < 0) return '\0';
  return static_cast<char>(Int14(FnReceive, 0, Dx()) & 0xFF);
}

bool SerialCarrier() { return fossilPort < 0 || (PortStatus() & StatusCarrier); }

void DrainOutput() {
  if (fossilPort >= 0) Int14(FnFlushOutput, 0, Dx());
}

void ThrottleOutput() {}
void LowerDtr() {}
void RaiseDtr() {}
void ClearSerialQueues() {}

int FossilPort() { return fossilPort; }

int LineDescriptor() { return fossilPort >= 0 ? PortDescriptor(Dx()) : -1; }

LineEndpoint* CallerLine() { return fossilPort >= 0 ? OpenedPortLine(Dx()) : nullptr; }

}  // namespace fenk::fossil
