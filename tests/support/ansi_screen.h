// A small ANSI terminal, as a caller's terminal program shows the door's
// output: 80x25 cells, CR, LF, BS, TAB, bell (counted), form feed (clears),
// and the escape sequences a BBS door sends: ESC[...m colours, ESC[2J (clears
// and homes the cursor, as ANSI.SYS does), ESC[K, cursor moves and
// positioning, save and restore. Bytes 128-255 are kept as code page 437.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace fenk::test {

struct AnsiCell {
  uint8_t ch = ' ';
  int fg = 7;       // ANSI colour 0-7 (black, red, green, yellow, blue, magenta, cyan, white)
  int bg = 0;
  bool bold = false;
  bool blink = false;
};

// ANSI colour numbers.
enum AnsiColour { AnsiBlack, AnsiRed, AnsiGreen, AnsiYellow, AnsiBlue, AnsiMagenta, AnsiCyan, AnsiWhite };

class AnsiScreen {
 public:
  static constexpr int Columns = 80;
  static constexpr int Rows = 25;

  AnsiScreen() { Clear(); }

  void Feed(std::string_view bytes);

  // Rows and columns are 1-based.
  std::string Row(int row) const;          // 80 characters
  std::string RowTrimmed(int row) const;   // without trailing blanks
  const AnsiCell& At(int row, int col) const;
  // The whole screen as text, one trimmed row per line, trailing empty rows dropped.
  std::string Text() const;
  bool Contains(std::string_view text) const;
  int CursorRow() const { return row_; }
  int CursorColumn() const { return col_; }
  int Bells() const { return bells_; }
  int FormFeeds() const { return formFeeds_; }
  int Clears() const { return clears_; }           // ESC[2J and form feeds
  int EscapeSequences() const { return escapes_; }

 private:
  void Clear();
  void Put(uint8_t ch);
  void LineFeed();
  void Sequence(char final, const std::string& params);

  std::array<std::array<AnsiCell, Columns>, Rows> cells_{};
  AnsiCell pen_;
  int row_ = 1, col_ = 1;
  int savedRow_ = 1, savedCol_ = 1;
  int bells_ = 0, formFeeds_ = 0, clears_ = 0, escapes_ = 0;
  enum class State { Text, Escape, Csi } state_ = State::Text;
  std::string params_;
};

}  // namespace fenk::test
