/*
 * Parses the command tail given to the manager's shell, and supplies the shell's other steps:
 * choosing the interpreter, finding the door program, setting prompts and removing one file by its
 * exact name. A blank tail asks for an interactive shell, "/C DEL name" for one removal and "/C
 * FENK ..." for a door run. Any other tail returns the command as default-constructed.
 */
#include "manager/shell/command_interpreter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/dosfile.h"

namespace fenk::shell {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// ASCII letters only; every other byte is kept.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

size_t SkipBlanks(const std::string& s, size_t pos) {
  while (pos < s.size() && IsBlank(s[pos])) ++pos;
  return pos;
}

size_t WordEnd(const std::string& s, size_t pos) {
  while (pos < s.size() && !IsBlank(s[pos])) ++pos;
  return pos;
}

std::string UpperWord(const std::string& s) {
  std::string u = s;
  for (char& c : u) c = Upper(c);
  return u;
}

std::vector<std::string> SplitWords(const std::string& s, size_t pos) {
  std::vector<std::string> words;
  // Splits on spaces and tabs only, so runs of blanks give no empty words.
  for (pos = SkipBlanks(s, pos); pos < s.size(); pos = SkipBlanks(s, pos)) {
    const size_t end = WordEnd(s, pos);
    words.push_back(s.substr(pos, end - pos));
    pos = end;
  }
  return words;
}

const char* Setting(const char* name) {
  const char* v = std::getenv(name);
  // An empty setting counts as unset.
  return (v != nullptr && *v != '\0') ? v : nullptr;
}

}  // namespace

// A shorter tail comes back whole.
std::string CutCommandTail(const std::string& tail) { return tail.substr(0, MaxCommandTail); }

ShellCommand ParseCommandTail(const std::string& tail) {
  ShellCommand cmd;
  size_t pos = SkipBlanks(tail, 0);
  if (pos == tail.size()) {
    cmd.kind = CommandKind::InteractiveShell;
    return cmd;
  }
  // The switch must be "/c" or "/C" followed by the end or a blank; "/cx" and a lone "/" are
  // rejected.
  if (tail.size() - pos < 2 || tail[pos] != '/' || Upper(tail[pos + 1]) != 'C' ||
      (pos + 2 < tail.size() && !IsBlank(tail[pos + 2])))
    return cmd;
  pos = SkipBlanks(tail, pos + 2);
  const size_t wordEnd = WordEnd(tail, pos);
  const std::string word = UpperWord(tail.substr(pos, wordEnd - pos));
  if (word == "DEL") {
    const size_t name = SkipBlanks(tail, wordEnd);
    // DEL with no name is rejected.
    if (name == tail.size()) return cmd;
    cmd.kind = CommandKind::Del;
    // The file is the rest of the tail as typed, inner blanks included, and is not cut to
    // MaxCommandTail.
    cmd.file = tail.substr(name);
  } else if (word == "FENK") {
    cmd.kind = CommandKind::Door;
    // Door arguments come only from the first MaxCommandTail characters, so words past the cut are
    // dropped.
    const std::string cut = CutCommandTail(tail);
    if (wordEnd < cut.size()) cmd.args = SplitWords(cut, wordEnd);
  }
  return cmd;
}

std::string InterpreterPath() {
  // COMSPEC wins over SHELL; with both unset or empty, /bin/sh is used.
  if (const char* comspec = Setting("COMSPEC")) return comspec;
  if (const char* shell = Setting("SHELL")) return shell;
  return "/bin/sh";
}

std::string DefaultDoorProgram() {
  char buf[4096];
  // One byte is kept spare because readlink does not terminate the text; a failure, an empty
  // answer or a path without a slash gives "".
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  const std::string self(buf, size_t(n));
  const size_t slash = self.rfind('/');
  if (slash == std::string::npos) return {};
  // The door is taken as "fenk" in this program's own directory.
  return self.substr(0, slash + 1) + "fenk";
}

std::string ShellPrompt(const std::string& message) { return message + " \n >"; }

std::vector<std::string> PromptEnvironment(const std::vector<std::string>& env, const std::string& message) {
  std::vector<std::string> out;
  out.reserve(env.size() + 1);
  for (const std::string& s : env) {
    const std::string name = s.substr(0, s.find('='));
    if (name == "PROMPT")
      out.push_back("PROMPT=" + message + " $_ $G");
    else if (name != "PS1")
      out.push_back(s);
  }
  out.push_back("PS1=" + ShellPrompt(message));
  return out;
}

RemoveOutcome RemoveExactFile(const std::string& dosPath) {
  const std::string path = platform::ResolveDosPath(dosPath);
  struct stat st {};
  // lstat does not follow links, so a symbolic link is removed itself and not its target; an empty
  // resolved path counts as missing.
  if (path.empty() || lstat(path.c_str(), &st) != 0) return RemoveOutcome::Missing;
  // A directory is reported as failed and never removed.
  if (S_ISDIR(st.st_mode)) return RemoveOutcome::Failed;
  return unlink(path.c_str()) == 0 ? RemoveOutcome::Removed : RemoveOutcome::Failed;
}

}  // namespace fenk::shell
