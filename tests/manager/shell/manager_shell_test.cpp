// The shell's runs with the test child program standing in for the door and
// the interactive shell (shell_test_child.cpp: it does what FENK_TEST_ACTIONS
// asks and reports what it sees).
#include "manager/shell/manager_shell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "manager/shell/command_interpreter.h"
#include "manager/shell/shell_test_support.h"

namespace fenk::shell {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ChildProgramPath;
using testing::EnvSetting;
using testing::ReportLines;
using testing::ReportValue;
using testing::RunForked;
using testing::Send;
using testing::TempHome;

// More than three 32 KB blocks and six 16 KB pages, the last ones partial.
constexpr size_t ImageBytes = 100000;

// Depends on position and, through i >> 9, differs between blocks, so a page restored in the wrong
// place fails ImageIntact.
uint8_t PatternByte(size_t i) { return uint8_t((i * 7 + 3) ^ (i >> 9)); }

// Returns an empty string when getcwd fails, for example for a path longer than the buffer.
std::string Cwd() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "";
}

// Bare lowercase hex, the form passed to the child in FENK_TEST_ADDRESS.
std::string Hex(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
  return buf;
}

// The image is 100000 patterned bytes allocated from arena_. COMSPEC and the door both point at
// the test child, and FENK_TEST_* tells the child where to write its report and marker and which
// swap file to look for. The default action "report" makes it only report.
class ShellTest : public ::testing::Test {
 protected:
  // The image is allocated before any shell exists, so every shell made later has exactly these
  // bytes to swap.
  void SetUp() override {
    image_ = static_cast<uint8_t*>(arena_.allocate(ImageBytes, 1));
    for (size_t i = 0; i < ImageBytes; ++i) image_[i] = PatternByte(i);
    startDir_ = Cwd();
    env_.Set("COMSPEC", ChildProgramPath);
    env_.Set("FENK_TEST_REPORT", scratch_.File("report"));
    env_.Set("FENK_TEST_MARKER", scratch_.File("marker"));
    env_.Set("FENK_TEST_SWAPFILE", home_.File("FNSW.$$$"));
    env_.Set("FENK_TEST_ACTIONS", "report");
  }
  // Runs leave the current directory at home, so the starting directory is put back for later
  // tests.
  void TearDown() override {
    if (chdir(startDir_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << startDir_;
  }

  // emsPages -1 means no expanded memory driver at all, and 0 means a driver with no free pages.
  std::unique_ptr<ManagerShell> MakeShell(int emsPages = -1, ShellHooks hooks = {}) {
    ShellConfig config;
    config.homeDir = home_.Path();
    config.doorProgram = ChildProgramPath;
    config.emsFreePages = emsPages;
    return std::make_unique<ManagerShell>(config, arena_, std::move(hooks));
  }

  // Hooks that record what happened, in order.
  ShellHooks RecordingHooks() {
    ShellHooks h;
    h.suspendUi = [this] { events_.push_back("suspend"); };
    // Tells a resume after the child wrote its marker apart from one where the child never got
    // that far.
    h.resumeUi = [this] {
      events_.push_back(scratch_.Has("marker") ? "resume after child" : "resume");
    };
    h.errorBox = [this](const std::string& text) { events_.push_back("error: " + text); };
    h.restoreTerminal = [this] { events_.push_back("restore"); };
    return h;
  }

  bool ImageIntact() const {
    for (size_t i = 0; i < ImageBytes; ++i)
      if (image_[i] != PatternByte(i)) return false;
    return true;
  }

  // The report lives in scratch_, not home_, so it never counts as one of the home directory's
  // files.
  std::vector<std::string> Report() const { return ReportLines(scratch_.File("report")); }

  TempHome home_;
  TempHome scratch_;
  EnvSetting env_;
  // 4 << 20 bytes is 4 MiB, enough for the image and the extra allocations some tests make.
  SwapArena arena_{4 << 20};
  uint8_t* image_ = nullptr;
  std::vector<std::string> events_;
  std::string startDir_;
};

// Codes 1, 2, 3 and 8 have texts, and every other code, 0 included, gives an empty string. That is
// why the notexec case below ends its message right after "due to ".
TEST(SwapStatusTextTest, TheReasons) {
  EXPECT_EQ(SwapStatusText(1), "Inadquate Storage Space or a Disk or EMS error");
  EXPECT_EQ(SwapStatusText(2), "File not Found error");
  EXPECT_EQ(SwapStatusText(3), "Path not Found error");
  EXPECT_EQ(SwapStatusText(8), "Not enough Memory error");
  for (int other : {0, 4, 5, 6, 11, 255}) EXPECT_EQ(SwapStatusText(other), "") << other;
}

// The setup file comes first, with the type digit in its extension, then the help and data files,
// then index files 1 to 5. The mixed case of the extensions is kept as written.
TEST(DatabaseFileNamesTest, SetupHelpDataAndTheFiveKeyIndexes) {
  EXPECT_THAT(DatabaseFileNames("PHONES", '2'),
              ElementsAre("PHONES.2Cl", "PHONES.Hlp", "PHONES.Dat", "PHONES1.IDX", "PHONES2.IDX", "PHONES3.IDX",
                          "PHONES4.IDX", "PHONES5.IDX"));
}

// Without a driver the image goes to FNSW.$$$ in home. The child sees that file and reports its
// mode as 600. The file is deleted and FileAllocated cleared before RunDoor returns. The default
// action writes no marker, so the events are a plain suspend and resume.
TEST_F(ShellTest, TheSwapFileExistsOnlyWhileTheChildRuns) {
  auto shell = MakeShell(-1, RecordingHooks());
  EXPECT_FALSE(home_.Has("FNSW.$$$"));
  EXPECT_TRUE(shell->RunDoor(false));
  const auto report = Report();
  EXPECT_EQ(ReportValue(report, "swapfile"), "yes");
  EXPECT_EQ(ReportValue(report, "swapmode"), "600");
  EXPECT_FALSE(home_.Has("FNSW.$$$"));
  EXPECT_FALSE(shell->State().FileAllocated);
  EXPECT_TRUE(ImageIntact());
  EXPECT_THAT(events_, ElementsAre("suspend", "resume"));
}

// The child reports the mapping at 5000 bytes into the image as "---p". After the run the bytes
// are unchanged, and writing image_[0] must not fault.
TEST_F(ShellTest, TheArenaIsGivenBackWhileTheChildRuns) {
  auto shell = MakeShell();
  env_.Set("FENK_TEST_ADDRESS", Hex(arena_.Base() + 5000));
  ASSERT_TRUE(shell->RunDoor(false));
  EXPECT_EQ(ReportValue(Report(), "arena"), "---p");
  EXPECT_TRUE(ImageIntact());
  image_[0] ^= 1;  // writable again
}

TEST_F(ShellTest, ExpandedMemoryTakesTheImageWhenItHasTheRoom) {
  // Rounds up: 100000 bytes in 16 KB pages need 7 pages, matching the 100 - 7 checked in
  // InitSwapAndShutdownSwapBracketThePlace.
  const int pagesNeeded = int((ImageBytes + ExpandedMemory::PageSize - 1) / ExpandedMemory::PageSize);
  struct Case {
    int pages;
    bool swapFile;
  } cases[] = {{-1, true}, {0, true}, {pagesNeeded - 1, true}, {pagesNeeded, false}, {100, false}};
  // Without a driver, with 0 pages, or with 6 pages, the swap file is used; 7 or 100 pages take
  // the image instead. Each case removes the old report first so it never reads the previous run's
  // values. Afterwards all pages are free again.
  for (const Case& c : cases) {
    SCOPED_TRACE("pages " + std::to_string(c.pages));
    std::remove(scratch_.File("report").c_str());
    auto shell = MakeShell(c.pages);
    ASSERT_TRUE(shell->RunDoor(false));
    EXPECT_EQ(ReportValue(Report(), "swapfile"), c.swapFile ? "yes" : "no");
    EXPECT_FALSE(home_.Has("FNSW.$$$"));
    EXPECT_TRUE(ImageIntact());
    if (c.pages >= 0) {
      EXPECT_EQ(shell->Ems()->FreePages(), c.pages);
    }
  }
}

// Only "40" gives a page count; an empty value or "x" means no driver, just as when FENK_EMS is
// unset.
TEST_F(ShellTest, TheExpandedMemorySettingDecidesWhetherThereIsADriver) {
  for (const char* value : {"40", "", "x"}) {
    EnvSetting ems;
    ems.Set("FENK_EMS", value);
    const ShellConfig config = ShellConfig::FromEnvironment(home_.Path());
    EXPECT_EQ(config.emsFreePages, std::string(value) == "40" ? 40 : -1) << value;
  }
  EnvSetting ems;
  ems.Unset("FENK_EMS");
  EXPECT_EQ(ShellConfig::FromEnvironment(home_.Path()).emsFreePages, -1);
}

// The swap place can already be taken in three ways: by a stale FNSW.$$$, by the same name in
// another case (so the check ignores case), or by a place this shell already holds. Each gives
// only "Shell Swap Failure", with no suspend or resume. The child never writes its marker, the
// current directory is still home, and the stale file keeps its content. The cleanup removes both
// names and calls ShutdownSwap, so the next case starts empty.
TEST_F(ShellTest, NoPlaceForTheImageMeansShellSwapFailureAndNothingRuns) {
  struct Case {
    std::string name;
    std::function<void(ManagerShell&)> prepare;
  } cases[] = {
      {"stale swap file", [this](ManagerShell&) { home_.Write("FNSW.$$$", "stale"); }},
      {"stale swap file, other case", [this](ManagerShell&) { home_.Write("fnsw.$$$", "stale"); }},
      {"place already held", [](ManagerShell& s) { ASSERT_TRUE(s.InitSwap(s.SwapFilePath())); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events_.clear();
    auto shell = MakeShell(-1, RecordingHooks());
    c.prepare(*shell);
    env_.Set("FENK_TEST_ACTIONS", "marker");
    EXPECT_FALSE(shell->RunDoor(false));
    EXPECT_FALSE(scratch_.Has("marker"));
    EXPECT_THAT(events_, ElementsAre("error: Shell Swap Failure"));
    EXPECT_EQ(Cwd(), home_.Path());
    EXPECT_TRUE(ImageIntact());
    if (c.name == "stale swap file") {
      EXPECT_EQ(home_.Read("FNSW.$$$"), "stale");
    }
    std::remove(home_.File("FNSW.$$$").c_str());
    std::remove(home_.File("fnsw.$$$").c_str());
    shell->ShutdownSwap();
  }
}

// The second shell has its own arena with a non-empty image, because an empty one fails for
// another reason. While the first shell holds FNSW.$$$, the second refuses and leaves the file
// alone. Once ShutdownSwap removes the file, the second shell can run.
TEST_F(ShellTest, ASecondManagerOnTheSameHomeCannotSwapUntilTheFirstIsDone) {
  auto first = MakeShell();
  SwapArena otherArena(1 << 20);
  ASSERT_NE(otherArena.allocate(1000, 1), nullptr);
  ShellConfig config;
  config.homeDir = home_.Path();
  config.doorProgram = ChildProgramPath;
  std::vector<std::string> errors;
  ShellHooks hooks;
  hooks.errorBox = [&](const std::string& t) { errors.push_back(t); };
  ManagerShell second(config, otherArena, hooks);

  ASSERT_TRUE(first->InitSwap(first->SwapFilePath()));
  env_.Set("FENK_TEST_ACTIONS", "marker");
  EXPECT_FALSE(second.RunDoor(false));
  EXPECT_FALSE(scratch_.Has("marker"));
  EXPECT_THAT(errors, ElementsAre("Shell Swap Failure"));
  EXPECT_TRUE(home_.Has("FNSW.$$$"));  // the first one's file is left alone
  first->ShutdownSwap();
  EXPECT_FALSE(home_.Has("FNSW.$$$"));
  EXPECT_TRUE(second.RunDoor(false));
  EXPECT_TRUE(scratch_.Has("marker"));
}

// When expanded memory takes the image, no swap file is opened, so a stale one neither blocks the
// run nor is touched.
TEST_F(ShellTest, AStaleSwapFileDoesNotMatterWhenExpandedMemoryTakesTheImage) {
  home_.Write("FNSW.$$$", "stale");
  auto shell = MakeShell(100);
  EXPECT_TRUE(shell->RunDoor(false));
  EXPECT_EQ(home_.Read("FNSW.$$$"), "stale");
}

// Nothing was allocated from this arena, so there is no image to swap; the run fails before the
// child starts.
TEST_F(ShellTest, AnEmptyArenaCannotBeSwapped) {
  SwapArena empty(1 << 20);
  ShellConfig config;
  config.homeDir = home_.Path();
  config.doorProgram = ChildProgramPath;
  std::vector<std::string> errors;
  ShellHooks hooks;
  hooks.errorBox = [&](const std::string& t) { errors.push_back(t); };
  ManagerShell shell(config, empty, hooks);
  env_.Set("FENK_TEST_ACTIONS", "marker");
  EXPECT_FALSE(shell.RunDoor(false));
  EXPECT_FALSE(scratch_.Has("marker"));
  EXPECT_THAT(errors, ElementsAre("Shell Swap Failure"));
}

// With 100 pages, InitSwap records the 100000 bytes and takes 7 pages, and a second InitSwap fails
// while the place is held. Clearing UseEms forces the swap file even though a driver exists. While
// UseEms is still off, an empty file name leaves InitSwap with no place to use.
TEST_F(ShellTest, InitSwapAndShutdownSwapBracketThePlace) {
  auto shell = MakeShell(100);
  SwapState& s = shell->State();
  ASSERT_TRUE(shell->InitSwap(shell->SwapFilePath()));
  EXPECT_TRUE(s.EmsAllocated);
  EXPECT_EQ(s.SwapBytes, int64_t(ImageBytes));
  EXPECT_EQ(shell->Ems()->FreePages(), 100 - 7);
  EXPECT_FALSE(shell->InitSwap(shell->SwapFilePath()));  // already held
  shell->ShutdownSwap();
  EXPECT_FALSE(s.EmsAllocated);
  EXPECT_EQ(shell->Ems()->FreePages(), 100);

  s.UseEms = false;  // the swap file even with expanded memory
  ASSERT_TRUE(shell->InitSwap(shell->SwapFilePath()));
  EXPECT_TRUE(s.FileAllocated);
  EXPECT_TRUE(home_.Has("FNSW.$$$"));
  shell->ShutdownSwap();
  EXPECT_FALSE(home_.Has("FNSW.$$$"));
  EXPECT_FALSE(shell->InitSwap(""));  // no EMS wanted and no file name
}

// Without a held place, ExecSwapped returns 1 and starts nothing. After InitSwap, growing the
// arena by 10 bytes makes the held place too small, and it again returns 1 without running.
TEST_F(ShellTest, ExecSwappedWithoutAPlaceRunsNothing) {
  auto shell = MakeShell();
  env_.Set("FENK_TEST_ACTIONS", "marker");
  EXPECT_EQ(shell->ExecSwapped(ChildProgramPath, ""), 1);
  EXPECT_FALSE(scratch_.Has("marker"));

  // An image that grew after the place was found is not swapped either.
  ASSERT_TRUE(shell->InitSwap(shell->SwapFilePath()));
  ASSERT_NE(arena_.allocate(10, 1), nullptr);
  EXPECT_EQ(shell->ExecSwapped(ChildProgramPath, ""), 1);
  EXPECT_FALSE(scratch_.Has("marker"));
  shell->ShutdownSwap();
  EXPECT_TRUE(ImageIntact());
}

// Each child that cannot start shows its reason after a suspend and resume, and leaves no swap
// file, home as the current directory and the image intact. A script without exec rights gives a
// code with no text. A door tail uses doorProgram, so a missing door gives File not Found, and so
// does the unrecognised "/c dir".
TEST_F(ShellTest, AChildThatCannotStartGivesTheReason) {
  home_.Write("notexec", "#!/bin/sh\n");
  struct Case {
    std::string comspec;
    std::string tail;
    std::string door;
    std::string error;
  } cases[] = {
      {"/no/such/shell", "", "", "Shell Swap Failed due to File not Found error"},
      {"/etc/passwd/sh", "", "", "Shell Swap Failed due to Path not Found error"},
      {"no-such-shell-anywhere", "", "", "Shell Swap Failed due to File not Found error"},
      {home_.File("notexec"), "", "", "Shell Swap Failed due to "},
      {"", "/c FENK", "/no/such/fenk", "Shell Swap Failed due to File not Found error"},
      {"", "/c dir", "", "Shell Swap Failed due to File not Found error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comspec + " " + c.tail);
    events_.clear();
    ShellConfig config;
    config.homeDir = home_.Path();
    config.doorProgram = c.door.empty() ? ChildProgramPath : c.door;
    ManagerShell shell(config, arena_, RecordingHooks());
    if (!c.comspec.empty()) env_.Set("COMSPEC", c.comspec);
    EXPECT_FALSE(shell.ShellSwapped(ShellKind::Plain, c.tail));
    EXPECT_THAT(events_, ElementsAre("suspend", "resume", "error: " + c.error));
    EXPECT_FALSE(home_.Has("FNSW.$$$"));
    EXPECT_EQ(Cwd(), home_.Path());
    EXPECT_TRUE(ImageIntact());
  }
}

// The door runs in the home directory even from "/", gets "/M" for monochrome and no argument for
// colour.
TEST_F(ShellTest, TheDoorGetsItsSwitchAndRunsInTheHomeDirectory) {
  auto shell = MakeShell();
  ASSERT_EQ(chdir("/"), 0);
  ASSERT_TRUE(shell->RunDoor(true));
  auto report = Report();
  EXPECT_EQ(ReportValue(report, "args"), "/M");
  EXPECT_EQ(ReportValue(report, "cwd"), home_.Path());
  std::remove(scratch_.File("report").c_str());
  ASSERT_TRUE(shell->RunDoor(false));
  EXPECT_EQ(ReportValue(Report(), "args"), "");
}

// The interactive shell keeps the manager's own current directory and gets no arguments, unlike
// the door.
TEST_F(ShellTest, TheInteractiveShellStartsWhereTheManagerIsAndGetsNoArguments) {
  auto shell = MakeShell();
  ASSERT_EQ(chdir("/"), 0);
  ASSERT_TRUE(shell->RunShell());
  const auto report = Report();
  EXPECT_EQ(ReportValue(report, "args"), "");
  EXPECT_EQ(ReportValue(report, "cwd"), "/");
}

// The child changes its own directory ("chdir-away") and each run starts from /tmp, yet every kind
// of run ends with home as the current directory. That holds for the door, the shell, a Del tail,
// file removal and a failed swap.
TEST_F(ShellTest, AfterEveryRunTheCurrentDirectoryIsHome) {
  auto shell = MakeShell();
  env_.Set("FENK_TEST_ACTIONS", "chdir-away");
  const std::function<void()> runs[] = {
      [&] { shell->RunDoor(false); },
      [&] { shell->RunShell(); },
      [&] { shell->ShellSwapped(ShellKind::Plain, "/c Del " + home_.File("x")); },
      [&] { shell->RemoveFilesSwapped({home_.File("x")}); },
      [&] {
        // A file under the swap name makes this run fail with Shell Swap Failure before any child
        // starts.
        home_.Write("FNSW.$$$");
        shell->RunDoor(false);  // Shell Swap Failure
        std::remove(home_.File("FNSW.$$$").c_str());
      },
  };
  for (const auto& run : runs) {
    ASSERT_EQ(chdir("/tmp"), 0);
    run();
    EXPECT_EQ(Cwd(), home_.Path());
  }
}

// The relative leaf is resolved against the directory current when the shell is built. The first
// run moves the current directory to home, so the second run would miss home if the leaf were
// resolved again from there.
TEST_F(ShellTest, ARelativeHomeIsTakenFromWhereTheShellWasMade) {
  const std::string parent = home_.Path().substr(0, home_.Path().rfind('/'));
  const std::string leaf = home_.Path().substr(parent.size() + 1);
  ASSERT_EQ(chdir(parent.c_str()), 0);
  ShellConfig config;
  config.homeDir = leaf;
  config.doorProgram = ChildProgramPath;
  ManagerShell shell(config, arena_);
  EXPECT_EQ(shell.HomeDir(), home_.Path());
  EXPECT_TRUE(shell.RunDoor(false));
  EXPECT_TRUE(shell.RunDoor(false));  // a second run still finds home
  EXPECT_EQ(Cwd(), home_.Path());
}

// Only the Prompt kind changes the child's environment, and only PROMPT (when it is set) and PS1.
// An unset PROMPT stays unset, reported as "(none)". The report shows the PS1 newline as "\\n".
// Look-alike names pass through untouched, and getenv shows the manager's own values unchanged.
TEST_F(ShellTest, OnlyThePromptKindChangesTheEnvironmentAndOnlyPromptAndPs1) {
  const std::string msg = ShellMessage;
  struct Case {
    ShellKind kind;
    const char* prompt;  // nullptr: unset
    std::string expectPrompt, expectPs1;
  } cases[] = {
      {ShellKind::Prompt, "$P$G", msg + " $_ $G", msg + " \\n >"},
      {ShellKind::Prompt, nullptr, "(none)", msg + " \\n >"},
      {ShellKind::Plain, "$P$G", "$P$G", "old$ "},
      {ShellKind::Plain, nullptr, "(none)", "old$ "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, char(c.kind)) + (c.prompt ? " with PROMPT" : " without PROMPT"));
    std::remove(scratch_.File("report").c_str());
    EnvSetting env;
    c.prompt ? env.Set("PROMPT", c.prompt) : env.Unset("PROMPT");
    env.Set("PROMPT_COMMAND", "history -a");
    env.Set("MYPROMPT", "mine");
    env.Set("PS1", "old$ ");
    auto shell = MakeShell();
    ASSERT_TRUE(shell->ShellSwapped(c.kind, ""));
    const auto report = Report();
    EXPECT_EQ(ReportValue(report, "env PROMPT"), c.expectPrompt);
    EXPECT_EQ(ReportValue(report, "env PS1"), c.expectPs1);
    EXPECT_EQ(ReportValue(report, "env PROMPT_COMMAND"), "history -a");
    EXPECT_EQ(ReportValue(report, "env MYPROMPT"), "mine");
    // The manager's own environment is never changed.
    EXPECT_STREQ(getenv("PS1"), "old$ ");
    if (c.prompt) {
      EXPECT_STREQ(getenv("PROMPT"), c.prompt);
    }
  }
}

TEST_F(ShellTest, ThePromptKindShowsTheMessageAsALineBeforeTheShell) {
  for (ShellKind kind : {ShellKind::Prompt, ShellKind::Plain}) {
    // Runs in a fork so that pointing stdout at the pipe cannot disturb the test runner's own
    // output.
    const auto r = RunForked([&](int fd) {
      dup2(fd, STDOUT_FILENO);
      auto shell = MakeShell();
      return shell->ShellSwapped(kind, "") ? 0 : 1;
    });
    EXPECT_EQ(r.exitCode, 0);
    // Prompt prints ShellMessage and a newline before the child starts; Plain prints nothing.
    EXPECT_EQ(r.output, kind == ShellKind::Prompt ? std::string(ShellMessage) + "\n" : "");
  }
}

// The manager ignores SIGINT and SIGQUIT and blocks SIGUSR1 before the run. The child must still
// see default handling and an empty mask. The manager's settings are read before they are put
// back, and the assertions come after that, so a failure cannot leave the runner with changed
// signals.
TEST_F(ShellTest, TheChildStartsWithDefaultSignalsWhateverTheManagerHas) {
  struct sigaction ignore {}, oldInt {}, oldQuit {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  sigset_t usr1, oldMask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigprocmask(SIG_BLOCK, &usr1, &oldMask);

  auto shell = MakeShell();
  const bool ran = shell->RunDoor(false);

  struct sigaction nowInt {};
  sigaction(SIGINT, nullptr, &nowInt);
  sigset_t nowMask;
  sigprocmask(SIG_SETMASK, nullptr, &nowMask);
  const bool intStillIgnored = nowInt.sa_handler == SIG_IGN;
  const bool usr1StillBlocked = sigismember(&nowMask, SIGUSR1) == 1;
  const bool hupNotBlocked = sigismember(&nowMask, SIGHUP) == 0;
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  sigprocmask(SIG_SETMASK, &oldMask, nullptr);

  ASSERT_TRUE(ran);
  const auto report = Report();
  EXPECT_EQ(ReportValue(report, "sigint"), "dfl");
  EXPECT_EQ(ReportValue(report, "sigquit"), "dfl");
  EXPECT_EQ(ReportValue(report, "blocked"), "0");
  // The manager's own dispositions and mask are as they were.
  EXPECT_TRUE(intStillIgnored);
  EXPECT_TRUE(usr1StillBlocked);
  EXPECT_TRUE(hupNotBlocked);
}

TEST_F(ShellTest, CtrlCInTheChildDoesNotEndTheManager) {
  env_.Set("FENK_TEST_ACTIONS", "interrupt-group");
  // Forked so the interrupt sent to the process group can only reach this copy and the child,
  // never the test runner.
  const auto r = RunForked([&](int fd) {
    auto shell = MakeShell();
    const bool ran = shell->RunDoor(false);
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    Send(fd, std::string(ran ? "ran" : "failed") + (now.sa_handler == SIG_DFL ? " dfl" : " changed") +
                 (ImageIntact() ? " intact" : " damaged"));
    return 0;
  });
  EXPECT_TRUE(r.exited) << "signal " << r.signal;
  EXPECT_EQ(r.exitCode, 0);
  // The forked manager returns from RunDoor with SIGINT back at its default and the image intact.
  EXPECT_EQ(r.output, "ran dfl intact");
  EXPECT_FALSE(scratch_.Has("marker"));  // the child itself was ended by it
}

// The tail start leaves room for exactly cutName, and longName is seven characters longer, so the
// whole tail exceeds MaxCommandTail. If the tail were cut, cutName would be the file removed, so
// it must stay. The other names carry blanks, a wildcard, quotes or a command substitution, and
// only the named file may go.
TEST_F(ShellTest, DelTailsRemoveExactlyTheNamedFile) {
  // The part of a too long tail that DOS would keep names another file here.
  const std::string tailStart = "/c  Del " + home_.Path() + "\\";
  const std::string longName = std::string(MaxCommandTail - tailStart.size(), 'L') + "ONG.DAT";
  const std::string cutName = longName.substr(0, MaxCommandTail - tailStart.size());
  struct Case {
    std::string name;
    std::vector<std::string> decoys;
  } cases[] = {
      {"PHONES.Dat", {"PHONES.Hlp"}},
      {"a b;c", {"a", "b", "c", "b;c"}},
      {"*", {"ONE.DAT"}},
      {"$(touch pwned)", {}},
      {"'q' \"r\"", {"q", "r"}},
      {longName, {cutName}},
  };
  auto shell = MakeShell();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    home_.Write(c.name);
    for (const std::string& d : c.decoys) home_.Write(d);
    EXPECT_TRUE(shell->ShellSwapped(ShellKind::Plain, tailStart + c.name));
    EXPECT_FALSE(home_.Has(c.name));
    for (const std::string& d : c.decoys) EXPECT_TRUE(home_.Has(d)) << d;
    EXPECT_FALSE(home_.Has("pwned"));
    EXPECT_FALSE(scratch_.Has("pwned"));
  }
  EXPECT_GT((tailStart + longName).size(), MaxCommandTail);
  EXPECT_TRUE(ImageIntact());
}

// Removal runs in process with no UI hooks called. A missing file is skipped silently, and a
// backslash with lower case still removes B.DAT. Only the directory C.DAT comes back in
// notRemoved.
TEST_F(ShellTest, RemovingFilesIsOneInProcessRunReportingWhatStayed) {
  auto shell = MakeShell(-1, RecordingHooks());
  home_.Write("A.DAT");
  home_.Write("B.DAT");
  ASSERT_EQ(mkdir(home_.File("C.DAT").c_str(), 0755), 0);
  const std::vector<std::string> paths{home_.File("A.DAT"), home_.File("MISSING.DAT"), home_.File("C.DAT"),
                                       home_.Path() + "\\b.dat"};
  const RemoveResult r = shell->RemoveFilesSwapped(paths);
  EXPECT_TRUE(r.ran);
  EXPECT_THAT(r.notRemoved, ElementsAre(home_.File("C.DAT")));
  EXPECT_FALSE(home_.Has("A.DAT"));
  EXPECT_FALSE(home_.Has("B.DAT"));
  EXPECT_THAT(events_, IsEmpty());  // no UI hand-over, no message
  EXPECT_FALSE(home_.Has("FNSW.$$$"));
  EXPECT_TRUE(ImageIntact());
}

// A stale swap file blocks the run, so ran is false, A.DAT stays and the failure is shown.
TEST_F(ShellTest, RemovingFilesWithoutAPlaceForTheImageRemovesNothing) {
  auto shell = MakeShell(-1, RecordingHooks());
  home_.Write("A.DAT");
  home_.Write("FNSW.$$$", "stale");
  const RemoveResult r = shell->RemoveFilesSwapped({home_.File("A.DAT")});
  EXPECT_FALSE(r.ran);
  EXPECT_TRUE(home_.Has("A.DAT"));
  EXPECT_THAT(events_, ElementsAre("error: Shell Swap Failure"));
}

// Only the eight DatabaseFileNames go. A name with another letter, another type digit or a shorter
// base survives.
TEST_F(ShellTest, RemovingADatabaseLeavesItsOwnerIndexAndOtherDatabases) {
  auto shell = MakeShell(100);
  for (const std::string& f : DatabaseFileNames("PHONES", '1')) home_.Write(f);
  home_.Write("PHONESO.IDX");
  home_.Write("PHONES.2Cl");
  home_.Write("PHONE.Dat");
  const RemoveResult r = shell->RemoveDatabaseFiles("PHONES", '1');
  EXPECT_TRUE(r.ran);
  EXPECT_THAT(r.notRemoved, IsEmpty());
  for (const std::string& f : DatabaseFileNames("PHONES", '1')) EXPECT_FALSE(home_.Has(f)) << f;
  EXPECT_TRUE(home_.Has("PHONESO.IDX"));
  EXPECT_TRUE(home_.Has("PHONES.2Cl"));
  EXPECT_TRUE(home_.Has("PHONE.Dat"));
}

TEST_F(ShellTest, ASwapOutThatFailsRunsNothingAndKeepsTheManager) {
  env_.Set("FENK_TEST_ACTIONS", "marker");
  const auto r = RunForked([&](int fd) {
    // SIGXFSZ is ignored so that the limit makes the write fail instead of ending the forked
    // process.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit small {};
    small.rlim_cur = small.rlim_max = 40000;  // the image is 100000 bytes
    setrlimit(RLIMIT_FSIZE, &small);
    auto shell = MakeShell(-1, RecordingHooks());
    const bool ran = shell->RunDoor(false);
    // events_ belongs to the forked copy, so it is sent through the pipe to the parent.
    for (const std::string& e : events_) Send(fd, e + "\n");
    Send(fd, std::string(ran ? "ran" : "failed") + (ImageIntact() ? " intact" : " damaged") +
                 (home_.Has("FNSW.$$$") ? " swapfile" : ""));
    return 0;
  });
  EXPECT_EQ(r.exitCode, 0);
  // The failure comes after the UI is resumed, the child never runs, the image is still in memory,
  // and no swap file is left.
  EXPECT_EQ(r.output,
            "suspend\nresume\nerror: Shell Swap Failed due to Inadquate Storage Space or a Disk or EMS error\n"
            "failed intact");
  EXPECT_FALSE(scratch_.Has("marker"));
}

// The child damages the image or the manager's memory; the manager must end
// with the code for where the image was, after restoring the terminal.
TEST_F(ShellTest, AnImageThatCannotComeBackEndsTheProgram) {
  struct Case {
    std::string actions;
    int emsPages;
    int exitCode;
  } cases[] = {
      {"truncate-swap", -1, ExitSwapFileLost},
      {"scribble-swap", -1, ExitSwapFileLost},
      {"scribble-ems", 100, ExitEmsLost},
      {"limit-parent", -1, ExitArenaLost},
      {"limit-parent", 100, ExitArenaLost},
  };
  // Each case forks, because the shell ends the process with the case's exit code. The output must
  // be a suspend and then a restore, with no resume and no "returned", and no swap file may
  // remain.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.actions + (c.emsPages >= 0 ? " with EMS" : ""));
    env_.Set("FENK_TEST_ACTIONS", c.actions);
    const auto r = RunForked([&](int fd) {
      ShellHooks hooks;
      // The hooks write through the pipe because nothing recorded in the forked process would
      // reach the parent.
      hooks.suspendUi = [fd] { Send(fd, "suspend\n"); };
      hooks.resumeUi = [fd] { Send(fd, "resume\n"); };
      hooks.restoreTerminal = [fd] { Send(fd, "restore\n"); };
      auto shell = MakeShell(c.emsPages, hooks);
      shell->RunDoor(false);
      Send(fd, "returned\n");
      return 0;
    });
    EXPECT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.output, "suspend\nrestore\n");
    EXPECT_FALSE(home_.Has("FNSW.$$$"));
  }
}

}  // namespace
}  // namespace fenk::shell
