// ManagerApp: the manager's application on the screen library, the main
// widget of the library's application object (which holds one child). It owns the
// menu bar, the status line and the desktop, implements the logic's UiPort
// (dialogs, message boxes, the working box) and dispatches every command:
// keys, menu items and status keys all come to Dispatch, which asks the gate
// (menu_model.h) whether the command may run now, greys the command sets
// the command names while it runs and redraws after it.
#pragma once
#include <map>
#include <memory>
#include <vector>

#include "manager/app/final_cut.h"
#include "manager/app/menu_model.h"
#include "manager/loaded_setup.h"
#include "manager/manager_port.h"

namespace fenk::manager::ui {

class ManagerDialog;
class StatusLineWidget;
class WorkingBox;

class ManagerApp : public finalcut::FWidget, public UiPort {
 public:
  ManagerApp(ManagerState& state, ShellPort& shell, finalcut::FApplication* application);
  ~ManagerApp() override;

  void Dispatch(int command);
  bool Enabled(int command) const { return CommandEnabled(command, gate_.sets); }
  // Draws the whole screen anew (after a command, after a child program).
  void RedrawAll();

  // UiPort
  Command RunDialog(const DialogRequest& request, Form& form) override;
  Command MessageBox(BoxKind kind, const std::string& text) override;
  void ShowWorkingBox() override;
  void RemoveWorkingBox() override;
  void ShowBusyBox(const std::string& text) override;
  void RemoveBusyBox() override;

  void onKeyPress(finalcut::FKeyEvent* ev) override;

 private:
  void BuildMenuBar();
  void SetSets(const EnabledSets& sets);
  Command RunModal(ManagerDialog& dialog);
  void DialogKey(finalcut::FKey key);

  ManagerState& state_;
  ShellPort& shell_;
  GateState gate_;
  // The menu bar, its menus and their items: destroyed in the opposite order
  // of their making (the library's menus may not be deleted by their bar).
  std::unique_ptr<finalcut::FMenuBar> menuBar_;
  std::vector<std::unique_ptr<finalcut::FMenu>> menus_;
  std::vector<std::unique_ptr<finalcut::FMenuItem>> items_;
  std::multimap<int, finalcut::FMenuItem*> menuItems_;
  StatusLineWidget* statusLine_ = nullptr;
  std::vector<ManagerDialog*> dialogs_;
  WorkingBox* workingBox_ = nullptr;
  WorkingBox* busyBox_ = nullptr;
};

// The library's application object. Its event loop ends the program on a
// caught SIGTERM or SIGHUP, outside the signal handler.
class ManagerApplication : public finalcut::FApplication {
 public:
  using finalcut::FApplication::FApplication;

 protected:
  void processExternalUserEvent() override;

 private:
  bool handlersSet_ = false;
};

// The shortcut a key stands for (ShortcutKey::None for others).
ShortcutKey ShortcutOf(finalcut::FKey key);

}  // namespace fenk::manager::ui
