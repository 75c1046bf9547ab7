// The manager's own small controls on the screen library:
//   InputLine   a text field on a LineEditor, code page 437 throughout
//               (the library's line edit converts through the C locale and
//               refuses every key once the field is full);
//   FixedText   a line of code page 437 text; as a label it is linked to a
//               field (shown bright while the field has the focus, a click
//               on it moves there).
#pragma once
#include "manager/app/final_cut.h"
#include "manager/app/line_editor.h"

namespace fenk::manager::ui {

class InputLine : public finalcut::FWidget {
 public:
  InputLine(size_t maxLength, finalcut::FWidget* parent);

  std::string Text() const { return editor_.Text(); }
  void SetText(const std::string& text);
  const LineEditor& Editor() const { return editor_; }

  void onKeyPress(finalcut::FKeyEvent* ev) override;
  void onMouseDown(finalcut::FMouseEvent* ev) override;
  void onFocusIn(finalcut::FFocusEvent* ev) override;
  void onFocusOut(finalcut::FFocusEvent* ev) override;

 private:
  void draw() override;
  void PlaceCursor();

  LineEditor editor_;
};

class FixedText : public finalcut::FWidget {
 public:
  // link: the field a label belongs to, null for a heading.
  FixedText(const std::string& cp437, finalcut::FWidget* link, finalcut::FWidget* parent);

  void onMouseDown(finalcut::FMouseEvent* ev) override;

 private:
  void draw() override;

  std::wstring text_;
  finalcut::FWidget* link_;
};

}  // namespace fenk::manager::ui
