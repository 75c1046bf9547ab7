// The dialog runner every manager dialog goes through.
#include <gtest/gtest.h>

#include "manager/manager_port.h"
#include "manager/fake_port.h"

namespace fenk::manager {
namespace {

// Sets only the id and title; FakePort checks the id against its script, and the title is what it
// records in its events.
DialogRequest Request(DialogId id, const std::string& title) {
  DialogRequest request;
  request.id = id;
  request.title = title;
  return request;
}

// Each case gets its own FakePort, so a step left unused fails in that port's destructor. The
// script writes ten letters into field 0. Cancel must hand back "OLD" unchanged, while OK keeps
// the edit cut to seven characters, "ABCDEFG".
TEST(RunFormDialog, CancelLeavesTheFormAndOtherAnswersKeepItCut) {
  struct Case {
    Command answer;
    Form expected;
  };
  const Case cases[] = {
      {CommandCancel, {"OLD"}},
      {CommandOk, {"ABCDEFG"}},  // cut to the field's 7
  };
  for (const Case& c : cases) {
    FakePort port;
    port.Dialog(DialogId::NameOfNewFile, {{0, "ABCDEFGHIJ"}}, c.answer);
    Form form{"OLD"};
    EXPECT_EQ(RunFormDialog(port, Request(DialogId::NameOfNewFile, "Name of new File"), form), c.answer);
    EXPECT_EQ(form, c.expected);
  }
}

// The form is cut before the dialog sees it. "TOOLONGNAME.TXT" (15 characters) is recorded as the
// twelve-character "TOOLONGNAME.", and because the step edits nothing, OK returns that same cut
// form.
TEST(RunFormDialog, ShowsTheFormCutToItsFields) {
  FakePort port;
  port.Dialog(DialogId::FileToImport, CommandOk);
  Form form{"TOOLONGNAME.TXT"};
  RunFormDialog(port, Request(DialogId::FileToImport, "File to Import"), form);
  ASSERT_EQ(port.FormsShown().size(), 1u);
  EXPECT_EQ(port.FormsShown()[0], Form{"TOOLONGNAME."});
  EXPECT_EQ(form, Form{"TOOLONGNAME."});
}

// An error box answers OK without touching the script, and the question uses the one scripted Yes.
// The scoped WorkingBoxShown shows and then removes the working box, which leaves the depth at
// zero for the destructor's check.
TEST(FakePort, RecordsBoxesAndAnswersQuestionsFromTheScript) {
  FakePort port;
  port.Answer(CommandYes);
  EXPECT_EQ(port.MessageBox(BoxKind::Error, "a"), CommandOk);
  EXPECT_EQ(port.MessageBox(BoxKind::Question, "b"), CommandYes);
  { WorkingBoxShown working(port); }
  EXPECT_EQ(port.BoxTexts(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(port.Events(),
            (std::vector<std::string>{"error a", "question b", "working shown", "working removed"}));
}

}  // namespace
}  // namespace fenk::manager
