/*
 * Text controls that keep code page 437 bytes. InputLine hands keys and clicks to a LineEditor and
 * draws the window of text starting at the editor's FirstShown column, padded to the field width
 * with the cursor placed relative to that column. FixedText draws a clipped label whose colour
 * follows its linked field's focus. Because InputLine redraws its parent on each focus change, the
 * labels pick up the new focus.
 */
#include "manager/app/text_widgets.h"

#include "manager/app/cp437_text.h"

namespace fenk::manager::ui {

using finalcut::FKey;
using finalcut::FPoint;

InputLine::InputLine(size_t maxLength, finalcut::FWidget* parent) : finalcut::FWidget(parent), editor_(maxLength) {
  setFocusable(true);
  setVisibleCursor(true);
}

void InputLine::SetText(const std::string& text) {
  editor_.SetText(text);
  redraw();
}

void InputLine::draw() {
  const auto& theme = getColorTheme();
  const bool focused = hasFocus();
  const size_t width = getWidth();
  const size_t first = editor_.FirstShown(width);
  const std::string& text = editor_.Text();
  // If the first shown column lies past the end, the field shows only padding.
  std::string shown = first < text.size() ? text.substr(first, width) : std::string();
  shown.resize(width, ' ');
  // A marked text is shown with foreground and background swapped across the whole field.
  if (focused && editor_.Marked())
    setColor(theme->inputfield_active_focus_bg, theme->inputfield_active_focus_fg);
  else if (focused)
    setColor(theme->inputfield_active_focus_fg, theme->inputfield_active_focus_bg);
  else
    setColor(theme->inputfield_active_fg, theme->inputfield_active_bg);
  print() << FPoint{1, 1} << Cp437ToWide(shown);
  PlaceCursor();
}

void InputLine::PlaceCursor() {
  const size_t first = editor_.FirstShown(getWidth());
  // With the cursor at 12 and the first shown column at 5, the screen cursor goes to column 8.
  setCursorPos(FPoint{int(editor_.Cursor() - first) + 1, 1});
}

void InputLine::onKeyPress(finalcut::FKeyEvent* ev) {
  const FKey key = ev->key();
  // Checked before the switch, so 0x7F deletes backwards.
  if (uint32_t(key) == 0x7F) {  // DEL as some terminals send Backspace
    editor_.Backspace();
    ev->accept();
    redraw();
    return;
  }
  switch (key) {
    case FKey::Left: editor_.Left(); break;
    case FKey::Right: editor_.Right(); break;
    case FKey::Home: editor_.Home(); break;
    case FKey::End: editor_.End(); break;
    case FKey::Backspace:
    case FKey::Erase: editor_.Backspace(); break;
    case FKey::Del_char: editor_.Delete(); break;
    case FKey::Insert: editor_.ToggleInsert(); break;
    default: {
      const auto code = uint32_t(key);
      // Tab, Enter, Esc and the function and Alt keys belong to the dialog.
      if (code < 0x20 || code >= 0x110000 || code == 0x7F) return;
      const int b = TypedCp437(code);
      // Beeps when the key has no code page 437 byte or the editor refuses the byte.
      if (b < 0 || !editor_.Type(uint8_t(b))) finalcut::FVTerm::getFOutput()->beep();
      break;
    }
  }
  ev->accept();
  redraw();
}

void InputLine::onMouseDown(finalcut::FMouseEvent* ev) {
  if (ev->getButton() != finalcut::MouseButton::Left) return;
  // The widget that held the focus is redrawn so it drops its focus colours.
  if (!hasFocus()) {
    auto focused = getFocusWidget();
    setFocus();
    if (focused) focused->redraw();
  }
  editor_.Home();
  const size_t first = editor_.FirstShown(getWidth());
  // The cursor starts from Home and steps Right until it reaches the clicked column's offset. A
  // click at x = 5 with first = 0 takes at most 4 steps.
  for (int x = 1; x < ev->getX() && editor_.Cursor() < first + size_t(ev->getX() - 1); ++x) editor_.Right();
  redraw();
}

// The whole dialog is drawn again so that the field's label follows the focus.
void InputLine::onFocusIn(finalcut::FFocusEvent*) {
  // Entering the field marks all of its text.
  editor_.MarkAll();
  if (auto parent = getParentWidget()) parent->redraw();
}

void InputLine::onFocusOut(finalcut::FFocusEvent*) {
  editor_.Home();
  if (auto parent = getParentWidget()) parent->redraw();
}

FixedText::FixedText(const std::string& cp437, finalcut::FWidget* link, finalcut::FWidget* parent)
    : finalcut::FWidget(parent), text_(Cp437ToWide(cp437)), link_(link) {
  setFocusable(false);
}

void FixedText::draw() {
  const auto& theme = getColorTheme();
  if (link_ && link_->hasFocus())
    setColor(theme->label_emphasis_fg, theme->dialog_bg);
  else
    setColor(theme->label_fg, theme->dialog_bg);
  // Text wider than the widget is cut off at its width.
  std::wstring shown = text_.substr(0, getWidth());
  print() << FPoint{1, 1} << shown;
}

void FixedText::onMouseDown(finalcut::FMouseEvent* ev) {
  // A heading has no link, so clicks on it do nothing.
  if (!link_ || ev->getButton() != finalcut::MouseButton::Left) return;
  auto focused = getFocusWidget();
  link_->setFocus();
  if (focused) focused->redraw();
  link_->redraw();
}

}  // namespace fenk::manager::ui
