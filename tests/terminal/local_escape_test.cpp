// The sysop's Escape in a local session under the harness: keys come from a
// pipe and the clock only moves when the test says so.
#include <gtest/gtest.h>

#include "door_home.h"

namespace fenk::test {
namespace {

// The local screen once the door has taken every key typed so far and waits
// for more.
LocalScreen Settled(CallerSession& s) { return s.localScreen(); }

// Escape at the page prompt stops the listing, every time; typing on right
// after the door asks for more input never merges the Escape with the next
// key into an Alt key.
TEST(LocalEscape, StopsTheListingAtThePagePrompt) {
  DoorHome home;
  CallerSession s(home.Options("fenk", false));
  ASSERT_TRUE(Settled(s).Contains("Selection:"));
  s.typeLocal("A");
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(Settled(s).Contains("Display Selection Menu"));
    s.typeLocal("1");
    ASSERT_TRUE(Settled(s).Contains("Begining :"));
    s.typeLocal("\r");
    LocalScreen page = Settled(s);
    ASSERT_TRUE(page.Contains("Press Enter to Continue or Press Escape :")) << page.Text();
    EXPECT_TRUE(page.Contains(DoorHome::Record(21)));
    s.typeLocal("\x1b");
    const LocalScreen after = Settled(s);
    EXPECT_FALSE(after.Contains("Press Escape")) << after.Text();
    EXPECT_FALSE(after.Contains(DoorHome::Record(22))) << after.Text();
  }
  ASSERT_TRUE(Settled(s).Contains("Display Selection Menu"));
  s.typeLocal("x");
  EXPECT_EQ(s.waitForExit(), 0);
  EXPECT_TRUE(s.localScreen().Contains("Thanks for Using the FENK Door"));
}

}  // namespace
}  // namespace fenk::test
