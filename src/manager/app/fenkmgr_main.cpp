// fenkmgr: the sysop's setup manager. Start-up: the record store, the
// terminal's modes kept for every way out, the manager's state in the swap
// arena (the image the shell swaps out around a child program), the title,
// the shell and its hooks, then the application until Alt-X.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "manager/app/manager_app.h"
#include "manager/app/terminal_handover.h"
#include "manager/loaded_setup.h"
#include "manager/shell/manager_shell.h"
#include "platform/runtime_error.h"
#include "store/store.h"

namespace {

using namespace fenk;

// The home directory: FENK (a final separator dropped), else the current
// directory.
std::string TakeHomeDir() {
  const char* env = std::getenv("FENK");
  std::string home = env ? env : "";
  if (home.size() > 1 && (home.back() == '\\' || home.back() == '/')) home.pop_back();
  if (home.empty()) home = std::filesystem::current_path().string();
  return home;
}

class ShellAdapter : public manager::ShellPort {
 public:
  explicit ShellAdapter(shell::ManagerShell& shell) : shell_(shell) {}
  std::vector<std::string> RemoveFiles(const std::vector<std::string>& paths) override {
    return shell_.RemoveFilesSwapped(paths).notRemoved;
  }
  void RunDoor(bool monochrome) override { shell_.RunDoor(monochrome); }
  void RunShell() override { shell_.RunShell(); }

 private:
  shell::ManagerShell& shell_;
};

}  // namespace

int main(int argc, char* argv[]) {
  namespace ui = manager::ui;
  ui::SaveStartModes();
  InitRecordStore();
  ui::ReportAtExit();

  const std::string home = TakeHomeDir();
  shell::SwapArena arena;
  auto* state = arena.New<manager::ManagerState>();
  manager::StartManager(*state, home);

  ui::ManagerApp* app = nullptr;
  shell::ShellHooks hooks;
  hooks.suspendUi = ui::SuspendScreen;
  hooks.resumeUi = [&app] {
    ui::ResumeScreen();
    if (app) app->RedrawAll();
  };
  hooks.errorBox = [&app](const std::string& text) {
    if (app) app->MessageBox(manager::BoxKind::Error, text);
  };
  hooks.restoreTerminal = ui::RestoreTerminal;
  shell::ManagerShell managerShell(shell::ShellConfig::FromEnvironment(home), arena, hooks);
  ShellAdapter shellPort(managerShell);

  // The manager takes no options; the library is not given any either.
  int libraryArgc = argc > 0 ? 1 : 0;
  {
    // The library's theme, but never a change of the sysop's palette.
    finalcut::FStartOptions::getInstance().color_change = false;
    finalcut::FStartOptions::getInstance().terminal_detection = false;
    finalcut::FStartOptions::getInstance().terminal_data_request = false;
    ui::ManagerApplication application(libraryArgc, argv);
    ui::ManagerApp manager(*state, shellPort, &application);
    app = &manager;
    finalcut::FWidget::setMainWidget(&manager);
    manager.show();
    application.exec();
    app = nullptr;
  }
  ui::RestoreTerminal();
  state->~ManagerState();
  platform::ExitProgram(0);
}
