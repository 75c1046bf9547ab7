/*
 * Emulates the terminal a caller sees. Feed passes each byte through a three-state machine (plain
 * text, just after ESC, inside a CSI sequence): printable bytes go to Put at the cursor with the
 * current pen, and a finished CSI sequence goes to Sequence, which reads its parameters through
 * Numbers and Param. The cursor is 1-based. After the last column is written, col_ stays at
 * Columns + 1, and the wrap to the next line happens only when the next character arrives. Row,
 * At, Text and Contains read the cell grid back for test assertions.
 */
#include "ansi_screen.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace fenk::test {
namespace {

// Splits "1;;31" into {1, -1, 31}. An empty part becomes -1 so that Param can tell it from an
// explicit 0, and an empty string gives {-1}.
std::vector<int> Numbers(const std::string& params) {
  std::vector<int> out;
  size_t start = 0;
  for (;;) {
    const size_t semi = params.find(';', start);
    const std::string part = params.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
    out.push_back(part.empty() ? -1 : std::atoi(part.c_str()));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return out;
}

// Returns parameter i, or fallback when it is absent or was empty (negative). So "ESC[H" and
// "ESC[;5H" both put the cursor on row 1.
int Param(const std::vector<int>& n, size_t i, int fallback) {
  return i < n.size() && n[i] >= 0 ? n[i] : fallback;
}

}  // namespace

// Blanks every cell in the pen's colours, without bold or blink, and homes the cursor. It runs
// from the constructor, for ESC[2J and for form feed.
void AnsiScreen::Clear() {
  for (auto& row : cells_)
    for (auto& cell : row) cell = AnsiCell{' ', pen_.fg, pen_.bg, false, false};
  row_ = col_ = 1;
}

void AnsiScreen::LineFeed() {
  if (row_ < Rows) {
    ++row_;
    return;
  }
  // On the bottom row the screen scrolls instead: rotate moves row 2 to the top and the old top
  // row to the end, where it is blanked. The cursor stays on row 25.
  std::rotate(cells_.begin(), cells_.begin() + 1, cells_.end());
  for (auto& cell : cells_[Rows - 1]) cell = AnsiCell{' ', pen_.fg, pen_.bg, false, false};
}

void AnsiScreen::Put(uint8_t ch) {
  if (col_ > Columns) {  // wrap pending from the last column
    col_ = 1;
    LineFeed();
  }
  // The cell takes the pen's colours and bold and blink flags.
  AnsiCell cell = pen_;
  cell.ch = ch;
  cells_[static_cast<size_t>(row_ - 1)][static_cast<size_t>(col_ - 1)] = cell;
  // This may leave col_ at 81, which marks a pending wrap for the next Put.
  ++col_;
}

void AnsiScreen::Sequence(char final, const std::string& params) {
  // Every CSI sequence is counted, including ones the switch ignores.
  ++escapes_;
  const std::vector<int> n = Numbers(params);
  switch (final) {
    case 'm':
      for (size_t i = 0; i < n.size(); ++i) {
        // An empty parameter counts as 0, so "ESC[m" resets the pen and "ESC[;1m" resets it and
        // then sets bold.
        const int p = n[i] < 0 ? 0 : n[i];
        // Reset gives the default cell: white (7) on black (0), no bold, no blink.
        if (p == 0) pen_ = AnsiCell{};
        else if (p == 1) pen_.bold = true;
        else if (p == 5) pen_.blink = true;
        else if (p == 22) pen_.bold = false;
        else if (p == 25) pen_.blink = false;
        else if (p >= 30 && p <= 37) pen_.fg = p - 30;
        else if (p == 39) pen_.fg = 7;
        else if (p >= 40 && p <= 47) pen_.bg = p - 40;
        else if (p == 49) pen_.bg = 0;
      }
      break;
    case 'J':
      // Mode 2 clears the screen and homes the cursor. Mode 0 erases from the cursor to the end of
      // the screen to default cells, not pen colours, and leaves the cursor where it is. Other
      // modes do nothing.
      if (Param(n, 0, 0) == 2) {
        Clear();
        ++clears_;
      } else if (Param(n, 0, 0) == 0) {
        // At a pending wrap (col_ 81) this loop is empty and only the rows below are erased.
        for (int c = col_; c <= Columns; ++c) cells_[static_cast<size_t>(row_ - 1)][static_cast<size_t>(c - 1)] = AnsiCell{};
        for (int r = row_ + 1; r <= Rows; ++r) cells_[static_cast<size_t>(r - 1)].fill(AnsiCell{});
      }
      break;
    case 'K': {
      const int mode = Param(n, 0, 0);
      // Mode 0 erases from the cursor to the line end, 1 from column 1 to the cursor, 2 the whole
      // line. std::min stops mode 1 at column 80 when col_ is 81.
      const int from = mode == 0 ? col_ : 1;
      const int to = mode == 1 ? col_ : Columns;
      for (int c = from; c <= std::min(to, Columns); ++c)
        cells_[static_cast<size_t>(row_ - 1)][static_cast<size_t>(c - 1)] = AnsiCell{' ', pen_.fg, pen_.bg};
      break;
    }
    case 'H':
    case 'f':
      // Row and column default to 1 and are clamped, so ESC[30;90H lands on row 25, column 80.
      row_ = std::clamp(Param(n, 0, 1), 1, Rows);
      col_ = std::clamp(Param(n, 1, 1), 1, Columns);
      break;
    case 'A':
      row_ = std::max(1, row_ - Param(n, 0, 1));
      break;
    case 'B':
      row_ = std::min(Rows, row_ + Param(n, 0, 1));
      break;
    case 'C':
      col_ = std::min(Columns, col_ + Param(n, 0, 1));
      break;
    case 'D':
      // col_ is capped at 80 first, so ESC[5D at a pending wrap (81) goes to 75.
      col_ = std::max(1, std::min(col_, Columns) - Param(n, 0, 1));
      break;
    case 's':
      savedRow_ = row_, savedCol_ = col_;
      break;
    case 'u':
      row_ = savedRow_, col_ = savedCol_;
      break;
    default:
      break;
  }
}

void AnsiScreen::Feed(std::string_view bytes) {
  for (const char c : bytes) {
    const uint8_t ch = static_cast<uint8_t>(c);
    switch (state_) {
      case State::Escape:
        // An ESC followed by anything other than '[' counts as one sequence. The byte after ESC is
        // swallowed and nothing else happens.
        if (ch == '[') {
          state_ = State::Csi;
          params_.clear();
        } else {
          state_ = State::Text;
          ++escapes_;
        }
        continue;
      case State::Csi:
        // Digits, ';' and '?' collect into params_, and the first other byte ends the sequence as
        // its final letter.
        if ((ch >= '0' && ch <= '9') || ch == ';' || ch == '?') {
          params_ += static_cast<char>(ch);
        } else {
          state_ = State::Text;
          Sequence(static_cast<char>(ch), params_);
        }
        continue;
      case State::Text:
        break;
    }
    switch (ch) {
      case 27:
        state_ = State::Escape;
        break;
      case 7:
        ++bells_;
        break;
      case 8:
        // Backspace never goes left of column 1, and from a pending wrap it lands on 79.
        col_ = std::max(1, std::min(col_, Columns) - 1);
        break;
      case 9:
        // Tab stops are every 8 columns: 1 goes to 9, 9 goes to 17, and 75 would give 81 but is
        // held at 80.
        col_ = std::min(Columns, ((std::min(col_, Columns) - 1) / 8 + 1) * 8 + 1);
        break;
      case 10:
        LineFeed();
        break;
      case 12:
        Clear();
        ++formFeeds_;
        ++clears_;
        break;
      case 13:
        col_ = 1;
        break;
      default:
        // Other control bytes are dropped, and bytes 128 to 255 are stored unchanged.
        if (ch >= 32) Put(ch);
        break;
    }
  }
}

std::string AnsiScreen::Row(int row) const {
  std::string out;
  // A row outside 1..25 gives an empty string, not 80 blanks.
  if (row < 1 || row > Rows) return out;
  for (const AnsiCell& cell : cells_[static_cast<size_t>(row - 1)]) out += static_cast<char>(cell.ch);
  return out;
}

std::string AnsiScreen::RowTrimmed(int row) const {
  std::string out = Row(row);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

const AnsiCell& AnsiScreen::At(int row, int col) const {
  // Positions off the screen return a shared default cell, so callers always get a valid
  // reference.
  static const AnsiCell outside;
  if (row < 1 || row > Rows || col < 1 || col > Columns) return outside;
  return cells_[static_cast<size_t>(row - 1)][static_cast<size_t>(col - 1)];
}

std::string AnsiScreen::Text() const {
  std::vector<std::string> rows;
  for (int r = 1; r <= Rows; ++r) rows.push_back(RowTrimmed(r));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  std::string out;
  for (const std::string& r : rows) out += r + "\n";
  return out;
}

bool AnsiScreen::Contains(std::string_view text) const {
  // Each row is searched on its own, so text that wraps from one row onto the next is not found.
  for (int r = 1; r <= Rows; ++r)
    if (Row(r).find(text) != std::string::npos) return true;
  return false;
}

}  // namespace fenk::test
