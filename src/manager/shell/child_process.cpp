/*
 * Starts a child program with fork and execve, waits for it, and turns a failed start into a DOS
 * status. RunChildProgram looks the program up in PATH, builds argv and envp before the fork, and
 * gives the child a close-on-exec pipe. StartChild resets the signals, changes directory and
 * execs. If a step fails, it writes the failing stage and errno on the pipe. The parent reads
 * until exec closes the pipe or a report arrives, then reaps the child.
 */
#include "manager/shell/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/dosfile.h"

extern char** environ;

namespace fenk::shell {
namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A name without a slash is looked up in PATH, as a command interpreter
// would find it; a path is taken as it is.
std::string FindProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  // An unset or empty PATH falls back to a fixed directory list.
  std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // The <= lets a trailing colon give one last empty entry, and empty entries mean the current
  // directory: "/bin::" tries /bin, then . twice.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    const std::string candidate = dir + "/" + program;
    if (IsExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  // Empty when no directory holds an executable regular file of that name.
  return {};
}

// The pointers aim into strings, so strings must outlive the result and must not be resized
// meanwhile; the final null ends the array as execve requires.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  p.reserve(strings.size() + 1);
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// What the child reports when it cannot start: the stage and errno.
constexpr int StageDirectory = 1;
constexpr int StageExec = 2;

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void StartChild(const char* path, char* const* argv, char* const* envp, const char* dir, int report) {
  struct sigaction dflt {};
  dflt.sa_handler = SIG_DFL;
  sigemptyset(&dflt.sa_mask);
  // Every signal but the two that cannot be caught goes back to its default, and the mask is then
  // emptied.
  for (int s = 1; s < NSIG; ++s)
    if (s != SIGKILL && s != SIGSTOP) sigaction(s, &dflt, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  int failure[2] = {StageDirectory, 0};
  // An empty dir keeps the current directory; failure[0] records which step was being tried.
  if (*dir == '\0' || chdir(dir) == 0) {
    failure[0] = StageExec;
    execve(path, argv, envp);
  }
  // Reached only when chdir or execve failed.
  failure[1] = errno;
  ssize_t ignored = write(report, failure, sizeof failure);
  (void)ignored;
  // The parent goes by the pipe report, not by this exit status.
  _exit(127);
}

}  // namespace

int StartFailureStatus(int err) {
  switch (err) {
    case ENOMEM:
    case E2BIG:
    case EAGAIN: return DosStatusNotEnoughMemory;
    case EACCES:
    case EPERM:
    case ENOEXEC:
    case ETXTBSY: return DosStatusAccessDenied;
    default: return platform::DosErrorFromErrno(err);
  }
}

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

int RunChildProgram(const ChildProgram& child) {
  const std::string path = FindProgram(child.program);
  // Nothing is forked when the program is not found.
  if (path.empty()) return DosStatusFileNotFound;

  // Everything the child needs is made before the fork.
  std::vector<std::string> argvStrings{child.program};
  argvStrings.insert(argvStrings.end(), child.args.begin(), child.args.end());
  std::vector<std::string> envStrings = child.env;
  std::vector<char*> argv = Pointers(argvStrings);
  std::vector<char*> envp = Pointers(envStrings);

  // The child reports a failed start on a pipe that a successful exec closes.
  int report[2];
  // O_CLOEXEC closes both ends in the child on a successful exec, so the parent's read then sees
  // end of file.
  if (pipe2(report, O_CLOEXEC) != 0) return StartFailureStatus(errno);
  const pid_t pid = fork();
  if (pid < 0) {
    const int err = errno;
    close(report[0]);
    close(report[1]);
    return StartFailureStatus(err);
  }
  if (pid == 0) {
    close(report[0]);
    StartChild(path.c_str(), argv.data(), envp.data(), child.directory.c_str(), report[1]);
  }
  // The parent must close its write end, or the read below would never see end of file.
  close(report[1]);
  int failure[2] = {0, 0};
  ssize_t n;
  do {
    // Zero bytes means exec succeeded; an interrupted read is retried.
    n = read(report[0], failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  int status = 0;
  // Reaps the child, retrying on EINTR; its exit status is not used.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Only a full report counts as a failed start: a failed chdir maps to path not found, a failed
  // exec through its errno.
  if (n == ssize_t(sizeof failure))
    return failure[0] == StageDirectory ? DosStatusPathNotFound : StartFailureStatus(failure[1]);
  return 0;
}

}  // namespace fenk::shell
