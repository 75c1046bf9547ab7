// What the setup manager's logic asks of the world around it: dialogs,
// message boxes and the working box (UiPort), and the removals and runs the
// manager's shell carries out (ShellPort). The logic never includes a UI
// header; the front end implements UiPort on its framework, tests on a
// scripted fake (tests/manager/fake_port.h).
//
// Dialogs. The logic runs dialog `id` on a Form: the texts of the dialog's
// fields in control order (the dialog's data record), each at most the
// field's maximum length (DialogFieldLimits). The front end shows the form,
// runs the dialog modally and writes the edited texts back; it returns the
// command that ended the dialog: CommandOk for the default button of
// dialogs whose button is "OK", CommandYes for "Done", CommandCancel for
// "Cancel", Esc and the close box. The logic hands the port a copy and keeps
// it only when the answer is not CommandCancel, and cuts each text to its
// maximum, so a cancelled dialog never changes a form.
//
// The busy box: shown while the logic waits more than a moment for a
// database another program (a door) holds, removed when the wait ends.
//
// Message boxes: error ("Error", O~K~), information ("Information", O~K~),
// question ("Confirm", ~Y~es / ~N~o); the answer is CommandOk, CommandYes,
// CommandNo or CommandCancel (Esc, close box). Every caller that goes ahead
// on a question tests for CommandYes only.
#pragma once
#include <string>
#include <vector>

namespace fenk::manager {

// The framework's standard commands, as the dialogs and boxes answer them.
enum Command : int {
  CommandQuit = 1,
  CommandClose = 4,
  CommandOk = 10,
  CommandCancel = 11,
  CommandYes = 12,
  CommandNo = 13,
};

enum class DialogId {
  Selector,         // "Db Config Selector": items = the setup names; form [0] = the focused item
  TitleEditor,      // "Change Main Menu Title": form [0] = the title (60)
  FileToImport,     // "File to Import": form [0] = the file name (12)
  FileToExport,     // "File to Export": form [0] = the file name (12)
  NameOfNewFile,    // "Name of new File": form [0] = the new name (7)
  Type1Definition,  // "Type 1 Data Base Definition": name, title, header, read level
  Type1Keys,        // "Type 1 Db Key Definition ": rows 1..5 of prompt, length, position
  Type2Definition,  // "Type 2 Data Base Definition": name, read, write, edit/delete, title
  Type2Line,        // "Input/Structure for Type 2 Db Line " + n: rows 1..5 of
                    // handling, prompt, length, label, label column
  Type3Definition,  // "Type 3 Data Base Definition": path, read, write, edit/delete, title
  Type3Fields,      // "Type 3 Db  Fields ": one row per field shown, of handling, label,
                    // line, column; items = 3 texts per row: name (11 bytes), type, length
};

using Form = std::vector<std::string>;

// Field indexes of the forms (row r of a multi-row form: r * RowWidth + column).
namespace form {
constexpr int Type1Name = 0, Type1Title = 1, Type1Header = 2, Type1ReadLevel = 3;
constexpr int Type1KeyRowWidth = 3, Type1KeyPrompt = 0, Type1KeyLength = 1, Type1KeyPosition = 2;
constexpr int Type2Name = 0, Type2Read = 1, Type2Write = 2, Type2Edit = 3, Type2Title = 4;
constexpr int Type2RowWidth = 5, Type2Handling = 0, Type2Prompt = 1, Type2Length = 2, Type2Label = 3,
              Type2Column = 4;
constexpr int Type3Path = 0, Type3Read = 1, Type3Write = 2, Type3Edit = 3, Type3Title = 4;
constexpr int Type3RowWidth = 4, Type3Handling = 0, Type3Label = 1, Type3Line = 2, Type3Column = 3;
constexpr int Type3RowsPerPage = 10;
constexpr int Type3RowTexts = 3;  // items per Type 3 field row: name, type, length
}  // namespace form

struct DialogRequest {
  DialogId id = DialogId::Selector;
  std::string title;                // the dialog's title as shown
  std::vector<std::string> items;   // the selector's list; the Type 3 rows' fixed texts
  int rows = 0;                     // rows of a multi-row form (Type 3 fields: rows on the page)
  bool offerMore = false;           // "~N~ext Line" / "~M~ore Fields" is offered (and is the default)
  int page = 0;                     // Type 3 fields: 1 or 2
};

// The maximum length of each field of the dialog's form, in form order.
std::vector<int> DialogFieldLimits(const DialogRequest& request);

enum class BoxKind { Error, Information, Question };

class UiPort {
 public:
  virtual ~UiPort() = default;
  // Runs the dialog modally; the form is the dialog's data record.
  virtual Command RunDialog(const DialogRequest& request, Form& form) = 0;
  virtual Command MessageBox(BoxKind kind, const std::string& text) = 0;
  // "*** WORKING ***", shown while a long operation runs.
  virtual void ShowWorkingBox() = 0;
  virtual void RemoveWorkingBox() = 0;
  // BusyBoxText, shown over whatever is on the desktop; never answered.
  virtual void ShowBusyBox(const std::string& text) = 0;
  virtual void RemoveBusyBox() = 0;
};

// The door's line to its callers, so a sysop reads the same words.
inline const std::string BusyBoxText = "Database busy with another node, please wait...";

// While this lives, a wait for a database's lock shows the busy box after
// StoreBusyNoticeMs and gives up after StoreLockGiveUpMs, as the door does.
class BusyBoxOnWait {
 public:
  explicit BusyBoxOnWait(UiPort& ui);
  ~BusyBoxOnWait();
  BusyBoxOnWait(const BusyBoxOnWait&) = delete;
  BusyBoxOnWait& operator=(const BusyBoxOnWait&) = delete;

 private:
  UiPort* previous_;
};

// Shows the working box for its lifetime, so every path removes it.
class WorkingBoxShown {
 public:
  explicit WorkingBoxShown(UiPort& ui) : ui_(ui) { ui_.ShowWorkingBox(); }
  ~WorkingBoxShown() { ui_.RemoveWorkingBox(); }
  WorkingBoxShown(const WorkingBoxShown&) = delete;
  WorkingBoxShown& operator=(const WorkingBoxShown&) = delete;

 private:
  UiPort& ui_;
};

class ShellPort {
 public:
  virtual ~ShellPort() = default;
  // Removes each file by its exact path, in-process: no wildcard, no shell,
  // no cut of the path. A path naming no file is passed over. Returns the
  // paths of files that exist but could not be removed, in the order given.
  virtual std::vector<std::string> RemoveFiles(const std::vector<std::string>& paths) = 0;
  // Runs the door locally ("/c FENK", or "/c FENK /M" when monochrome).
  virtual void RunDoor(bool monochrome) = 0;
  // The sysop's interactive shell (Drop to DOS).
  virtual void RunShell() = 0;
};

// Runs a dialog the way every manager dialog runs: on a copy of form, which
// is kept (each text cut to its maximum) unless the answer is CommandCancel.
Command RunFormDialog(UiPort& ui, const DialogRequest& request, Form& form);

}  // namespace fenk::manager
