#include "terminal/line_endpoint.h"

#include <fcntl.h>
#include <libtelnet.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/clock.h"
#include "platform/console.h"
#include "terminal/stop_signal.h"

namespace fenk {
namespace {

constexpr size_t ReadChunk = 256;
// A block of output: a screenful or more goes to the kernel in one write.
constexpr size_t WriteChunk = 4096;

std::array<std::string, 5> portLines;  // 1..4: the drop file's line settings
bool lineUtf8 = false;

// Length of the UTF-8 sequence that lead byte b starts; 0 when b starts none
// (a continuation byte, an overlong or out-of-range lead).
size_t Utf8Length(uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// The code page 437 byte (80h-FFh) whose glyph is the UTF-8 character seq;
// -1 when code page 437 has none. Built from the console's table, the one
// table of code page 437 glyphs.
int Cp437Byte(const std::string& seq) {
  static const std::map<std::string, uint8_t> bytes = [] {
    std::map<std::string, uint8_t> m;
    for (int b = 0x80; b <= 0xFF; ++b) {
      const uint8_t byte = static_cast<uint8_t>(b);
      m.emplace(platform::Cp437ToUtf8(byte), byte);
    }
    return m;
  }();
  const auto it = bytes.find(seq);
  return it == bytes.end() ? -1 : it->second;
}

// One received data byte. On a UTF-8 line a character is taken once it is
// complete; a broken sequence is dropped, and the byte that broke it starts
// afresh.
void PushInput(LineEndpoint& line, char b) {
  if (!line.utf8) {
    line.input.push_back(b);
    return;
  }
  const uint8_t u = static_cast<uint8_t>(b);
  if (!line.partial.empty()) {
    if ((u & 0xC0) == 0x80) {
      line.partial.push_back(b);
      if (line.partial.size() < Utf8Length(static_cast<uint8_t>(line.partial[0]))) return;
      const int pc = Cp437Byte(line.partial);
      line.partial.clear();
      if (pc >= 0) line.input.push_back(static_cast<char>(pc));
      return;
    }
    line.partial.clear();
  }
  if (u < 0x80)
    line.input.push_back(b);
  else if (Utf8Length(u) > 0)
    line.partial.push_back(b);
}

// What the line agrees to: it echoes and suppresses go-ahead itself and asks
// the client to suppress go-ahead; every other option is refused.
const telnet_telopt_t TelnetOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

void AppendDecoded(LineEndpoint& line, const char* data, size_t size) {
  if (!line.telnet && !line.utf8) {
    line.input.append(data, size);
    return;
  }
  for (size_t i = 0; i < size; ++i) {
    const char b = data[i];
    if (line.telnet) {
      // A telnet client ends a line with CR NUL or CR LF; the door wants one CR.
      if (line.afterCr && (b == '\0' || b == '\n')) {
        line.afterCr = false;
        continue;
      }
      line.afterCr = b == '\r';
    }
    PushInput(line, b);
  }
}

void TelnetEvent(telnet_t*, telnet_event_t* event, void* userData) {
  LineEndpoint& line = *static_cast<LineEndpoint*>(userData);
  switch (event->type) {
    case TELNET_EV_DATA:
      AppendDecoded(line, event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND:
      line.output.append(event->data.buffer, event->data.size);
      break;
    default:  // negotiation is answered by the option table; the rest is dropped
      break;
  }
}

// Where the received telnet commands stand, followed alongside the telnet
// library so that a subnegotiation its sender never ends can be ended here.
enum TelnetScan { ScanData, ScanIac, ScanOption, ScanSubOption, ScanSub, ScanSubIac };

void EndSubnegotiation(LineEndpoint& line) {
  static const char optionAndEnd[] = {'\0', static_cast<char>(TELNET_IAC), static_cast<char>(TELNET_SE)};
  static const char end[] = {static_cast<char>(TELNET_IAC), static_cast<char>(TELNET_SE)};
  switch (line.telnetScan) {
    case ScanSubOption:
      telnet_recv(line.telnetState, optionAndEnd, sizeof optionAndEnd);
      break;
    case ScanSub:
      telnet_recv(line.telnetState, end, sizeof end);
      break;
    case ScanSubIac:
      telnet_recv(line.telnetState, end + 1, 1);
      break;
    default:
      return;
  }
  line.telnetScan = ScanData;
  line.subnegLength = 0;
}

bool InSubnegotiation(const LineEndpoint& line) {
  return line.telnetScan == ScanSubOption || line.telnetScan == ScanSub || line.telnetScan == ScanSubIac;
}

// Passes received bytes to the telnet library, ending a subnegotiation at
// SubnegotiationLimit bytes.
void TelnetReceive(LineEndpoint& line, const char* data, size_t size) {
  size_t start = 0;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = static_cast<uint8_t>(data[i]);
    switch (line.telnetScan) {
      case ScanData:
        if (b == TELNET_IAC) line.telnetScan = ScanIac;
        break;
      case ScanIac:
        if (b == TELNET_SB) {
          line.telnetScan = ScanSubOption;
          line.subnegLength = 0;
          line.subnegStartMs = platform::MonotonicMs();
        } else if (b == TELNET_WILL || b == TELNET_WONT || b == TELNET_DO || b == TELNET_DONT) {
          line.telnetScan = ScanOption;
        } else {
          line.telnetScan = ScanData;
        }
        break;
      case ScanOption:
        line.telnetScan = ScanData;
        break;
      case ScanSubOption:
        line.telnetScan = ScanSub;
        break;
      case ScanSub:
        if (b == TELNET_IAC)
          line.telnetScan = ScanSubIac;
        else
          ++line.subnegLength;
        break;
      case ScanSubIac:
        if (b == TELNET_SE) {
          line.telnetScan = ScanData;
        } else if (b == TELNET_IAC) {
          line.telnetScan = ScanSub;
          ++line.subnegLength;
        } else {
          // The library ends the subnegotiation and takes this as a command.
          line.telnetScan =
              b == TELNET_SB ? ScanSubOption
                             : (b == TELNET_WILL || b == TELNET_WONT || b == TELNET_DO || b == TELNET_DONT)
                                   ? ScanOption
                                   : ScanData;
          if (b == TELNET_SB) {
            line.subnegLength = 0;
            line.subnegStartMs = platform::MonotonicMs();
          }
        }
        break;
      default:
        line.telnetScan = ScanData;
        break;
    }
    if (line.telnetScan == ScanSub && line.subnegLength >= SubnegotiationLimit) {
      telnet_recv(line.telnetState, data + start, i + 1 - start);
      start = i + 1;
      EndSubnegotiation(line);
    }
  }
  if (start < size) telnet_recv(line.telnetState, data + start, size - start);
}

bool IsSocket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

int SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  return flags;
}

// Raw input, no output processing; speed, word length and parity stay as the
// line was left. CLOCAL keeps the kernel out of the carrier: DCD is read by
// the driver itself.
void MakeRaw(LineEndpoint& line, int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return;
  line.savedTermios = t;
  line.termiosSaved = true;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &t);
}

void RestoreSettings(LineEndpoint& line) {
  if (line.termiosSaved && line.inFd >= 0) tcsetattr(line.inFd, TCSANOW, &line.savedTermios);
  line.termiosSaved = false;
  if (line.savedInFlags >= 0 && line.inFd >= 0) fcntl(line.inFd, F_SETFL, line.savedInFlags);
  if (line.savedOutFlags >= 0 && line.outFd >= 0) fcntl(line.outFd, F_SETFL, line.savedOutFlags);
  line.savedInFlags = line.savedOutFlags = -1;
}

void Flush(LineEndpoint& line) {
  if (line.hungUp || line.writeFailed || line.outFd < 0) {
    line.output.clear();
    return;
  }
  size_t done = 0;
  while (done < line.output.size()) {
    const char* p = line.output.data() + done;
    const size_t left = line.output.size() - done;
    const ssize_t n = line.kind == EndpointKind::Socket ? send(line.outFd, p, left, MSG_DONTWAIT | MSG_NOSIGNAL)
                                                        : write(line.outFd, p, left);
    if (n > 0) {
      done += static_cast<size_t>(n);
      line.bytesTaken += static_cast<uint64_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      line.writeFailed = true;
      line.output.clear();
      return;
    }
  }
  line.output.erase(0, done);
}

// Reads one chunk when everything decoded so far has been taken.
void Fill(LineEndpoint& line) {
  if (line.inputPos < line.input.size()) return;
  line.input.clear();
  line.inputPos = 0;
  if (line.endOfInput || line.hungUp || line.inFd < 0) return;
  if (line.telnetState && InSubnegotiation(line) &&
      platform::MonotonicMs() - line.subnegStartMs >= SubnegotiationMs)
    EndSubnegotiation(line);
  // A chunk can be all telnet negotiation; read on while that is so.
  for (int attempt = 0; attempt < 4 && line.input.empty(); ++attempt) {
    char buf[ReadChunk];
    const ssize_t n = line.kind == EndpointKind::Socket ? recv(line.inFd, buf, sizeof buf, MSG_DONTWAIT)
                                                        : read(line.inFd, buf, sizeof buf);
    if (n > 0) {
      if (line.telnetState)
        TelnetReceive(line, buf, static_cast<size_t>(n));
      else
        AppendDecoded(line, buf, static_cast<size_t>(n));
      Flush(line);  // negotiation answers
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    line.endOfInput = true;  // end of file, or EIO from a pty whose other side closed
    return;
  }
}

bool ParseDescriptor(const std::string& text, int& fd, bool& raw) {
  raw = false;
  std::string digits = text;
  if (const size_t colon = text.find(':'); colon != std::string::npos) {
    if (text.substr(colon + 1) != "raw") return false;
    raw = true;
    digits = text.substr(0, colon);
  }
  if (digits.empty() || digits.size() > 9) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  fd = std::atoi(digits.c_str());
  return fcntl(fd, F_GETFD) >= 0;
}

}  // namespace

void SetPortLine(int port, const std::string& setting) {
  if (port >= 1 && port < static_cast<int>(portLines.size())) portLines[static_cast<size_t>(port)] = setting;
}

void SetLineUtf8(bool on) { lineUtf8 = on; }

bool OpenLineForPort(int port, LineEndpoint& line, std::string& error) {
  if (port >= 1 && port < static_cast<int>(portLines.size()) && !portLines[static_cast<size_t>(port)].empty()) {
    const std::string& given = portLines[static_cast<size_t>(port)];
    if (!OpenLine(given, line, error)) {
      error = "caller line " + given + ": " + error;
      return false;
    }
    return true;
  }
  const std::string name = "FENK_COM" + std::to_string(port);
  const char* setting = std::getenv(name.c_str());
  if (!OpenLine(setting ? setting : "", line, error)) {
    error = name + ": " + error;
    return false;
  }
  return true;
}

bool OpenLine(const std::string& setting, LineEndpoint& line, std::string& error) {
  CloseLine(line);
  line = LineEndpoint{};
  line.utf8 = lineUtf8;
  // A gone caller shows as EPIPE or end of file, not as a signal that would
  // end the door before it could close down in order. (SIGHUP is caught for
  // the session instead: stop_signal.h.)
  std::signal(SIGPIPE, SIG_IGN);
  if (setting.empty() || setting == "stdio") {
    line.kind = EndpointKind::Stdio;
    line.inFd = 0;
    line.outFd = 1;
    if (isatty(0)) MakeRaw(line, 0);
  } else if (setting.rfind("fd:", 0) == 0) {
    int fd = -1;
    bool raw = false;
    if (!ParseDescriptor(setting.substr(3), fd, raw)) {
      error = "no such descriptor: " + setting;
      return false;
    }
    line.inFd = line.outFd = fd;
    if (IsSocket(fd)) {
      line.kind = EndpointKind::Socket;
      line.telnet = !raw;
    } else {
      line.kind = EndpointKind::Descriptor;
      if (isatty(fd)) {
        MakeRaw(line, fd);
        // An inherited serial port (a DOOR32.SYS serial handle) has modem lines.
        int bits = 0;
        line.modemLines = ioctl(fd, TIOCMGET, &bits) == 0;
      }
    }
  } else if (!setting.empty() && setting[0] == '/') {
    const int fd = open(setting.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      error = setting + ": " + std::strerror(errno);
      return false;
    }
    if (!isatty(fd)) {
      close(fd);
      error = setting + ": not a terminal device";
      return false;
    }
    line.kind = EndpointKind::Tty;
    line.inFd = line.outFd = fd;
    line.ownsFd = true;
    MakeRaw(line, fd);
    int bits = 0;
    line.modemLines = ioctl(fd, TIOCMGET, &bits) == 0;
  } else {
    error = "unknown line setting: " + setting;
    return false;
  }
  if (line.kind != EndpointKind::Socket) {
    line.savedInFlags = SetNonBlocking(line.inFd);
    if (line.outFd != line.inFd) line.savedOutFlags = SetNonBlocking(line.outFd);
  }
  if (line.telnet) {
    line.telnetState = telnet_init(TelnetOptions, TelnetEvent, 0, &line);
    // Character mode: the door echoes, and nobody sends go-aheads.
    telnet_negotiate(line.telnetState, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(line.telnetState, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(line.telnetState, TELNET_DO, TELNET_TELOPT_SGA);
    Flush(line);
  }
  return true;
}

void CloseLine(LineEndpoint& line) {
  if (line.kind == EndpointKind::None) return;
  Flush(line);
  RestoreSettings(line);
  if (line.telnetState) telnet_free(line.telnetState);
  line.telnetState = nullptr;
  if (line.ownsFd && line.inFd >= 0) close(line.inFd);
  line.inFd = line.outFd = -1;
  line.kind = EndpointKind::None;
}

bool LineIsOpen(const LineEndpoint& line) { return line.kind != EndpointKind::None; }

bool LineDataReady(LineEndpoint& line) {
  if (line.kind == EndpointKind::None) return false;
  Fill(line);
  return line.inputPos < line.input.size();
}

uint8_t LineReadByte(LineEndpoint& line) {
  if (!LineDataReady(line)) return 0;
  return static_cast<uint8_t>(line.input[line.inputPos++]);
}

bool LineOutputEmpty(LineEndpoint& line) {
  Flush(line);
  return line.output.empty();
}

void LineWriteByte(LineEndpoint& line, uint8_t byte) {
  if (line.kind == EndpointKind::None || line.hungUp || line.writeFailed) return;
  std::string bytes(1, static_cast<char>(byte));
  // Control bytes and ASCII stay as they are: they are the same in UTF-8, and
  // the door's bells, line ends and escape sequences must stay controls.
  if (line.utf8 && byte >= 0x80) bytes = platform::Cp437ToUtf8(byte);
  if (line.telnetState)
    telnet_send(line.telnetState, bytes.data(), bytes.size());  // doubles IAC
  else
    line.output += bytes;
  if (line.output.size() >= WriteChunk) Flush(line);
}

void LineFlush(LineEndpoint& line) { Flush(line); }

size_t LinePending(const LineEndpoint& line) { return line.output.size(); }

bool LineHasRoom(LineEndpoint& line) {
  if (line.output.size() >= WriteChunk) Flush(line);
  return line.output.size() < WriteChunk;
}

size_t LineUnsent(LineEndpoint& line) {
  Flush(line);
  size_t unsent = line.output.size();
  int queued = 0;
  if (line.outFd >= 0 && !line.hungUp && !line.writeFailed && ioctl(line.outFd, TIOCOUTQ, &queued) == 0 &&
      queued > 0)
    unsent += static_cast<size_t>(queued);
  return unsent;
}

bool LineWaitWritable(LineEndpoint& line, int ms) {
  if (line.outFd < 0 || line.hungUp || line.writeFailed) return false;
  pollfd p[2] = {{line.outFd, POLLOUT, 0}, {line.inFd, POLLIN, 0}};
  // A signal ends the wait (EINTR): it may be the one that ends the session.
  const int r = poll(p, line.inFd >= 0 && line.inFd != line.outFd ? 2 : 1, ms);
  return r > 0 && (p[0].revents & POLLOUT);
}

void LineAbandon(LineEndpoint& line) {
  if (line.kind == EndpointKind::None) return;
  line.output.clear();
  LineSetDtr(line, false);
  line.hungUp = true;
}

bool LineCarrier(LineEndpoint& line) {
  if (line.kind == EndpointKind::None) return false;
  if (StopSignalled()) return false;  // the session is told to end: as if the caller had gone
  if (line.hungUp || line.writeFailed) return false;
  if (line.modemLines) {
    int bits = 0;
    if (ioctl(line.inFd, TIOCMGET, &bits) == 0) return (bits & TIOCM_CAR) != 0;
    return false;
  }
  // What the caller sent before leaving is still delivered first.
  if (line.inputPos < line.input.size()) return true;
  if (line.endOfInput) return false;
  pollfd p[2] = {{line.inFd, static_cast<short>(POLLIN | POLLRDHUP), 0}, {line.outFd, 0, 0}};
  const bool separateOut = line.outFd != line.inFd && line.outFd >= 0;
  int r;
  do {
    r = poll(p, separateOut ? 2 : 1, 0);
  } while (r < 0 && errno == EINTR);
  if (r > 0 && separateOut && (p[1].revents & (POLLERR | POLLHUP | POLLNVAL))) {
    line.writeFailed = true;
    return false;
  }
  if (r > 0 && (p[0].revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL))) {
    // A hang-up: the caller is gone once nothing is left to read.
    Fill(line);
    if (line.inputPos < line.input.size()) return true;
    return !line.endOfInput;
  }
  return true;
}

bool LineClearToSend(LineEndpoint& line) {
  if (line.ctsHeldOff) return false;
  if (!line.modemLines) return true;
  int bits = 0;
  if (ioctl(line.inFd, TIOCMGET, &bits) != 0) return true;
  return (bits & TIOCM_CTS) != 0;
}

void LineSetDtr(LineEndpoint& line, bool on) {
  if (line.kind == EndpointKind::None) return;
  if (line.modemLines) {
    int bits = on ? (TIOCM_DTR | TIOCM_RTS) : TIOCM_DTR;
    ioctl(line.inFd, on ? TIOCMBIS : TIOCMBIC, &bits);
    return;
  }
  if (on || line.hungUp) return;  // a dropped connection cannot be raised again
  // No modem lines: dropping DTR ends the connection.
  Flush(line);
  RestoreSettings(line);
  switch (line.kind) {
    case EndpointKind::Socket:
      shutdown(line.inFd, SHUT_RDWR);
      break;
    case EndpointKind::Stdio: {
      // Keep 0 and 1 valid for the rest of the program, but let go of the caller.
      const int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        if (null > 1) close(null);
      }
      break;
    }
    default:
      if (line.inFd >= 0) close(line.inFd);
      if (line.outFd >= 0 && line.outFd != line.inFd) close(line.outFd);
      line.inFd = line.outFd = -1;
      line.ownsFd = false;
      break;
  }
  line.hungUp = true;
  line.output.clear();
}

int LineInputDescriptor(const LineEndpoint& line) {
  if (line.kind == EndpointKind::None || line.hungUp || line.endOfInput) return -1;
  return line.inFd;
}

}  // namespace fenk
