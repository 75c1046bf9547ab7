#include "terminal/fossil_driver.h"

#include <array>
#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/screen.h"
#include "terminal/line_endpoint.h"
#include "terminal/serial_layers.h"

namespace fenk::fossil {
namespace {

struct Port {
  LineEndpoint line;
  bool tried = false;
  bool open = false;
};

struct DriverData {
  std::array<Port, 4> ports;
  uint64_t calls = 0;
  int lastDx = -1;
  bool exitHookSet = false;
};

DriverData& D() {
  static DriverData d;
  return d;
}

void ReleaseAtExit() { ResetDriver(); }

Port* PortFor(uint16_t dx) {
  if (dx >= 4) return nullptr;
  Port& p = D().ports[dx];
  if (!p.tried) {
    p.tried = true;
    std::string error;
    p.open = OpenLineForPort(dx + 1, p.line, error);
    if (!p.open) platform::screen::WriteLn(error);
    if (p.open) {
      if (!D().exitHookSet) {
        D().exitHookSet = true;
        std::atexit(ReleaseAtExit);  // terminal settings back as the BBS left them
      }
    }
  }
  return p.open ? &p : nullptr;
}

// AH, the line status. The transmit buffer is the line's: room in it is
// THRE, and the output is empty once the kernel has it all. Asking never
// flushes: the door asks for the carrier before every write.
uint16_t LineStatus(Port* p, bool readLine) {
  uint16_t ah = 0;
  if (!p) return ah;
  const bool waiting = readLine ? LineDataReady(p->line) : p->line.inputPos < p->line.input.size();
  if (waiting) ah |= StatusDataWaiting;
  if (LineHasRoom(p->line)) ah |= StatusThrEmpty;
  if (LinePending(p->line) == 0) ah |= StatusOutputEmpty;
  return ah;
}

uint16_t Status(Port* p) {
  uint16_t ax = StatusAlwaysSet | LineStatus(p, true);
  if (p && LineCarrier(p->line)) ax |= StatusCarrier;
  return ax;
}

}  // namespace

uint16_t Int14(uint8_t ah, uint8_t al, uint16_t dx) {
  DriverData& d = D();
  ++d.calls;
  d.lastDx = dx;
  Port* p = PortFor(dx);
  switch (ah) {
    case FnTransmit:
      // AH only, as function 01h gives it: the buffer's state, without a
      // look at the line for each character.
      if (p) LineWriteByte(p->line, al);
      return LineStatus(p, false);
    case FnReceive:
      for (;;) {
        if (p && LineDataReady(p->line)) return LineReadByte(p->line);
        if (!p || !LineCarrier(p->line)) return StatusTimeout;  // would wait forever
        platform::ConsoleRefresh();
        platform::IdleWait({LineInputDescriptor(p->line)});
      }
    case FnStatus:
      return Status(p);
    case FnFlushOutput: {
      const int64_t start = platform::MonotonicMs();
      while (p && LineUnsent(p->line) > 0 && LineCarrier(p->line) &&
             platform::MonotonicMs() - start < DrainLimitMs)
        WaitForPort(dx);
      return 0;
    }
    default:
      return 0;
  }
}

void WaitForPort(uint16_t dx) {
  platform::ConsoleRefresh();
  if (dx < 4 && D().ports[dx].open) {
    LineEndpoint& line = D().ports[dx].line;
    if (!LineOutputEmpty(line) && LineWaitWritable(line, 20)) return;
  }
  // Only output ends this wait. Neither caller input that the door has not
  // read yet nor a sysop's key is watched: either would end it at once, every
  // time round.
  platform::IdleWait({});
}

LineEndpoint* PortLine(uint16_t dx) {
  Port* p = PortFor(dx);
  return p ? &p->line : nullptr;
}

LineEndpoint* OpenedPortLine(uint16_t dx) {
  return dx < 4 && D().ports[dx].open ? &D().ports[dx].line : nullptr;
}

int PortDescriptor(uint16_t dx) {
  Port* p = PortFor(dx);
  return p ? LineInputDescriptor(p->line) : -1;
}

uint64_t CallCount() { return D().calls; }
int LastPortArgument() { return D().lastDx; }

void ResetDriver() {
  for (Port& p : D().ports) {
    if (p.open) CloseLine(p.line);
    p = Port{};
  }
  D().calls = 0;
  D().lastDx = -1;
}

}  // namespace fenk::fossil
