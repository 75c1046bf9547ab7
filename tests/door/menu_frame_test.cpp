// The database menu frame, its feet, the help viewer's bookkeeping and the
// activity log, in-process on the local screen.
#include "door/menu_frame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "door/door_state.h"
#include "door/local_door_fixture.h"
#include "platform/screen.h"
#include "terminal/terminal.h"

namespace fenk {
namespace {

namespace fs = std::filesystem;

class MenuFrameTest : public test::LocalDoorTest {
 protected:
  // Row keeps the first 74 columns, the full width of the box (a corner, 72 inner columns and a
  // corner), so anything the screen holds past the box is ignored.
  static std::string Row(int row) { return platform::screen::RowText(row).substr(0, 74); }
};

// The byte both framed rows use at each side.
const std::string Bar = "\xBA";

TEST_F(MenuFrameTest, HeaderRowsAndFeetFillTheBox) {
  AllowedKeys = "Dd";
  // The 70-character title is cut to 64 so that two spaces, two marks, 64 characters, two marks
  // and two spaces fill exactly the 72 inner columns.
  DbMenuHeader(std::string(70, 'T'), "Options Menu");
  DbMenuItem("D", "Display Data");
  // A row's text column starts after 18 spaces, the key and four spaces, 23 columns in all, so 49
  // characters are left; the longer text is cut at 49.
  DbMenuItem("A", "A row text that is far too long for the fifty-three columns of a row");
  MenuFootQuit();
  // Row 1 is left blank above the box.
  EXPECT_EQ(platform::screen::RowText(1), std::string(80, ' '));
  EXPECT_EQ(Row(2), "\xC9" + std::string(72, '\xCD') + "\xBB");
  EXPECT_EQ(Row(3), Bar + "  \xB0\xB1" + std::string(64, 'T') + "\xB1\xB0  " + Bar);
  // The 12-character subtitle is centred as 30 + 12 + 30 = 72.
  EXPECT_EQ(Row(4), Bar + std::string(30, ' ') + "Options Menu" + std::string(30, ' ') + Bar);
  EXPECT_EQ(Row(5), "\xCC" + std::string(72, '\xCD') + "\xB9");
  EXPECT_EQ(Row(6), Bar + std::string(18, ' ') + "D    Display Data" + std::string(37, ' ') + Bar);
  EXPECT_EQ(Row(7), Bar + std::string(18, ' ') + "A    A row text that is far too long for the fifty-thr" + Bar);
  EXPECT_EQ(Row(8), Bar + std::string(18, ' ') + "Q    Quit to FENK Main Menu" + std::string(27, ' ') + Bar);
  EXPECT_EQ(Row(9), Bar + std::string(18, ' ') + "X    Exit FENK and return to the BBS" + std::string(18, ' ') + Bar);
  EXPECT_EQ(Row(10), "\xC8" + std::string(72, '\xCD') + "\xBC");
  // The quit foot appends X and Q in both cases after the keys already allowed.
  EXPECT_EQ(AllowedKeys, "DdXxQq");
}

TEST_F(MenuFrameTest, FeetOfferTheirKeys) {
  AllowedKeys.clear();
  // This foot offers the same keys as MenuFootQuit under different labels.
  MenuFootOptions();
  EXPECT_EQ(AllowedKeys, "XxQq");
  EXPECT_EQ(Row(1), Bar + std::string(18, ' ') + "Q    Quit to Options Menu" + std::string(29, ' ') + Bar);
  EXPECT_EQ(Row(2), Bar + std::string(18, ' ') + "X    Exit FENK" + std::string(40, ' ') + Bar);

  AllowedKeys.clear();
  StartDatabase = "PHONES";
  // With a start database named, only X is added; an empty one brings Q back.
  MenuFootQuitOrExit();
  EXPECT_EQ(AllowedKeys, "Xx");
  StartDatabase.clear();
  AllowedKeys.clear();
  MenuFootQuitOrExit();
  EXPECT_EQ(AllowedKeys, "XxQq");
}

TEST_F(MenuFrameTest, PauseRowShowsTheToggleAndFillsTheBox) {
  AllowedKeys.clear();
  PauseOn = true;
  DbMenuPauseRow();
  PauseOn = false;
  DbMenuPauseRow();
  // The ON row is padded with 25 spaces; the OFF row's Escape hint fills the 72 columns exactly.
  EXPECT_EQ(Row(1), Bar + std::string(18, ' ') + "P    Pause Page Toggle  [ON] " + std::string(25, ' ') + Bar);
  EXPECT_EQ(Row(2), Bar + std::string(18, ' ') + "P    Pause Page Toggle  [OFF] Press (Escape) to Halt  " + Bar);
  // The pause row adds no key to AllowedKeys.
  EXPECT_EQ(AllowedKeys, "");
}

TEST_F(MenuFrameTest, MenuSelectionTakesOnlyAllowedKeys) {
  AllowedKeys = "DdXx";
  // The z and q are not allowed and are dropped; d comes back in the case typed, and all three
  // keys are used up.
  TypeAhead = "zqd";
  EXPECT_EQ(MenuSelection(), "d");
  EXPECT_EQ(TypeAhead, "");
}

TEST_F(MenuFrameTest, HelpViewerLeavesTheDatabaseMenusOnExit) {
  std::ofstream(home_ + "/SHORT.HLP") << "one\r\ntwo\r\n";
  // The Enter answers the wait at the end of the help.
  TypeAhead = "\r";
  ShowHelpFile(home_ + "/SHORT.HLP");
  EXPECT_EQ(StartDatabase, " ");
  EXPECT_TRUE(StopListing);
  std::string screen;
  for (int row = 1; row <= 25; ++row) screen += platform::screen::RowText(row) + "\n";
  EXPECT_NE(screen.find("one"), std::string::npos);
  EXPECT_NE(screen.find("Help Done"), std::string::npos);

  // A file that cannot be opened shows nothing but still ends with "Help Done".
  ClearScreen();
  // Cleared so the check below shows that a missing file also sets it.
  StartDatabase.clear();
  ShowHelpFile(home_ + "/MISSING.HLP");
  EXPECT_EQ(StartDatabase, " ");
  // Row 1 right after ClearScreen proves nothing came before the closing text.
  EXPECT_EQ(platform::screen::RowText(1).substr(0, 9), "Help Done");
}

TEST_F(MenuFrameTest, HelpLinesAreCutTo80) {
  // A 100-character line is cut to the 80 columns of a row.
  std::ofstream(home_ + "/LONG.HLP") << std::string(100, 'w') << "\r\nnext\r\n";
  TypeAhead = "\r";
  ShowHelpFile(home_ + "/LONG.HLP");
  EXPECT_EQ(platform::screen::RowText(1), std::string(80, 'w'));
  // A full-width line wraps the cursor, so its line end leaves an empty row.
  EXPECT_EQ(platform::screen::RowText(2), std::string(80, ' '));
  EXPECT_EQ(platform::screen::RowText(3).substr(0, 4), "next");
}

TEST_F(MenuFrameTest, TheLogIsWrittenOnlyInRemoteSessions) {
  LocalMode = true;
  WriteLog("JOHN CALLER - Added to MEMBERS");
  // In a local session no log file is made at all.
  EXPECT_FALSE(fs::exists(home_ + "/FENK.Log"));

  LocalMode = false;
  WriteLog("JOHN CALLER - Added to MEMBERS");
  // Bytes above 127 are written unchanged, and each entry ends with CR LF.
  WriteLog("Smith\xBA" "Ace\xBA");
  std::ifstream in(home_ + "/FENK.Log", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "JOHN CALLER - Added to MEMBERS\r\nSmith\xBA" "Ace\xBA\r\n");
  // Restored so later tests run local again.
  LocalMode = true;
}

TEST_F(MenuFrameTest, TheLogAppendsToAnExistingFileWhateverItsCase) {
  // The log already exists under an upper-case name; WriteLog finds it whatever its case and
  // appends to it.
  std::ofstream(home_ + "/FENK.LOG", std::ios::binary) << "old line\r\n";
  LocalMode = false;
  WriteLog("new line");
  LocalMode = true;
  std::ifstream in(home_ + "/FENK.LOG", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "old line\r\nnew line\r\n");
  // No second file is made under the mixed-case name.
  EXPECT_FALSE(fs::exists(home_ + "/FENK.Log"));
}

}  // namespace
}  // namespace fenk
