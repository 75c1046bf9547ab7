// The FOSSIL-style layer and the terminal's differences on it.
#include "line_fixture.h"

namespace fenk::test {
namespace {

namespace screen = platform::screen;

class FossilTest : public LineFixture {
 protected:
  void SetUp() override {
    StartSession(SerialKind::Fossil, false);
    OpenLine(2);  // COM2: the driver's port 1
  }
};

// Opening COM2 selects driver port 1. Every later write, key poll and echo passes that same
// number, so the last argument seen is still 1 after several calls.
TEST_F(FossilTest, EveryCallUsesPortMinusOne) {
  EXPECT_EQ(fossil::FossilPort(), 1);
  const uint64_t before = fossil::CallCount();
  WriteLine("hello");
  Type("k");
  char ch;
  EXPECT_TRUE(PollKey(ch));
  EXPECT_EQ(ch, 'k');
  EXPECT_GT(fossil::CallCount(), before);
  EXPECT_EQ(fossil::LastPortArgument(), 1);
  EXPECT_EQ(Received(), "hello\r\n");
}

// The call count is reset first, so the zero shows that opening COM3 only records driver port 2
// and makes no driver call.
TEST_F(FossilTest, OpeningSendsNothingToTheDriver) {
  fossil::ResetDriver();
  OpenComPort(3);
  EXPECT_EQ(fossil::CallCount(), 0u);
  EXPECT_EQ(fossil::FossilPort(), 2);
}

TEST_F(FossilTest, CarrierDropGivesAnEmptyResult) {
  Type("ab\r");
  std::string result;
  InputField("", result, 10);
  ASSERT_EQ(result, "ab");
  // Closing the caller's write side makes the door's next reads hit end of file, which is how a
  // dropped carrier looks here.
  shutdown(peer, SHUT_WR);
  InputField("", result, 10);
  EXPECT_EQ(result, "");
  EXPECT_TRUE(SessionOver);
  EXPECT_TRUE(CarrierLost);
  // No blank line before the message.
  EXPECT_EQ(LocalRow(1), "abCarrier lost!");
  // The message ends its row, leaving the cursor at the start of row 2.
  EXPECT_EQ(screen::WhereY(), 2);
  EXPECT_EQ(Count(LocalText(), "Carrier lost!"), 1);
}

// The XOFF byte and the other bytes all come through in order, and none of them is diverted into
// TypeAhead.
TEST_F(FossilTest, FlowControlCharactersReachTheDoorAsTheyCame) {
  Type("\x13\x0b\xe3z");
  std::string got;
  char ch;
  while (PollKey(ch)) got += ch;
  EXPECT_EQ(got, "\x13\x0b\xe3z");
  EXPECT_EQ(TypeAhead, "");
}

// Ctrl-B is neither kept in the field nor echoed. Only the x comes back to the caller.
TEST_F(FossilTest, CtrlBIsNotRecognised) {
  Type("\x02x\r");
  std::string result;
  InputField("", result, 10);
  EXPECT_EQ(result, "x");
  EXPECT_EQ(Received(), "x");
}

TEST_F(FossilTest, WriteNewLineDoesNotWaitOrCollectKeys) {
  WriteLine("a");
  WriteLine("b");
  EXPECT_EQ(Received(), "a\r\nb\r\n");
}

// DrainLimitMs is measured on the virtual clock. The second close has nothing pending, so it
// returns well inside a second.
TEST_F(FossilTest, CloseWaitsUntilTheCallerHasEverything) {
  SendString(std::string(200, 'x'));
  // Nobody reads: the flush gives up after the drain limit.
  const int64_t before = platform::MonotonicMs();
  CloseComPort();
  EXPECT_GE(platform::MonotonicMs() - before, DrainLimitMs);
  EXPECT_EQ(Received().size(), 200u);
  // Everything read: the flush returns at once.
  SendString("y");
  EXPECT_EQ(Received(), "y");
  const int64_t again = platform::MonotonicMs();
  CloseComPort();
  EXPECT_LT(platform::MonotonicMs() - again, 1000);
}

// Under this layer, hanging up neither ends the session nor writes anything to the caller.
TEST_F(FossilTest, HangUpDoesNothing) {
  HangUp();
  EXPECT_FALSE(SessionOver);
  EXPECT_EQ(Received(), "");
}

// No key is typed, so the field waits until the inactivity rule ends the session after 20 bells
// and the time-limit message.
TEST_F(FossilTest, InactivityRuleHoldsToo) {
  std::string result;
  InputField("", result, 10);
  EXPECT_TRUE(SessionOver);
  const std::string sent = Received();
  EXPECT_EQ(Count(sent, "\a"), 20);
  EXPECT_NE(sent.find("Input Time limit exceeded!"), std::string::npos);
}

}  // namespace
}  // namespace fenk::test
