// The sysop's keyboard: keys for the input routines, keys typed while output
// runs, Alt-H and Ctrl-K.
#include <unistd.h>

#include <string>
#include <vector>

#include "line_fixture.h"
#include "platform/console.h"

namespace fenk::test {
namespace {

class LocalKeys : public LineFixture {
 protected:
  void Start(SerialKind kind) {
    StartSession(kind, false);
    platform::ConsoleOpenOn(-1, -1);  // a keyboard fed by the tests only
    OpenLine();
  }
  void TearDown() override {
    while (platform::ConsoleKeyWaiting()) platform::ConsoleReadKey();
    LineFixture::TearDown();
  }
  static void Press(const std::string& keys) { platform::ConsoleInjectKeys(keys); }
};

TEST_F(LocalKeys, SysopTypesIntoAnInput) {
  Start(SerialKind::Uart);
  Press("ok\r");
  std::string result;
  InputField("", result, 10);
  EXPECT_EQ(result, "ok");
  EXPECT_EQ(Received(), "ok");  // echoed to the caller as well
}

TEST_F(LocalKeys, KeysTypedDuringOutputWaitInTypeAhead) {
  Start(SerialKind::Uart);
  Press("ab");
  WriteLine("line one");  // each line end takes one key
  EXPECT_EQ(TypeAhead, "a");
  WriteLine("line two");
  EXPECT_EQ(TypeAhead, "ab");
  Type("c\r");
  std::string result;
  InputField("", result, 10);
  EXPECT_EQ(result, "abc");
}

TEST_F(LocalKeys, ExtendedKeyDuringOutputIsDroppedWhole) {
  Start(SerialKind::Uart);
  Press("\x1b[A");  // an arrow key: 0 and its scan code
  WriteNewLine();
  WriteNewLine();
  EXPECT_EQ(TypeAhead, "");
}

TEST_F(LocalKeys, TypeAheadHoldsAtMost255Keys) {
  Start(SerialKind::Uart);
  TypeAhead = std::string(254, 'x');
  Press("yz");
  WriteNewLine();
  WriteNewLine();
  EXPECT_EQ(TypeAhead.size(), 255u);
  EXPECT_EQ(TypeAhead.back(), 'y');
}

TEST_F(LocalKeys, LocalCtrlKDuringOutputDropsTheQueue) {
  Start(SerialKind::Uart);
  uart::AttachedLine(1)->ctsHeldOff = true;
  WriteWhite("waiting to go out");
  Press("\x0b");
  WriteNewLine();
  EXPECT_EQ(uart::QueuedForSending(), 0);  // the line end queued before the key went too
  EXPECT_EQ(TypeAhead, "\r");
}

TEST_F(LocalKeys, AltHHangsUpTheCaller) {
  Start(SerialKind::Uart);
  Press("\x1bh");
  std::string result = "x";
  InputField("", result, 10);
  EXPECT_TRUE(SessionOver);
  EXPECT_EQ(result, "");
  EXPECT_EQ(Received().size(), 166u);
  EXPECT_FALSE(CarrierPresent());
}

TEST_F(LocalKeys, AltHInPollKeyHangsUpToo) {
  Start(SerialKind::Uart);
  Press("\x1bh");
  char ch = 'x';
  EXPECT_FALSE(PollKey(ch));
  EXPECT_TRUE(SessionOver);
}

TEST_F(LocalKeys, AltHIsIgnoredInTheFossilDoor) {
  StartSession(SerialKind::Fossil, false);
  platform::ConsoleOpenOn(-1, -1);
  OpenLine(1);
  Press("\x1bh" "k\r");
  std::string result;
  InputField("", result, 10);
  EXPECT_FALSE(SessionOver);
  EXPECT_EQ(result, "k");
}

TEST_F(LocalKeys, FossilWriteNewLineLeavesLocalKeysAlone) {
  StartSession(SerialKind::Fossil, false);
  platform::ConsoleOpenOn(-1, -1);
  OpenLine(1);
  Press("a");
  WriteNewLine();
  EXPECT_EQ(TypeAhead, "");
  EXPECT_TRUE(platform::ConsoleKeyWaiting());
}

TEST_F(LocalKeys, TheCallersKeyWinsInPollKey) {
  Start(SerialKind::Uart);
  Press("L");
  Type("R");
  char ch = ' ';
  EXPECT_TRUE(PollKey(ch));
  EXPECT_EQ(ch, 'R');
}

// Keys from a pipe (a harness's keyboard) arrive as they were written: an
// ESC with nothing after it is the Esc key at once, while sequences written
// whole still decode. NUL (Ctrl-@) is a whole extended key, never the first
// half of one whose second half would be waited for.
TEST(PipeKeyboard, KeysAsWritten) {
  const struct {
    std::string written;
    std::vector<int> keys;
  } cases[] = {
      {"\x1b", {27}},
      {"\x1bh", {0, 35}},   // Alt-H
      {"\x1b[A", {0, 72}},  // up arrow
      {"\x1b\x1b", {27, 27}},
      {"a\x1b", {'a', 27}},
      {"\x1b\r", {27, 13}},
      {std::string(1, '\0'), {0, 3}},
  };
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  platform::ConsoleOpenOn(fds[0], -1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    ASSERT_EQ(write(fds[1], c.written.data(), c.written.size()), static_cast<ssize_t>(c.written.size()));
    std::vector<int> keys;
    while (platform::ConsoleKeyWaiting()) keys.push_back(platform::ConsoleReadKey());
    EXPECT_EQ(keys, c.keys);
  }
  platform::ConsoleClose();
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace fenk::test
