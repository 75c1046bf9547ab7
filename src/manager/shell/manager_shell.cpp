/*
 * Runs the manager's shell, door and file removals with the manager's image swapped out, joining
 * the configuration, the optional expanded memory driver and the Swapper. Each run or removal
 * follows the same order: copy the caller's inputs out of the arena, InitSwap, RunSwappedOut with
 * work that touches only those copies, ShutdownSwap, an error box for a nonzero status, then chdir
 * back to the home directory. ems_ is declared before swapper_, so the driver exists when the
 * swapper is given its pointer.
 */
#include "manager/shell/manager_shell.h"

#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <new>

#include "manager/shell/child_process.h"
#include "manager/shell/command_interpreter.h"
#include "platform/dosfile.h"
#include "platform/runtime_error.h"

namespace fenk::shell {
namespace {

// A resolved absolute path is kept; a relative one is joined onto the current directory, an empty
// one becomes it; if getcwd fails, the resolved path is returned unchanged.
std::string AbsoluteDir(const std::string& dir) {
  std::string path = platform::ResolveDosPath(dir);
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return path.empty() ? std::string(cwd) : platform::JoinPath(cwd, path);
}

// Loops over partial writes and retries after EINTR; any other error or a zero write ends it
// silently.
void WriteLine(const std::string& text) {
  const std::string line = text + "\n";
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = write(STDOUT_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += size_t(n);
  }
}

}  // namespace

std::string SwapStatusText(int status) {
  switch (status) {
    case 1: return "Inadquate Storage Space or a Disk or EMS error";
    case 2: return "File not Found error";
    case 3: return "Path not Found error";
    case 8: return "Not enough Memory error";
    default: return "";
  }
}

ShellConfig ShellConfig::FromEnvironment(const std::string& homeDir) {
  ShellConfig config;
  config.homeDir = homeDir;
  // An unset or non-numeric FENK_EMS leaves -1, so no driver is made; "0" makes a driver with no
  // room, so InitSwap falls to the swap file.
  if (const std::optional<int> pages = ExpandedMemory::ParseSetting(std::getenv("FENK_EMS")))
    config.emsFreePages = *pages;
  return config;
}

std::vector<std::string> DatabaseFileNames(const std::string& name, char type) {
  // Name "BBS", type '2' gives "BBS.2Cl", "BBS.Hlp", "BBS.Dat", then "BBS1.IDX" to "BBS5.IDX":
  // eight names.
  std::vector<std::string> names{name + "." + type + "Cl", name + ".Hlp", name + ".Dat"};
  for (char key = '1'; key <= '5'; ++key) names.push_back(name + key + ".IDX");
  return names;
}

ManagerShell::ManagerShell(ShellConfig config, SwapArena& arena, ShellHooks hooks)
    : config_(std::move(config)),
      hooks_(std::move(hooks)),
      ems_(config_.emsFreePages >= 0 ? std::make_unique<ExpandedMemory>(config_.emsFreePages) : nullptr),
      swapper_(arena, ems_.get()) {
  // The shell is the resident part: it runs while the arena is out.
  assert(!(reinterpret_cast<const uint8_t*>(this) >= arena.Base() &&
           reinterpret_cast<const uint8_t*>(this) < arena.Base() + arena.Capacity()));
  // Absolute, so ReturnHome's chdir and SwapFilePath name the same directory whatever the current
  // directory is.
  config_.homeDir = AbsoluteDir(config_.homeDir);
  if (config_.doorProgram.empty()) config_.doorProgram = DefaultDoorProgram();
}

std::string ManagerShell::SwapFilePath() const { return platform::JoinPath(config_.homeDir, SwapFileBaseName); }

void ManagerShell::ShowError(const std::string& text) {
  if (hooks_.errorBox) hooks_.errorBox(text);
}

void ManagerShell::ReturnHome() {
  if (chdir(config_.homeDir.c_str()) != 0)
    platform::RuntimeError(errno == ENOENT ? platform::DosPathNotFound : platform::DosErrorFromErrno(errno));
}

bool ManagerShell::ShellSwapped(ShellKind kind, const std::string& tail) {
  const std::string command = tail;  // the caller's text may lie in the arena
  bool result = true;
  // InitSwap tries expanded memory only while UseEms is true.
  State().UseEms = true;
  if (!swapper_.InitSwap(SwapFilePath())) {
    ShowError(ShellSwapFailure);
    result = false;
  } else {
    std::vector<std::string> env = CurrentEnvironment();
    if (kind == ShellKind::Prompt) env = PromptEnvironment(env, ShellMessage);
    if (hooks_.suspendUi) hooks_.suspendUi();
    if (kind == ShellKind::Prompt) WriteLine(ShellMessage);
    // An unknown tail gives status 2, shown as "Shell Swap Failed due to File not Found error".
    const int status = ExecSwapped(InterpreterPath(), command, &env);
    if (hooks_.resumeUi) hooks_.resumeUi();
    swapper_.ShutdownSwap();
    if (status != 0) {
      result = false;
      ShowError(ShellSwapFailedDueTo + SwapStatusText(status));
    }
  }
  // Runs on the failure path as well, after the swap place has been given up.
  ReturnHome();
  return result;
}

int ManagerShell::ExecSwapped(const std::string& path, const std::string& tail,
                              const std::vector<std::string>* env) {
  // Everything the run needs is copied before the image goes out: the
  // arguments may lie in the arena.
  const ShellCommand command = ParseCommandTail(tail);
  ChildProgram child;
  // Del and Unknown leave program empty, so no environment is copied for them.
  if (command.kind == CommandKind::InteractiveShell) {
    child.program = path;
  } else if (command.kind == CommandKind::Door) {
    child.program = config_.doorProgram;
    child.args = command.args;
    child.directory = config_.homeDir;  // a drop file there makes it a remote run
  }
  // *env is copied now because it may lie in the arena.
  if (!child.program.empty()) child.env = env != nullptr ? *env : CurrentEnvironment();

  return swapper_.RunSwappedOut(
      [&]() -> int {
        try {
          switch (command.kind) {
            // The removal's outcome is not part of the status: a missing file still gives 0.
            case CommandKind::Del: RemoveExactFile(command.file); return 0;
            case CommandKind::Unknown: return DosStatusFileNotFound;
            // Covers the interactive shell and the door; an empty door program path gives status
            // 2.
            default: return child.program.empty() ? DosStatusFileNotFound : RunChildProgram(child);
          }
        } catch (const std::bad_alloc&) {
          return DosStatusNotEnoughMemory;  // as DOS answers a start without memory
        }
      },
      hooks_.restoreTerminal);
}

RemoveResult ManagerShell::RemoveFilesSwapped(const std::vector<std::string>& paths) {
  const std::vector<std::string> names = paths;  // the caller's list may lie in the arena
  RemoveResult result;
  State().UseEms = true;
  if (!swapper_.InitSwap(SwapFilePath())) {
    ShowError(ShellSwapFailure);
    // ran stays false, so the caller knows nothing was removed.
    ReturnHome();
    return result;
  }
  std::vector<std::string> failed;
  const int status = swapper_.RunSwappedOut(
      [&]() -> int {
        try {
          for (const std::string& name : names)
            if (RemoveExactFile(name) == RemoveOutcome::Failed) failed.push_back(name);
        } catch (const std::bad_alloc&) {
          return DosStatusNotEnoughMemory;
        }
        return 0;
      },
      hooks_.restoreTerminal);
  swapper_.ShutdownSwap();
  // On a nonzero status any names gathered in failed are dropped and ran stays false.
  if (status != 0) {
    ShowError(ShellSwapFailedDueTo + SwapStatusText(status));
  } else {
    result.ran = true;
    result.notRemoved = std::move(failed);
  }
  ReturnHome();
  return result;
}

RemoveResult ManagerShell::RemoveDatabaseFiles(const std::string& name, char type) {
  std::vector<std::string> paths;
  for (const std::string& file : DatabaseFileNames(name, type))
    paths.push_back(platform::JoinPath(config_.homeDir, file));
  return RemoveFilesSwapped(paths);
}

}  // namespace fenk::shell
