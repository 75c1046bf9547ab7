// The command interpreter that the manager runs its command tails through.
// It knows the manager's tails and nothing else, and no file name in a tail
// is ever given to a shell:
//
//   ""  (or blanks)      the sysop's interactive shell (InterpreterPath)
//   "/c Del FILE"        removes FILE, in-process: everything after "Del"
//                        and its blanks is the name, taken literally (blanks,
//                        ";", "*", quotes, "$(" included); no wildcard
//   "/c FENK [ARGS]"     the door program beside the manager, ARGS split on
//                        blanks ("/M" for monochrome), run in the home
//                        directory
//   anything else        not run: "file not found" (status 2)
//
// "/c" and the command word are matched ignoring case. A tail is cut to 126
// characters where DOS would cut it, for what a child program receives; the
// name of an in-process Del is never cut, so a cut can never turn it into
// another file's name.
#pragma once
#include <string>
#include <vector>

namespace fenk::shell {

constexpr size_t MaxCommandTail = 126;

enum class CommandKind { InteractiveShell, Del, Door, Unknown };

struct ShellCommand {
  CommandKind kind = CommandKind::Unknown;
  std::string file;               // Del: the name as given
  std::vector<std::string> args;  // Door: the arguments, from the cut tail
};

ShellCommand ParseCommandTail(const std::string& tail);

// The first 126 characters of a tail.
std::string CutCommandTail(const std::string& tail);

// The interactive shell: COMSPEC when set, else SHELL, else /bin/sh.
std::string InterpreterPath();

// The door program beside the running program ("fenk" in the directory of
// /proc/self/exe); empty when that directory cannot be known.
std::string DefaultDoorProgram();

// The shell's prompt for the message: the DOS prompt "message $_ $G" in the
// form an sh-like shell's PS1 takes (a blank, a line end, " >").
std::string ShellPrompt(const std::string& message);

// The environment of the shell with the prompt change: the variable named
// exactly PROMPT (if there is one) becomes "PROMPT=" + message + " $_ $G",
// and PS1 is set to ShellPrompt(message). Every other string, PROMPT_COMMAND
// and the like included, stays as it is, in its place.
std::vector<std::string> PromptEnvironment(const std::vector<std::string>& env, const std::string& message);

enum class RemoveOutcome { Removed, Missing, Failed };

// Removes the one file the DOS-style path names (names matched ignoring
// case, as everywhere). A directory is never removed (Failed).
RemoveOutcome RemoveExactFile(const std::string& dosPath);

}  // namespace fenk::shell
