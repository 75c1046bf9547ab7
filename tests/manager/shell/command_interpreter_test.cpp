/*
 * Tests the command-interpreter helpers. They cover parsing a command tail into a door run, a
 * delete or an interactive shell, and the tail length cut. They also cover the choice of
 * interpreter and door program, the environment given to a prompting child, and the removal of one
 * exact file. Most tests are tables, and SCOPED_TRACE names the input that failed. The removal
 * tests work in a TempHome and check decoy files, which a shell or a wildcard would have touched
 * if the name had been expanded.
 */
#include "manager/shell/command_interpreter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "manager/shell/shell_test_support.h"

namespace fenk::shell {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::EnvSetting;
using testing::TempHome;

// Only "/c FENK" with optional switches, "/c Del <name>", and an empty or blank tail are
// recognised, and the keywords match ignoring case. A Del name keeps everything after the gap,
// including blanks, semicolons, quotes and a trailing blank. A tail gives Unknown when it has a
// Del with no name, no gap after /c, another switch, or a longer word such as DELETE or FENKFOS.
TEST(CommandTailTest, TheManagersTailsAndNothingElse) {
  struct Case {
    std::string tail;
    CommandKind kind;
    std::string file;
    std::vector<std::string> args;
  } cases[] = {
      {"", CommandKind::InteractiveShell, "", {}},
      {"   ", CommandKind::InteractiveShell, "", {}},
      {"/c FENK", CommandKind::Door, "", {}},
      {"/c FENK /M", CommandKind::Door, "", {"/M"}},
      {"/C fenk   /m  ", CommandKind::Door, "", {"/m"}},
      {"/c  Del /home/bbs\\PHONES.Dat", CommandKind::Del, "/home/bbs\\PHONES.Dat", {}},
      {"/c del a b;c *.* 'q' $(x)", CommandKind::Del, "a b;c *.* 'q' $(x)", {}},
      {"/c Del  trailing blank ", CommandKind::Del, "trailing blank ", {}},
      {"/c Del", CommandKind::Unknown, "", {}},
      {"/c Del   ", CommandKind::Unknown, "", {}},
      {"/c", CommandKind::Unknown, "", {}},
      {"/c dir", CommandKind::Unknown, "", {}},
      {"/cFENK", CommandKind::Unknown, "", {}},
      {"FENK", CommandKind::Unknown, "", {}},
      {"/k FENK", CommandKind::Unknown, "", {}},
      {"/c DELETE x", CommandKind::Unknown, "", {}},
      {"/c FENKFOS", CommandKind::Unknown, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("tail \"" + c.tail + "\"");
    const ShellCommand cmd = ParseCommandTail(c.tail);
    EXPECT_EQ(cmd.kind, c.kind);
    EXPECT_EQ(cmd.file, c.file);
    EXPECT_THAT(cmd.args, ElementsAreArray(c.args));
  }
}

// A Del name of 200 characters comes back whole, but a door tail is cut before it is split.
// CutCommandTail turns the 141-character tail into 126 characters. After the 11 characters of "/c
// FENK /M ", the long argument keeps 126 - 11 = 115. A short tail passes through the cut
// unchanged.
TEST(CommandTailTest, TheCutLimitsWhatTheDoorGetsButNeverADelName) {
  const std::string longName(200, 'N');
  const std::string delTail = "/c  Del /h/" + longName;
  EXPECT_EQ(ParseCommandTail(delTail).file, "/h/" + longName);

  const std::string doorTail = "/c FENK /M " + std::string(130, 'A');
  const ShellCommand door = ParseCommandTail(doorTail);
  ASSERT_EQ(door.args.size(), 2u);
  EXPECT_EQ(door.args[0], "/M");
  EXPECT_EQ(door.args[1].size(), MaxCommandTail - std::string("/c FENK /M ").size());
  EXPECT_EQ(CutCommandTail(doorTail).size(), 126u);
  EXPECT_EQ(CutCommandTail("/c FENK"), "/c FENK");
}

// COMSPEC wins when it is set and non-empty, then SHELL, then /bin/sh. An empty value is treated
// like an unset one.
TEST(InterpreterPathTest, ComspecThenShellThenBinSh) {
  struct Case {
    const char* comspec;  // nullptr: unset
    const char* shell;
    std::string expected;
  } cases[] = {
      {"/opt/cmd", "/bin/bash", "/opt/cmd"},
      {nullptr, "/bin/bash", "/bin/bash"},
      {"", "/bin/zsh", "/bin/zsh"},
      {nullptr, nullptr, "/bin/sh"},
      {"", "", "/bin/sh"},
  };
  for (const Case& c : cases) {
    EnvSetting env;
    c.comspec ? env.Set("COMSPEC", c.comspec) : env.Unset("COMSPEC");
    c.shell ? env.Set("SHELL", c.shell) : env.Unset("SHELL");
    EXPECT_EQ(InterpreterPath(), c.expected);
  }
}

// readlink adds no terminator, so the returned length n builds the string. Erasing after the last
// '/' keeps the directory with its trailing slash, and the door must be "fenk" in that directory.
TEST(InterpreterPathTest, TheDoorIsBesideTheRunningProgram) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  std::string dir(self, size_t(n));
  dir.erase(dir.rfind('/') + 1);
  EXPECT_EQ(DefaultDoorProgram(), dir + "fenk");
}

// Only an entry named exactly PROMPT is rewritten, to the message followed by " $_ $G", whatever
// it held, even when empty. Names that contain or extend it, or differ in case, stay as they are.
// Any existing PS1 is dropped and one new PS1 (message, newline, " >") is appended last, even to
// an empty environment. PS12 and XPS1 are kept.
TEST(PromptEnvironmentTest, OnlyTheVariableNamedPromptIsReplaced) {
  const std::string msg = "MSG";
  struct Case {
    std::vector<std::string> in;
    std::vector<std::string> out;
  } cases[] = {
      {{"A=1", "PROMPT=$P$G", "B=2"}, {"A=1", "PROMPT=MSG $_ $G", "B=2", "PS1=MSG \n >"}},
      {{"PROMPT_COMMAND=history -a", "MYPROMPT=x", "PROMPTX=y", "prompt=z"},
       {"PROMPT_COMMAND=history -a", "MYPROMPT=x", "PROMPTX=y", "prompt=z", "PS1=MSG \n >"}},
      {{"PS1=$ ", "HOME=/h"}, {"HOME=/h", "PS1=MSG \n >"}},
      {{"PROMPT="}, {"PROMPT=MSG $_ $G", "PS1=MSG \n >"}},
      {{"PS12=keep", "XPS1=keep"}, {"PS12=keep", "XPS1=keep", "PS1=MSG \n >"}},
      {{}, {"PS1=MSG \n >"}},
  };
  for (const Case& c : cases) EXPECT_THAT(PromptEnvironment(c.in, msg), ElementsAreArray(c.out));
}

// Every decoy is a word, a part or a wildcard match that a shell would have made of the name.
// After the call only the named file may be gone. Neither "pwned" nor "tick" may appear, which
// shows the command substitutions never ran.
TEST(RemoveExactFileTest, HostileNamesRemoveExactlyThatFile) {
  // Each name with the files a shell or a wildcard would have touched.
  struct Case {
    std::string name;
    std::vector<std::string> decoys;
  } cases[] = {
      {"a b.dat", {"a", "b.dat"}},
      {"x;y", {"x", "y"}},
      {"*", {"star.dat", "other"}},
      {"*.DAT", {"ONE.DAT", "TWO.DAT"}},
      {"?.dat", {"Q.dat"}},
      {"'q'", {"q"}},
      {"\"dq\"", {"dq"}},
      {"$(touch pwned)", {"$(touch", "pwned)"}},
      {"`touch tick`", {"touch"}},
      {"-rf", {"rf"}},
      {"name with  two blanks", {"name", "with", "two", "blanks"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    home.Write(c.name);
    for (const std::string& d : c.decoys) home.Write(d);
    EXPECT_EQ(RemoveExactFile(home.File(c.name)), RemoveOutcome::Removed);
    EXPECT_FALSE(home.Has(c.name));
    for (const std::string& d : c.decoys) EXPECT_TRUE(home.Has(d)) << d;
    EXPECT_FALSE(home.Has("pwned"));
    EXPECT_FALSE(home.Has("tick"));
  }
}

// A backslash separator and a different case still find PHONES.DAT. A directory is not removed and
// reports Failed. A missing file and an empty path both report Missing.
TEST(RemoveExactFileTest, NamesMatchIgnoringCaseDirectoriesStayMissingIsMissing) {
  TempHome home;
  home.Write("PHONES.DAT");
  ASSERT_EQ(mkdir(home.File("PHONES1.IDX").c_str(), 0755), 0);
  EXPECT_EQ(RemoveExactFile(home.Path() + "\\phones.dat"), RemoveOutcome::Removed);
  EXPECT_FALSE(home.Has("PHONES.DAT"));
  EXPECT_EQ(RemoveExactFile(home.File("PHONES1.IDX")), RemoveOutcome::Failed);
  EXPECT_TRUE(home.Has("PHONES1.IDX"));
  EXPECT_EQ(RemoveExactFile(home.File("NONE.DAT")), RemoveOutcome::Missing);
  EXPECT_EQ(RemoveExactFile(""), RemoveOutcome::Missing);
}

// Removing a symbolic link deletes only the link; the file it points to stays.
TEST(RemoveExactFileTest, ALinkIsRemovedNotWhatItPointsTo) {
  TempHome home;
  home.Write("TARGET.DAT");
  ASSERT_EQ(symlink(home.File("TARGET.DAT").c_str(), home.File("LINK.DAT").c_str()), 0);
  EXPECT_EQ(RemoveExactFile(home.File("LINK.DAT")), RemoveOutcome::Removed);
  EXPECT_FALSE(home.Has("LINK.DAT"));
  EXPECT_TRUE(home.Has("TARGET.DAT"));
}

}  // namespace
}  // namespace fenk::shell
