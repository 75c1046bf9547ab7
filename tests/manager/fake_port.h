// A scripted stand-in for the manager's UI and shell ports.
//
//   FakePort port;
//   port.Dialog(DialogId::Type1Definition, {{form::Type1Name, "phones"}}, CommandOk);
//   port.Dialog(DialogId::Type1Keys, {{0, "Name"}, {1, "20"}, {2, "1"}}, CommandYes);
//   port.Answer(CommandYes);             // the next question box
//   RunCommand(state, port, port, cmNewType1);
//   EXPECT_THAT(port.BoxTexts(), ElementsAre("..."));
//
// Dialogs are answered in script order; each step names the dialog it
// expects (a different one fails the test and is cancelled). A step either
// sets fields of the form (by index) and answers a command, or runs a
// function on the request and form. Error and information boxes answer OK;
// question boxes take the next scripted answer. A dialog or question the
// script does not cover fails the test and answers CommandCancel, so a loop
// that never ends cannot hang a test.
//
// Everything shown is recorded in order in Events(): "dialog <title>",
// "error <text>", "information <text>", "question <text>", "working shown",
// "working removed", "busy <text>", "busy removed", "remove <path>", "door",
// "door mono", "shell".
// RemoveFiles really removes (exact paths, std::filesystem) unless the
// path was named in FailRemoval.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "manager/manager_port.h"

namespace fenk::manager {

class FakePort : public UiPort, public ShellPort {
 public:
  using Step = std::function<Command(const DialogRequest&, Form&)>;

  struct Box {
    BoxKind kind;
    std::string text;
  };

  ~FakePort() override {
    EXPECT_TRUE(steps_.empty()) << steps_.size() << " scripted dialog(s) never shown";
    EXPECT_TRUE(answers_.empty()) << answers_.size() << " scripted answer(s) never asked";
    EXPECT_EQ(workingDepth_, 0) << "working box left on the desktop";
  }

  // ---- Script ----
  void Dialog(DialogId id, Step step) { steps_.push_back({id, std::move(step)}); }
  void Dialog(DialogId id, std::map<int, std::string> edits, Command answer) {
    Dialog(id, [edits = std::move(edits), answer](const DialogRequest&, Form& form) {
      for (const auto& [index, text] : edits) {
        if (size_t(index) >= form.size()) form.resize(size_t(index) + 1);
        form[size_t(index)] = text;
      }
      return answer;
    });
  }
  // The dialog as it comes, answered with command.
  void Dialog(DialogId id, Command answer) { Dialog(id, std::map<int, std::string>{}, answer); }
  void Answer(Command answer) { answers_.push_back(answer); }
  void FailRemoval(const std::string& path) { failing_.insert(path); }

  // ---- What was shown ----
  const std::vector<std::string>& Events() const { return events_; }
  const std::vector<Box>& Boxes() const { return boxes_; }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const Box& b : boxes_) texts.push_back(b.text);
    return texts;
  }
  const std::vector<DialogRequest>& Requests() const { return requests_; }
  // The forms the dialogs were shown with, in order.
  const std::vector<Form>& FormsShown() const { return formsShown_; }
  int WorkingShown() const { return workingShown_; }
  void ClearRecords() {
    events_.clear();
    boxes_.clear();
    requests_.clear();
    formsShown_.clear();
  }

  // ---- UiPort ----
  Command RunDialog(const DialogRequest& request, Form& form) override {
    events_.push_back("dialog " + request.title);
    requests_.push_back(request);
    formsShown_.push_back(form);
    if (steps_.empty()) {
      ADD_FAILURE() << "dialog \"" << request.title << "\" not in the script";
      return CommandCancel;
    }
    auto [id, step] = std::move(steps_.front());
    steps_.pop_front();
    if (id != request.id) {
      ADD_FAILURE() << "dialog \"" << request.title << "\" shown where the script expected another";
      return CommandCancel;
    }
    return step(request, form);
  }

  Command MessageBox(BoxKind kind, const std::string& text) override {
    boxes_.push_back({kind, text});
    switch (kind) {
      case BoxKind::Error: events_.push_back("error " + text); return CommandOk;
      case BoxKind::Information: events_.push_back("information " + text); return CommandOk;
      case BoxKind::Question: break;
    }
    events_.push_back("question " + text);
    if (answers_.empty()) {
      ADD_FAILURE() << "question \"" << text << "\" not in the script";
      return CommandCancel;
    }
    const Command answer = answers_.front();
    answers_.pop_front();
    return answer;
  }

  void ShowWorkingBox() override {
    events_.push_back("working shown");
    ++workingShown_;
    ++workingDepth_;
    EXPECT_EQ(workingDepth_, 1) << "working box shown twice";
  }
  void RemoveWorkingBox() override {
    events_.push_back("working removed");
    --workingDepth_;
    EXPECT_EQ(workingDepth_, 0) << "working box removed while not shown";
  }

  void ShowBusyBox(const std::string& text) override { events_.push_back("busy " + text); }
  void RemoveBusyBox() override { events_.push_back("busy removed"); }

  // ---- ShellPort ----
  std::vector<std::string> RemoveFiles(const std::vector<std::string>& paths) override {
    std::vector<std::string> kept;
    for (const std::string& path : paths) {
      events_.push_back("remove " + path);
      std::error_code error;
      if (!std::filesystem::exists(path, error)) continue;
      if (failing_.count(path) || !std::filesystem::remove(path, error)) kept.push_back(path);
    }
    return kept;
  }
  void RunDoor(bool monochrome) override { events_.push_back(monochrome ? "door mono" : "door"); }
  void RunShell() override { events_.push_back("shell"); }

 private:
  std::deque<std::pair<DialogId, Step>> steps_;
  std::deque<Command> answers_;
  std::set<std::string> failing_;
  std::vector<std::string> events_;
  std::vector<Box> boxes_;
  std::vector<DialogRequest> requests_;
  std::vector<Form> formsShown_;
  int workingShown_ = 0;
  int workingDepth_ = 0;
};

}  // namespace fenk::manager
