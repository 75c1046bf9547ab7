/*
 * Tests the in-memory 80 by 25 text screen. Output goes through a window that clips, wraps and
 * scrolls it, with the cursor given relative to that window. Colours are packed into one attribute
 * byte, control characters are handled, and a generation counter changes on each visible change.
 * Each test starts from Reset.
 */
#include "platform/screen.h"

#include <gtest/gtest.h>

namespace fenk::platform::screen {
namespace {

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
};

TEST_F(ScreenTest, ResetGivesWholeScreenGreyOnBlackCursorHome) {
  Write("junk");
  Window(10, 5, 20, 8);
  TextColor(14);
  Reset();
  EXPECT_EQ(WindowLeft(), 1);
  EXPECT_EQ(WindowTop(), 1);
  EXPECT_EQ(WindowRight(), 80);
  EXPECT_EQ(WindowBottom(), 25);
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
  EXPECT_EQ(TextAttr(), 0x07);
  EXPECT_EQ(RowText(1), std::string(80, ' '));
}

TEST_F(ScreenTest, WindowIsRelativeAndInvalidCallsAreIgnored) {
  Window(1, 24, 80, 25);
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
  GotoXY(62, 2);
  Write("Alt-H");
  // The window starts on screen row 24, so window row 2 is screen row 25. Five letters from column
  // 62 fill 62 to 66 and leave the cursor at 67.
  EXPECT_EQ(WindowText(25, 62, 66), "Alt-H");
  EXPECT_EQ(WhereX(), 67);
  EXPECT_EQ(WhereY(), 2);
  GotoXY(1, 3);  // outside the window: ignored
  EXPECT_EQ(WhereY(), 2);
  GotoXY(0, 1);
  EXPECT_EQ(WhereX(), 67);
  Window(5, 5, 4, 10);  // inverted: ignored
  // Right edge 81 is off the screen, so this call is ignored too and the window stays on rows 24
  // and 25.
  Window(1, 1, 81, 25);
  EXPECT_EQ(WindowTop(), 24);
  EXPECT_EQ(WindowRight(), 80);
  Window(1, 1, 80, 23);
  EXPECT_EQ(WindowBottom(), 23);
  // A valid Window call puts the cursor on its first row.
  EXPECT_EQ(CursorRow(), 1);
}

TEST_F(ScreenTest, WrapsAtTheWindowsRightEdge) {
  Window(11, 3, 15, 6);
  // The window is five columns wide, so "fg" wraps to the next row and the cursor stops at column
  // 3.
  Write("abcdefg");
  EXPECT_EQ(WindowText(3, 11, 15), "abcde");
  EXPECT_EQ(WindowText(4, 11, 15), "fg   ");
  EXPECT_EQ(CellAt(3, 16).ch, ' ');  // nothing outside the window
  EXPECT_EQ(WhereX(), 3);
  EXPECT_EQ(WhereY(), 2);
  Write("hij");  // fills the row exactly: the cursor moves to the next row
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 3);
}

TEST_F(ScreenTest, ScrollsOnlyInsideTheWindow) {
  WriteLn("outside above");
  GotoXY(1, 25);
  Write("status");
  Window(1, 2, 80, 4);
  TextBackground(1);
  // Four lines in a three-row window scroll once, so "one" is gone, while rows 1 and 25 outside
  // the window keep their text.
  Write("one\r\ntwo\r\nthree\r\nfour");
  EXPECT_EQ(RowText(1).substr(0, 13), "outside above");
  EXPECT_EQ(RowText(2).substr(0, 4), "two ");
  EXPECT_EQ(RowText(3).substr(0, 6), "three ");
  EXPECT_EQ(RowText(4).substr(0, 5), "four ");
  EXPECT_EQ(RowText(25).substr(0, 6), "status");
  // The row brought in by the scroll takes the current colours.
  EXPECT_EQ(CellAt(4, 80).attr, 0x17);
  EXPECT_EQ(WhereY(), 3);
}

TEST_F(ScreenTest, WritingTheLastCellOfTheScreenScrolls) {
  GotoXY(1, 1);
  Write("top");
  GotoXY(80, 25);
  Write("x");
  // Writing the last cell scrolls the whole screen up one row: x ends on row 24 and "top" leaves
  // row 1.
  EXPECT_EQ(CellAt(24, 80).ch, 'x');
  EXPECT_EQ(RowText(25), std::string(80, ' '));
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 25);
  EXPECT_EQ(RowText(1), std::string(80, ' '));
}

TEST_F(ScreenTest, ControlCharacters) {
  Window(5, 5, 30, 10);
  // Two backspaces go from column 4 back to 2, where X overwrites b.
  Write("abc\b\bX");
  EXPECT_EQ(WindowText(5, 5, 7), "aXc");
  Write("\b\b\b\b\b");  // stops at the window's left edge
  EXPECT_EQ(WhereX(), 1);
  Write("12\n");  // line feed keeps the column
  EXPECT_EQ(WhereX(), 3);
  EXPECT_EQ(WhereY(), 2);
  Write("Z\r");
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WindowText(6, 7, 7), "Z");
  const uint64_t bells = BellCount();
  Write("\a\a");
  EXPECT_EQ(BellCount(), bells + 2);
  EXPECT_EQ(WhereX(), 1);
  // Bells neither move the cursor nor write a cell.
  EXPECT_EQ(CellAt(6, 5).ch, ' ');
}

TEST_F(ScreenTest, ColoursAndBlink) {
  struct Case {
    int fg, bg;
    uint8_t attr;
  } cases[] = {
      {15, 0, 0x0F}, {2, 0, 0x02}, {8, 7, 0x78}, {99, 0, 0x83},  // 99: blinking cyan
      {16 + 4, 1, 0x94}, {14, 9, 0x1E},                           // background uses 3 bits
  };
  for (const Case& c : cases) {
    TextColor(c.fg);
    TextBackground(c.bg);
    EXPECT_EQ(TextAttr(), c.attr) << c.fg << " on " << c.bg;
  }
  TextColor(99);
  TextColor(12);  // a plain colour clears the blink
  EXPECT_EQ(TextAttr() & 0x80, 0);
  TextBackground(0);
  TextColor(99);
  Write("B");
  EXPECT_EQ(CellAt(1, 1).attr, 0x83);
}

TEST_F(ScreenTest, ClearsUseTheCurrentColours) {
  Write(std::string(80 * 3, '#'));
  Window(10, 2, 20, 3);
  TextBackground(4);
  GotoXY(3, 2);
  ClrEol();
  // The window's row 2 is screen row 3, and its column 3 is screen column 12. ClrEol blanks
  // columns 12 to 20 and keeps 1 to 11, 21 and 22.
  EXPECT_EQ(WindowText(3, 1, 22), std::string(11, '#') + std::string(9, ' ') + "##");
  EXPECT_EQ(CellAt(3, 20).attr, 0x47);
  EXPECT_EQ(WhereX(), 3);
  ClrScr();
  // ClrScr blanks only the window's columns 10 to 20 on rows 2 and 3, leaving columns 9 and 21 and
  // all of row 1.
  EXPECT_EQ(WindowText(2, 9, 21), "#" + std::string(11, ' ') + "#");
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
  EXPECT_EQ(RowText(1), std::string(80, '#'));
}

TEST_F(ScreenTest, GenerationMovesOnEveryVisibleChange) {
  uint64_t g = Generation();
  Write("a");
  EXPECT_GT(Generation(), g);
  g = Generation();
  GotoXY(5, 5);
  EXPECT_GT(Generation(), g);
  g = Generation();
  ClrEol();
  EXPECT_GT(Generation(), g);
}

}  // namespace
}  // namespace fenk::platform::screen
