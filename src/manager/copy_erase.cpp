// Delete, erase and copy (see copy_erase.h for the rules they keep).
#include "manager/copy_erase.h"

#include "dbase/dbf_table.h"
#include "formats/database_files.h"
#include "formats/setup_files.h"
#include "formats/type3_database.h"
#include "manager/setup_common.h"
#include "manager/transfer.h"
#include "platform/dosfile.h"

namespace fenk::manager {

namespace {

// Every refusing path sets this, so the caller sees the command as cancelled.
void Cancel(ManagerState& state) { state.DialogOutcome = OutcomeCancelled; }

// The checks delete and erase make before anything else: the picked file
// holds the database it is named for, and that name is fit to build paths
// from. Returns the database's name, or "" after an error box.
std::string CheckedPickedName(ManagerState& state, UiPort& ui) {
  // The file-name check comes before the name-rule check, and each failure shows its own error
  // box.
  if (!PickedFileMatchesName(state)) {
    ui.MessageBox(BoxKind::Error, PickedFileMismatchText(state));
    Cancel(state);
    return "";
  }
  const std::string name = LoadedDatabaseName(state);
  if (!RemovableDatabaseName(name)) {
    ui.MessageBox(BoxKind::Error, NameNotAcceptableText);
    Cancel(state);
    return "";
  }
  return name;
}

// Any answer other than Yes, including closing the box, cancels.
bool AskYes(ManagerState& state, UiPort& ui, const std::string& question) {
  if (ui.MessageBox(BoxKind::Question, question) == CommandYes) return true;
  Cancel(state);
  return false;
}

// On failure the error box names dataPath, which the caller picks.
bool FilesMade(ManagerState& state, UiPort& ui, bool made, const std::string& dataPath) {
  if (made) return true;
  ui.MessageBox(BoxKind::Error, ProblemOpeningText(dataPath));
  Cancel(state);
  return false;
}

void EraseType3(ManagerState& state, UiPort& ui) {
  const Type3Setup& setup = state.type3;
  // Without the table the key lengths are unknown: indexes that cannot be
  // made as the door opens them are left as they are.
  DbfTable table;
  OpenDbfFile(table, setup.DbfPath.str());
  // On a failed open the table is still closed before the error box.
  if (!table.DbfOpen) {
    CloseDbfFile(table);
    ui.MessageBox(BoxKind::Error, ProblemOpeningText(setup.DbfPath.str()));
    return Cancel(state);
  }
  // The question is asked only when the indexes hold keys; otherwise they are made anew at once.
  if (!state.HasData || AskYes(state, ui, EraseType3QuestionText)) {
    const bool made = MakeType3Indexes(setup, table, state.HomeDir);
    // The error names the owner index path built from the table's short name.
    if (FilesMade(state, ui, made, Type3OwnerIndexName(state.HomeDir, Type3ShortName(setup.DbfPath.str()))))
      state.HasData = false;
  }
  CloseDbfFile(table);
}

}  // namespace

void RunDeleteCommand(ManagerState& state, UiPort& ui, ShellPort& shell) {
  if (SelectSetup(state, ui, "ALL")) DeleteDatabase(state, ui, shell);
}

void RunEraseCommand(ManagerState& state, UiPort& ui) {
  if (SelectSetup(state, ui, "ALL")) EraseDatabase(state, ui);
}

void RunCopyCommand(ManagerState& state, UiPort& ui) {
  // With this false, CheckDatabaseName refuses the loaded database's own name for the copy.
  state.EditingExisting = false;
  if (SelectSetup(state, ui, "1&2")) CopySetup(state, ui);
}

bool RemovableDatabaseName(const std::string& name) {
  const std::string upper = UpperText(name);
  // The name must survive cleaning unchanged and keep at least 2 characters. "AB.C" cleans to
  // "ABC" and is refused; "ab" becomes "AB" and passes.
  return CleanDatabaseName(upper) == upper && NameFollowsRule(upper);
}

void DeleteDatabase(ManagerState& state, UiPort& ui, ShellPort& shell) {
  const std::string name = CheckedPickedName(state, ui);
  if (name.empty()) return;
  if (!AskYes(state, ui, DeleteQuestionText(state.LoadedType, state.HasData, name))) return;
  // The type digit picks that type's file set, for example '2' for Type 2. The first path is
  // replaced by the picked setup file as spelled on disk.
  std::vector<std::string> paths = DatabaseFilePaths(state.HomeDir, name, char('0' + state.LoadedType));
  paths.front() = HomePath(state, state.LoadedFile);
  RemoveDatabaseFiles(ui, shell, state.HomeDir, name, paths);
}

void EraseDatabase(ManagerState& state, UiPort& ui) {
  if (CheckedPickedName(state, ui).empty()) return;
  // Types 1 and 2 ask only when data exists. Type 3 has its own path, and any other type does
  // nothing.
  switch (state.LoadedType) {
    case 1:
      if (state.HasData && !AskYes(state, ui, EraseType1QuestionText)) return;
      if (FilesMade(state, ui, MakeType1Files(state.type1, state.HomeDir),
                    DataFileName(state.HomeDir, state.type1.DbName)))
        state.HasData = false;
      return;
    case 2:
      if (state.HasData && !AskYes(state, ui, EraseType2QuestionText)) return;
      if (FilesMade(state, ui, MakeType2Files(state.type2, state.HomeDir),
                    DataFileName(state.HomeDir, state.type2.DbName)))
        state.HasData = false;
      return;
    case 3: return EraseType3(state, ui);
    default: return;
  }
}

void CopySetup(ManagerState& state, UiPort& ui) {
  if (!RunFileNameDialog(state, ui, DialogId::NameOfNewFile)) return;
  // Only the first 7 characters of the field are taken. Both names are upper-cased, so a copy
  // named "abc" of "ABC" counts as the same name.
  const std::string newName = CheckDatabaseName(state, UpperText(state.FileNameField.substr(0, 7)),
                                                UpperText(LoadedDatabaseName(state)));
  if (newName.empty()) {
    ui.MessageBox(BoxKind::Error, NameNotAcceptableText);
    return Cancel(state);
  }
  // Only Type 1 and Type 2 are copied; for any other type nothing is written once the name has
  // passed.
  if (state.LoadedType == 1) {
    Type1Setup copy = state.type1;
    copy.DbName = newName;
    const std::string path = HomePath(state, Type1SetupFileName(copy));
    // The setup record is written before the empty files are made.
    if (!SaveSetupFile(ui, path, WriteType1Setup(path, copy))) return Cancel(state);
    FilesMade(state, ui, MakeType1Files(copy, state.HomeDir), DataFileName(state.HomeDir, newName));
  } else if (state.LoadedType == 2) {
    Type2Setup copy = state.type2;
    copy.DbName = newName;
    const std::string path = HomePath(state, Type2SetupFileName(copy));
    if (!SaveSetupFile(ui, path, WriteType2Setup(path, copy))) return Cancel(state);
    FilesMade(state, ui, MakeType2Files(copy, state.HomeDir), DataFileName(state.HomeDir, newName));
  }
}

std::string DeleteQuestionText(int type, bool hasData, const std::string& name) {
  std::string lead = "All ";
  if (hasData) lead = type == 3 ? "Index contains Keys, All " : "Database contains Data, All ";
  return lead + name + " FENK Files will be deleted, PROCEED ?? ";
}

}  // namespace fenk::manager
