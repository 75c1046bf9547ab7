/*
 * Draws the status line on the desktop's bottom row and turns a left click into the command of the
 * entry under the mouse. Each draw pass records, in StatusLine() order, the columns every entry
 * took, and onMouseUp looks up the click in those spans by the same index. WorkingBox draws a
 * framed box around one line of text, sized to the text and kept centred on the same point.
 */
#include "manager/app/status_line.h"

#include <algorithm>

#include "manager/app/cp437_text.h"

namespace fenk::manager::ui {

using finalcut::FPoint;
using finalcut::FSize;

// enabled decides whether an entry is drawn grey, and run receives an entry's command when it is
// clicked.
StatusLineWidget::StatusLineWidget(std::function<bool(int)> enabled, std::function<void(int)> run,
                                   finalcut::FWidget* parent)
    : finalcut::FWindow(parent), enabled_(std::move(enabled)), run_(std::move(run)) {
  setFocusable(false);
  ignorePadding();
  adjustSize();
}

void StatusLineWidget::adjustSize() {
  finalcut::FWindow::adjustSize();
  // This keeps the window one row high across the full desktop width on its last row; the
  // constructor calls it once for the starting size.
  setGeometry(FPoint{1, int(getDesktopHeight())}, FSize{getDesktopWidth(), 1}, false);
}

void StatusLineWidget::draw() {
  const auto& theme = getColorTheme();
  // The spans are rebuilt on every draw, so clicks are always matched against the layout last
  // drawn.
  spans_.clear();
  int x = 1;
  setColor(theme->statusbar_fg, theme->statusbar_bg);
  print() << FPoint{1, 1} << std::wstring(getWidth(), L' ');
  for (const StatusKeyDef& key : StatusLine()) {
    if (key.text.empty()) {
      // An empty entry gets the span (0, -1), which no column can fall inside, so index i still
      // pairs spans_[i] with StatusLine()[i].
      spans_.emplace_back(0, -1);
      continue;
    }
    const bool on = enabled_(key.command);
    // For "~F2~ EditASetup" starting at x = 1, from is 2, "F2" fills columns 2–3 and " EditASetup"
    // fills columns 4–14, leaving x at 15. The span is (2, 15), and the next entry starts at
    // column 17.
    const int from = x + 1;
    x = from;
    bool hot = false;
    std::string part;
    auto flush = [&] {
      if (part.empty()) return;
      // A disabled entry is greyed as a whole, hot letters included.
      if (!on)
        setColor(theme->menu_inactive_fg, theme->statusbar_bg);
      else if (hot)
        setColor(theme->statusbar_hotkey_fg, theme->statusbar_hotkey_bg);
      else
        setColor(theme->statusbar_fg, theme->statusbar_bg);
      print() << FPoint{x, 1} << Cp437ToWide(part);
      x += int(part.size());
      part.clear();
    };
    for (const char c : key.text) {
      if (c == '~') {
        flush();
        // A tilde only switches the hot colour on or off; it is never printed and takes no column.
        hot = !hot;
      } else {
        part += c;
      }
    }
    flush();
    spans_.emplace_back(from, x);
    x += 1;
  }
}

void StatusLineWidget::onMouseUp(finalcut::FMouseEvent* ev) {
  if (ev->getButton() != finalcut::MouseButton::Left) return;
  const auto& keys = StatusLine();
  // Before the first draw spans_ is empty, so a click does nothing.
  for (size_t i = 0; i < spans_.size() && i < keys.size(); ++i)
    if (ev->getX() >= spans_[i].first && ev->getX() <= spans_[i].second) {
      run_(keys[i].command);
      return;
    }
}

WorkingBox::WorkingBox(finalcut::FWidget* parent, const std::string& text)
    : finalcut::FWindow(parent), text_(text.begin(), text.end()) {
  // (30, 10, 49, 15) on the desktop, which starts below the menu bar.
  const int width = int(text_.size()) + 4;
  // Width is the text plus a frame and a blank on each side. "*** WORKING ***" gives 19 and x =
  // 31; a 29-wide text gives x = 26, keeping the centre. The max stops long texts from going off
  // the left edge.
  setGeometry(FPoint{std::max(1, 31 - (width - 19) / 2), 12}, FSize{size_t(width), 5}, false);
}

void WorkingBox::draw() {
  const auto& theme = getColorTheme();
  setColor(theme->dialog_fg, theme->dialog_bg);
  const size_t inside = text_.size() + 2;
  const std::wstring rule(inside, L'─');
  print() << FPoint{1, 1} << (L"┌" + rule + L"┐");
  // Rows 2–4 are blank inside the frame, and the text goes on the middle row after the left border
  // and one blank.
  for (int y = 2; y <= 4; ++y) print() << FPoint{1, y} << (L"│" + std::wstring(inside, L' ') + L"│");
  print() << FPoint{1, 5} << (L"└" + rule + L"┘");
  print() << FPoint{3, 3} << text_;
}

}  // namespace fenk::manager::ui
