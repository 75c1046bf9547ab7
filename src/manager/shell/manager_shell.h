// The manager's shell: running the sysop's interactive shell, the door and
// file removals with the manager's image swapped out (swap.h), the
// interpreter of command tails (command_interpreter.h), and the messages the
// manager shows about it. No UI here: the front end gives the hooks.
//
// One run (ShellSwapped):
//   InitSwap (a place for the image)   fails -> error box "Shell Swap Failure", nothing runs
//   suspendUi                          the front end leaves the full screen
//   prompt kind: the message as a line on the terminal
//   ExecSwapped                        image out, child, image back (or exit FFh/FEh/FDh)
//   resumeUi                           the front end takes the terminal back
//   ShutdownSwap                       the place is given up (FNSW.$$$ deleted)
//   status not 0 -> error box "Shell Swap Failed due to " + SwapStatusText
//   the current directory is HomeDir again, whatever happened
// The caller redraws the desktop afterwards.
//
// Hooks (all optional):
//   suspendUi / resumeUi   around a child program: leave the alternate screen,
//                          restore the terminal modes saved at start; then put
//                          back exactly the modes found before, re-enter and
//                          clear. Not called around in-process removals.
//   errorBox               shows an "Error" message box with the text.
//   restoreTerminal        called before the program ends because the image
//                          cannot come back; the UI is suspended then, so it
//                          only needs to leave the terminal as the sysop's
//                          shell expects it. It must not touch state in the
//                          arena: that state is gone.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "manager/shell/expanded_memory.h"
#include "manager/shell/swap.h"
#include "manager/shell/swap_arena.h"

namespace fenk::shell {

inline constexpr char ShellMessage[] = "-> You are Shelled from FENKMgr, Enter EXIT to return <-";
inline constexpr char ShellSwapFailure[] = "Shell Swap Failure";
inline constexpr char ShellSwapFailedDueTo[] = "Shell Swap Failed due to ";
inline constexpr char SwapFileBaseName[] = "FNSW.$$$";

// The reason text for a run's status: 1, 2, 3 and 8 have one, others none.
std::string SwapStatusText(int status);

enum class ShellKind : char {
  Prompt = 'P',  // the interactive shell, with the prompt change
  Plain = 'N',   // no prompt change
};

struct ShellHooks {
  std::function<void()> suspendUi;
  std::function<void()> resumeUi;
  std::function<void(const std::string&)> errorBox;
  std::function<void()> restoreTerminal;
};

struct ShellConfig {
  std::string homeDir;       // made absolute when the shell is made
  std::string doorProgram;   // empty: DefaultDoorProgram()
  int emsFreePages = -1;     // free pages of the expanded memory driver; -1: no driver

  // homeDir as given; the driver from the setting FENK_EMS.
  static ShellConfig FromEnvironment(const std::string& homeDir);
};

// Outcome of RemoveFilesSwapped.
struct RemoveResult {
  bool ran = false;                     // false: a swap error box was shown, nothing was removed
  std::vector<std::string> notRemoved;  // paths of files that exist but could not be removed
};

class ManagerShell {
 public:
  // The arena holds the manager's swappable state and must outlive the shell.
  ManagerShell(ShellConfig config, SwapArena& arena, ShellHooks hooks = {});
  ManagerShell(const ManagerShell&) = delete;
  ManagerShell& operator=(const ManagerShell&) = delete;

  // Runs the tail through the interpreter with the image swapped out. True
  // when the run took place with status 0.
  bool ShellSwapped(ShellKind kind, const std::string& tail);

  // The manager's three runs.
  bool RunShell() { return ShellSwapped(ShellKind::Prompt, ""); }
  bool RunDoor(bool monochrome) { return ShellSwapped(ShellKind::Plain, monochrome ? "/c FENK /M" : "/c FENK"); }

  // Removes each file by its exact path, in-process, with the image swapped
  // out as for a run (so a swap error shows its usual box and removes
  // nothing). A path naming no file is passed over.
  RemoveResult RemoveFilesSwapped(const std::vector<std::string>& paths);
  // The files of database name of type '1', '2' or '3' in HomeDir.
  RemoveResult RemoveDatabaseFiles(const std::string& name, char type);

  // The interpreter with the image out: status 0 when the command ran, 1
  // when the image could not be swapped out, else the DOS status of the
  // start. env null: this process's environment.
  int ExecSwapped(const std::string& path, const std::string& tail,
                  const std::vector<std::string>* env = nullptr);

  bool InitSwap(const std::string& fileName) { return swapper_.InitSwap(fileName); }
  void ShutdownSwap() { swapper_.ShutdownSwap(); }
  SwapState& State() { return swapper_.State(); }

  const std::string& HomeDir() const { return config_.homeDir; }
  std::string SwapFilePath() const;
  const std::string& DoorProgram() const { return config_.doorProgram; }
  ExpandedMemory* Ems() { return ems_.get(); }

 private:
  void ShowError(const std::string& text);
  void ReturnHome();

  ShellConfig config_;
  ShellHooks hooks_;
  std::unique_ptr<ExpandedMemory> ems_;
  Swapper swapper_;
};

// The files RemoveDatabaseFiles removes, in order: the setup file, the help
// file, the data file and the five key indexes. The owner index and a Type 3
// database's dBase files are not among them.
std::vector<std::string> DatabaseFileNames(const std::string& name, char type);

}  // namespace fenk::shell
