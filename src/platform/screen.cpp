// The local text screen model: behaves like the PC text mode driven through a
// text-window library (window-relative cursor, wrap and scroll inside the
// window, invalid windows and positions ignored).
#include "platform/screen.h"

#include <algorithm>

namespace fenk::platform::screen {
namespace {

struct State {
  Cell cells[Rows][Columns];
  // Window and cursor are kept in absolute 1-based coordinates; GotoXY, WhereX and WhereY convert
  // from and to window-relative values.
  int left = 1, top = 1, right = Columns, bottom = Rows;  // window, absolute
  int x = 1, y = 1;                                       // cursor, absolute
  uint8_t attr = 0x07;
  uint64_t bells = 0;
  // Bumped once per public call that changes cells, cursor or window, not once per character;
  // colour changes leave it alone.
  uint64_t generation = 0;
};

State& S() {
  static State s;
  return s;
}

void Fill(int row, int fromCol, int toCol) {
  State& s = S();
  // Cleared cells take the current attribute, so clearing after TextBackground paints the new
  // background.
  for (int c = fromCol; c <= toCol; ++c) s.cells[row - 1][c - 1] = Cell{' ', s.attr};
}

void ScrollUp() {
  State& s = S();
  // Row index r is absolute row r+1, so each pass moves one window row up. With a window on rows
  // 5..10, rows 6..10 land on 5..9 and row 10 is blanked; columns outside the window stay put.
  for (int r = s.top; r < s.bottom; ++r)
    std::copy(&s.cells[r][s.left - 1], &s.cells[r][s.right], &s.cells[r - 1][s.left - 1]);
  Fill(s.bottom, s.left, s.right);
}

void LineFeed() {
  State& s = S();
  if (s.y < s.bottom)
    ++s.y;
  else
    ScrollUp();
}

void Put(uint8_t ch) {
  State& s = S();
  switch (ch) {
    case 7:
      ++s.bells;
      return;
    case 8:
      // Backspace only moves the cursor, stopping at the window's left edge; the cell keeps its
      // character.
      if (s.x > s.left) --s.x;
      return;
    case 10:
      LineFeed();
      return;
    case 13:
      s.x = s.left;
      return;
    default:
      s.cells[s.y - 1][s.x - 1] = Cell{ch, s.attr};
      // The wrap comes right after the last column is written, so the cursor never rests past the
      // window's right edge.
      if (++s.x > s.right) {
        s.x = s.left;
        LineFeed();
      }
  }
}

}  // namespace

void Reset() {
  State& s = S();
  s.left = 1, s.top = 1, s.right = Columns, s.bottom = Rows;
  s.attr = 0x07;
  for (int r = 1; r <= Rows; ++r) Fill(r, 1, Columns);
  s.x = 1, s.y = 1;
  ++s.generation;
}

void Window(int x1, int y1, int x2, int y2) {
  // An invalid rectangle is ignored, keeping the old window and cursor; a valid one homes the
  // cursor to its top left.
  if (x1 < 1 || y1 < 1 || x1 > x2 || y1 > y2 || x2 > Columns || y2 > Rows) return;
  State& s = S();
  s.left = x1, s.top = y1, s.right = x2, s.bottom = y2;
  s.x = x1, s.y = y1;
  ++s.generation;
}

void GotoXY(int x, int y) {
  State& s = S();
  // In a window whose left edge is 10, GotoXY(1,1) puts the cursor at absolute column 10.
  if (x < 1 || y < 1 || x > s.right - s.left + 1 || y > s.bottom - s.top + 1) return;
  s.x = s.left + x - 1;
  s.y = s.top + y - 1;
  ++s.generation;
}

int WhereX() { return S().x - S().left + 1; }
int WhereY() { return S().y - S().top + 1; }
int WindowTop() { return S().top; }
int WindowBottom() { return S().bottom; }
int WindowLeft() { return S().left; }
int WindowRight() { return S().right; }

void TextColor(int colour) {
  State& s = S();
  uint8_t fg = static_cast<uint8_t>(colour & 0x0F);
  // TextColor(17) gives foreground 1 with the blink bit. The 0x70 mask keeps the background and
  // drops any earlier blink bit.
  if (colour > 15) fg |= 0x80;
  s.attr = static_cast<uint8_t>((s.attr & 0x70) | fg);
}

void TextBackground(int colour) {
  State& s = S();
  // Only colours 0-7 fit the background; the foreground and blink bits are kept.
  s.attr = static_cast<uint8_t>((s.attr & 0x8F) | ((colour & 0x07) << 4));
}

uint8_t TextAttr() { return S().attr; }
void SetTextAttr(uint8_t attr) { S().attr = attr; }

void Write(std::string_view text) {
  for (char ch : text) Put(static_cast<uint8_t>(ch));
  ++S().generation;
}

void WriteChar(char ch) {
  Put(static_cast<uint8_t>(ch));
  ++S().generation;
}

void WriteLn(std::string_view text) {
  Write(text);
  // Goes through Write, so the CR LF wraps and scrolls like text, and the change counter rises
  // twice.
  Write("\r\n");
}

void ClrScr() {
  State& s = S();
  for (int r = s.top; r <= s.bottom; ++r) Fill(r, s.left, s.right);
  s.x = s.left, s.y = s.top;
  ++s.generation;
}

void ClrEol() {
  State& s = S();
  Fill(s.y, s.x, s.right);
  ++s.generation;
}

Cell CellAt(int row, int col) {
  // A position off the screen reads as a blank light-grey cell.
  if (row < 1 || row > Rows || col < 1 || col > Columns) return Cell{};
  return S().cells[row - 1][col - 1];
}

std::string RowText(int row) { return WindowText(row, 1, Columns); }

std::string WindowText(int row, int fromCol, int toCol) {
  std::string out;
  // Columns are clamped to 1..80, so an out-of-range span yields the part on screen; a row off the
  // screen yields an empty string.
  if (row < 1 || row > Rows) return out;
  fromCol = std::max(fromCol, 1);
  toCol = std::min(toCol, Columns);
  for (int c = fromCol; c <= toCol; ++c) out += static_cast<char>(S().cells[row - 1][c - 1].ch);
  return out;
}

int CursorColumn() { return S().x; }
int CursorRow() { return S().y; }

uint64_t BellCount() { return S().bells; }
uint64_t Generation() { return S().generation; }

}  // namespace fenk::platform::screen
