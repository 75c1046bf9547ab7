// The caller line under both serial layers: what FENK_COMn names.
//   stdio        the caller on standard input and output (the default)
//   fd:N         an inherited descriptor; a socket speaks telnet unless
//                written fd:N:raw
//   /dev/...     a serial device or pty through termios, with real DCD, CTS
//                and DTR where the device has modem lines
// All I/O is non-blocking. Received bytes go into a small buffer, one read at
// a time; on a telnet line its commands are consumed there and CR NUL and
// CR LF become one CR. A telnet subnegotiation is ended by the line itself
// once it holds SubnegotiationLimit bytes or has stayed open for
// SubnegotiationMs of clock time: what follows is read as data again. Output
// waits in a buffer until the kernel takes it. A hang-up (end of file, EPIPE, EIO, POLLHUP) is a dropped carrier.
//
// A UTF-8 line (SetLineUtf8) carries the door's code page 437 as UTF-8: each
// byte above 7Fh goes out as its character, and the caller's UTF-8 comes in
// as the code page 437 byte of its character (characters without one are
// dropped). Everything above the line stays code page 437.
#pragma once
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>

struct telnet_t;

namespace fenk {

constexpr size_t SubnegotiationLimit = 64;
constexpr int64_t SubnegotiationMs = 2000;

enum class EndpointKind { None, Stdio, Descriptor, Socket, Tty };

struct LineEndpoint {
  EndpointKind kind = EndpointKind::None;
  int inFd = -1;
  int outFd = -1;
  bool ownsFd = false;       // opened here (a device path): closed at close
  bool telnet = false;
  telnet_t* telnetState = nullptr;
  bool afterCr = false;      // telnet: a CR was the last data byte
  int telnetScan = 0;        // telnet: where the received commands stand
  size_t subnegLength = 0;   // telnet: bytes of the open subnegotiation
  int64_t subnegStartMs = 0; // telnet: clock time the subnegotiation opened
  bool utf8 = false;         // the caller's terminal speaks UTF-8
  std::string partial;       // UTF-8: the start of a character not yet complete
  std::string input;         // decoded bytes not yet taken
  size_t inputPos = 0;
  std::string output;        // bytes the kernel has not taken yet
  uint64_t bytesTaken = 0;   // output the kernel has taken so far
  bool endOfInput = false;   // end of file or read error: the caller is gone
  bool writeFailed = false;  // EPIPE and the like: the caller is gone
  bool hungUp = false;       // we dropped the line
  bool modemLines = false;   // TIOCMGET works (a real serial port)
  bool ctsHeldOff = false;   // set by tests to hold the line's CTS off
  bool termiosSaved = false;
  termios savedTermios{};
  int savedInFlags = -1;
  int savedOutFlags = -1;
};

// Opens the line for port n (1..4) from FENK_COMn, or from the setting given
// for the port with SetPortLine. False with a message in error when the
// setting names nothing usable.
bool OpenLineForPort(int port, LineEndpoint& line, std::string& error);
bool OpenLine(const std::string& setting, LineEndpoint& line, std::string& error);
// A setting (as FENK_COMn takes) that the drop file gives for port n, used in
// place of FENK_COMn; empty gives FENK_COMn back.
void SetPortLine(int port, const std::string& setting);
// Lines opened from now on speak UTF-8 to the caller (or code page 437).
void SetLineUtf8(bool on);
// Restores the terminal settings and descriptor flags saved at open and
// closes what the line opened itself.
void CloseLine(LineEndpoint& line);
bool LineIsOpen(const LineEndpoint& line);

// Receive side: whether a decoded byte is waiting (reads the descriptor when
// the buffer is empty), and taking it.
bool LineDataReady(LineEndpoint& line);
uint8_t LineReadByte(LineEndpoint& line);

// Transmit side. Written bytes gather in a buffer of 4 KiB that is passed to
// the kernel when it is full and at every LineFlush, so that a screenful does
// not cost a system call per character.
void LineWriteByte(LineEndpoint& line, uint8_t byte);
void LineFlush(LineEndpoint& line);
// True while the buffer can take another byte (flushes when it is full).
bool LineHasRoom(LineEndpoint& line);
// True when everything written has been taken by the kernel (flushes first).
bool LineOutputEmpty(LineEndpoint& line);
// Bytes waiting in the buffer (no flush).
size_t LinePending(const LineEndpoint& line);
// Bytes written but not yet delivered by the kernel (pending here plus the
// kernel's own output queue where it tells).
size_t LineUnsent(LineEndpoint& line);
// Waits up to ms of real time for the kernel to take more output or for
// input; true when the line became writable.
bool LineWaitWritable(LineEndpoint& line, int ms);

// Gives up on a line that cannot take output: what waits is dropped, DTR
// goes down (a connection without modem lines is closed) and the carrier
// reads as lost from now on.
void LineAbandon(LineEndpoint& line);

// Modem lines. The carrier also reads as gone once a stop signal has come
// (stop_signal.h).
bool LineCarrier(LineEndpoint& line);
bool LineClearToSend(LineEndpoint& line);
void LineSetDtr(LineEndpoint& line, bool on);

// The descriptor to watch for caller input while idle (-1 when none).
int LineInputDescriptor(const LineEndpoint& line);

}  // namespace fenk
