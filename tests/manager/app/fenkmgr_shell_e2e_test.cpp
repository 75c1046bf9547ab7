// fenkmgr's runs of a child program, end to end in tmux (manager_session.h):
// the sysop's shell (F9) with the image in HomeDir/FNSW.$$$ or in emulated
// expanded memory (FENK_EMS), Ctrl-C inside it, and the door in colour (F8)
// and monochrome (the menu). The manager runs from a copy in a directory of
// its own, with "fenk" beside it leading to the built door, as it is
// installed.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "manager/app/manager_session.h"

namespace {

namespace fs = std::filesystem;
using fenk::test::HaveTmux;
using fenk::test::LineWith;
using fenk::test::ManagerSession;
using fenk::test::SessionOptions;

constexpr char ShellMessage[] = "-> You are Shelled from FENKMgr, Enter EXIT to return <-";
constexpr char SwapFile[] = "FNSW.$$$";
constexpr char Desktop[] = "F10 Close";
constexpr char MainMenu[] = "M A I N    M E N U";

// Field n (1-based, after the command's parentheses) of /proc/pid/stat.
long StatField(pid_t pid, int n) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  for (int i = 3; i <= n && rest >> field; ++i) {
    if (i == n) return std::stol(field);
  }
  return -1;
}

bool Alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

class FenkmgrShellEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    if (!fs::exists(FENK_DOOR_PROGRAM)) GTEST_SKIP() << "the door is not built: " << FENK_DOOR_PROGRAM;
    // Short: the shell's lines that show these paths must fit the pane's 80 columns.
    static int serial = 0;
    root_ = fs::temp_directory_path() / ("fmsh-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    fs::remove_all(root_);
    home_ = root_ / "home";
    bin_ = root_ / "bin";
    elsewhere_ = root_ / "elsewhere";
    for (const fs::path& dir : {home_, elsewhere_}) fs::create_directories(dir);
    fenk::test::InstallManager(bin_);
    std::ofstream(home_ / "FENK.TTL") << "Shell Test Club\r\n";
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }

  SessionOptions Options(const std::string& env) {
    SessionOptions o;
    o.program = (bin_ / "fenkmgr").string();
    o.startDir = elsewhere_;
    o.env = env;
    return o;
  }
  bool SwapFileThere() { return fs::exists(home_ / SwapFile); }
  static fs::path CurrentDir(pid_t pid) {
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec);
  }
  // The shell's line: typed one key at a time, then Enter.
  static void Line(ManagerSession& s, const std::string& text) {
    s.Type(text);
    s.Key("Enter");
  }
  // The desktop is back and answers keys: F4 opens its dialog, Esc closes it.
  static void ExpectDesktopWorks(ManagerSession& s) {
    ASSERT_TRUE(s.WaitFor(Desktop)) << s.Screen();
    s.Key("F4");
    ASSERT_TRUE(s.WaitFor("Type 1 Data Base Definition")) << s.Screen();
    s.Key("Escape");
    ASSERT_TRUE(s.WaitFor(Desktop)) << s.Screen();
    EXPECT_EQ(s.Screen().find("Type 1 Data Base Definition"), std::string::npos) << s.Screen();
  }
  static void ExpectAltXEnds(ManagerSession& s) {
    s.Key("M-x");
    ASSERT_TRUE(s.WaitFor("EXIT=0")) << s.Screen();
    EXPECT_TRUE(s.WaitFor("MODES=cooked")) << s.Screen();
  }

  fs::path root_, home_, bin_, elsewhere_;
};

TEST_F(FenkmgrShellEndToEnd, ShellRunsWithTheSwapFileOnlyWhileItRunsAndComesBackHome) {
  ManagerSession s(home_, Options("-u FENK_EMS -u PROMPT COMSPEC=/bin/sh"));
  ASSERT_TRUE(s.WaitFor(Desktop)) << s.Screen();
  const pid_t manager = s.ManagerPid();
  ASSERT_GT(manager, 0);
  EXPECT_FALSE(SwapFileThere());

  s.Key("F9");
  ASSERT_TRUE(s.WaitFor(ShellMessage)) << s.Screen();
  EXPECT_EQ(s.Screen().find(Desktop), std::string::npos) << s.Screen();
  EXPECT_TRUE(SwapFileThere());
  // The shell sees the image's file in the home; the shell starts where the
  // manager was started.
  Line(s, "ls -a " + home_.string());
  ASSERT_TRUE(s.WaitFor(SwapFile)) << s.Screen();
  Line(s, "pwd");
  ASSERT_TRUE(s.WaitFor(elsewhere_.string())) << s.Screen();

  // Ctrl-C is the shell's: the manager stays.
  s.Key("C-c");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(Alive(manager));
  Line(s, "cd /tmp");
  Line(s, "exit");

  ASSERT_NO_FATAL_FAILURE(ExpectDesktopWorks(s));
  EXPECT_FALSE(SwapFileThere());
  EXPECT_EQ(CurrentDir(manager), home_);

  // After a run the manager is in its home: the next shell starts there.
  s.Key("F9");
  ASSERT_TRUE(s.WaitFor(ShellMessage)) << s.Screen();
  Line(s, "pwd");
  ASSERT_TRUE(s.WaitFor(home_.string())) << s.Screen();
  Line(s, "exit");
  ASSERT_NO_FATAL_FAILURE(ExpectDesktopWorks(s));
  EXPECT_FALSE(SwapFileThere());
  ASSERT_NO_FATAL_FAILURE(ExpectAltXEnds(s));
}

// FENK_EMS: the image goes to expanded memory and no swap file is made. The
// shell runs without job control, so Ctrl-C is sent to the whole process
// group, the manager's too.
TEST_F(FenkmgrShellEndToEnd, ExpandedMemoryHoldsTheImageAndCtrlCInTheManagersGroupLeavesIt) {
  const fs::path shell = root_ / "nojobs.sh";
  std::ofstream(shell) << "#!/bin/sh\nexec /bin/sh +m -i\n";
  fs::permissions(shell, fs::perms::owner_all);
  ManagerSession s(home_, Options("-u PROMPT FENK_EMS=64 COMSPEC='" + shell.string() + "'"));
  ASSERT_TRUE(s.WaitFor(Desktop)) << s.Screen();
  const pid_t manager = s.ManagerPid();
  ASSERT_GT(manager, 0);

  s.Key("F9");
  ASSERT_TRUE(s.WaitFor(ShellMessage)) << s.Screen();
  Line(s, "ls -a " + home_.string());
  ASSERT_TRUE(s.WaitFor("FENK.TTL")) << s.Screen();
  EXPECT_EQ(s.Screen().find(SwapFile), std::string::npos) << s.Screen();
  EXPECT_FALSE(SwapFileThere());

  // The terminal's foreground group is the manager's: Ctrl-C reaches it.
  EXPECT_EQ(StatField(manager, 8), StatField(manager, 5));
  s.Key("C-c");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(Alive(manager));
  Line(s, "exit");

  ASSERT_NO_FATAL_FAILURE(ExpectDesktopWorks(s));
  EXPECT_TRUE(Alive(manager));
  EXPECT_FALSE(SwapFileThere());
  EXPECT_EQ(CurrentDir(manager), home_);
  ASSERT_NO_FATAL_FAILURE(ExpectAltXEnds(s));
}

TEST_F(FenkmgrShellEndToEnd, DoorInColourShowsItsMainMenuAndXReturnsToTheDesktop) {
  ManagerSession s(home_, Options("-u FENK_EMS"));
  ASSERT_TRUE(s.WaitFor(Desktop)) << s.Screen();
  const pid_t manager = s.ManagerPid();
  s.Key("F8");
  ASSERT_TRUE(s.WaitFor(MainMenu)) << s.Screen();
  ASSERT_TRUE(s.WaitFor("Selection")) << s.Screen();
  EXPECT_NE(s.Screen().find("Shell Test Club"), std::string::npos) << s.Screen();
  // In colour the heading's line changes colour between frame and text.
  EXPECT_NE(LineWith(s.Look(), MainMenu).find("\033["), std::string::npos) << s.Look();
  EXPECT_TRUE(SwapFileThere());
  s.Key("x");
  ASSERT_NO_FATAL_FAILURE(ExpectDesktopWorks(s));
  EXPECT_FALSE(SwapFileThere());
  EXPECT_EQ(CurrentDir(manager), home_);
  ASSERT_NO_FATAL_FAILURE(ExpectAltXEnds(s));
}

TEST_F(FenkmgrShellEndToEnd, DoorInMonochromeFromTheMenuShowsItsMainMenuAndXReturnsToTheDesktop) {
  ManagerSession s(home_, Options("-u FENK_EMS"));
  ASSERT_TRUE(s.WaitFor(Desktop)) << s.Screen();
  s.Key("M-s");
  ASSERT_TRUE(s.WaitFor("Monochrome")) << s.Screen();
  s.Key("m");
  ASSERT_TRUE(s.WaitFor(MainMenu)) << s.Screen();
  ASSERT_TRUE(s.WaitFor("Selection")) << s.Screen();
  // In monochrome no line of the menu changes colour.
  const std::string look = s.Look();
  EXPECT_EQ(LineWith(look, MainMenu).find("\033["), std::string::npos) << look;
  EXPECT_EQ(LineWith(look, "Shell Test Club").find("\033["), std::string::npos) << look;
  EXPECT_EQ(LineWith(look, "Exit FENK").find("\033["), std::string::npos) << look;
  s.Key("X");
  ASSERT_NO_FATAL_FAILURE(ExpectDesktopWorks(s));
  EXPECT_FALSE(SwapFileThere());
  ASSERT_NO_FATAL_FAILURE(ExpectAltXEnds(s));
}

}  // namespace
