// The PC's serial hardware as the direct driver sees it: four 8250 chips at
// their usual I/O addresses, the interrupt controller's mask register and the
// interrupt vectors of IRQ 3 and 4. Each chip's wire is the caller line that
// FENK_COMn names (line_endpoint.h):
//   data ready            = the line has a received byte
//   holding register empty = the line's output buffer has room
//   transmitter empty     = the kernel has taken everything written
//   DCD                   = the caller is still there
//   CTS                   = the device's CTS (always on for sockets and stdio)
//   DTR dropped           = the line is hung up
// There are no threads: interrupts are raised when the driver calls
// RaiseInterrupts (at its polls), and then run the installed handler exactly
// as the hardware would, until no chip has an interrupt pending.
#pragma once
#include <cstdint>
#include <string>

#include "terminal/line_endpoint.h"

namespace fenk::uart {

// Register offsets and bits.
constexpr uint16_t RegData = 0, RegIntEnable = 1, RegIntId = 2, RegLineControl = 3, RegModemControl = 4,
                   RegLineStatus = 5, RegModemStatus = 6;
constexpr uint8_t McrDtr = 0x01, McrRts = 0x02, McrOut2 = 0x08;
constexpr uint8_t LsrDataReady = 0x01, LsrThrEmpty = 0x20, LsrTransmitterEmpty = 0x40;
constexpr uint8_t MsrCts = 0x10, MsrDsr = 0x20, MsrDcd = 0x80;
constexpr uint8_t IerReceived = 0x01, IerThrEmpty = 0x02;
constexpr uint16_t PicMaskPort = 0x21, PicCommandPort = 0x20;
constexpr uint8_t EndOfInterrupt = 0x20;

// Power-on state of the virtual machine: IRQ 3 and 4 masked, lines up.
constexpr uint8_t InitialPicMask = 0xB8;
constexpr uint8_t InitialModemControl = McrDtr | McrRts;
constexpr uint8_t InitialLineControl = 0x03;  // 8 data bits, no parity, 1 stop bit

using InterruptHandler = void (*)();

uint8_t InPort(uint16_t port);
void OutPort(uint16_t port, uint8_t value);
InterruptHandler GetVector(int vector);
void SetVector(int vector, InterruptHandler handler);
// The handler every vector holds until a program installs its own.
void BiosHandler();

// Connects chip n (1..4) to its caller line; false (with the reason) when
// FENK_COMn names nothing usable. The chip then reads as a dead line.
bool AttachLine(int port, std::string& error);
void DetachLine(int port);
LineEndpoint* AttachedLine(int port);

// Runs the handlers of all pending, unmasked interrupts, then lets the lines
// pass on what they hold.
void RaiseInterrupts();

// Puts the whole virtual machine back to its power-on state (tests).
void ResetHardware();

}  // namespace fenk::uart
