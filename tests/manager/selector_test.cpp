// The selector's list, LoadSetup's refusals and the title editor.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "manager/setup_home.h"

namespace fenk::manager::setuptest {
namespace {

using ::testing::ElementsAre;

class SelectorTest : public SetupHome {};

// Names come from HomeDir only, by filter, sorted by byte, one per name
// ignoring case, bases of 1 to 8 characters without blanks.
TEST_F(SelectorTest, ListsTheHomeDirectoryByFilter) {
  for (const char* f : {"B.1CL", "A.2CL", "A.1CL", "A.3CL", "a.1cl", "TOOLONGNAME.1CL", "TWO WORD.2CL", "C.TXT"})
    WriteFile(Home(f), "x");
  WriteFile(work_ + "/HERE.1CL", "x");
  EXPECT_THAT(ListSetups(home_, "ALL"), ElementsAre("A.1CL", "A.2CL", "A.3CL", "B.1CL"));
  EXPECT_THAT(ListSetups(home_, "1&2"), ElementsAre("A.1CL", "A.2CL", "B.1CL"));
  EXPECT_THAT(ListSetups(home_, "3"), ElementsAre("A.3CL"));
}

TEST_F(SelectorTest, EmptyListOrCancelLoadsNothing) {
  for (Command answer : {CommandOk, CommandCancel}) {
    FakePort port;
    port.Dialog(DialogId::Selector, answer);
    EXPECT_FALSE(SelectSetup(state_, port, "ALL"));
    EXPECT_EQ(state_.DialogOutcome, OutcomeCancelled);
    EXPECT_EQ(state_.LoadedType, 0);
    ASSERT_EQ(port.Requests().size(), 1u);
    EXPECT_EQ(port.Requests()[0].title, "Db Config Selector");
  }
}

// A setup file too short to hold its record is reported, not a crash.
TEST_F(SelectorTest, ShortSetupFileIsReported) {
  WriteFile(Home("SHORT.1CL"), "abc");
  port_.Dialog(DialogId::Selector, {{0, "SHORT.1CL"}}, CommandOk);
  EXPECT_FALSE(SelectSetup(state_, port_, "ALL"));
  EXPECT_THAT(port_.BoxTexts(), ElementsAre("Problem Opening SHORT.1CL"));
}

TEST_F(SelectorTest, TitleEditorWritesOnlyOnOk) {
  WriteFile(Home("FENK.TTL"), "Old title\r\n");
  StartManager(state_, home_);
  EXPECT_EQ(state_.MainTitle, "Old title");
  port_.Dialog(DialogId::TitleEditor, {{0, "Changed"}}, CommandCancel);
  Run(cmTitleEdit);
  EXPECT_EQ(FileBytes(Home("FENK.TTL")), (Bytes{'O', 'l', 'd', ' ', 't', 'i', 't', 'l', 'e', '\r', '\n'}));
  port_.Dialog(DialogId::TitleEditor, {{0, "New"}}, CommandOk);
  Run(cmTitleEdit);
  EXPECT_EQ(state_.MainTitle, "New");
  EXPECT_EQ(FileBytes(Home("FENK.TTL")), (Bytes{'N', 'e', 'w', '\r', '\n'}));
}

TEST_F(SelectorTest, ShellCommandsGoToTheShellPort) {
  Run(cmDosShell);
  Run(cmDoorColour);
  Run(cmDoorMono);
  EXPECT_THAT(port_.Events(), ElementsAre("shell", "door", "door mono"));
}

}  // namespace
}  // namespace fenk::manager::setuptest
