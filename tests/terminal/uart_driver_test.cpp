// The direct driver over the virtual 8250: what it saves and restores, and
// how its receiver and sender treat the caller's flow control.
#include <termios.h>

#include "line_fixture.h"
#include "platform/runtime_error.h"
#include "terminal/uart_chip.h"

namespace fenk::test {
namespace {

using uart::InPort;
using uart::OutPort;
using uart::GetVector;
using uart::SetVector;
using uart::BiosHandler;
using uart::InterruptService;
using uart::Driver;
using uart::QueuedForSending;
using uart::QueueSize;
using uart::ReservedChar;
using uart::PicMaskPort;
using uart::RegLineControl;
using uart::RegIntEnable;
using uart::RegModemControl;
using uart::IerReceived;
using uart::IerThrEmpty;
using uart::McrDtr;
using uart::McrRts;
using uart::McrOut2;
using uart::InitialPicMask;
using uart::AttachedLine;

// An empty handler installed as another program's vector, so the test can tell whether
// CloseComPort puts it back.
void OtherHandler() {}

// Tests start a UART session with ANSI off. Line() returns the LineEndpoint attached to the
// driver's current port; its ctsHeldOff flag holds back sending.
class UartTest : public LineFixture {
 protected:
  void SetUp() override { StartSession(SerialKind::Uart, false); }
  LineEndpoint& Line() { return *AttachedLine(Driver().portNumber); }
};

// One COM port as the driver is expected to set it up: its I/O base, interrupt vector and PIC mask
// bit.
struct PortCase {
  int port;
  uint16_t base;
  int vector;
  uint8_t picBit;
};

class PortTable : public UartTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortTable, OpenInstallsAndCloseRestoresExactly) {
  const PortCase& c = GetParam();
  // FENK_COMn maps the port to the fixture's door-side descriptor in raw mode. It is unset at the
  // end so later tests see no mapping.
  setenv(("FENK_COM" + std::to_string(c.port)).c_str(), ("fd:" + std::to_string(doorSide) + ":raw").c_str(), 1);
  // The vector, PIC mask, line control and interrupt enable are first set to known values, so the
  // test can check that close restores each one exactly.
  SetVector(c.vector, &OtherHandler);
  OutPort(PicMaskPort, static_cast<uint8_t>(0xA0 | c.picBit));
  OutPort(static_cast<uint16_t>(c.base + RegLineControl), 0x1B);
  OutPort(static_cast<uint16_t>(c.base + RegIntEnable), 0x00);

  // Opening must install InterruptService, clear the port's PIC bit, enable the received and
  // transmit-empty interrupts, and raise DTR, RTS and OUT2.
  OpenComPort(c.port);
  EXPECT_EQ(Driver().base, c.base);
  EXPECT_EQ(GetVector(c.vector), &InterruptService);
  EXPECT_EQ(InPort(PicMaskPort) & c.picBit, 0);
  EXPECT_EQ(InPort(static_cast<uint16_t>(c.base + RegIntEnable)), IerReceived | IerThrEmpty);
  const uint8_t mcr = InPort(static_cast<uint16_t>(c.base + RegModemControl));
  EXPECT_EQ(mcr & (McrDtr | McrRts | McrOut2), McrDtr | McrRts | McrOut2);

  // Another program's bit changes while the port is open; close leaves it.
  OutPort(PicMaskPort, static_cast<uint8_t>(InPort(PicMaskPort) | 0x01));
  // Close restores the vector, line control and interrupt enable and sets the port's PIC bit
  // again, keeping the 0x01 bit changed meanwhile. It leaves DTR and RTS up and drops OUT2.
  CloseComPort();
  EXPECT_EQ(GetVector(c.vector), &OtherHandler);
  EXPECT_EQ(InPort(PicMaskPort), static_cast<uint8_t>(0xA1 | c.picBit));
  EXPECT_EQ(InPort(static_cast<uint16_t>(c.base + RegLineControl)), 0x1B);
  EXPECT_EQ(InPort(static_cast<uint16_t>(c.base + RegIntEnable)), 0x00);
  EXPECT_EQ(InPort(static_cast<uint16_t>(c.base + RegModemControl)), McrDtr | McrRts);
  unsetenv(("FENK_COM" + std::to_string(c.port)).c_str());
}

// Ports 3 and 4 share the vectors of ports 1 and 2.
INSTANTIATE_TEST_SUITE_P(Ports, PortTable,
                         ::testing::Values(PortCase{1, 0x3F8, 0x0C, 0x10}, PortCase{2, 0x2F8, 0x0B, 0x08},
                                           PortCase{3, 0x3E8, 0x0C, 0x10}, PortCase{4, 0x2E8, 0x0B, 0x08}));

// Port 0 is outside the table: no vector or PIC change is made, output is discarded, no key
// arrives, and SerialCarrier still reports a carrier.
TEST_F(UartTest, PortOutsideTheTableOpensNothing) {
  OpenComPort(0);
  EXPECT_EQ(GetVector(0x0C), &BiosHandler);
  EXPECT_EQ(InPort(PicMaskPort), InitialPicMask);
  SendString("lost");
  EXPECT_FALSE(RemoteCharReady());
  EXPECT_TRUE(SerialCarrier());
  EXPECT_EQ(Received(), "");
}

// XOFF pauses sending and is not delivered. The next character, q, resumes sending and is also
// swallowed, so only the later r reaches input.
TEST_F(UartTest, XoffPausesAndAnyCharacterResumesWithoutBeingDelivered) {
  OpenLine();
  Type("\x13");
  EXPECT_FALSE(RemoteCharReady());
  EXPECT_TRUE(Driver().paused);
  SendString("held");
  EXPECT_EQ(Received(), "");
  Type("q");
  EXPECT_FALSE(RemoteCharReady());  // the q is not delivered
  EXPECT_FALSE(Driver().paused);
  EXPECT_EQ(Received(), "held");
  Type("r");
  ASSERT_TRUE(RemoteCharReady());
  EXPECT_EQ(ReadRemoteChar(), 'r');
}

// CTS is held off so the 13 bytes stay queued. Ctrl-K empties the queue, is not delivered as a
// key, and puts a CR into TypeAhead. The next InputField reads that CR and returns an empty field
// without ending the session.
TEST_F(UartTest, CtrlKEmptiesTheTransmitQueueAndQueuesCr) {
  OpenLine();
  Line().ctsHeldOff = true;
  SendString("queued output");
  EXPECT_EQ(QueuedForSending(), 13);
  Type("\x0b");
  EXPECT_FALSE(RemoteCharReady());
  EXPECT_EQ(QueuedForSending(), 0);
  EXPECT_EQ(TypeAhead, "\r");
  Line().ctsHeldOff = false;
  DrainOutput();
  EXPECT_EQ(Received(), "");
  std::string result = "x";
  InputField("", result, 10);  // the next input sees CR
  EXPECT_EQ(result, "");
  EXPECT_FALSE(SessionOver);
}

// The reserved character is dropped on receipt, whether it comes alone or after another key.
TEST_F(UartTest, ReservedCharacterIsDropped) {
  OpenLine();
  Type("\xe3");
  EXPECT_FALSE(RemoteCharReady());
  Type("a\xe3");
  ASSERT_TRUE(RemoteCharReady());
  EXPECT_EQ(ReadRemoteChar(), 'a');
  EXPECT_FALSE(RemoteCharReady());
}

// Of 400 typed characters, the receive queue keeps the first QueueSize in order and the rest are
// lost.
TEST_F(UartTest, ReceivedCharactersBeyond300AreLost) {
  OpenLine();
  std::string typed;
  for (int i = 0; i < 400; ++i) typed += static_cast<char>('a' + i % 26);
  Type(typed);
  ASSERT_TRUE(RemoteCharReady());
  EXPECT_EQ(Driver().receive.count, QueueSize);
  std::string got;
  while (RemoteCharReady()) got += ReadRemoteChar();
  EXPECT_EQ(got, typed.substr(0, QueueSize));
}

// Queue indices run from 1 to 300 and then wrap to 1. 250 bytes move head from 1 to 251, and 60
// more would reach 311, which wraps to 11. Holding CTS off at first lets head be checked before
// anything is sent.
TEST_F(UartTest, QueueIndicesRunOneTo300AndWrap) {
  OpenLine();
  Line().ctsHeldOff = true;
  SendString(std::string(250, 'x'));
  EXPECT_EQ(Driver().transmit.head, 251);
  Line().ctsHeldOff = false;
  DrainOutput();
  EXPECT_EQ(Driver().transmit.tail, 251);
  SendString(std::string(60, 'y'));
  DrainOutput();
  EXPECT_EQ(Driver().transmit.head, 11);  // 251 + 60 wraps past 300 to 1
  EXPECT_EQ(Driver().transmit.tail, 11);
  EXPECT_EQ(Received(), std::string(250, 'x') + std::string(60, 'y'));
}

// With CTS held off, DrainOutput waits at least DrainLimitMs and returns within one more second,
// leaving the byte queued and nothing sent.
TEST_F(UartTest, CtsOffHoldsOutputAndTheDrainIsBounded) {
  OpenLine();
  Line().ctsHeldOff = true;
  WriteChar('x');
  const int64_t before = platform::MonotonicMs();
  DrainOutput();
  EXPECT_GE(platform::MonotonicMs() - before, DrainLimitMs);
  EXPECT_LT(platform::MonotonicMs() - before, DrainLimitMs + 1000);
  EXPECT_EQ(QueuedForSending(), 1);
  EXPECT_EQ(Received(), "");
}

// With the caller's end closed, CloseComPort does not wait out the drain limit for the queued
// output.
TEST_F(UartTest, DrainEndsAtOnceWhenTheCallerIsGone) {
  OpenLine();
  Line().ctsHeldOff = true;
  SendString("never sent");
  close(peer);
  peer = -1;
  const int64_t before = platform::MonotonicMs();
  CloseComPort();
  EXPECT_LT(platform::MonotonicMs() - before, 1000);
}

// HangUp sends 166 noise bytes, each with a code from 1 to 249 but never 27. It then drops DTR, so
// the peer reads end of file and SerialCarrier reports no carrier.
TEST_F(UartTest, HangUpSendsNoiseDropsTheLineAndEndsTheSession) {
  OpenLine();
  HangUp();
  EXPECT_TRUE(SessionOver);
  // Everything sent before the line was dropped, then end of file.
  std::string noise;
  for (;;) {
    char buf[512];
    const ssize_t n = read(peer, buf, sizeof buf);
    if (n <= 0) break;
    noise.append(buf, static_cast<size_t>(n));
  }
  ASSERT_EQ(noise.size(), 166u);
  for (const char c : noise) {
    const int code = static_cast<unsigned char>(c);
    EXPECT_GE(code, 1);
    EXPECT_LE(code, 249);
    EXPECT_NE(code, 27);
  }
  EXPECT_EQ(InPort(static_cast<uint16_t>(Driver().base + RegModemControl)) & McrDtr, 0);
  EXPECT_FALSE(SerialCarrier());
}

// Even with CTS held off, HangUp ends the session and drops DTR within the drain limit plus one
// second.
TEST_F(UartTest, HangUpWithCtsHeldOffStillEnds) {
  OpenLine();
  Line().ctsHeldOff = true;
  const int64_t before = platform::MonotonicMs();
  HangUp();
  EXPECT_TRUE(SessionOver);
  EXPECT_LT(platform::MonotonicMs() - before, DrainLimitMs + 1000);
  EXPECT_EQ(InPort(static_cast<uint16_t>(Driver().base + RegModemControl)) & McrDtr, 0);
}

// In local mode HangUp does nothing: the session continues and nothing is sent.
TEST_F(UartTest, HangUpDoesNothingLocally) {
  OpenLine();
  LocalMode = true;
  HangUp();
  EXPECT_FALSE(SessionOver);
  EXPECT_EQ(Received(), "");
}

// The carrier is still reported until the waiting x has been read. After that SerialCarrier is
// false and ReadRemoteChar returns ReservedChar.
TEST_F(UartTest, CallerClosingTheConnectionIsACarrierDrop) {
  OpenLine();
  Type("x");
  close(peer);
  peer = -1;
  // What was typed before still arrives, then the carrier is gone.
  EXPECT_TRUE(SerialCarrier());
  ASSERT_TRUE(RemoteCharReady());
  EXPECT_EQ(ReadRemoteChar(), 'x');
  EXPECT_FALSE(SerialCarrier());
  EXPECT_EQ(static_cast<uint8_t>(ReadRemoteChar()), ReservedChar);
}

// COM1 is mapped to a pty slave in canonical mode. EXPECT_EXIT runs OpenComPort and a runtime
// error with code 2 in a child process. Afterwards the slave's local, input and output flags must
// match their earlier values, so the error exit restores the terminal settings.
TEST_F(UartTest, ARunTimeErrorStillPutsTheLineBack) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string path = ptsname(master);
  const int slave = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);
  setenv("FENK_COM1", path.c_str(), 1);
  EXPECT_EXIT(
      {
        OpenComPort(1);
        platform::RuntimeError(2);
      },
      ::testing::ExitedWithCode(2), "");
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  close(slave);
  close(master);
}

}  // namespace
}  // namespace fenk::test
