/*
 * Lays out the manager's message boxes. WrapText breaks the text into lines, and BoxLayoutOf sizes
 * and centres the box around those lines. BoxLayoutOf then adds one Heading control for each line
 * it shows and a row of buttons near the bottom.
 */
#include "manager/app/box_layout.h"

#include <algorithm>

namespace fenk::manager::ui {

std::vector<std::string> WrapText(const std::string& text, int width) {
  std::vector<std::string> lines;
  const size_t w = size_t(std::max(width, 1));
  std::string rest = text;
  auto trimEnd = [](std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  // Each pass cuts one line at the last blank within w and restarts rest at the first non-blank
  // after the cut. For example, "abc def ghi" at width 5 gives "abc", "def" and "ghi".
  while (rest.size() > w) {
    size_t cut = rest.rfind(' ', w);
    size_t next = cut;
    // With no blank in reach, or only a blank at position 0, the word itself is cut at w. For
    // example, "abcdefgh" at width 5 gives "abcde" and "fgh".
    if (cut == std::string::npos || cut == 0) {
      cut = w;
      next = w;
    }
    lines.push_back(trimEnd(rest.substr(0, cut)));
    next = rest.find_first_not_of(' ', next);
    rest = next == std::string::npos ? std::string() : rest.substr(next);
  }
  // An empty text still yields one empty line, so a box always has at least one text row.
  if (!rest.empty() || lines.empty()) lines.push_back(trimEnd(rest));
  return lines;
}

DialogLayout BoxLayoutOf(BoxKind kind, const std::string& text, int desktopWidth, int desktopHeight) {
  DialogLayout box;
  box.title = kind == BoxKind::Error ? "Error" : kind == BoxKind::Information ? "Information" : "Confirm";

  const std::vector<std::string> lines = WrapText(text, BoxTextWidth);
  constexpr int normalRows = BoxHeight - 5;  // rows 2..5 of the 9
  // The box keeps its normal height until the text needs more. For example, 2 lines give 9 rows
  // and 6 lines give 11, capped at the desktop height, but never below 9.
  const int height = std::clamp(int(lines.size()) + 5, BoxHeight, std::max(desktopHeight, BoxHeight));
  // On a desktop too short for all lines, only height - 5 rows are shown and the rest are left
  // out.
  const int shownRows = std::min(int(lines.size()), std::max(height - 5, normalRows));
  const int left = std::max((desktopWidth - BoxWidth) / 2, 0);
  const int top = std::max((desktopHeight - height) / 2, 0);
  box.bounds = {left, top, left + BoxWidth, top + height};

  for (int i = 0; i < shownRows; ++i) {
    Control line;
    line.kind = ControlKind::Heading;
    line.bounds = {BoxTextLeft, BoxTextTop + i, BoxTextLeft + BoxTextWidth, BoxTextTop + i + 1};
    line.text = lines[size_t(i)];
    box.controls.push_back(line);
  }

  struct Key {
    const char* text;
    int command;
  };
  std::vector<Key> keys;
  if (kind == BoxKind::Question)
    keys = {{"~Y~es", CommandYes}, {"~N~o", CommandNo}};
  else
    keys = {{"O~K~", CommandOk}};
  constexpr int buttonWidth = 10, gap = 2;
  // The buttons are centred: two buttons take 10 + 2 + 10 = 22 columns, so x starts at 9; a single
  // OK button starts at 15.
  const int total = int(keys.size()) * buttonWidth + int(keys.size() - 1) * gap;
  int x = (BoxWidth - total) / 2;
  const int y = height - 3;
  for (size_t k = 0; k < keys.size(); ++k) {
    Control button;
    button.kind = ControlKind::Button;
    button.bounds = {x, y, x + buttonWidth, y + 2};
    button.text = keys[k].text;
    button.command = keys[k].command;
    button.isDefault = k == 0;
    box.controls.push_back(button);
    x += buttonWidth + gap;
  }
  return box;
}

}  // namespace fenk::manager::ui
