// Running one child program and waiting for it, the way the manager's shell
// needs it: no shell in between, the child's own directory, environment and
// default signal dispositions, and the outcome as a DOS status.
#pragma once
#include <string>
#include <vector>

namespace fenk::shell {

// DOS statuses of a run (EXEC's answers).
constexpr int DosStatusFileNotFound = 2;
constexpr int DosStatusPathNotFound = 3;
constexpr int DosStatusAccessDenied = 5;
constexpr int DosStatusNotEnoughMemory = 8;

struct ChildProgram {
  std::string program;             // a path, or a name looked up in PATH
  std::vector<std::string> args;   // argv[1..]
  std::vector<std::string> env;    // NAME=value strings, the whole environment
  std::string directory;           // the child's directory; empty: the manager's
};

// Starts the program and waits until it ends. 0 when it ran, whatever its
// exit code or the signal that ended it; else the DOS status of why it could
// not start. Call only with SIGINT and SIGQUIT ignored in the caller or not,
// as the caller likes: the child always starts with every signal at its
// default and none blocked.
int RunChildProgram(const ChildProgram& child);

// The DOS status matching an errno value of a failed start.
int StartFailureStatus(int err);

// The environment of this process as NAME=value strings.
std::vector<std::string> CurrentEnvironment();

}  // namespace fenk::shell
