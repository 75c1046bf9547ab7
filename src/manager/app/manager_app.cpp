#include "manager/app/manager_app.h"

#include <algorithm>

#include "manager/app/box_layout.h"
#include "manager/app/cp437_text.h"
#include "manager/app/manager_dialog.h"
#include "manager/app/status_line.h"
#include "manager/app/terminal_handover.h"
#include "platform/runtime_error.h"

namespace fenk::manager::ui {

using finalcut::FKey;

namespace {

// Exit code of an end by SIGTERM or SIGHUP, as shells report a signal.
constexpr int SignalExitBase = 128;

finalcut::FString MenuText(const std::string& text) { return finalcut::FString{HotLetterToWide(text)}; }

// The item's text with its key text at the right, lined up in its menu.
std::string PaddedItem(const MenuItemDef& item, size_t textWidth) {
  std::string text = item.text;
  if (item.keyText.empty()) return text;
  const size_t shown = PlainText(item.text).size();
  text += std::string(textWidth - shown + 2, ' ');
  return text + item.keyText;
}

}  // namespace

ShortcutKey ShortcutOf(FKey key) {
  switch (key) {
    case FKey::F2: return ShortcutKey::F2;
    case FKey::F4: return ShortcutKey::F4;
    case FKey::F5: return ShortcutKey::F5;
    case FKey::F6: return ShortcutKey::F6;
    case FKey::F8: return ShortcutKey::F8;
    case FKey::F9: return ShortcutKey::F9;
    case FKey::F10: return ShortcutKey::F10;
    case FKey::Meta_x: case FKey::Meta_X: return ShortcutKey::AltX;
    default: return ShortcutKey::None;
  }
}

ManagerApp::ManagerApp(ManagerState& state, ShellPort& shell, finalcut::FApplication* application)
    : finalcut::FWidget(application), state_(state), shell_(shell) {
  BuildMenuBar();
  statusLine_ = new StatusLineWidget([this](int c) { return Enabled(c); }, [this](int c) { Dispatch(c); }, this);
}

ManagerApp::~ManagerApp() {
  while (!items_.empty()) items_.pop_back();
  while (!menus_.empty()) menus_.pop_back();
  menuBar_.reset();
}

void ManagerApp::BuildMenuBar() {
  menuBar_ = std::make_unique<finalcut::FMenuBar>(this);
  for (const MenuDef& menu : MenuBar()) {
    menus_.push_back(std::make_unique<finalcut::FMenu>(MenuText(menu.text), menuBar_.get()));
    finalcut::FMenu* pulldown = menus_.back().get();
    size_t width = 0;
    for (const MenuItemDef& item : menu.items) width = std::max(width, PlainText(item.text).size());
    for (const MenuItemDef& item : menu.items) {
      items_.push_back(std::make_unique<finalcut::FMenuItem>(MenuText(PaddedItem(item, width)), pulldown));
      finalcut::FMenuItem* entry = items_.back().get();
      const int command = item.command;
      // The chosen item keeps the focus when its menu closes (no window is
      // there to take it back), and a closed menu swallows every key: the
      // desktop takes the focus before the command runs.
      entry->addCallback("clicked", [this, command] {
        setFocus();
        Dispatch(command);
      });
      menuItems_.emplace(command, entry);
    }
  }
}

void ManagerApp::SetSets(const EnabledSets& sets) {
  gate_.sets = sets;
  for (auto& [command, item] : menuItems_) item->setEnable(Enabled(command));
  statusLine_->redraw();
}

void ManagerApp::RedrawAll() {
  finalcut::FApplication::getApplicationObject()->redraw();
  for (ManagerDialog* dialog : dialogs_) dialog->redraw();
  putVTerm();
  updateTerminal();
  flush();
}

void ManagerApp::Dispatch(int command) {
  switch (Gate(command, gate_)) {
    case GateAction::Ignore: return;
    case GateAction::Quit: finalcut::FApplication::getApplicationObject()->quit(); return;
    case GateAction::CloseDialog:
      if (!dialogs_.empty()) dialogs_.back()->Finish(CommandCancel);
      return;
    case GateAction::Run: break;
  }
  if (gate_.commandRunning || !dialogs_.empty()) {
    // Only the shell runs inside a command (F9 in one of its dialogs).
    shell_.RunShell();
    RedrawAll();
    return;
  }
  gate_.commandRunning = true;
  const CommandSets off = DisabledSets(command);
  SetSets({!off.operations, !off.shell});
  RunCommand(state_, *this, shell_, command);
  SetSets({});
  gate_.commandRunning = false;
  RedrawAll();
}

void ManagerApp::onKeyPress(finalcut::FKeyEvent* ev) {
  const ShortcutKey key = ShortcutOf(ev->key());
  if (key == ShortcutKey::None) return;
  ev->accept();
  Dispatch(CommandOfKey(key));
}

void ManagerApp::DialogKey(FKey key) {
  if (key == FKey::F9) Dispatch(cmDosShell);
}

Command ManagerApp::RunModal(ManagerDialog& dialog) {
  dialogs_.push_back(&dialog);
  ++gate_.dialogDepth;
  const Command answer = dialog.Run();
  --gate_.dialogDepth;
  dialogs_.pop_back();
  return answer;
}

Command ManagerApp::RunDialog(const DialogRequest& request, Form& form) {
  ManagerDialog dialog(LayoutOf(request), [this](FKey k) { DialogKey(k); }, this);
  dialog.Load(form, request.id == DialogId::Selector ? request.items : std::vector<std::string>{});
  const Command answer = RunModal(dialog);
  if (answer != CommandCancel) form = dialog.Read();
  return answer;
}

Command ManagerApp::MessageBox(BoxKind kind, const std::string& text) {
  // One row less than the desktop: the title bar stands above the box.
  const int desktopHeight = std::max(int(getDesktopHeight()) - 3, BoxHeight + 1);
  ManagerDialog box(BoxLayoutOf(kind, text, int(getDesktopWidth()), desktopHeight),
                    [this](FKey k) { DialogKey(k); }, this);
  return RunModal(box);
}

void ManagerApp::ShowWorkingBox() {
  if (workingBox_) return;
  workingBox_ = new WorkingBox(this);
  workingBox_->show();
  workingBox_->redraw();
  updateTerminal();
  flush();
}

void ManagerApp::RemoveWorkingBox() {
  if (!workingBox_) return;
  delete workingBox_;
  workingBox_ = nullptr;
  RedrawAll();
}

void ManagerApp::ShowBusyBox(const std::string& text) {
  if (busyBox_) return;
  busyBox_ = new WorkingBox(this, text);
  busyBox_->show();
  busyBox_->redraw();
  updateTerminal();
  flush();
}

void ManagerApp::RemoveBusyBox() {
  if (!busyBox_) return;
  delete busyBox_;
  busyBox_ = nullptr;
  RedrawAll();
}

void ManagerApplication::processExternalUserEvent() {
  // The library sets its own handlers while it starts the terminal; ours
  // take their place on the loop's first turn.
  if (!handlersSet_) {
    CatchEndSignals();
    handlersSet_ = true;
  }
  if (const int sig = CaughtEndSignal()) {
    RestoreTerminal();
    platform::ExitProgram(SignalExitBase + sig);
  }
}

}  // namespace fenk::manager::ui
