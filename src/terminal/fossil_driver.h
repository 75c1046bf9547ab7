// A FOSSIL-style driver: the resident serial driver that a BBS leaves set up
// for its doors, reached by function number (AH), character (AL) and port
// (DX, 0 = COM1). Port DX runs over the caller line that FENK_COM<DX+1>
// names (line_endpoint.h); the kernel does the buffering. The driver opens a
// port's line the first time the port is used and keeps it for the life of
// the program, as a resident driver would.
#pragma once
#include <cstdint>

namespace fenk {
struct LineEndpoint;
}

namespace fenk::fossil {

constexpr uint8_t FnTransmit = 0x01;  // AL = character; returns the status in AH
constexpr uint8_t FnReceive = 0x02;   // waits for a character; AL = character
constexpr uint8_t FnStatus = 0x03;
constexpr uint8_t FnFlushOutput = 0x08;  // returns when everything has been sent

// Status bits (function 03h).
constexpr uint16_t StatusDataWaiting = 0x0100;  // AH bit 0
constexpr uint16_t StatusThrEmpty = 0x2000;     // AH bit 5
constexpr uint16_t StatusOutputEmpty = 0x4000;  // AH bit 6
constexpr uint16_t StatusCarrier = 0x0080;      // AL bit 7
constexpr uint16_t StatusAlwaysSet = 0x0008;    // AL bit 3
constexpr uint16_t StatusTimeout = 0x8000;      // AH bit 7: receive gave up

// Interrupt 14h: returns AX.
uint16_t Int14(uint8_t ah, uint8_t al, uint16_t dx);

// The descriptor the driver reads port DX from (-1 when none); not a FOSSIL
// function, nothing is counted as a call.
int PortDescriptor(uint16_t dx);

// The line under port DX, nullptr when it has none (not a FOSSIL function;
// nothing is counted as a call).
LineEndpoint* PortLine(uint16_t dx);
// The same without opening it: nullptr until the port has been used.
LineEndpoint* OpenedPortLine(uint16_t dx);

// Waits a moment for port DX to take more output.
void WaitForPort(uint16_t dx);

// Calls seen so far and the DX of the last one (tests).
uint64_t CallCount();
int LastPortArgument();

// Drops every line the driver holds (tests; at exit).
void ResetDriver();

}  // namespace fenk::fossil
