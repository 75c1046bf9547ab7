// The harness's ANSI terminal: what a caller's terminal program shows.
#include "support/ansi_screen.h"

#include <gtest/gtest.h>

namespace fenk::test {
namespace {

// The cursor column is 1-based and sits just after the last character, so "World" leaves it at 6.
// The 85 characters wrap at 80 columns: 80 of them fill row 3 and the other 5 go onto row 4.
TEST(AnsiScreen, TextLineEndsAndWrap) {
  AnsiScreen s;
  s.Feed("Hello\r\nWorld");
  EXPECT_EQ(s.RowTrimmed(1), "Hello");
  EXPECT_EQ(s.RowTrimmed(2), "World");
  EXPECT_EQ(s.CursorRow(), 2);
  EXPECT_EQ(s.CursorColumn(), 6);
  s.Feed("\r\n" + std::string(85, 'x'));
  EXPECT_EQ(s.Row(3), std::string(80, 'x'));
  EXPECT_EQ(s.RowTrimmed(4), "xxxxx");
}

TEST(AnsiScreen, ScrollsAtTheBottom) {
  AnsiScreen s;
  for (int i = 1; i <= 26; ++i) s.Feed("line " + std::to_string(i) + "\r\n");
  EXPECT_EQ(s.RowTrimmed(1), "line 3");
  EXPECT_EQ(s.RowTrimmed(24), "line 26");
  EXPECT_EQ(s.RowTrimmed(25), "");
}

TEST(AnsiScreen, ColoursBackspaceBellAndClears) {
  AnsiScreen s;
  s.Feed("\x1b[1;31mR\x1b[0mN\x1b[1;36;44mC");
  EXPECT_EQ(s.At(1, 1).fg, AnsiRed);
  EXPECT_TRUE(s.At(1, 1).bold);
  EXPECT_EQ(s.At(1, 2).fg, AnsiWhite);
  EXPECT_FALSE(s.At(1, 2).bold);
  EXPECT_EQ(s.At(1, 3).fg, AnsiCyan);
  EXPECT_EQ(s.At(1, 3).bg, AnsiBlue);
  // The two backspaces move the cursor from column 4 back to column 2, so X overwrites the N.
  s.Feed("\b\bX\a\a");
  EXPECT_EQ(s.RowTrimmed(1), "RXC");
  EXPECT_EQ(s.Bells(), 2);
  s.Feed("\x1b[5;10Hhere");
  EXPECT_EQ(s.Row(5).substr(9, 4), "here");
  s.Feed("\x1b[2J");
  EXPECT_EQ(s.Text(), "");
  EXPECT_EQ(s.CursorRow(), 1);
  s.Feed("a\fb");
  EXPECT_EQ(s.RowTrimmed(1), "b");
  EXPECT_EQ(s.FormFeeds(), 1);
  EXPECT_EQ(s.Clears(), 2);
  // Five sequences were fed: three colour settings, one cursor position and one erase. The form
  // feed clears the screen but counts toward Clears, not toward the escape sequences.
  EXPECT_EQ(s.EscapeSequences(), 5);
}

TEST(AnsiScreen, EraseToEndOfLineAndCursorMoves) {
  AnsiScreen s;
  // After "abcdef" the cursor is at column 7. Moving 3 left puts it at column 4, so erasing to the
  // end of the line removes d, e and f.
  s.Feed("abcdef\x1b[3D\x1b[K");
  EXPECT_EQ(s.RowTrimmed(1), "abc");
  s.Feed("\x1b[2B\x1b[2CZ");
  EXPECT_EQ(s.Row(3).substr(5, 1), "Z");
  // The saved position is row 3, column 7, just after Z. Q overwrites the a, and W lands beside Z
  // once the cursor is restored.
  s.Feed("\x1b[s\x1b[1;1HQ\x1b[uW");
  EXPECT_EQ(s.RowTrimmed(1), "Qbc");
  EXPECT_EQ(s.Row(3).substr(5, 2), "ZW");
}

}  // namespace
}  // namespace fenk::test
