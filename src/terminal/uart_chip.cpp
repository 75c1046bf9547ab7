/*
 * Emulates four 8250 serial chips and the interrupt controller's mask behind InPort and OutPort:
 * each register access is mapped to a chip by port address, and the chip's data, status and DTR
 * are tied to its attached line. One lazily built Machine holds all chip state, the mask and the
 * 256 interrupt vectors. RaiseInterrupts calls the vector of each chip whose interrupt is enabled,
 * pending and unmasked, until none is left or the round limit is hit.
 */
#include "terminal/uart_chip.h"

#include <array>

namespace fenk::uart {
namespace {

// Register state of one chip; the divisor bytes are only stored and read back, while thrBusy and
// thrInterrupt model the holding register and its latched interrupt.
struct Chip {
  uint16_t base = 0;
  int irq = 0;
  LineEndpoint line;
  bool attached = false;
  uint8_t intEnable = 0;
  uint8_t lineControl = InitialLineControl;
  uint8_t modemControl = InitialModemControl;
  uint8_t scratch = 0;
  uint8_t divisorLow = 12, divisorHigh = 0;  // 9600 bps, never used
  bool thrBusy = false;       // a byte written that the line has not taken yet
  bool thrInterrupt = false;  // "transmitter empty" interrupt latched
};

// The constructor gives chips 1 to 4 the bases 0x3F8, 0x2F8, 0x3E8, 0x2E8 with IRQs 4, 3, 4, 3,
// and points every vector at BiosHandler so no vector is ever null.
struct Machine {
  std::array<Chip, 4> chips;
  uint8_t picMask = InitialPicMask;
  std::array<InterruptHandler, 256> vectors{};
  bool inInterrupt = false;
  Machine() {
    const uint16_t bases[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    const int irqs[] = {4, 3, 4, 3};
    for (size_t i = 0; i < chips.size(); ++i) chips[i].base = bases[i], chips[i].irq = irqs[i];
    vectors.fill(&BiosHandler);
  }
};

// Function-local static, so the machine is built on first use and needs no start-up call.
Machine& M() {
  static Machine m;
  return m;
}

// Each chip answers the eight ports from its base; for example, port 0x2FD is offset 5 (line
// status) of the chip at 0x2F8. Any other port gives null.
Chip* ChipAt(uint16_t port, uint16_t& offset) {
  for (Chip& c : M().chips)
    if (port >= c.base && port < c.base + 8) {
      offset = static_cast<uint16_t>(port - c.base);
      return &c;
    }
  return nullptr;
}

bool Dlab(const Chip& c) { return (c.lineControl & 0x80) != 0; }

bool DataReady(Chip& c) { return c.attached && LineDataReady(c.line); }

// Busy clears once the line has room or no line is attached, and the interrupt is latched only at
// that change, so it is raised once per emptying.
bool ThrEmpty(Chip& c) {
  if (c.thrBusy && (!c.attached || LineHasRoom(c.line))) {
    c.thrBusy = false;
    c.thrInterrupt = true;  // the transmitter has just emptied
  }
  return !c.thrBusy;
}

// The interrupt identification without the side effect of reading it.
uint8_t PendingId(Chip& c) {
  // Received data is checked first; 0x01 means nothing is pending.
  if ((c.intEnable & IerReceived) && DataReady(c)) return 0x04;
  if ((c.intEnable & IerThrEmpty) && ThrEmpty(c) && c.thrInterrupt) return 0x02;
  return 0x01;
}

uint8_t ModemStatus(Chip& c) {
  if (!c.attached) return 0;
  uint8_t msr = MsrDsr;
  if (LineClearToSend(c.line)) msr |= MsrCts;
  if (LineCarrier(c.line)) msr |= MsrDcd;
  return msr;
}

// Only a change of the DTR bit reaches the line, so rewriting an unchanged DTR makes no line call.
void WriteModemControl(Chip& c, uint8_t value) {
  const bool dtrBefore = c.modemControl & McrDtr;
  c.modemControl = value;
  const bool dtrAfter = value & McrDtr;
  if (c.attached && dtrBefore != dtrAfter) LineSetDtr(c.line, dtrAfter);
}

// An interrupt fires only with a line attached, OUT2 set, the chip's IRQ bit clear in the mask,
// and an id other than 0x01.
bool IrqActive(Chip& c) {
  return c.attached && (c.modemControl & McrOut2) && !(M().picMask & (1u << c.irq)) && PendingId(c) != 0x01;
}

}  // namespace

void BiosHandler() {}

uint8_t InPort(uint16_t port) {
  if (port == PicMaskPort) return M().picMask;
  uint16_t offset = 0;
  Chip* c = ChipAt(port, offset);
  if (!c) return 0xFF;  // nothing on the bus
  switch (offset) {
    case RegData:
      if (Dlab(*c)) return c->divisorLow;
      return DataReady(*c) ? LineReadByte(c->line) : 0;
    case RegIntEnable:
      return Dlab(*c) ? c->divisorHigh : c->intEnable;
    case RegIntId: {
      const uint8_t id = PendingId(*c);
      if (id == 0x02) c->thrInterrupt = false;  // reading it acknowledges the transmitter interrupt
      return id;
    }
    case RegLineControl:
      return c->lineControl;
    case RegModemControl:
      return c->modemControl;
    case RegLineStatus: {
      uint8_t lsr = 0;
      if (DataReady(*c)) lsr |= LsrDataReady;
      if (ThrEmpty(*c)) lsr |= LsrThrEmpty;
      // Set when the line has nothing still pending; a detached chip always reads as empty.
      if (!c->attached || LinePending(c->line) == 0) lsr |= LsrTransmitterEmpty;
      return lsr;
    }
    case RegModemStatus:
      return ModemStatus(*c);
    default:
      return c->scratch;
  }
}

void OutPort(uint16_t port, uint8_t value) {
  if (port == PicMaskPort) {
    M().picMask = value;
    return;
  }
  if (port == PicCommandPort) return;  // end of interrupt: nothing is nested here
  uint16_t offset = 0;
  Chip* c = ChipAt(port, offset);
  if (!c) return;
  switch (offset) {
    case RegData:
      if (Dlab(*c)) {
        c->divisorLow = value;
        return;
      }
      // A write drops any latched interrupt and marks the register busy; the ThrEmpty call right
      // after frees it at once if the line still has room.
      c->thrInterrupt = false;
      c->thrBusy = true;
      if (c->attached) LineWriteByte(c->line, value);
      ThrEmpty(*c);
      return;
    case RegIntEnable:
      if (Dlab(*c)) {
        c->divisorHigh = value;
        return;
      }
      // Enabling the transmitter interrupt while it is empty raises it at once.
      if ((value & IerThrEmpty) && !(c->intEnable & IerThrEmpty) && ThrEmpty(*c)) c->thrInterrupt = true;
      // Only the low four enable bits are kept.
      c->intEnable = value & 0x0F;
      return;
    case RegLineControl:
      c->lineControl = value;
      return;
    case RegModemControl:
      WriteModemControl(*c, value);
      return;
    case RegLineStatus:
    case RegModemStatus:
      return;
    default:
      c->scratch = value;
      return;
  }
}

InterruptHandler GetVector(int vector) { return M().vectors.at(static_cast<size_t>(vector)); }

void SetVector(int vector, InterruptHandler handler) {
  // A null handler puts BiosHandler back; at() throws for a vector outside 0..255.
  M().vectors.at(static_cast<size_t>(vector)) = handler ? handler : &BiosHandler;
}

bool AttachLine(int port, std::string& error) {
  if (port < 1 || port > 4) return false;
  Chip& c = M().chips[static_cast<size_t>(port - 1)];
  // Any line already open on this chip is closed first; if the new open fails, the chip stays
  // detached.
  DetachLine(port);
  if (!OpenLineForPort(port, c.line, error)) return false;
  c.attached = true;
  c.thrBusy = false;
  c.thrInterrupt = false;
  return true;
}

void DetachLine(int port) {
  if (port < 1 || port > 4) return;
  Chip& c = M().chips[static_cast<size_t>(port - 1)];
  if (c.attached) CloseLine(c.line);
  c.attached = false;
  c.thrBusy = false;
}

LineEndpoint* AttachedLine(int port) {
  if (port < 1 || port > 4) return nullptr;
  Chip& c = M().chips[static_cast<size_t>(port - 1)];
  return c.attached ? &c.line : nullptr;
}

void RaiseInterrupts() {
  Machine& m = M();
  // The flag stops a handler that calls RaiseInterrupts from re-entering it.
  if (m.inInterrupt) return;
  m.inInterrupt = true;
  // A handler that does not clear its chip (the BIOS's) must not hang us.
  for (int round = 0; round < 64; ++round) {
    Chip* active = nullptr;
    for (Chip& c : m.chips)
      if (IrqActive(c)) {
        active = &c;
        break;
      }
    if (!active) break;
    // IRQ n goes through vector 8 + n, so IRQ 4 uses vector 12 and IRQ 3 uses vector 11.
    m.vectors[static_cast<size_t>(8 + active->irq)]();
  }
  // What the chips sent stays gathered in their lines: the lines pass it on
  // in blocks, and before every wait (serial.h, FlushCallerOutput).
  m.inInterrupt = false;
}

void ResetHardware() {
  for (int port = 1; port <= 4; ++port) DetachLine(port);
  Machine& m = M();
  for (Chip& c : m.chips) {
    c.intEnable = 0;
    c.lineControl = InitialLineControl;
    c.modemControl = InitialModemControl;
    c.thrInterrupt = false;
  }
  // Divisors and scratch bytes keep their values; only the interrupt, control and mask state
  // return to power-on values.
  m.picMask = InitialPicMask;
  m.vectors.fill(&BiosHandler);
}

}  // namespace fenk::uart
