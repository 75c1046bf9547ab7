// The direct 8250 driver: two 300-character rings, an interrupt handler that
// moves characters between them and the chip, and polls that start the
// transmitter when it is idle.
#include <cstdlib>

#include "platform/clock.h"
#include "platform/screen.h"
#include "terminal/local_console.h"
#include "terminal/serial_layers.h"
#include "terminal/session.h"
#include "terminal/terminal.h"
#include "util/utilities.h"

namespace fenk::uart {
namespace {

DriverState driverState;

bool PortSelected() { return driverState.base != 0xFFFF && driverState.savedVector != nullptr; }

void Advance(int& index) { index = index == QueueSize ? 1 : index + 1; }

void ResetQueue(Queue& q) {
  q.head = 1;
  q.tail = 1;
  q.count = 0;
}

uint8_t Reg(uint16_t offset) { return InPort(static_cast<uint16_t>(driverState.base + offset)); }
void SetReg(uint16_t offset, uint8_t value) { OutPort(static_cast<uint16_t>(driverState.base + offset), value); }

bool DcdOn() { return (Reg(RegModemStatus) & MsrDcd) != 0; }

// Sends at most one character.
void Sender() {
  DriverState& d = driverState;
  if (d.senderBusy) return;
  d.senderBusy = true;
  if (!(Reg(RegLineStatus) & LsrThrEmpty)) {
    d.senderBusy = false;
    return;
  }
  if (d.transmit.count > 0 && !d.paused && (Reg(RegModemStatus) & MsrCts)) {
    const uint8_t ch = d.transmit.data[d.transmit.tail];
    Advance(d.transmit.tail);
    --d.transmit.count;
    SetReg(RegData, ch);
  }
  d.senderBusy = false;
}

void Poll();

// Takes at most one character from the chip.
void Receiver() {
  DriverState& d = driverState;
  if (!(Reg(RegLineStatus) & LsrDataReady)) return;
  const uint8_t ch = Reg(RegData);
  if (d.paused) {
    d.paused = false;  // any character resumes sending and is not delivered
    Poll();
  } else if (ch == XoffChar) {
    d.paused = true;
  } else if (ch == AbortChar) {
    AbortOutput();
  } else if (ch == ReservedChar || d.receive.count >= QueueSize) {
    // 227 is the carrier-lost marker; a full queue loses the character
  } else {
    d.receive.data[d.receive.head] = ch;
    Advance(d.receive.head);
    ++d.receive.count;
  }
}

void Poll() {
  if (driverState.transmit.count > 0 && !LocalMode) {
    Receiver();
    Sender();
  }
}

// What the hardware does around the driver's poll: pending interrupts run
// before it, and the transmitter interrupt that its character raises runs
// after it.
void Service() {
  if (!PortSelected()) return;
  RaiseInterrupts();
  Poll();
  RaiseInterrupts();
}

// Gives the line a moment: output it has gathered goes to the kernel first,
// which is progress enough; a line whose kernel buffer is full is waited on
// directly, anything else through the time slice.
void WaitForLine() {
  LineEndpoint* line = AttachedLine(driverState.portNumber);
  if (line && LinePending(*line) > 0) {
    if (LineOutputEmpty(*line) || LineWaitWritable(*line, 20)) return;
  }
  ReleaseTimeSlice();
}

// The caller holds the output: XOFF, or CTS off. Nothing goes out until the
// caller lets it.
bool OutputHeld() { return driverState.paused || !(Reg(RegModemStatus) & MsrCts); }

// Waits a moment while the output is held. Only the caller can end the hold,
// so only the line is watched: a sysop's key waiting on the keyboard would
// end every wait at once (it is taken at the next line end anyway).
void WaitWhileHeld() {
  RefreshLocalScreen();
  platform::IdleWait({LineDescriptor()});
}

// One wait for queued output to move on. False when it will not: the caller
// has gone, holds the output past the time limit, or the line has taken
// nothing past the stall limit or the time limit (what is queued is dropped
// then, since it can never be sent).
bool AwaitOutput(OutputStall& stall) {
  if (!DcdOn()) return false;
  if (!OutputHeld()) {
    if (OutputStallEnds(stall, AttachedLine(driverState.portNumber))) {
      ClearTransmitQueue();
      return false;
    }
    WaitForLine();
    return true;
  }
  if (TimeLimitEndsHeldOutput()) {
    ClearTransmitQueue();
    return false;
  }
  WaitWhileHeld();
  return true;
}

void WaitWhileQueuedAbove(int limit, bool bounded) {
  const int64_t start = platform::MonotonicMs();
  OutputStall stall;
  for (;;) {
    Service();
    // Draining to nothing also waits for the line to pass on its last bytes.
    const bool lineDone = limit > 0 || (Reg(RegLineStatus) & LsrTransmitterEmpty);
    if (driverState.transmit.count <= limit && lineDone) return;
    if (bounded && platform::MonotonicMs() - start >= DrainLimitMs) return;
    if (!AwaitOutput(stall)) return;
  }
}

void ClosePort(bool drain) {
  DriverState& d = driverState;
  if (!PortSelected()) return;
  if (drain) DrainOutput();
  SetVector(d.vector, d.savedVector);
  SetReg(RegLineControl, d.savedLineControl);
  SetReg(RegModemControl, d.savedModemControl);
  SetReg(RegIntEnable, d.savedIntEnable);
  const uint8_t mask = InPort(PicMaskPort);
  OutPort(PicMaskPort, static_cast<uint8_t>((mask & ~d.picBit) | (d.savedPicMask & d.picBit)));
  d.savedVector = nullptr;
  DetachLine(d.portNumber);
}

// A program that ends without closing the port (a run-time error, a fatal
// store error) still puts the hardware and the line's settings back.
void ClosePortAtExit() { ClosePort(false); }

}  // namespace

PortEntry PortTableEntry(int port) {
  switch (port) {
    case 1:
      return {0x3F8, 0x0C, 4, 0x10};
    case 2:
      return {0x2F8, 0x0B, 3, 0x08};
    case 3:
      return {0x3E8, 0x0C, 4, 0x10};
    default:
      return {0x2E8, 0x0B, 3, 0x08};
  }
}

DriverState& Driver() { return driverState; }

void InterruptService() {
  // Bounded so that a line flooding us cannot keep the program from running.
  for (int turn = 0; turn < 4096; ++turn) {
    const uint8_t id = Reg(RegIntId);
    if (id & 0x01) break;
    const int source = (id >> 1) & 0x03;
    if (source == 1) Sender();
    if (source == 2) Receiver();
  }
  OutPort(PicCommandPort, EndOfInterrupt);
}

void OpenComPort(int port) {
  DriverState& d = driverState;
  if (PortSelected()) ClosePort(true);
  d.portNumber = port;
  if (port < 1 || port > 4) return;
  static const bool exitHook = (std::atexit(ClosePortAtExit), true);
  (void)exitHook;
  std::string error;
  if (!AttachLine(port, error)) {
    // The chip stays without a line and reads as a dropped carrier.
    platform::screen::WriteLn(error);
  }
  const PortEntry entry = PortTableEntry(port);
  d.base = entry.base;
  d.vector = entry.vector;
  d.picBit = entry.picBit;
  d.paused = false;
  d.senderBusy = false;
  ResetQueue(d.receive);
  ResetQueue(d.transmit);
  RaiseDtr();

  d.savedVector = GetVector(d.vector);
  SetVector(d.vector, &InterruptService);

  d.savedLineControl = Reg(RegLineControl);
  d.savedModemControl = Reg(RegModemControl);
  d.savedIntEnable = Reg(RegIntEnable);
  d.savedPicMask = InPort(PicMaskPort);
  SetReg(RegModemControl, static_cast<uint8_t>(Reg(RegModemControl) | McrOut2));
  SetReg(RegIntEnable, IerReceived | IerThrEmpty);
  OutPort(PicMaskPort, static_cast<uint8_t>(InPort(PicMaskPort) & ~d.picBit));

  ResetQueue(d.receive);
}

void CloseComPort() {
  if (!LocalMode) ClosePort(true);
}

void SendString(const std::string& text) {
  DriverState& d = driverState;
  if (!PortSelected()) return;
  if (d.transmit.count > ThrottleAbove) ThrottleOutput();
  OutputStall stall;
  for (char ch : text) {
    // Never overwrite what has not gone out: wait for room, or give up on a
    // caller who has gone.
    while (d.transmit.count >= QueueSize) {
      Service();
      if (d.transmit.count < QueueSize) break;
      if (!AwaitOutput(stall)) return;
    }
    d.transmit.data[d.transmit.head] = static_cast<uint8_t>(ch);
    Advance(d.transmit.head);
    ++d.transmit.count;
  }
  Service();
}

bool RemoteCharReady() {
  if (!PortSelected()) return false;
  Service();
  return driverState.receive.count > 0;
}

char ReadRemoteChar() {
  DriverState& d = driverState;
  for (;;) {
    if (RemoteCharReady()) {
      const uint8_t ch = d.receive.data[d.receive.tail];
      Advance(d.receive.tail);
      --d.receive.count;
      return static_cast<char>(ch);
    }
    ReleaseTimeSlice();
    if (!PortSelected() || !DcdOn()) {
      d.paused = false;
      Poll();
      return static_cast<char>(ReservedChar);
    }
  }
}

bool SerialCarrier() {
  // Without a port the serial side simply does nothing.
  if (!PortSelected()) return true;
  return DcdOn();
}

void DrainOutput() {
  if (!PortSelected()) return;
  WaitWhileQueuedAbove(0, true);
}

void ThrottleOutput() {
  if (!PortSelected()) return;
  WaitWhileQueuedAbove(ThrottleDownTo, false);
}

void LowerDtr() {
  if (LocalMode) return;
  SetReg(RegModemControl, static_cast<uint8_t>(Reg(RegModemControl) & ~McrDtr));
}

void RaiseDtr() {
  if (LocalMode) return;
  SetReg(RegModemControl, static_cast<uint8_t>(Reg(RegModemControl) | McrDtr | McrRts));
}

void ClearSerialQueues() {
  ResetQueue(driverState.receive);
  ResetQueue(driverState.transmit);
}

void ClearTransmitQueue() { ResetQueue(driverState.transmit); }

int QueuedForSending() { return driverState.transmit.count; }

LineEndpoint* CallerLine() { return PortSelected() ? AttachedLine(driverState.portNumber) : nullptr; }

int LineDescriptor() {
  LineEndpoint* line = CallerLine();
  return line ? LineInputDescriptor(*line) : -1;
}

}  // namespace fenk::uart
