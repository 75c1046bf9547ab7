// The status line on the screen's last row, drawn by the manager itself:
// the library's status keys do not grey when their command is disabled.
// The keys themselves are taken by the application; a click runs the
// entry's command. A window of its own, so that it is drawn outside the
// main widget.
#pragma once
#include <functional>
#include <string>

#include "manager/app/final_cut.h"
#include "manager/app/menu_model.h"

namespace fenk::manager::ui {

class StatusLineWidget : public finalcut::FWindow {
 public:
  StatusLineWidget(std::function<bool(int)> enabled, std::function<void(int)> run, finalcut::FWidget* parent);

  void onMouseUp(finalcut::FMouseEvent* ev) override;
  void adjustSize() override;

 private:
  void draw() override;

  std::function<bool(int)> enabled_;
  std::function<void(int)> run_;
  std::vector<std::pair<int, int>> spans_;  // columns (from, to) of each shown entry, in StatusLine() order
};

// "*** WORKING ***": a window without title or close box, shown while a
// long operation runs; the event loop does not run then, so it is drawn
// to the terminal at once. With another text (the busy box) it is as wide
// as the text needs, centred where the working box is.
class WorkingBox : public finalcut::FWindow {
 public:
  explicit WorkingBox(finalcut::FWidget* parent, const std::string& text = "*** WORKING ***");

 private:
  void draw() override;

  std::wstring text_;
};

}  // namespace fenk::manager::ui
