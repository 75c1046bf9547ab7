// fenkmgr end to end: the real program in a tmux pane of 80x25 (LANG
// C.UTF-8, TERM xterm-256color), keys sent one at a time, each followed by a
// wait for the screen to change (or for a text), the screen read with
// capture-pane. The pane runs fenkmgr, then reports its exit code and
// whether the terminal is back in canonical mode with echo.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string Run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

bool HaveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

class ManagerSession {
 public:
  explicit ManagerSession(const fs::path& home) : home_(home) {
    static int serial = 0;
    socket_ = "fenkmgr-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    const std::string inner = "cd '" + home.string() + "' && env LANG=C.UTF-8 TERM=xterm-256color FENK='" +
                              home.string() + "' '" FENK_MANAGER_PROGRAM "'; echo \"EXIT=$?\"; " +
                              "stty -a | grep -q -- ' -icanon' || echo MODES=cooked; exec sleep 120";
    Tmux("-f /dev/null new-session -d -s m -x 80 -y 25 \"sh -c '" + Escape(inner) + "'\"");
  }
  ~ManagerSession() { Tmux("kill-server"); }

  std::string Screen() { return Tmux("capture-pane -p -t m"); }
  // With colours: a focus change shows only in them.
  std::string Look() { return Tmux("capture-pane -p -e -t m"); }

  // Waits until the screen holds text; false after the time-out.
  bool WaitFor(const std::string& text, double seconds = 10) {
    const auto end = Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (Clock::now() < end) {
      if (Screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return false;
  }

  // Sends one key (tmux's key name) and waits for the screen to change.
  void Key(const std::string& key, bool expectChange = true) {
    const std::string before = Look();
    Tmux("send-keys -t m " + key);
    if (!expectChange) return;
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end && Look() == before) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  void Type(const std::string& text) {
    for (const char c : text) Key(std::string("'") + c + "'");
  }

  // The manager's process: the child of the pane's shell.
  pid_t ManagerPid() {
    const std::string shell = Tmux("display -p -t m '#{pane_pid}'");
    std::ifstream children("/proc/" + std::to_string(std::stol(shell)) + "/task/" +
                           std::to_string(std::stol(shell)) + "/children");
    long pid = 0;
    children >> pid;
    return pid_t(pid);
  }

 private:
  static std::string Escape(const std::string& s) {
    std::string out;
    for (const char c : s) {
      if (c == '\'') out += "'\\''";
      else if (c == '"' || c == '$' || c == '\\') out += std::string("\\") + c;
      else out += c;
    }
    return out;
  }
  std::string Tmux(const std::string& args) { return Run("tmux -L " + socket_ + " " + args + " 2>/dev/null"); }

  fs::path home_;
  std::string socket_;
};

class FenkmgrEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    home_ = fs::temp_directory_path() / ("fenkmgr-e2e-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    fs::create_directories(home_);
  }
  void TearDown() override {
    if (!home_.empty()) fs::remove_all(home_);
  }
  bool Exists(const std::string& name) { return fs::exists(home_ / name); }

  fs::path home_;
};

TEST_F(FenkmgrEndToEnd, StartsWithTheTitleOpensAMenuAndAltXEndsWithZero) {
  std::ofstream(home_ / "FENK.TTL") << "Caf\x82 Databases\r\n";
  ManagerSession s(home_);
  ASSERT_TRUE(s.WaitFor("F10 Close")) << s.Screen();
  EXPECT_NE(s.Screen().find("Data_Base_Setup"), std::string::npos);
  EXPECT_NE(s.Screen().find("F2 EditASetup"), std::string::npos);

  s.Key("M-o");
  ASSERT_TRUE(s.WaitFor("Main Menu Title Edit")) << s.Screen();
  EXPECT_NE(s.Screen().find("Erase FENK Index/Data"), std::string::npos);
  s.Key("Enter");  // the title editor shows the code page 437 title
  ASSERT_TRUE(s.WaitFor("Change Main Menu Title")) << s.Screen();
  EXPECT_NE(s.Screen().find("Café Databases"), std::string::npos) << s.Screen();
  s.Key("M-x", false);  // Alt-X does nothing inside a dialog
  s.Key("Escape");
  ASSERT_TRUE(s.WaitFor("F10 Close"));
  EXPECT_EQ(s.Screen().find("Change Main Menu Title"), std::string::npos) << s.Screen();

  s.Key("M-x");
  ASSERT_TRUE(s.WaitFor("EXIT=0")) << s.Screen();
  EXPECT_TRUE(s.WaitFor("MODES=cooked")) << s.Screen();
  // Esc changed nothing: the title file is the one written above.
  std::ifstream title(home_ / "FENK.TTL", std::ios::binary);
  std::stringstream text;
  text << title.rdbuf();
  EXPECT_EQ(text.str(), "Caf\x82 Databases\r\n");
}

TEST_F(FenkmgrEndToEnd, MakesAType1DatabaseThroughItsDialogsThenRefusesTheNameAgain) {
  ManagerSession s(home_);
  ASSERT_TRUE(s.WaitFor("F10 Close")) << s.Screen();
  s.Key("F4");
  ASSERT_TRUE(s.WaitFor("Type 1 Data Base Definition")) << s.Screen();
  s.Type("phones");
  s.Key("Tab");
  s.Type("Phone List");
  s.Key("Enter");
  ASSERT_TRUE(s.WaitFor("Type 1 Db Key Definition")) << s.Screen();
  s.Type("Name");
  s.Key("Tab");
  s.Type("20");
  s.Key("Tab");
  s.Type("1");
  s.Key("Enter");
  ASSERT_TRUE(s.WaitFor("F10 Close"));
  for (int i = 0; i < 200 && !Exists("PHONES1.IDX"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(Exists("PHONES.1CL"));
  EXPECT_TRUE(Exists("PHONES.DAT"));
  EXPECT_TRUE(Exists("PHONES1.IDX"));
  EXPECT_FALSE(Exists("PHONES2.IDX"));
  const auto setupSize = fs::file_size(home_ / "PHONES.1CL");
  EXPECT_EQ(setupSize, 235u);

  // The same name again: the error box, 40 columns wide, then back to the
  // definition; Esc leaves without a change.
  s.Key("F4");
  ASSERT_TRUE(s.WaitFor("Type 1 Data Base Definition")) << s.Screen();
  s.Type("PHONES");
  s.Key("Enter");
  ASSERT_TRUE(s.WaitFor("Error")) << s.Screen();
  const std::string box = s.Screen();
  EXPECT_NE(box.find("A type 1 Data Base exists for"), std::string::npos) << box;
  s.Key("Enter");
  ASSERT_TRUE(s.WaitFor("Type 1 Data Base Definition")) << s.Screen();
  EXPECT_EQ(s.Screen().find("A type 1 Data Base exists for"), std::string::npos) << s.Screen();
  s.Key("Escape");
  ASSERT_TRUE(s.WaitFor("F10 Close"));
  s.Key("M-x");
  ASSERT_TRUE(s.WaitFor("EXIT=0")) << s.Screen();
  EXPECT_EQ(fs::file_size(home_ / "PHONES.1CL"), setupSize);
}

TEST_F(FenkmgrEndToEnd, SigtermInsideADialogRestoresTheTerminal) {
  ManagerSession s(home_);
  ASSERT_TRUE(s.WaitFor("F10 Close")) << s.Screen();
  s.Key("F5");
  ASSERT_TRUE(s.WaitFor("Type 2 Data Base Definition")) << s.Screen();
  const pid_t pid = s.ManagerPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_TRUE(s.WaitFor("EXIT=143")) << s.Screen();
  EXPECT_TRUE(s.WaitFor("MODES=cooked")) << s.Screen();
  EXPECT_EQ(s.Screen().find("Type 2 Data Base Definition"), std::string::npos) << s.Screen();
}

}  // namespace
