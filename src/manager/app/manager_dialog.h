// One modal dialog of the manager built from its layout (dialog_layouts.h):
// the setup and text dialogs, the selector and the message boxes.
//
// Keys: Enter presses the default button (a focused button presses
// itself), Esc, F10 and the close box cancel; F9 asks the application to run
// the shell (it decides whether the shell is enabled); the other global keys
// (F2 ... F8, Alt-X, the menu bar's Alt letters) are swallowed, so nothing
// behind a modal dialog runs.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "manager/app/dialog_layouts.h"
#include "manager/app/final_cut.h"
#include "manager/app/text_widgets.h"

namespace fenk::manager::ui {

class ManagerDialog : public finalcut::FDialog {
 public:
  // keyHandler: global keys arriving here (F9); answers true when taken.
  ManagerDialog(const DialogLayout& layout, std::function<void(finalcut::FKey)> keyHandler,
                finalcut::FWidget* parent);

  // The form's texts into the fields (and, for the selector, the list).
  void Load(const Form& form, const std::vector<std::string>& listItems);
  // Runs the dialog modally; the command that ended it.
  Command Run();
  // The fields' texts, in form order (the selector: the focused item).
  Form Read() const;

  // Ends the dialog with command (F10 from the application).
  void Finish(int command);

  void onKeyPress(finalcut::FKeyEvent* ev) override;

 protected:
  void onClose(finalcut::FCloseEvent* ev) override;

 private:
  std::vector<InputLine*> fields_;
  finalcut::FListBox* list_ = nullptr;
  std::vector<std::string> listItems_;
  std::string hotLetters_;
  int defaultCommand_ = CommandCancel;
  int result_ = CommandCancel;
  std::function<void(finalcut::FKey)> keyHandler_;
};

}  // namespace fenk::manager::ui
