/*
 * Tests the terminal console in three parts: turning code page 437 bytes into UTF-8 glyphs,
 * decoding typed terminal bytes into key codes, and drawing the in-memory screen as ANSI escape
 * sequences. Keys are injected directly, frames are read back from a pipe, and a pseudo-terminal
 * checks raw mode, blocking reads and which terminal gets drawn. ConsoleRefresh sends only the
 * cells that changed since the last frame, and ConsoleClose sends one final frame. After close,
 * nothing more is written.
 */
#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/screen.h"

namespace fenk::platform {
namespace {

// The first poll waits waitMs for data and later polls wait only 20 ms. The loop ends on a
// timeout, end of file or a read error, so it returns "" if nothing arrives within waitMs.
std::string Drain(int fd, int waitMs = 0) {
  std::string out;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, out.empty() ? waitMs : 20) <= 0) break;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Puts the bytes through the same decoder as typed keys and collects every key it yields. An
// unknown sequence yields nothing.
std::vector<int> KeysOf(const std::string& typed) {
  ConsoleInjectKeys(typed);
  std::vector<int> keys;
  while (ConsoleKeyWaiting()) keys.push_back(ConsoleReadKey());
  return keys;
}

TEST(Cp437Test, GlyphsOfTheFramesAndText) {
  struct Case {
    int ch;
    const char* utf8;
  } cases[] = {
      {201, "╔"}, {187, "╗"}, {200, "╚"}, {188, "╝"}, {205, "═"}, {186, "║"}, {204, "╠"}, {185, "╣"},
      {176, "░"}, {177, "▒"}, {178, "▓"}, {219, "█"}, {130, "é"}, {225, "ß"}, {1, "☺"},   {127, "⌂"},
      {65, "A"},  {32, " "},  {0, " "},   {255, "\u00a0"}, {156, "£"}, {227, "π"}, {196, "─"},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437ToUtf8(static_cast<uint8_t>(c.ch)), c.utf8) << c.ch;
}

TEST(Cp437Test, TheUpperHalfHasDistinctNonAsciiGlyphs) {
  std::set<std::string> seen;
  // Each byte from 128 up must map to a multi-byte UTF-8 glyph, and all 128 glyphs must differ.
  for (int ch = 128; ch < 256; ++ch) {
    const std::string g = Cp437ToUtf8(static_cast<uint8_t>(ch));
    EXPECT_GE(g.size(), 2u) << ch;
    seen.insert(g);
  }
  EXPECT_EQ(seen.size(), 128u);
}

// Extended keys come out as two reads, 0 and then a code, so Alt-H gives 0, 35. A byte with no
// sequence meaning comes out as itself, except that 0x7f becomes 8.
TEST(KeyDecodingTest, TerminalSequencesBecomeBiosKeys) {
  // Closes any open console so that keys come only from ConsoleInjectKeys, with no keyboard behind
  // them.
  ConsoleClose();
  struct Case {
    std::string typed;
    std::vector<int> keys;
  } cases[] = {
      {"\x1bh", {0, 35}},          // Alt-H
      {"\x1bH", {0, 35}},
      {"\x1b", {27}},              // a lone Esc
      {"\x1b\x1b", {27, 27}},
      {"\x1b\x1bh", {27, 0, 35}},
      {"a\x1b", {'a', 27}},
      {"\x1b[A", {0, 72}},         // arrows
      {"\x1b[B", {0, 80}},
      {"\x1bOC", {0, 77}},
      {"\x1b[1;5D", {0, 75}},      // with a modifier
      {"\x1b[5~", {0, 73}},        // PgUp
      {"\x1b[3~", {0, 83}},        // Del
      {"\x1bOP", {0, 59}},         // F1
      {"\x1b[15~", {0, 63}},       // F5
      {"\x1b[21~", {0, 68}},       // F10
      {"\x1b[[B", {0, 60}},        // Linux console F2
      {"\x1b[99~", {}},            // unknown: dropped whole
      {"\x1bO", {0, 24}},          // Alt-O
      {"\x1bx", {0, 45}},          // Alt-X
      {"\x1b" "1", {0, 120}},
      {"\x1b" "0", {0, 129}},
      {"\x1b-", {27, '-'}},
      {"\x7f", {8}},               // Backspace
      {"\r", {13}},
      {"\x03", {3}},               // Ctrl-C is a key for the program
      {"\x0b", {11}},
      {"\xc3\xa9", {130}},         // é, typed as UTF-8
      {"\xe2\x95\x94", {201}},     // ╔
      {"\xe2\x82\xac", {}},        // € has no glyph in the code page
      {"\x82", {130}},             // not UTF-8: a code page byte
  };
  for (const Case& c : cases) EXPECT_EQ(KeysOf(c.typed), c.keys) << testing::PrintToString(c.typed);
  EXPECT_FALSE(ConsoleKeyWaiting());
  // With nothing queued and no keyboard open, ReadKey returns -1 at once instead of blocking.
  EXPECT_EQ(ConsoleReadKey(), -1);  // no keyboard and nothing queued
}

class RenderTest : public ::testing::Test {
 protected:
  // Opens the console with no keyboard (-1) and its output on the pipe. first_ keeps the opening
  // frame, so each test starts with an empty pipe.
  void SetUp() override {
    screen::Reset();
    ASSERT_EQ(pipe(pipe_), 0);
    ConsoleOpenOn(-1, pipe_[1]);
    first_ = Drain(pipe_[0]);
  }
  void TearDown() override {
    ConsoleClose();
    close(pipe_[0]);
    close(pipe_[1]);
  }
  int pipe_[2];
  std::string first_;
};

TEST_F(RenderTest, FirstFrameClearsAndDrawsTheWholeScreen) {
  EXPECT_NE(first_.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(first_.find("\x1b[?7l"), std::string::npos);  // no wrap: the last cell never scrolls
  EXPECT_NE(first_.find("\x1b[0;37;40m"), std::string::npos);
  EXPECT_TRUE(ConsoleDrawn());
}

TEST_F(RenderTest, OnlyChangesAreDrawnInColourAndUtf8) {
  ConsoleRefresh();
  // A refresh with no change since the opening frame writes nothing.
  EXPECT_EQ(Drain(pipe_[0]), "");  // nothing changed, nothing sent
  screen::GotoXY(10, 3);
  screen::TextColor(14);
  screen::TextBackground(1);
  screen::Write("\xc9\xcd");
  screen::TextColor(99);
  screen::TextBackground(0);
  screen::Write("!");
  ConsoleRefresh();
  const std::string out = Drain(pipe_[0]);
  // The frame moves to row 3, column 10, and draws attribute 14 on 1 as bright yellow (93) on blue
  // (44). Colour 99 becomes blinking (5) cyan on black. The two box glyphs and "!" take columns 10
  // to 12, so the cursor is put back at column 13.
  EXPECT_EQ(out, "\x1b[3;10H\x1b[0;93;44m╔═\x1b[0;5;36;40m!\x1b[3;13H");
  // Writing the same again changes no cell: only the cursor moves.
  screen::GotoXY(10, 3);
  screen::TextColor(14);
  screen::TextBackground(1);
  screen::Write("\xc9");
  ConsoleRefresh();
  // Rewriting ╔ at column 10 in the same colours changes no cell, and the cursor now sits at
  // column 11.
  EXPECT_EQ(Drain(pipe_[0]), "\x1b[3;11H");
}

TEST_F(RenderTest, BellsAreRungOncePerBell) {
  screen::Write("\a\a");
  ConsoleRefresh();
  const std::string out = Drain(pipe_[0]);
  // Each \a is sent as one BEL, and a second refresh does not send them again.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 2);
  ConsoleRefresh();
  EXPECT_EQ(Drain(pipe_[0]), "");
}

TEST_F(RenderTest, CloseDrawsTheLastFrameAndRestoresWrapping) {
  screen::Write("bye");
  // Closing sends the pending "bye" in a final frame and turns line wrapping back on.
  ConsoleClose();
  const std::string out = Drain(pipe_[0]);
  EXPECT_NE(out.find("bye"), std::string::npos);
  EXPECT_NE(out.find("\x1b[?7h"), std::string::npos);
  EXPECT_FALSE(ConsoleDrawn());
  ConsoleClose();  // twice is harmless
  // After close, changes to the screen are no longer written anywhere.
  screen::Write("more");
  ConsoleRefresh();
  EXPECT_EQ(Drain(pipe_[0]), "");
}

class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    // Every pty test runs on a virtual clock started from a default DateTime; TearDown switches
    // back to the real clock.
    UseVirtualClock(DateTime{});
  }
  void TearDown() override {
    ConsoleClose();
    close(master_);
    close(slave_);
    UseRealClock();
  }
  void Type(const std::string& s) { ASSERT_EQ(write(master_, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
  int master_ = -1, slave_ = -1;
};

TEST_F(PtyTest, RawModeWhileOpenAndRestoredAtClose) {
  termios before{};
  tcgetattr(slave_, &before);
  ASSERT_TRUE(before.c_lflag & ECHO);
  // Opening on the slave turns off echo, canonical input, signal keys and CR-to-NL mapping.
  // ConsoleClose must put back exactly the flags saved here.
  ConsoleOpenOn(slave_, slave_);
  termios during{};
  tcgetattr(slave_, &during);
  EXPECT_FALSE(during.c_lflag & (ECHO | ICANON | ISIG));
  EXPECT_FALSE(during.c_iflag & ICRNL);
  ConsoleClose();
  termios after{};
  tcgetattr(slave_, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
}

TEST_F(PtyTest, KeysFromTheTerminal) {
  ConsoleOpenOn(slave_, slave_);
  // Reads away the opening frame, waiting up to 50 ms for it.
  Drain(master_, 50);
  EXPECT_FALSE(ConsoleKeyWaiting());
  EXPECT_EQ(ConsoleFd(), slave_);
  Type("\x1bh");
  ASSERT_TRUE(ConsoleKeyWaiting());
  EXPECT_EQ(ConsoleReadKey(), 0);
  EXPECT_EQ(ConsoleReadKey(), 35);
  Type("\r\x7f");
  EXPECT_EQ(ConsoleReadKey(), 13);
  EXPECT_EQ(ConsoleReadKey(), 8);
  // A lone Esc is told from a sequence by the pause after it.
  Type("\x1b");
  ASSERT_TRUE(ConsoleKeyWaiting());
  EXPECT_EQ(ConsoleReadKey(), 27);
  EXPECT_FALSE(ConsoleKeyWaiting());
}

TEST_F(PtyTest, ReadKeyWaitsForTheSysop) {
  ConsoleOpenOn(slave_, slave_);
  // Flushes stdio buffers so that the forked child cannot write the parent's pending output a
  // second time.
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    usleep(100000);
    const char k[] = "\x1b[A";
    // The child waits 100 ms and then types the Up arrow sequence. _exit skips the test
    // framework's exit handling in the child.
    _exit(write(master_, k, 3) == 3 ? 0 : 1);
  }
  // ReadKey blocks until the child's bytes arrive, then yields 0 and 72.
  EXPECT_EQ(ConsoleReadKey(), 0);
  EXPECT_EQ(ConsoleReadKey(), 72);
  int status = 0;
  waitpid(pid, &status, 0);
}

TEST_F(PtyTest, TheNamedConsoleIsUsedInRemoteMode) {
  screen::Reset();
  screen::Write("status \xb0");
  // FENK_CONSOLE names the pty's slave device. In remote mode with the caller on descriptor 0,
  // ConsoleOpen draws on that device and reads keys from it.
  setenv("FENK_CONSOLE", ptsname(master_), 1);
  ConsoleOpen(false, 0);
  unsetenv("FENK_CONSOLE");
  ASSERT_TRUE(ConsoleDrawn());
  const std::string out = Drain(master_, 200);
  // Byte 0xb0, written before the open, appears as ░, so the first frame carries the whole
  // existing screen.
  EXPECT_NE(out.find("status ░"), std::string::npos);
  Type("\x1bH");
  EXPECT_EQ(ConsoleReadKey(), 0);
  EXPECT_EQ(ConsoleReadKey(), 35);
}

TEST_F(PtyTest, KeysFromADescriptorForHarnesses) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // ConsoleOpen in local mode uses the descriptor named by this variable as its keyboard.
  setenv("FENK_LOCAL_KEYS_FD", std::to_string(p[0]).c_str(), 1);
  ConsoleOpen(true, -1);
  unsetenv("FENK_LOCAL_KEYS_FD");
  EXPECT_EQ(ConsoleFd(), p[0]);
  ASSERT_EQ(write(p[1], "y\x1bh", 3), 3);
  EXPECT_EQ(ConsoleReadKey(), 'y');
  EXPECT_EQ(ConsoleReadKey(), 0);
  EXPECT_EQ(ConsoleReadKey(), 35);
  // When the harness closes its end the keyboard is gone, not forever ready.
  close(p[1]);
  EXPECT_FALSE(ConsoleKeyWaiting());
  // At end of file the keyboard descriptor is dropped: ConsoleFd becomes -1 and reads return -1.
  EXPECT_EQ(ConsoleFd(), -1);
  EXPECT_EQ(ConsoleReadKey(), -1);
  close(p[0]);
}

// Which terminal is drawn, with standard input and output on a terminal: runs
// in a child so that its standard descriptors can be replaced.
int DrawnInChild(int master, int stdioFd, bool localMode, bool callerIsStdout) {
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(stdioFd, 0);
    dup2(stdioFd, 1);
    // Clears both variables so that only localMode and the caller decide where the console goes.
    unsetenv("FENK_CONSOLE");
    unsetenv("FENK_LOCAL_KEYS_FD");
    const int caller = callerIsStdout ? 1 : -1;
    ConsoleOpen(localMode, caller);
    // The exit status packs two bits: 1 when drawn and 2 when the keyboard is standard input. So 3
    // means both and 0 means neither.
    const int result = (ConsoleDrawn() ? 1 : 0) | (ConsoleFd() == 0 ? 2 : 0);
    ConsoleClose();
    _exit(result);
  }
  // Keep reading the terminal so that the child's drawing never blocks.
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) Drain(master, 10);
  Drain(master);
  // -1 stands for a child that did not exit normally, such as one killed by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(PtyTest, NeverDrawnOnTheCallersLine) {
  EXPECT_EQ(DrawnInChild(master_, slave_, true, false), 3);   // local: the own terminal, with keys
  EXPECT_EQ(DrawnInChild(master_, slave_, false, false), 3);  // remote, caller elsewhere: the own terminal
  EXPECT_EQ(DrawnInChild(master_, slave_, false, true), 0);   // remote, caller on stdio: undrawn
  // /dev/null as standard input and output is no terminal, so nothing is drawn and no keyboard is
  // taken.
  const int null = open("/dev/null", O_RDWR);
  EXPECT_EQ(DrawnInChild(master_, null, true, false), 0);     // no terminal at all
  close(null);
}

}  // namespace
}  // namespace fenk::platform
