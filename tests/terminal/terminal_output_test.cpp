// Output to both sides: colour sequences, line ends, clear screen.
#include <atomic>
#include <thread>

#include "line_fixture.h"

namespace fenk::test {
namespace {

namespace screen = platform::screen;

// There is no SetUp: each test chooses the ANSI setting in StartSession and opens the line itself.
class OutputTest : public LineFixture {};

// A colour sequence goes out only on a change. The two red writes share one sequence, and the
// switches to green and back to red send one each.
TEST_F(OutputTest, ColourSequenceIsSentOncePerChange) {
  StartSession(SerialKind::Uart, true);
  OpenLine();
  WriteRed("a");
  WriteRed("b");
  WriteGreen("c");
  WriteRed("d");
  EXPECT_EQ(Received(), "\x1b[1;31mab\x1b[1;32mc\x1b[1;31md");
  EXPECT_EQ(CurrentColour, ColourRed);
}

TEST_F(OutputTest, EverySlotSendsItsSequence) {
  StartSession(SerialKind::Uart, true);
  OpenLine();
  // Each slot pairs a write function with the sequence it must send and the colour number that
  // must appear in CurrentColour and in the low four bits of the local cell attribute.
  struct Slot {
    void (*write)(const std::string&);
    const char* sequence;
    int colour;
  };
  const Slot slots[] = {{WriteRed, "\x1b[1;31m", 4},     {WriteGreen, "\x1b[1;32m", 2},
                        {WriteYellow, "\x1b[1;33m", 14}, {WriteBlue, "\x1b[1;34m", 1},
                        {WriteMagenta, "\x1b[1;35m", 5}, {WriteCyan, "\x1b[1;36m", 3},
                        {WriteWhite, "\x1b[1;37m", 15},  {WriteBlack, "\x1b[1;30m", 0}};
  WriteBlue("start");  // so that white is a change too
  Received();
  for (const Slot& slot : slots) {
    slot.write("x");
    EXPECT_EQ(Received(), std::string(slot.sequence) + "x") << slot.colour;
    EXPECT_EQ(CurrentColour, slot.colour);
    // The cell just left of the cursor holds the x just written, so its attribute shows the local
    // colour used.
    EXPECT_EQ(screen::CellAt(screen::CursorRow(), screen::CursorColumn() - 1).attr & 0x0F, slot.colour);
  }
  // The WriteLine variants send the colour sequence, then the text, then CR LF.
  WriteLineMagenta("m");
  EXPECT_EQ(Received(), "\x1b[1;35mm\r\n");
}

// With ANSI off, no call sends ESC. ClearScreen sends a form feed instead, and CurrentColour stays
// at its starting white.
TEST_F(OutputTest, WithoutAnsiNoEscapeIsEverSent) {
  StartSession(SerialKind::Uart, false);
  OpenLine();
  WriteRed("red");
  WriteLineGreen("green");
  WriteBlack("black");
  WriteLine("line");
  ClearScreen();
  WriteLineCyan("after");
  const std::string sent = Received();
  EXPECT_EQ(sent.find('\x1b'), std::string::npos) << sent;
  EXPECT_EQ(sent, "redgreen\r\nblackline\r\n\fafter\r\n");
  EXPECT_EQ(CurrentColour, ColourWhite);  // unchanged without ANSI
}

// ClearScreen switches to black first, sending that sequence only when black is not already
// current, so a second call sends just the erase. Locally the cursor returns to 1,1, the row is
// empty and the attribute is black.
TEST_F(OutputTest, ClearScreenSwitchesToBlackOnce) {
  StartSession(SerialKind::Uart, true);
  OpenLine();
  WriteRed("x");
  screen::GotoXY(10, 5);
  ClearScreen();
  EXPECT_EQ(Received(), "\x1b[1;31mx\x1b[1;30m\x1b[2J");
  ClearScreen();
  EXPECT_EQ(Received(), "\x1b[2J");
  EXPECT_EQ(screen::WhereX(), 1);
  EXPECT_EQ(screen::WhereY(), 1);
  EXPECT_EQ(LocalRow(1), "");
  EXPECT_EQ(screen::TextAttr() & 0x0F, 0);
}

// WriteLine has no colour of its own. b follows in the current cyan with no new sequence, and
// local cell 2 is cyan as well.
TEST_F(OutputTest, WriteLineKeepsTheCurrentColourOnBothSides) {
  StartSession(SerialKind::Uart, true);
  OpenLine();
  WriteCyan("a");
  WriteLine("b");
  EXPECT_EQ(Received(), "\x1b[1;36mab\r\n");
  EXPECT_EQ(screen::CellAt(1, 2).attr & 0x0F, ColourCyan);
}

// With LocalColour false the local cell keeps its earlier attribute, while the line still receives
// red.
TEST_F(OutputTest, LocalColourOffLeavesTheLocalColourAlone) {
  StartSession(SerialKind::Uart, true);
  OpenLine();
  LocalColour = false;
  const uint8_t before = screen::TextAttr();
  WriteRed("abc");
  EXPECT_EQ(screen::CellAt(1, 1).attr, before);
  EXPECT_EQ(Received(), "\x1b[1;31mabc");  // the caller still gets colour
}

// LocalMode stops all line output, including ClearScreen and WriteChar, but the local screen is
// still written.
TEST_F(OutputTest, LocalModeSendsNothing) {
  StartSession(SerialKind::Uart, true);
  OpenLine();
  LocalMode = true;
  WriteLineRed("only local");
  ClearScreen();
  WriteChar('x');
  EXPECT_EQ(Received(), "");
  EXPECT_EQ(LocalRow(1), "x");
}

// Even with ANSI on, WriteChar sends the byte bare. A BEL also rings the local bell once.
TEST_F(OutputTest, WriteCharSendsNoColour) {
  StartSession(SerialKind::Uart, true);
  OpenLine();
  const uint64_t bells = screen::BellCount();
  WriteChar('q');
  WriteChar('\a');
  EXPECT_EQ(Received(), "q\a");
  EXPECT_EQ(screen::BellCount(), bells + 1);
}

// Once SessionOver is set, output is dropped locally as well as on the line, so the cursor stays
// on row 1.
TEST_F(OutputTest, NothingIsWrittenAfterTheSessionEnds) {
  StartSession(SerialKind::Uart, false);
  OpenLine();
  SessionOver = true;
  WriteNewLine();
  EXPECT_EQ(Received(), "");
  EXPECT_EQ(screen::WhereY(), 1);
}

TEST_F(OutputTest, LongListingArrivesWholeAndInOrder) {
  StartSession(SerialKind::Uart, false);
  OpenLine();
  // A caller who reads slowly: the door must wait for room, never overwrite.
  int small = 4096;
  // Buffers of 4096 bytes and a reader that sleeps between reads keep the door's queue full. This
  // checks that the queue never exceeds QueueSize and that nothing is lost or reordered.
  setsockopt(doorSide, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  std::string got;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    for (;;) {
      pollfd p{peer, POLLIN, 0};
      // The reader stops only after done is set and a 20 ms poll finds nothing more, so bytes
      // still in flight after DrainOutput are collected.
      if (poll(&p, 1, 20) <= 0) {
        if (done) break;
        continue;
      }
      char buf[512];
      const ssize_t n = read(peer, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::string expected;
  for (int i = 0; i < 600; ++i) {
    // Each line is "Line N" followed by 60 copies of a letter cycling a to z, so a dropped or
    // repeated chunk changes the content.
    const std::string line = "Line " + std::to_string(i) + std::string(60, static_cast<char>('a' + i % 26));
    WriteLineWhite(line);
    expected += line + "\r\n";
    EXPECT_LE(uart::QueuedForSending(), uart::QueueSize);
  }
  DrainOutput();
  done = true;
  reader.join();
  EXPECT_EQ(got.size(), expected.size());
  // Comparing with EXPECT_TRUE avoids printing both large strings on a mismatch; the size check
  // above already shows how far apart they are.
  EXPECT_TRUE(got == expected);
}

}  // namespace
}  // namespace fenk::test
