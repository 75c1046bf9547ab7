// fenkmgr end to end: the real program in a tmux pane (manager_session.h):
// the title, menus and dialogs, a database made, the ways out.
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
using fenk::test::ManagerSession;

// Each test gets a fresh home directory, and the manager runs in a tmux pane with this directory
// as its home.
class FenkmgrEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    // The pid and test name keep parallel runs and sibling tests apart; remove_all clears anything
    // left behind by an earlier run that had the same pid.
    home_ = fs::temp_directory_path() / ("fenkmgr-e2e-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    fs::create_directories(home_);
  }
  void TearDown() override {
    // home_ stays empty when SetUp skipped before assigning it, so nothing is removed then.
    if (!home_.empty()) fs::remove_all(home_);
  }
  bool Exists(const std::string& name) { return fs::exists(home_ / name); }

  fs::path home_;
};

TEST_F(FenkmgrEndToEnd, StartsWithTheTitleOpensAMenuAndAltXEndsWithZero) {
  // Written as raw bytes: 0x82 is the code page 437 byte that the title editor must show as é.
  std::ofstream(home_ / "FENK.TTL") << "Caf\x82 Databases\r\n";
  ManagerSession s(home_);
  // Waiting for the status line makes sure the desktop is drawn before any key is sent.
  ASSERT_TRUE(s.WaitFor("F10 Close")) << s.Screen();
  EXPECT_NE(s.Screen().find("Data_Base_Setup"), std::string::npos);
  EXPECT_NE(s.Screen().find("F2 EditASetup"), std::string::npos);

  s.Key("M-o");
  ASSERT_TRUE(s.WaitFor("Main Menu Title Edit")) << s.Screen();
  EXPECT_NE(s.Screen().find("Erase FENK Index/Data"), std::string::npos);
  s.Key("Enter");  // the title editor shows the code page 437 title
  ASSERT_TRUE(s.WaitFor("Change Main Menu Title")) << s.Screen();
  EXPECT_NE(s.Screen().find("Café Databases"), std::string::npos) << s.Screen();
  // No change is expected here, so Key does not wait out its five-second time-out.
  s.Key("M-x", false);  // Alt-X does nothing inside a dialog
  s.Key("Escape");
  ASSERT_TRUE(s.WaitFor("F10 Close"));
  EXPECT_EQ(s.Screen().find("Change Main Menu Title"), std::string::npos) << s.Screen();

  s.Key("M-x");
  // The pane's shell prints EXIT= and MODES= only after the manager has ended.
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
  // Polls for up to 200 × 20 ms = 4 s, because the desktop coming back does not prove that the
  // index file is written yet.
  for (int i = 0; i < 200 && !Exists("PHONES1.IDX"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(Exists("PHONES.1CL"));
  EXPECT_TRUE(Exists("PHONES.DAT"));
  EXPECT_TRUE(Exists("PHONES1.IDX"));
  EXPECT_FALSE(Exists("PHONES2.IDX"));
  const auto setupSize = fs::file_size(home_ / "PHONES.1CL");
  // The size is kept so the end of the test can show that the refused second attempt left the
  // setup file untouched.
  EXPECT_EQ(setupSize, 235u);

  // The same name again: the error box, 40 columns wide, then back to the
  // definition; Esc leaves without a change.
  s.Key("F4");
  ASSERT_TRUE(s.WaitFor("Type 1 Data Base Definition")) << s.Screen();
  // The upper-case name must still meet the files made from "phones".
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
  // This is the pane shell's child, read from /proc.
  const pid_t pid = s.ManagerPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  // 143 is 128 plus SIGTERM's 15, the status the pane's shell reports.
  ASSERT_TRUE(s.WaitFor("EXIT=143")) << s.Screen();
  EXPECT_TRUE(s.WaitFor("MODES=cooked")) << s.Screen();
  // The dialog must be gone once the terminal is restored.
  EXPECT_EQ(s.Screen().find("Type 2 Data Base Definition"), std::string::npos) << s.Screen();
}

}  // namespace
