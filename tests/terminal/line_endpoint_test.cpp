// The caller line itself: telnet decoding and encoding, raw lines, hang-ups.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libtelnet.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/clock.h"
#include "terminal/line_endpoint.h"

namespace fenk {
namespace {

using namespace std::string_literals;

// The fixture uses a socketpair. The door end is handed to OpenLine as "fd:N", and the test plays
// the caller on the peer end.
class LineTest : public ::testing::Test {
 protected:
  int peer = -1, door = -1;
  LineEndpoint line;

  void SetUp() override {
    int sv[2];
    // SOCK_CLOEXEC keeps both ends out of any child process the line code might start.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    peer = sv[0];
    door = sv[1];
  }
  void TearDown() override {
    // CloseLine runs even when the test never opened the line or the open failed, as in
    // BadSettingsAreRefused.
    CloseLine(line);
    if (peer >= 0) close(peer);
    if (door >= 0) close(door);
  }
  // No suffix gives a telnet line. ":raw" gives a line that passes bytes untranslated.
  void Open(const std::string& suffix = "") {
    std::string error;
    ASSERT_TRUE(OpenLine("fd:" + std::to_string(door) + suffix, line, error)) << error;
  }
  void Send(const std::string& bytes) { ASSERT_EQ(write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  // Drains every decoded key that is ready now. Telnet commands and dropped line-end bytes never
  // show up here.
  std::string Keys() {
    std::string keys;
    while (LineDataReady(line)) keys += static_cast<char>(LineReadByte(line));
    return keys;
  }
  // Uses a zero-timeout poll, so it returns at once with whatever the door has sent so far, and
  // stops on end of file or a read error.
  std::string Wire() {
    std::string out;
    for (;;) {
      pollfd p{peer, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) return out;
      char buf[256];
      const ssize_t n = read(peer, buf, sizeof buf);
      if (n <= 0) return out;
      out.append(buf, static_cast<size_t>(n));
    }
  }
  // The flush after the bytes hands the whole text to the line before Wire looks at the socket.
  void Write(const std::string& text) {
    for (char c : text) LineWriteByte(line, static_cast<uint8_t>(c));
    LineFlush(line);
  }
};

TEST_F(LineTest, TelnetLineAsksForCharacterMode) {
  Open();
  EXPECT_EQ(Wire(), "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03");  // WILL ECHO, WILL SGA, DO SGA
}

TEST_F(LineTest, TelnetCommandsNeverBecomeKeys) {
  Open();
  // Discards the opening negotiation, so the later Wire check sees only the replies to what was
  // sent.
  Wire();
  Send("a\xff\xfd\x01"                   // DO ECHO: agreed already
       "b\xff\xfb\x18"                   // WILL TTYPE: refused
       "c\xff\xfa\x18\x00xterm\xff\xf0"s  // a subnegotiation
       + "d\xff\xf1"                      // NOP
       + "e\xff\xff" "f");                // an escaped 0xFF is a real character
  EXPECT_EQ(Keys(), "abcde\xff" "f");
  // DO ECHO gets no reply because echo was already offered. The only reply is the refusal of the
  // terminal-type offer.
  EXPECT_EQ(Wire(), "\xff\xfe\x18");  // DONT TTYPE
}

TEST_F(LineTest, ASubnegotiationWithoutItsEndIsCutAtItsSizeLimit) {
  Open();
  Wire();
  // IAC SB TTYPE and a flood of bytes, never IAC SE: only the first bytes up
  // to the limit are taken as the subnegotiation, the rest and later keys
  // are the caller's.
  Send("\xff\xfa\x18"s + std::string(1000, 'x'));
  // The subnegotiation swallows its first SubnegotiationLimit bytes. The rest of the 1000 x bytes
  // are delivered as keys.
  EXPECT_EQ(Keys(), std::string(1000 - SubnegotiationLimit, 'x'));
  Send("ok\r\n");
  // In telnet mode, CR LF arrives as a single CR.
  EXPECT_EQ(Keys(), "ok\r");
  // A whole subnegotiation afterwards is still consumed as one.
  Send("a\xff\xfa\x18\x00xterm\xff\xf0" "b"s);
  EXPECT_EQ(Keys(), "ab");
}

TEST_F(LineTest, ASubnegotiationWithoutItsEndIsCutAtItsTimeLimit) {
  platform::UseVirtualClock(platform::DateTime{});
  Open();
  Wire();
  Send("\xff\xfa\x18" "abc"s);
  EXPECT_EQ(Keys(), "");
  // One millisecond short of SubnegotiationMs, the line is still inside the unfinished
  // subnegotiation, so "def" is consumed too.
  platform::AdvanceVirtualClock(SubnegotiationMs - 1);
  Send("def");
  EXPECT_EQ(Keys(), "");  // still inside it
  // The last millisecond reaches the limit, so the subnegotiation is abandoned and the next bytes
  // are keys again.
  platform::AdvanceVirtualClock(1);
  Send("keys\r");
  EXPECT_EQ(Keys(), "keys\r");
  // An escaped IAC inside a subnegotiation and one that ends properly.
  Send("\xff\xfa\x18\xff\xff\xff\xf0" "z"s);
  EXPECT_EQ(Keys(), "z");
  // Restores the real clock so later tests do not run on the virtual one.
  platform::UseRealClock();
}

struct EolCase {
  const char* name;
  std::string sent;
  std::string keys;
};

class TelnetLineEnds : public LineTest, public ::testing::WithParamInterface<EolCase> {};

TEST_P(TelnetLineEnds, OneCarriageReturn) {
  Open();
  Send(GetParam().sent);
  EXPECT_EQ(Keys(), GetParam().keys);
}

// CR NUL and CR LF each collapse to one CR. A bare CR and a lone LF pass unchanged. "\r\0\r\n"
// gives exactly two Enters.
INSTANTIATE_TEST_SUITE_P(Telnet, TelnetLineEnds,
                         ::testing::Values(EolCase{"CrNul", std::string("ab\r\0cd", 6), "ab\rcd"},
                                           EolCase{"CrLf", "ab\r\ncd", "ab\rcd"},
                                           EolCase{"BareCr", "ab\rcd", "ab\rcd"},
                                           EolCase{"TwoEnters", std::string("\r\0\r\n", 4), "\r\r"},
                                           EolCase{"LoneLf", "a\nb", "a\nb"}),
                         [](const auto& p) { return std::string(p.param.name); });

// The CR is delivered as soon as it arrives. The decoder remembers it, so the NUL that follows in
// the next read is still dropped.
TEST_F(LineTest, CrNulSplitAcrossReadsIsStillOneKey) {
  Open();
  Send("x\r");
  EXPECT_EQ(Keys(), "x\r");
  Send(std::string("\0y", 2));
  EXPECT_EQ(Keys(), "y");
}

TEST_F(LineTest, TelnetDoublesTheIacByteOnOutput) {
  Open();
  Wire();
  Write("A\xff" "B");
  // A data byte 0xFF goes out doubled so the caller's telnet does not read it as a command.
  EXPECT_EQ(Wire(), "A\xff\xff" "B");
}

// A raw line sends no negotiation and takes 0xFF, CR LF and NUL in both directions as plain bytes.
TEST_F(LineTest, RawSocketPassesBytesAsTheyAre) {
  Open(":raw");
  EXPECT_EQ(Wire(), "");
  Send(std::string("a\r\n\xff\0", 5));
  EXPECT_EQ(Keys(), std::string("a\r\n\xff\0", 5));
  Write("\xff");
  EXPECT_EQ(Wire(), "\xff");
}

TEST_F(LineTest, PeerClosingDropsCarrierAfterItsLastBytes) {
  Open(":raw");
  Send("z");
  close(peer);
  peer = -1;
  // Carrier holds while unread input remains, even though the peer has closed. It drops only once
  // the last byte has been read.
  EXPECT_TRUE(LineCarrier(line));
  EXPECT_EQ(Keys(), "z");
  EXPECT_FALSE(LineCarrier(line));
}

TEST_F(LineTest, WritingToAGoneCallerDropsCarrierWithoutASignal) {
  Open(":raw");
  close(peer);
  peer = -1;
  // The test process survives writing to the closed peer, which shows no SIGPIPE reaches it. The
  // pending output is then dropped.
  Write("hello");
  EXPECT_FALSE(LineCarrier(line));
  EXPECT_TRUE(LineOutputEmpty(line));
}

TEST_F(LineTest, DroppingDtrOnASocketHangsUp) {
  Open(":raw");
  Write("bye");
  // Any pending "bye" is delivered before the socket closes, so the caller reads 3 bytes and then
  // end of file.
  LineSetDtr(line, false);
  EXPECT_FALSE(LineCarrier(line));
  char buf[16];
  EXPECT_EQ(read(peer, buf, sizeof buf), 3);
  EXPECT_EQ(read(peer, buf, sizeof buf), 0);  // end of file for the caller
}

TEST_F(LineTest, BadSettingsAreRefused) {
  std::string error;
  // Each spec is refused: an unopened descriptor, a non-number, an unknown suffix, a path that is
  // not a terminal, and an unknown word. The line stays closed through all of them.
  EXPECT_FALSE(OpenLine("fd:999", line, error));
  EXPECT_FALSE(OpenLine("fd:x", line, error));
  EXPECT_FALSE(OpenLine("fd:" + std::to_string(door) + ":binary", line, error));
  EXPECT_FALSE(OpenLine("/dev/null", line, error));  // not a terminal
  EXPECT_FALSE(OpenLine("modem", line, error));
  EXPECT_FALSE(LineIsOpen(line));
}

TEST_F(LineTest, PtyAsATerminalLine) {
  // Uses the standard POSIX pseudo-terminal calls. The slave path from ptsname is what the door
  // opens as a Tty line.
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string path = ptsname(master);
  std::string error;
  ASSERT_TRUE(OpenLine(path, line, error)) << error;
  EXPECT_EQ(line.kind, EndpointKind::Tty);
  // Raw both ways: no echo, no CR/LF translation.
  ASSERT_EQ(write(master, "a\rb", 3), 3);
  // Bytes written to the master may not be readable on the slave at once, so the test polls before
  // reading keys.
  pollfd p{LineInputDescriptor(line), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 1000), 1);
  EXPECT_EQ(Keys(), "a\rb");
  for (char c : std::string("x\n")) LineWriteByte(line, static_cast<uint8_t>(c));
  LineFlush(line);
  char buf[16];
  pollfd fromDoor{master, POLLIN, 0};
  ASSERT_EQ(poll(&fromDoor, 1, 1000), 1);
  EXPECT_EQ(read(master, buf, sizeof buf), 2);
  EXPECT_EQ(std::string(buf, 2), "x\n");
  EXPECT_TRUE(LineCarrier(line));
  // Closing the master hangs up the slave, and the line reports the lost carrier.
  close(master);  // the other side hangs up
  EXPECT_FALSE(LineCarrier(line));
}

// ---- UTF-8 lines ----------------------------------------------------------

class Utf8LineTest : public LineTest {
 protected:
  void SetUp() override {
    LineTest::SetUp();
    // The UTF-8 setting applies to every line, so TearDown clears it again to leave later tests on
    // code page 437 bytes.
    SetLineUtf8(true);
  }
  void TearDown() override {
    SetLineUtf8(false);
    LineTest::TearDown();
  }
};

TEST_F(Utf8LineTest, CodePage437GoesOutAsItsCharactersAndControlsStayControls) {
  Open(":raw");
  // Frame corners and line, shades, accented letters, the last byte (a
  // no-break space), and the door's controls and escape sequences.
  Write("\xc9\xcd\xbb\xb0\xb1\xb2\xdb\x82\x94\xe1\xff" "A\a\b\r\n\f\x1b[1;31m");
  // Code page 437 bytes above 0x7F become their UTF-8 characters, with 0xFF going out as a
  // no-break space. Controls and the escape sequence pass unchanged.
  EXPECT_EQ(Wire(), "╔═╗░▒▓█éöß\u00a0A\a\b\r\n\f\x1b[1;31m");
}

// Each character typed in UTF-8 arrives as its code page 437 byte. Characters with no such form,
// stray bytes and overlong forms are dropped. A lead byte followed by ASCII is abandoned, and
// decoding restarts at the ASCII byte.
TEST_F(Utf8LineTest, TypedCharactersComeInAsTheirCodePage437Bytes) {
  const struct {
    const char* name;
    std::string sent, keys;
  } cases[] = {
      {"letters", "Zé ü Ç", "Z\x82 \x81 \x80"},
      {"box and shade", "╔░", "\xc9\xb0"},
      {"no code page 437 form", "a€b😀c", "abc"},
      {"stray continuation byte", "a\x80" "b", "ab"},
      {"broken sequence restarts", "\xc3" "A\xc3\xa9", "A\x82"},
      {"overlong lead byte", "\xc0\xaf" "x", "x"},
      {"ascii and controls", "q\r\x1b\x03", "q\r\x1b\x03"},
  };
  Open(":raw");
  for (const auto& c : cases) {
    Send(c.sent);
    EXPECT_EQ(Keys(), c.keys) << c.name;
  }
}

TEST_F(Utf8LineTest, ACharacterSplitAcrossReadsIsOneKey) {
  Open(":raw");
  // An incomplete sequence is held back until its last byte arrives. Here E2 95 94 completes to
  // the single key 0xC9.
  Send("\xe2\x95");
  EXPECT_EQ(Keys(), "");
  Send("\x94" "x");
  EXPECT_EQ(Keys(), "\xc9" "x");
}

TEST_F(Utf8LineTest, TelnetAndUtf8Together) {
  Open();
  Wire();
  // Telnet decoding runs before UTF-8 decoding. The NOP between the bytes of é is removed, and CR
  // NUL collapses to CR.
  Send(std::string("\xc3\xff\xf1\xa9\r\0", 6));  // a NOP inside the character, CR NUL after it
  EXPECT_EQ(Keys(), "\x82\r");
  Write("\xff\x82");
  // 0xFF becomes a no-break space in UTF-8, so no IAC byte remains to be doubled.
  EXPECT_EQ(Wire(), "\u00a0é");  // no IAC in UTF-8 output
}

TEST_F(LineTest, APortLineGivenByTheDropFileTakesThePlaceOfFenkCom) {
  setenv("FENK_COM2", "fd:999", 1);
  // A port line set this way wins over the FENK_COM2 environment variable.
  SetPortLine(2, "fd:" + std::to_string(door) + ":raw");
  std::string error;
  EXPECT_TRUE(OpenLineForPort(2, line, error)) << error;
  Write("x");
  EXPECT_EQ(Wire(), "x");
  SetPortLine(2, std::string());
  // Clearing the port line falls back to FENK_COM2, whose fd:999 cannot be opened.
  EXPECT_FALSE(OpenLineForPort(2, line, error));  // FENK_COM2 again
  unsetenv("FENK_COM2");
}

}  // namespace
}  // namespace fenk
