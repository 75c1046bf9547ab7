/*
 * Runs the Type 1 setup. A definition dialog and a key dialog repeat until the sysop cancels or a
 * checked layout is saved. Type1Run carries one run's working values: the loaded name, the new
 * name, the key row count and which keys the loaded record had. ManagerState.DialogOutcome is the
 * signal every step sets and RunType1Setup's loop reads: Cancelled ends the run, Accepted lets the
 * save happen, and GoOn or Rejected starts again at the definition dialog. FillType1Forms or
 * ClearType1Forms must fill the form cells before a run.
 */
#include "manager/type1_setup.h"

#include "formats/database_files.h"
#include "manager/setup_common.h"
#include "platform/dosfile.h"
#include "util/utilities.h"

namespace fenk::manager {

namespace {

using namespace form;

// type1Keys is a flat row-major grid with Type1KeyRowWidth cells per key row, so row 2, column c
// is cell 2 * Type1KeyRowWidth + c. The reference lets callers write the cell as well as read it.
std::string& KeyCell(ManagerState& state, int row, int column) {
  return state.type1Keys[size_t(row * Type1KeyRowWidth + column)];
}

// One run of the setup loop.
struct Type1Run {
  Type1Run(ManagerState& s, UiPort& u, ShellPort& sh) : state(s), ui(u), shell(sh) {}
  ManagerState& state;
  UiPort& ui;
  ShellPort& shell;
  // The upper-cased name of the loaded Type 1 database, or empty for a new one. Empty keeps
  // Renaming false and makes Save name the setup file from the record.
  std::string OldName;
  bool KeyFound = false;
  // The number of leading key rows whose prompt is not blank. Save writes that many rows and
  // clears the rest when the database has no data.
  int KeyRowCount = 0;
  std::string NewName;
  bool existingKeys[MaxKeys] = {};  // keys the loaded database has an index for
};

void RunDefinitionDialog(Type1Run& run) {
  // Reset first, so a GoOn or Rejected left by the last pass does not carry over. Only Cancel
  // changes it here.
  run.state.DialogOutcome = OutcomeGoOn;
  DialogRequest request;
  request.id = DialogId::Type1Definition;
  request.title = "Type 1 Data Base Definition";
  if (RunFormDialog(run.ui, request, run.state.type1Definition) == CommandCancel)
    run.state.DialogOutcome = OutcomeCancelled;
}

void RunKeyDialog(Type1Run& run) {
  DialogRequest request;
  request.id = DialogId::Type1Keys;
  request.title = "Type 1 Db Key Definition ";
  const Command answer = RunFormDialog(run.ui, request, run.state.type1Keys);
  // Any other answer leaves the GoOn set by the definition dialog, so the loop shows the
  // definition dialog again.
  if (answer == CommandCancel) run.state.DialogOutcome = OutcomeCancelled;
  else if (answer == CommandYes) run.state.DialogOutcome = OutcomeAccepted;
}

// The existence checks of a new database, in HomeDir. True to go on.
bool NewNameFree(Type1Run& run) {
  // The existence checks apply only to a new database. After the first pass RunType1Setup has set
  // LoadedType to 1, so later passes skip them too.
  if (run.state.LoadedType != 0) return true;
  const std::string& typed = run.state.type1Definition[Type1Name];
  const std::string base = BareName(typed);
  if (platform::FileExists(HomePath(run.state, base + ".1CL"))) {
    run.ui.MessageBox(BoxKind::Error, "A type 1 Data Base exists for " + typed + " Use the edit function");
    return false;
  }
  // This refuses the name even when no .1CL exists, as long as an index file with this base is
  // present.
  if (platform::FileExists(HomePath(run.state, base + "1.IDX"))) {
    run.ui.MessageBox(BoxKind::Error, "A Data Base exists for " + typed + " Select a different name");
    return false;
  }
  return true;
}

void CheckKeyRows(Type1Run& run) {
  ManagerState& state = run.state;
  run.KeyRowCount = 0;
  // Counting stops at the first blank prompt, so filled rows after a blank one are ignored.
  while (run.KeyRowCount < MaxKeys && !BlankText(KeyCell(state, run.KeyRowCount, Type1KeyPrompt)))
    ++run.KeyRowCount;
  // At least one row is always checked, so an all-blank key form fails with the missing-parameter
  // box.
  const int rows = run.KeyRowCount == 0 ? 1 : run.KeyRowCount;
  for (int r = 0; r < rows; ++r) {
    // A row needs a non-empty prompt, a positive length and a positive position. For example,
    // prompt "NAME", length "20" and position "0" scores 2 and is refused.
    const int points = int(!KeyCell(state, r, Type1KeyPrompt).empty()) +
                       int(FormNumber(KeyCell(state, r, Type1KeyLength)) > 0) +
                       int(FormNumber(KeyCell(state, r, Type1KeyPosition)) > 0);
    if (points < 3) {
      run.ui.MessageBox(BoxKind::Error, "A Field parameter is Missing ");
      // Rejected is neither Cancelled nor Accepted, so nothing is saved and the loop goes round
      // again.
      state.DialogOutcome = OutcomeRejected;
      return;
    }
    run.KeyFound = true;
  }
}

void CheckName(Type1Run& run) {
  // Only the first seven characters are checked, upper-cased. CheckDatabaseName gets the old name,
  // so an edit can keep its own name.
  std::string typed = run.state.type1Definition[Type1Name].substr(0, 7);
  UpperCaseText(typed);
  const std::string cleaned = CheckDatabaseName(run.state, typed, run.OldName);
  if (cleaned.empty()) {
    run.ui.MessageBox(BoxKind::Error, NameNotAcceptableText);
    // GoOn overrides an Accepted from the key dialog, which blocks the save and repeats the loop.
    run.state.DialogOutcome = OutcomeGoOn;
    return;
  }
  run.NewName = cleaned;
  // The cleaned name goes back into the form, so the next dialog and Save see it.
  run.state.type1Definition[Type1Name] = cleaned;
}

bool Renaming(const Type1Run& run) {
  // With data, Save never writes the typed name (see its DbName step), so no rename happens then.
  return !run.OldName.empty() && run.NewName != run.OldName && !run.state.HasData;
}

// Fills the record from the forms and writes the files. False when nothing
// was saved (an error box was shown).
bool Save(Type1Run& run) {
  ManagerState& state = run.state;
  Type1Setup& setup = state.type1;
  const std::string& name = state.type1Definition[Type1Name];
  if (!state.HasData) setup.DbName = name;
  setup.ReadLevel = FormLevel(state.type1Definition[Type1ReadLevel]);
  // An empty title gets a default built from the name, e.g. "SALES" gives "SALES Type 1 Data
  // Base".
  setup.Title = state.type1Definition[Type1Title].empty() ? setup.DbName.str() + " Type 1 Data Base"
                                                          : state.type1Definition[Type1Title];
  setup.DisplayHeader = state.type1Definition[Type1Header];
  for (int j = 0; j < run.KeyRowCount; ++j) {
    // With data, a prompt is saved only for a key the database has an index for.
    if (!state.HasData || run.existingKeys[j]) setup.KeyPrompt[j] = KeyCell(state, j, Type1KeyPrompt);
    // Length and position come from the form only without data. With data the loaded values stay.
    if (!state.HasData) {
      setup.KeyLength[j] = FormByte(KeyCell(state, j, Type1KeyLength));
      setup.KeyPosition[j] = FormByte(KeyCell(state, j, Type1KeyPosition));
    }
  }
  if (!state.HasData) {
    for (int j = run.KeyRowCount; j < MaxKeys; ++j) {
      // A dropped key's prompt would make the door open an index never made.
      setup.KeyPrompt[j] = std::string();
      setup.KeyLength[j] = 0;
      setup.KeyPosition[j] = 0;
    }
  }
  // An edit that keeps the name rewrites the file the sysop picked.
  const std::string setupPath = run.OldName.empty() || Renaming(run)
                                    ? HomePath(state, Type1SetupFileName(setup))
                                    : HomePath(state, state.LoadedFile);
  if (!SaveSetupFile(run.ui, setupPath, WriteType1Setup(setupPath, setup))) return false;
  // Only a database without data gets new empty files. With data, only the setup file is
  // rewritten.
  if (!state.HasData && !MakeType1Files(setup, state.HomeDir)) {
    run.ui.MessageBox(BoxKind::Error, "Problem Creating " + DataFileName(state.HomeDir, setup.DbName));
    return false;
  }
  return true;
}

}  // namespace

void FillType1Forms(ManagerState& state) {
  const Type1Setup& setup = state.type1;
  // The order of the values must match the Type1Name, Type1Title, Type1Header and Type1ReadLevel
  // cell indices.
  state.type1Definition = {setup.DbName.str(), setup.Title.str(), setup.DisplayHeader.str(),
                           IntToText(setup.ReadLevel)};
  for (int j = 0; j < MaxKeys; ++j) {
    KeyCell(state, j, Type1KeyPrompt) = setup.KeyPrompt[j].str();
    KeyCell(state, j, Type1KeyLength) = IntToText(setup.KeyLength[j]);
    KeyCell(state, j, Type1KeyPosition) = IntToText(setup.KeyPosition[j]);
  }
}

void ClearType1Forms(ManagerState& state) {
  // Four definition cells and MaxKeys rows of key cells, all empty.
  state.type1Definition.assign(4, "");
  state.type1Keys.assign(size_t(MaxKeys * Type1KeyRowWidth), "");
  for (int j = 0; j < MaxKeys; ++j) {
    // Emptied prompts make every existingKeys entry false in the next run.
    state.type1.KeyPrompt[j] = std::string();
    state.type1.KeyPosition[j] = 0;
    state.type1.KeyLength[j] = 0;
  }
  state.HasData = false;
}

void RunType1Setup(ManagerState& state, UiPort& ui, ShellPort& shell) {
  Type1Run run(state, ui, shell);
  if (state.HasData)
    ui.MessageBox(BoxKind::Information,
                  "Database contains Data. Changes to <Data Base Name>, <Key Length> and <Key Position in Data> "
                  "will not be accepted ");
  state.DialogOutcome = OutcomeGoOn;
  // OldName is set only when a Type 1 record was loaded, so a new database never counts as a
  // rename.
  if (state.LoadedType == 1) run.OldName = UpperText(state.type1.DbName.str());
  // Taken from the record as loaded, before any save in this run changes KeyPrompt.
  for (int j = 0; j < MaxKeys; ++j) run.existingKeys[j] = !state.type1.KeyPrompt[j].empty();
  do {
    RunDefinitionDialog(run);
    // A continue in the do-while jumps to its condition, so Cancelled ends the setup here.
    if (state.DialogOutcome == OutcomeCancelled) continue;
    // NewNameFree leaves the outcome at GoOn, so the definition dialog is shown again.
    if (!NewNameFree(run)) continue;
    // Marks the run as editing Type 1, which turns off the new-name checks on later passes.
    state.LoadedType = 1;
    RunKeyDialog(run);
    if (state.DialogOutcome != OutcomeAccepted) continue;
    CheckKeyRows(run);
    CheckName(run);
    if (state.DialogOutcome == OutcomeAccepted && run.KeyFound) {
      // A rename is refused when the file the sysop picked does not match the loaded name.
      if (Renaming(run) && !PickedFileMatchesName(state)) {
        ui.MessageBox(BoxKind::Error, PickedFileMismatchText(state));
        state.DialogOutcome = OutcomeGoOn;
        continue;
      }
      if (!Save(run)) {
        // A failed write ends the setup rather than offering the dialogs again.
        state.DialogOutcome = OutcomeCancelled;
        continue;
      }
      // Runs only after a successful save. '1' is the type digit of the files to remove.
      if (Renaming(run)) RemoveRenamedFiles(state, ui, shell, run.OldName, run.NewName, '1');
    } else if (state.DialogOutcome == OutcomeAccepted) {
      ui.MessageBox(BoxKind::Error, "At least One Field must be a Key Field");
      state.DialogOutcome = OutcomeGoOn;
    }
  } while (state.DialogOutcome != OutcomeCancelled && state.DialogOutcome != OutcomeAccepted);
}

}  // namespace fenk::manager
