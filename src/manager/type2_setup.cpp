/*
 * Runs the Type 2 setup. A definition dialog is followed by one line dialog per record line, each
 * line checked as it is entered, then a name check and a save of the setup file, plus empty
 * database files when there is no data. Type2Run holds the current line number: 0 before the first
 * line, 1-based while lines are shown, and -1 to end the line loop so the next pass starts again
 * at the definition dialog. It also holds the key flag, the old and new names, and a copy of the
 * record as loaded. With data, Save uses that copy to keep key fields and later lines.
 * ManagerState.DialogOutcome drives both loops, and LineLimit caps the lines offered when the
 * database has data.
 */
#include "manager/type2_setup.h"

#include "formats/database_files.h"
#include "manager/setup_common.h"
#include "platform/dosfile.h"
#include "util/utilities.h"

namespace fenk::manager {

namespace {

using namespace form;

// Each form is a flat row-major grid with Type2RowWidth cells per field row.
std::string& Cell(Form& line, int row, int column) { return line[size_t(row * Type2RowWidth + column)]; }

bool KeyLetter(const std::string& letter) { return letter == "K" || letter == "k"; }

// Maps K, O and R in either case to their kinds. Any other text, including blank, is FieldNotUsed.
uint8_t KindOf(const std::string& letter) {
  if (KeyLetter(letter)) return FieldKey;
  if (letter == "O" || letter == "o") return FieldOptional;
  if (letter == "R" || letter == "r") return FieldRequired;
  return FieldNotUsed;
}

// Counting stops at the first blank prompt. For example, prompts "A", "", "B" count 1.
int LeadingRows(Form& line) {
  int count = 0;
  while (count < MaxLineFields && !BlankText(Cell(line, count, Type2Prompt))) ++count;
  return count;
}

struct Type2Run {
  Type2Run(ManagerState& s, UiPort& u, ShellPort& sh) : state(s), ui(u), shell(sh) {}
  ManagerState& state;
  UiPort& ui;
  ShellPort& shell;
  std::string OldName;
  bool KeyFound = false;
  int CurrentLine = 0;
  std::string NewName;
  Type2Setup loaded;  // the record as loaded: keys and lines kept with data
};

void RunDefinitionDialog(Type2Run& run) {
  run.state.DialogOutcome = OutcomeGoOn;
  // Reset on each pass, so a key found on an abandoned pass does not count.
  run.KeyFound = false;
  DialogRequest request;
  request.id = DialogId::Type2Definition;
  request.title = "Type 2 Data Base Definition";
  if (RunFormDialog(run.ui, request, run.state.type2Definition) == CommandCancel)
    run.state.DialogOutcome = OutcomeCancelled;
}

void RunLineDialog(Type2Run& run) {
  ManagerState& state = run.state;
  state.DialogOutcome = OutcomeGoOn;
  DialogRequest request;
  request.id = DialogId::Type2Line;
  request.title = "Input/Structure for Type 2 Db Line " + std::to_string(run.CurrentLine);
  // Further lines are offered below MaxType2Lines. With data they are offered only below the
  // LineLimit taken from the loaded record.
  request.offerMore = run.CurrentLine < MaxType2Lines && (run.CurrentLine < state.LineLimit || !state.HasData);
  // CurrentLine is 1-based, so line n edits form n - 1.
  const Command answer = RunFormDialog(run.ui, request, state.type2Lines[size_t(run.CurrentLine - 1)]);
  // Without "Next Line", Enter presses "Done".
  if (answer == CommandCancel) state.DialogOutcome = OutcomeCancelled;
  else if (answer == CommandYes || !request.offerMore) state.DialogOutcome = OutcomeAccepted;
}

void RejectLine(Type2Run& run, const char* text) {
  run.ui.MessageBox(BoxKind::Error, text);
  run.state.DialogOutcome = OutcomeRejected;
  // -1 stops the line loop. The next outer pass resets it to 0 and starts again from the
  // definition dialog.
  run.CurrentLine = -1;
}

void CheckLine(Type2Run& run) {
  Form& line = run.state.type2Lines[size_t(run.CurrentLine - 1)];
  const int count = LeadingRows(line);
  if (count == 0) return RejectLine(run, "A Blank Data Base Line was Entered");
  for (int j = 0; j < count; ++j) {
    // A row needs five points: a positive column, a positive length, a K, O or R handling letter,
    // a label of at least two characters and a prompt of at least two characters.
    const int points = int(FormNumber(Cell(line, j, Type2Column)) > 0) +
                       int(FormNumber(Cell(line, j, Type2Length)) > 0) +
                       int(KindOf(Cell(line, j, Type2Handling)) != FieldNotUsed) +
                       int(Cell(line, j, Type2Label).size() >= 2) + int(Cell(line, j, Type2Prompt).size() >= 2);
    // A row with a one-character prompt and nothing else cannot be stored
    // (its label column would be -1): it is refused like a partial row.
    if (points < 5) return RejectLine(run, "A Field parameter is Missing");
    // One key letter on any line is enough for the whole layout.
    if (KeyLetter(Cell(line, j, Type2Handling))) run.KeyFound = true;
  }
  if (run.state.DialogOutcome != OutcomeGoOn) return;
  int width = 0;
  // All MaxLineFields rows are summed, blank ones adding 2 each. For example, length 30 with label
  // "Name" adds 36.
  for (int j = 0; j < MaxLineFields; ++j)
    width += FormNumber(Cell(line, j, Type2Length)) + int(Cell(line, j, Type2Label).size()) + 2;
  if (width > 80) RejectLine(run, "Field Lengths + Field Label Lengths on Line are > 80");
}

bool NewNameFree(Type2Run& run) {
  if (run.state.LoadedType != 0) return true;
  const std::string& typed = run.state.type2Definition[Type2Name];
  const std::string base = BareName(typed);
  // A .2CL is the Type 2 setup file. A 3.IDX or 1.IDX with this base also blocks the name.
  if (platform::FileExists(HomePath(run.state, base + ".2CL"))) {
    run.ui.MessageBox(BoxKind::Error, "A type 2 Data Base exists for " + typed + " Use the edit function");
    return false;
  }
  if (platform::FileExists(HomePath(run.state, base + "3.IDX")) ||
      platform::FileExists(HomePath(run.state, base + "1.IDX"))) {
    run.ui.MessageBox(BoxKind::Error, "A Data Base exists for " + typed + " Select a different name");
    return false;
  }
  return true;
}

void ClearField(Type2Line& line, int j) {
  line.FieldKind[j] = FieldNotUsed;
  line.FieldLength[j] = 0;
  line.LabelColumn[j] = 0;
  line.FieldPrompt[j] = std::string();
  line.FieldLabel[j] = std::string();
}

// Line i of the record from its form. With data, a Key field keeps its
// kind, length and place, and a loaded field the form left blank before a
// Key field stays as loaded, so the door still finds every key where the
// records hold it.
void SaveLine(Type2Run& run, int i) {
  const bool hasData = run.state.HasData;
  Form& form = run.state.type2Lines[size_t(i)];
  Type2Line& line = run.state.type2.Lines[i];
  const Type2Line& loaded = run.loaded.Lines[i];
  // With data, rows are extended over the last loaded key. For example, a loaded key at field 3
  // with one leading form row gives rows = 4.
  int rows = LeadingRows(form);
  if (hasData)
    for (int j = 0; j < MaxLineFields; ++j)
      if (loaded.FieldKind[j] == FieldKey && j + 1 > rows) rows = j + 1;
  for (int j = 0; j < rows; ++j) {
    if (BlankText(Cell(form, j, Type2Prompt))) continue;  // with data only: kept as loaded
    const uint8_t kind = KindOf(Cell(form, j, Type2Handling));
    const bool key = hasData && loaded.FieldKind[j] == FieldKey;
    if (!hasData) line.FieldKind[j] = kind;
    else if (!key && (kind == FieldOptional || kind == FieldRequired)) line.FieldKind[j] = kind;
    if (!key) line.FieldLength[j] = FormByte(Cell(form, j, Type2Length));
    // The form column is 1-based and is stored 0-based, clamped to 0..255. For example, "1"
    // becomes 0, blank or "0" becomes 0, and "300" becomes 255.
    const int32_t column = FormNumber(Cell(form, j, Type2Column)) - 1;
    line.LabelColumn[j] = uint8_t(column < 0 ? 0 : column > 255 ? 255 : column);
    line.FieldPrompt[j] = Cell(form, j, Type2Prompt);
    line.FieldLabel[j] = Cell(form, j, Type2Label);
  }
  // Fields after the saved rows are cleared, both with and without data.
  for (int j = rows; j < MaxLineFields; ++j) ClearField(line, j);
}

bool Renaming(const Type2Run& run) {
  return !run.OldName.empty() && run.NewName != run.OldName && !run.state.HasData;
}

bool Save(Type2Run& run) {
  ManagerState& state = run.state;
  Type2Setup& setup = state.type2;
  if (!state.HasData) {
    // The name is upper-cased and stored only without data. With data the loaded name stays.
    setup.DbName = UpperText(state.type2Definition[Type2Name]);
    setup.LineCount = uint8_t(run.CurrentLine);  // the lines defined, also fewer than before
  }
  setup.ReadLevel = FormLevel(state.type2Definition[Type2Read]);
  setup.WriteLevel = FormLevel(state.type2Definition[Type2Write]);
  setup.EditLevel = FormLevel(state.type2Definition[Type2Edit]);
  setup.Title = state.type2Definition[Type2Title].empty() ? setup.DbName.str() + " Type 2 Data Base"
                                                          : state.type2Definition[Type2Title];
  for (int i = 0; i < run.CurrentLine; ++i) SaveLine(run, i);
  // Lines after the Done line: emptied without data; with data the records
  // still hold them, so they stay as loaded.
  for (int i = run.CurrentLine; i < MaxType2Lines; ++i) {
    if (state.HasData) setup.Lines[i] = run.loaded.Lines[i];
    else for (int j = 0; j < MaxLineFields; ++j) ClearField(setup.Lines[i], j);
  }
  // A new database or a rename takes its file name from the record. Otherwise the loaded file is
  // rewritten.
  const std::string setupPath = run.OldName.empty() || Renaming(run)
                                    ? HomePath(state, Type2SetupFileName(setup))
                                    : HomePath(state, state.LoadedFile);
  if (!SaveSetupFile(run.ui, setupPath, WriteType2Setup(setupPath, setup))) return false;
  // Only a database without data gets new empty files.
  if (!state.HasData && !MakeType2Files(setup, state.HomeDir)) {
    run.ui.MessageBox(BoxKind::Error, "Problem Creating " + DataFileName(state.HomeDir, setup.DbName));
    return false;
  }
  return true;
}

void CheckName(Type2Run& run) {
  // Only the first seven characters are checked, upper-cased.
  std::string typed = UpperText(run.state.type2Definition[Type2Name].substr(0, 7));
  const std::string cleaned = CheckDatabaseName(run.state, typed, run.OldName);
  if (cleaned.empty()) {
    run.CurrentLine = -1;
    run.ui.MessageBox(BoxKind::Error, NameNotAcceptableText);
    run.state.DialogOutcome = OutcomeGoOn;
    return;
  }
  run.NewName = cleaned;
  // The cleaned name goes back into the form for the next dialog and for Save.
  run.state.type2Definition[Type2Name] = cleaned;
}

}  // namespace

void FillType2Forms(ManagerState& state) {
  Type2Setup& setup = state.type2;
  state.type2Definition = {setup.DbName.str(), IntToText(setup.ReadLevel), IntToText(setup.WriteLevel),
                           IntToText(setup.EditLevel), setup.Title.str()};
  int lines = 0;
  for (int i = 0; i < MaxType2Lines; ++i) {
    Form& form = state.type2Lines[size_t(i)];
    // Each line form is rebuilt at full size, so stale cells from an earlier record are gone.
    form.assign(size_t(MaxLineFields * Type2RowWidth), "");
    const Type2Line& line = setup.Lines[i];
    bool used = false;
    for (int j = 0; j < MaxLineFields; ++j) {
      static const char* const letters[] = {" ", "K", "O", "R"};
      const uint8_t kind = line.FieldKind[j];
      // Kind values up to FieldRequired index the letter table. Any larger kind shows blank.
      Cell(form, j, Type2Handling) = kind <= FieldRequired ? letters[kind] : " ";
      Cell(form, j, Type2Prompt) = line.FieldPrompt[j].str();
      Cell(form, j, Type2Length) = IntToText(line.FieldLength[j]);
      Cell(form, j, Type2Label) = line.FieldLabel[j].str();
      // The column is shown 1-based, and only for a field with a length, the reverse of SaveLine's
      // minus one.
      Cell(form, j, Type2Column) = line.FieldLength[j] != 0 ? IntToText(line.LabelColumn[j] + 1) : "";
      used = used || kind != FieldNotUsed;
    }
    if (used) ++lines;
  }
  setup.LineCount = uint8_t(lines);
  // With data, the line dialogs stop offering more lines at this count.
  state.LineLimit = lines;
}

void ClearType2Forms(ManagerState& state) {
  state.type2Definition.assign(5, "");
  for (Form& line : state.type2Lines) line.assign(size_t(MaxLineFields * Type2RowWidth), "");
  for (Type2Line& line : state.type2.Lines)
    for (int j = 0; j < MaxLineFields; ++j) ClearField(line, j);
  state.type2.LineCount = 0;
  // A new database may use every line.
  state.LineLimit = MaxType2Lines;
  state.HasData = false;
}

void RunType2Setup(ManagerState& state, UiPort& ui, ShellPort& shell) {
  Type2Run run(state, ui, shell);
  // The copy is taken before any save in this run, so SaveLine and Save can fall back on the
  // loaded keys and lines.
  run.loaded = state.type2;
  if (state.HasData)
    ui.MessageBox(BoxKind::Information,
                  "Database contains Data. Changes to <(K)ey> or <Data Base Name> {and <Key Field Length>} will "
                  "not be accepted ");
  state.DialogOutcome = OutcomeGoOn;
  if (state.LoadedType == 2) run.OldName = UpperText(state.type2.DbName.str());
  do {
    if (run.CurrentLine == -1) run.CurrentLine = 0;
    RunDefinitionDialog(run);
    if (state.DialogOutcome == OutcomeCancelled) continue;
    // -1 makes sure the line loop is skipped and the count restarts on the next pass.
    if (!NewNameFree(run)) {
      run.CurrentLine = -1;
      continue;
    }
    // Marks the run as editing Type 2, which turns off the new-name checks on later passes.
    state.LoadedType = 2;
    // Lines advance while the outcome is GoOn. Done sets Accepted and ends the loop with
    // CurrentLine on the last line shown.
    while (run.CurrentLine != -1 && !(run.CurrentLine > state.LineLimit && state.HasData) &&
           (state.DialogOutcome == OutcomeGoOn || state.DialogOutcome == OutcomeRejected)) {
      if (state.DialogOutcome == OutcomeGoOn) ++run.CurrentLine;
      RunLineDialog(run);
      // A cancelled line dialog ends the setup; its line is not checked.
      if (state.DialogOutcome != OutcomeCancelled) CheckLine(run);
    }
    // The name check also runs after a refused line. Its GoOn on failure keeps the loop going
    // either way.
    if (state.DialogOutcome != OutcomeCancelled) CheckName(run);
    if (state.DialogOutcome == OutcomeAccepted && run.KeyFound) {
      // A rename is refused when the file the sysop picked does not match the loaded name.
      if (Renaming(run) && !PickedFileMatchesName(state)) {
        run.CurrentLine = -1;
        ui.MessageBox(BoxKind::Error, PickedFileMismatchText(state));
        state.DialogOutcome = OutcomeGoOn;
        continue;
      }
      if (!Save(run)) {
        state.DialogOutcome = OutcomeCancelled;
        continue;
      }
      // Runs only after a successful save. '2' is the type digit of the files to remove.
      if (Renaming(run)) RemoveRenamedFiles(state, ui, shell, run.OldName, run.NewName, '2');
    } else if (state.DialogOutcome == OutcomeAccepted) {
      run.CurrentLine = -1;
      ui.MessageBox(BoxKind::Error, "At least One Field must be a Key Field");
      state.DialogOutcome = OutcomeGoOn;
    }
  } while (state.DialogOutcome != OutcomeCancelled && state.DialogOutcome != OutcomeAccepted);
}

}  // namespace fenk::manager
