// The local text screen: an 80x25 model of character and attribute cells with
// a text window, cursor and colours, as the PC's text mode with a window
// facility offers it. Coordinates in the calls are 1-based and relative to the
// current window, as the door expects; Cell/RowText use absolute 1-based rows
// and columns. Characters are code page 437 bytes.
//
// Writes interpret BEL (7: beep), BS (8: cursor left within the window),
// LF (10: next line, scrolling the window) and CR (13: column 1); every other
// byte is shown as its glyph. Writing past the window's right edge wraps;
// writing below its bottom scrolls the window up.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace fenk::platform::screen {

constexpr int Columns = 80;
constexpr int Rows = 25;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;  // low nibble foreground, bits 4-6 background, bit 7 blink
};

void Reset();  // whole-screen window, light grey on black, cleared, cursor home

void Window(int x1, int y1, int x2, int y2);  // absolute columns/rows, inclusive
void GotoXY(int x, int y);                    // window-relative
int WhereX();                                 // window-relative column
int WhereY();                                 // window-relative row
int WindowTop();
int WindowBottom();
int WindowLeft();
int WindowRight();

// Colour 0-15; 16 and above give blinking text in colour mod 16.
void TextColor(int colour);
void TextBackground(int colour);
uint8_t TextAttr();
void SetTextAttr(uint8_t attr);

void Write(std::string_view text);
void WriteChar(char ch);
void WriteLn(std::string_view text = {});  // text, then CR LF
void ClrScr();                              // clears the window, cursor to its top left
void ClrEol();                              // clears to the window's right edge

Cell CellAt(int row, int col);              // absolute, 1-based
std::string RowText(int row);               // absolute row, 80 characters
std::string WindowText(int row, int fromCol, int toCol);  // absolute, inclusive

// Bell count and a change counter, for the renderer and for tests.
uint64_t BellCount();
uint64_t Generation();

// Cursor position, absolute and 1-based (for the renderer).
int CursorColumn();
int CursorRow();

}  // namespace fenk::platform::screen
