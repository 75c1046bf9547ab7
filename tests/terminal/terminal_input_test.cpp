// The input routines as the caller uses them: allowed sets, lengths, the
// special results, the edit field, and the session-ending keys and events.
#include "line_fixture.h"

namespace fenk::test {
namespace {

namespace screen = platform::screen;

// Each input test starts a UART session with ANSI off and opens the line, so echoes are plain
// bytes unless a test sets AnsiEnabled itself.
class InputTest : public LineFixture {
 protected:
  void SetUp() override {
    StartSession(SerialKind::Uart, false);
    OpenLine();
  }
};

// One row of the field table: the allowed set and length given to InputField, the keys queued
// beforehand, and the expected result and line echo. As the cases show, a maxLength of 0 selects
// one-key mode.
struct FieldCase {
  const char* name;
  std::string allowed;
  int maxLength;
  std::string typed;
  std::string result;
  std::string echo;
};

class InputFieldCases : public InputTest, public ::testing::WithParamInterface<FieldCase> {};

// The keys are queued before InputField runs, so it reads them as waiting input. No case may end
// the session.
TEST_P(InputFieldCases, ResultAndEcho) {
  const FieldCase& c = GetParam();
  Type(c.typed);
  std::string result;
  InputField(c.allowed, result, c.maxLength);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(Received(), c.echo);
  EXPECT_FALSE(SessionOver);
}

// In BackspaceOnEmptySendsNothing the two leading erase keys meet an empty field and echo nothing.
// The backspace after ab echoes BS, space, BS, so the line gets ab\b \bc and the result is ac.
INSTANTIATE_TEST_SUITE_P(
    Fields, InputFieldCases,
    ::testing::Values(
        // One-key mode is exact about the allowed set: x and a small y are ignored.
        FieldCase{"OneKeyExactSet", "YN", 0, "xyY", "Y", "Y"},
        FieldCase{"OneKeyAnyKey", "", 0, "q", "q", "q"},
        FieldCase{"MaximumLengthHolds", "", 3, "abcd\r", "abc", "abc"},
        FieldCase{"BackspaceOnEmptySendsNothing", "", 5, "\b\x7f" "ab\bc\r", "ac", "ab\b \bc"},
        FieldCase{"DeleteActsAsBackspace", "", 5, "ab\x7f\r", "a", "ab\b \b"},
        FieldCase{"AllowedSetInLineMode", "123", 5, "1a2\r", "12", "12"},
        FieldCase{"EscapeGivesEsc", "", 10, "ab\x1b", "\x1b", "ab"},
        FieldCase{"OtherControlKeysIgnored", "", 10, "a\x01\x06\tb\r", "ab", "ab"},
        FieldCase{"ReservedCharacterNeverDelivered", "", 10, "a\xe3" "b\r", "ab", "ab"},
        FieldCase{"HighCharactersIgnored", "", 10, "a\x81\r", "a", "a"}),
    [](const auto& p) { return std::string(p.param.name); });

// Unlike InputField, InputText turns Esc into an empty string, and the old content is overwritten.
TEST_F(InputTest, InputTextTurnsEscIntoEmpty) {
  Type("ab\x1b");
  std::string result = "old";
  InputText(result, 10);
  EXPECT_EQ(result, "");
}

// InputRequired ignores Enter on an empty field, so both CRs are skipped and n is taken as the one
// key.
TEST_F(InputTest, InputRequiredWaitsForSomething) {
  Type("\r\rn");
  std::string result;
  InputRequired("YNyn", result, 0);
  EXPECT_EQ(result, "n");
}

// With the cursor at column 79 the field first moves to a new line, so CR LF comes before the echo
// of ab.
TEST_F(InputTest, InputFieldWrapsBeforeColumn79) {
  screen::GotoXY(79, 1);
  Type("ab\r");
  std::string result;
  InputField("", result, 5);
  EXPECT_EQ(result, "ab");
  EXPECT_EQ(Received(), "\r\nab");
}

// With ANSI on, EditText shows the default in bright cyan. Enter as the first key accepts it and
// sends nothing more.
TEST_F(InputTest, EditTextAcceptsItsDefaultOnEnter) {
  AnsiEnabled = true;
  Type("\r");
  std::string result;
  EditText(result, "ABC", 10);
  EXPECT_EQ(result, "ABC");
  EXPECT_EQ(Received(), "\x1b[1;36mABC");
}

// The first other key clears the default. Three grey underscores overwrite ABC, a fourth follows
// in cyan, four backspaces go back to column 1, and X is echoed. AnsiScreen replays these bytes as
// the caller's terminal would, and both the caller's row and the local row must read X___ with X
// in cyan.
TEST_F(InputTest, EditTextReplacesItsDefaultOnTheFirstOtherKey) {
  AnsiEnabled = true;
  Type("X\r");
  std::string result;
  EditText(result, "ABC", 10);
  EXPECT_EQ(result, "X");
  EXPECT_EQ(Received(), "\x1b[1;36mABC\x1b[1;30m\b\b\b___\x1b[1;36m_\b\b\b\bX");
  AnsiScreen caller;
  caller.Feed("\x1b[1;36mABC\x1b[1;30m\b\b\b___\x1b[1;36m_\b\b\b\bX");
  EXPECT_EQ(caller.RowTrimmed(1), "X___");
  EXPECT_EQ(caller.At(1, 1).fg, AnsiCyan);
  EXPECT_EQ(LocalRow(1), "X___");
}

// Esc as the first key returns the Esc character itself. Backspace as the first key drops the
// default DEF, so only Z is kept. The Received() call in between discards the first echo.
TEST_F(InputTest, EditTextGivesEscAndBackspaceStartsEmpty) {
  Type("\x1b");
  std::string result;
  EditText(result, "ABC", 10);
  EXPECT_EQ(result, "\x1b");
  Received();
  Type("\bZ\r");
  EditText(result, "DEF", 10);
  EXPECT_EQ(result, "Z");
}

// Ctrl-C ends the session without counting as a carrier loss. The keys before it stay in the
// result, and cd is not appended.
TEST_F(InputTest, CtrlCEndsTheSession) {
  Type("ab\x03" "cd\r");
  std::string result;
  InputField("", result, 10);
  EXPECT_TRUE(SessionOver);
  EXPECT_FALSE(CarrierLost);
  EXPECT_EQ(result, "ab");
  // Every later input returns at once.
  InputField("", result, 10);
  EXPECT_EQ(result, "");
}

// Ctrl-B sends two numbers joined by a slash, then CR LF, and the field continues. Only the shape
// of the figures and a nonzero second number are checked.
TEST_F(InputTest, CtrlBShowsStackAndHeapFigures) {
  Type("\x02\r");
  std::string result;
  InputField("", result, 10);
  const std::string sent = Received();
  ASSERT_GE(sent.size(), 5u);
  EXPECT_EQ(sent.substr(sent.size() - 2), "\r\n");
  const std::string figures = sent.substr(0, sent.size() - 2);
  const size_t slash = figures.find('/');
  ASSERT_NE(slash, std::string::npos) << figures;
  EXPECT_EQ(figures.find_first_not_of("0123456789/"), std::string::npos) << figures;
  EXPECT_GT(std::stoull(figures.substr(slash + 1)), 0u);
}

// SHUT_WR gives the door end of file while the peer can still read what was sent. The second
// InputField returns CarrierLostResult and sets both flags. After that, output reaches only the
// local screen, and later inputs keep returning the marker.
TEST_F(InputTest, CarrierDropDuringInput) {
  Type("ab\r");
  std::string result;
  InputField("", result, 10);
  ASSERT_EQ(result, "ab");
  shutdown(peer, SHUT_WR);  // the caller hangs up; we still see what was sent
  InputField("", result, 10);
  EXPECT_EQ(result, CarrierLostResult);
  EXPECT_TRUE(SessionOver);
  EXPECT_TRUE(CarrierLost);
  EXPECT_EQ(Received(), "ab");
  // Reported once on the local screen; nothing more goes to the line.
  WriteLineRed("more");
  EXPECT_FALSE(CarrierPresent());
  EXPECT_EQ(Count(LocalText(), "Carrier lost!"), 1);
  ClearScreen();
  EXPECT_EQ(Received(), "");
  InputField("", result, 10);
  EXPECT_EQ(result, CarrierLostResult);
}

// A drop after ab was echoed but before Enter still yields the marker, not the partial text.
TEST_F(InputTest, CarrierLostWhileEchoingStillGivesTheMarker) {
  Type("ab");
  shutdown(peer, SHUT_WR);
  std::string result;
  InputField("", result, 10);
  EXPECT_EQ(result, CarrierLostResult);
  EXPECT_TRUE(CarrierLost);
}

// The notice gets its own row below ab, and the cursor ends two rows under it, on row 4.
TEST_F(InputTest, CarrierLostMessageStandsOnItsOwnLine) {
  Type("ab\r");
  std::string result;
  InputField("", result, 10);
  shutdown(peer, SHUT_WR);
  InputField("", result, 10);
  EXPECT_EQ(LocalRow(1), "ab");
  EXPECT_EQ(LocalRow(2), "Carrier lost!");
  EXPECT_EQ(screen::WhereY(), 4);
}

// EditText reports a dropped carrier the same way as InputField, even before any key arrives.
TEST_F(InputTest, EditTextCarrierDropGivesTheMarker) {
  shutdown(peer, SHUT_WR);
  std::string result;
  EditText(result, "ABC", 10);
  EXPECT_EQ(result, CarrierLostResult);
  EXPECT_TRUE(CarrierLost);
}

// With nothing waiting, PollKey returns false and sets ch to a space. With a key waiting it takes
// that key and leaves TypeAhead untouched.
TEST_F(InputTest, PollKeyTakesOneWaitingKeyWithoutTypeAhead) {
  char ch = 'z';
  EXPECT_FALSE(PollKey(ch));
  EXPECT_EQ(ch, ' ');
  TypeAhead = "L";
  Type("r");
  EXPECT_TRUE(PollKey(ch));
  EXPECT_EQ(ch, 'r');
  EXPECT_EQ(TypeAhead, "L");  // PollKey does not use it
}

// TypeAhead is read before the line, so AB comes first and the typed c follows.
TEST_F(InputTest, TypeAheadIsSeenBeforeTheCallersKeys) {
  TypeAhead = "AB";
  Type("c\r");
  std::string result;
  InputField("", result, 10);
  EXPECT_EQ(result, "ABc");
}

}  // namespace
}  // namespace fenk::test
