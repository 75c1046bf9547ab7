// The two serial layers behind serial.h. fenk::uart is the direct driver of
// the 8250 (uart_chip.h); fenk::fossil goes through the FOSSIL-style driver
// (fossil_driver.h). serial.h's operations call the layer chosen with
// SelectSerialLayer. The driver state is visible for tests.
#pragma once
#include <cstdint>
#include <string>

#include "terminal/uart_chip.h"

namespace fenk {

// Longest wait for output to go out at hang-up and close, in clock time; a
// caller who is gone ends it at once.
constexpr int64_t DrainLimitMs = 10000;

// Longest time output may wait for a line that takes none of it: the
// inactivity limit's five minutes. A remote session past its minutes waits
// for such a line no longer at all.
constexpr int64_t OutputStallLimitMs = 5 * 60 * 1000;

// How long the line has taken nothing while output waits for it.
struct OutputStall {
  uint64_t taken = 0;
  int64_t since = -1;  // -1: not waiting
};
struct LineEndpoint;
// One look at a line that output waits for, at each turn of the wait: true
// when the wait must end (the stall limit or the time limit has run out, see
// TimeLimitEndsHeldOutput). The line is then abandoned, so the session ends
// as a dropped carrier does. Whatever the line takes starts the stall anew.
bool OutputStallEnds(OutputStall& stall, LineEndpoint* line);

// OpenComPort opens the sysop's console for the session (platform/console.h),
// telling it the caller's descriptor so that the local screen never goes to
// the caller. Tests that run the terminal in-process turn this off.
extern bool ConsoleFollowsPort;

// The descriptor of the caller's line (-1 when there is none).
int CallerLineDescriptor();

namespace uart {

constexpr int QueueSize = 300;
constexpr uint8_t XoffChar = 19;
constexpr uint8_t AbortChar = 11;
constexpr uint8_t ReservedChar = 227;
constexpr int ThrottleAbove = 255;  // SendString throttles when more are queued
constexpr int ThrottleDownTo = 100;

// A ring of QueueSize characters; head and tail run 1..QueueSize.
struct Queue {
  uint8_t data[QueueSize + 1] = {};
  int head = 1;
  int tail = 1;
  int count = 0;
};

struct PortEntry {
  uint16_t base;
  int vector;
  int irq;
  uint8_t picBit;
};
// Rows 1..4 of the port table.
PortEntry PortTableEntry(int port);

struct DriverState {
  int portNumber = 0;
  uint16_t base = 0xFFFF;
  int vector = 0;
  uint8_t picBit = 0;
  InterruptHandler savedVector = nullptr;  // none while no port is open
  uint8_t savedLineControl = 0, savedModemControl = 0, savedIntEnable = 0, savedPicMask = 0;
  Queue receive;
  Queue transmit;
  bool paused = false;
  bool senderBusy = false;
};
DriverState& Driver();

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
void ClearTransmitQueue();  // Ctrl-K
int QueuedForSending();
int LineDescriptor();
LineEndpoint* CallerLine();  // the open port's line, nullptr when none

// The interrupt handler installed on the port's vector.
void InterruptService();

}  // namespace uart

namespace fossil {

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
// The FOSSIL port passed in DX (drop-file port - 1), or -1 without a port.
int FossilPort();
int LineDescriptor();
LineEndpoint* CallerLine();  // the open port's line, nullptr when none

}  // namespace fossil

}  // namespace fenk
