/*
 * Runs the Type 3 setup, which describes an existing dbf table rather than creating data files.
 * The definition dialog gives the table path. DefinitionStep checks the path and the short name
 * drawn from it, reads the table header and shows up to two pages of field rows. Save then applies
 * the handling rules to a copy of the record before writing the setup file and, without data, the
 * index files. Field forms are kept in state.type3Fields, one row per table field in table order.
 * BuildType3Index separately empties the key indexes and rebuilds them from the table for the
 * loaded record.
 */
#include "manager/type3_setup.h"

#include <filesystem>
#include <system_error>

#include "dbase/dbf_table.h"
#include "formats/type3_database.h"
#include "manager/setup_common.h"
#include "platform/dosfile.h"
#include "util/utilities.h"

namespace fenk::manager {

namespace {

using namespace form;

// Each field form row has Type3RowWidth cells, in table field order.
std::string& Cell(ManagerState& state, int row, int column) {
  return state.type3Fields[size_t(row * Type3RowWidth + column)];
}

// Opens the table only to read its header; closed again at once.
struct TableHeader {
  // Callers check opened() before reading field descriptors from the table.
  DbfTable table;
  explicit TableHeader(const std::string& path) {
    OpenDbfFile(table, path);
    CloseDbfFile(table);
  }
  bool opened() const { return table.DbfOpen; }
};

struct Type3Run {
  ManagerState& state;
  UiPort& ui;
  std::string OldShortName;  // upper case; "" for a new database
};

void RunDefinitionDialog(Type3Run& run) {
  run.state.DialogOutcome = OutcomeGoOn;
  DialogRequest request;
  request.id = DialogId::Type3Definition;
  request.title = "Type 3 Data Base Definition";
  if (RunFormDialog(run.ui, request, run.state.type3Definition) == CommandCancel)
    run.state.DialogOutcome = OutcomeCancelled;
}

// Page 1 shows fields 1..10, page 2 fields 11..20 (of those the table has).
void RunFieldsPage(Type3Run& run, const DbfTable& table, int page) {
  ManagerState& state = run.state;
  state.DialogOutcome = OutcomeGoOn;
  // For example, a table of 14 fields with ten rows per page gives page 1 rows 1..10 and page 2
  // first = 10, rows = 4.
  const int used = std::min(table.FieldCount, MaxType3Fields);
  const int first = (page - 1) * Type3RowsPerPage;
  const int rows = std::min(used - first, Type3RowsPerPage);
  DialogRequest request;
  request.id = DialogId::Type3Fields;
  request.title = "Type 3 Db  Fields ";
  request.page = page;
  request.rows = rows;
  // Page 2 is offered only from page 1, and only when the table has more fields than one page.
  request.offerMore = page == 1 && table.FieldCount > Type3RowsPerPage;
  for (int r = 0; r < rows; ++r) {
    const FieldDescriptor& field = table.field(first + r + 1);
    // Each row carries three read-only items: the descriptor's fixed-size name bytes, the type
    // letter and the length. A 'D' field is shown two longer.
    request.items.emplace_back(reinterpret_cast<const char*>(field.bytes) + dbf::NameOffset, dbf::NameSize);
    request.items.emplace_back(1, field.type());
    request.items.push_back(std::to_string(field.length() + (field.type() == 'D' ? 2 : 0)));
  }
  const auto begin = state.type3Fields.begin() + first * Type3RowWidth;
  // The page edits a slice of type3Fields that is copied back afterwards, so the edits land in
  // rows first..first+rows-1.
  Form pageForm(begin, begin + rows * Type3RowWidth);
  const Command answer = RunFormDialog(run.ui, request, pageForm);
  std::copy(pageForm.begin(), pageForm.end(), begin);
  if (answer == CommandCancel) state.DialogOutcome = OutcomeCancelled;
  else if (answer == CommandYes || !request.offerMore) state.DialogOutcome = OutcomeAccepted;
}

// The table the door opens is HomeDir + the file name of the path; say so
// when that is not the table being set up.
void CheckDoorTable(Type3Run& run, const std::string& path) {
  Type3Setup probe;
  probe.DbfPath = path;
  const std::string doorPath = Type3TablePath(probe, run.state.HomeDir);
  // These messages are informational only: the outcome is not changed, and the setup goes on.
  if (!platform::FileExists(doorPath)) {
    run.ui.MessageBox(BoxKind::Information, "FENK will not find " + doorPath);
    return;
  }
  std::error_code error;
  // A filesystem error makes equivalent return false, which also shows the "another file" message.
  if (!std::filesystem::equivalent(platform::ResolveDosPath(doorPath), platform::ResolveDosPath(path), error))
    run.ui.MessageBox(BoxKind::Information, "FENK will open " + doorPath + ", another file");
}

// The name checks of a new short name, or of one an edit of the path gives.
bool ShortNameAcceptable(const Type3Run& run, const std::string& shortName) {
  const std::string upper = UpperText(shortName);
  // A name that cleaning would change, or that breaks the naming rule, is refused outright.
  if (CleanDatabaseName(upper) != upper || !NameFollowsRule(upper)) return false;
  // An edit may keep its own short name even though it is in use by itself.
  return upper == run.OldShortName || !DatabaseNameInUse(run.state.HomeDir, upper);
}

// The definition step: the path checks, then the fields pages.
void DefinitionStep(Type3Run& run) {
  ManagerState& state = run.state;
  const std::string path = state.type3Definition[Type3Path];
  const std::string shortName = Type3ShortName(path);
  // The outcome stays GoOn, so the definition dialog is shown again.
  if (!platform::FileExists(path)) {
    run.ui.MessageBox(BoxKind::Error, "Could not find " + path);
    return;
  }
  if (state.LoadedType == 0 && platform::FileExists(HomePath(state, shortName + ".3CL"))) {
    run.ui.MessageBox(BoxKind::Error, "A type 3 Data Base exists for " + path + " Use the edit function");
    // Unlike a missing path, an existing setup for this table ends the whole setup.
    state.DialogOutcome = OutcomeCancelled;
    return;
  }
  if (state.LoadedType == 0 && platform::FileExists(HomePath(state, shortName + "1.IDX"))) {
    run.ui.MessageBox(BoxKind::Error,
                      "A Data Base exists for " + shortName + " FENK can`t handle the name conflict");
    state.DialogOutcome = OutcomeCancelled;
    return;
  }
  // The name is checked only without data. With data Save keeps the loaded path.
  if (!state.HasData && !ShortNameAcceptable(run, shortName)) {
    run.ui.MessageBox(BoxKind::Error, NameNotAcceptableText);
    return;
  }
  TableHeader header(path);
  if (!header.opened()) {
    run.ui.MessageBox(BoxKind::Error, "Problem Opening " + path);
    state.DialogOutcome = OutcomeCancelled;
    return;
  }
  if (state.LoadedType == 3 && Type3IndexesHoldKeys(state.type3, header.table, state.HomeDir))
    run.ui.MessageBox(BoxKind::Information,
                      "Keys exist, Changes to <(K)ey> or <Data Base Name>  will not be accepted ");
  // Marks the run as editing Type 3, which turns off the new-database checks on later passes.
  state.LoadedType = 3;
  CheckDoorTable(run, path);
  RunFieldsPage(run, header.table, 1);
  // Page 2 follows only when page 1 ended with "more" (GoOn). Done or Cancel stops after page 1.
  if (state.DialogOutcome == OutcomeGoOn) RunFieldsPage(run, header.table, 2);
}

// The handling rules of the save on a copy of the record. False, with its
// error box shown, when the layout is refused.
bool ApplyFieldRules(Type3Run& run, const DbfTable& table, Type3Setup& setup) {
  const bool hasData = run.state.HasData;
  const int n = std::min(table.FieldCount, MaxType3Fields);
  int keys = 0;
  bool missingLabel = false;
  for (int k = 1; k <= n; ++k) {
    Type3Field& field = setup.Fields[k - 1];
    char& h = field.Handling;
    // Lower-case letters are upper-cased before the tests.
    if (h >= 'a' && h <= 'z') h = char(h - 'a' + 'A');
    // Without data, a memo field cannot be a key and becomes Optional.
    if (table.field(k).type() == 'M' && h == 'K' && !hasData) h = 'O';
    if (h != 'D' && h != 'K' && h != 'O' && h != 'R') h = 'N';
    // Placement first, so a key that will be saved as "N" is not counted;
    // with keys built a key field cannot be dropped that way.
    if (field.Line == 0 || field.Column == 0) {
      if (h == 'K' && hasData) {
        run.ui.MessageBox(BoxKind::Error, "Key Fields require a Line and a Column");
        return false;
      }
      h = 'N';
    }
    if (h == 'K') {
      if (field.Label.empty()) {
        h = 'N';
        missingLabel = true;
      } else {
        ++keys;
      }
    }
    // Keys past MaxKeys are counted and then demoted. For example, with MaxKeys keys already, the
    // next K gives keys = MaxKeys + 1 and is saved as R.
    if (keys > MaxKeys && h == 'K') h = 'R';
  }
  if (missingLabel) {
    run.ui.MessageBox(BoxKind::Error, "All Key Fields require a Display Label");
    // The rules work on Save's copy, so a refusal leaves state.type3 as it was.
    return false;
  }
  if (keys == 0) {
    run.ui.MessageBox(BoxKind::Error, "At least one field must be a Key Field");
    return false;
  }
  return true;
}

void Save(Type3Run& run) {
  ManagerState& state = run.state;
  const std::string path = state.type3Definition[Type3Path];
  // The header is read again to learn how many fields the table has.
  TableHeader header(path);
  if (!header.opened()) {
    run.ui.MessageBox(BoxKind::Error, "Problem Opening " + path);
    state.DialogOutcome = OutcomeCancelled;
    return;
  }
  Type3Setup setup = state.type3;
  // With data the loaded path, and so the short name, stays.
  if (!state.HasData) setup.DbfPath = UpperText(path);
  setup.Title = state.type3Definition[Type3Title];
  setup.WriteLevel = FormLevel(state.type3Definition[Type3Write]);
  setup.EditLevel = FormLevel(state.type3Definition[Type3Edit]);
  setup.ReadLevel = FormLevel(state.type3Definition[Type3Read]);
  const std::string shortName = Type3ShortName(setup.DbfPath.str());
  if (setup.Title.empty()) setup.Title = shortName + " Type 3 Data Base";
  const int n = std::min(header.table.FieldCount, MaxType3Fields);
  for (int k = 1; k <= n; ++k) {
    Type3Field& field = setup.Fields[k - 1];
    if (!state.HasData) {
      const std::string& letter = Cell(state, k - 1, Type3Handling);
      // Handling letters come from the form only without data. An empty cell becomes ' ', which
      // the rules turn into N.
      field.Handling = letter.empty() ? ' ' : letter[0];
    }
    field.Label = Cell(state, k - 1, Type3Label);
    field.Line = FormByte(Cell(state, k - 1, Type3Line));
    field.Column = FormByte(Cell(state, k - 1, Type3Column));
  }
  if (!ApplyFieldRules(run, header.table, setup)) {
    // GoOn shows the definition dialog again with the forms as typed.
    state.DialogOutcome = OutcomeGoOn;
    return;
  }
  // An edit that keeps the short name rewrites the file the sysop picked.
  const bool sameFile = !run.OldShortName.empty() && UpperText(shortName) == run.OldShortName;
  const std::string setupPath = HomePath(state, sameFile ? state.LoadedFile : Type3SetupFileName(setup));
  if (!SaveSetupFile(run.ui, setupPath, WriteType3Setup(setupPath, setup))) {
    state.DialogOutcome = OutcomeCancelled;
    return;
  }
  // The record in state is replaced only after the setup file was written.
  state.type3 = setup;
  if (!state.HasData && !MakeType3Indexes(setup, header.table, state.HomeDir))
    run.ui.MessageBox(BoxKind::Error, "Problem Creating " + Type3KeyIndexName(state.HomeDir, shortName, 1));
  state.HasData = false;
}

}  // namespace

void FillType3Forms(ManagerState& state) {
  const Type3Setup& setup = state.type3;
  state.type3Definition = {setup.DbfPath.str(), IntToText(setup.ReadLevel), IntToText(setup.WriteLevel),
                           IntToText(setup.EditLevel), setup.Title.str()};
  for (int k = 0; k < MaxType3Fields; ++k) {
    const Type3Field& field = setup.Fields[k];
    // Each handling character becomes a one-character cell.
    Cell(state, k, Type3Handling) = std::string(1, field.Handling);
    Cell(state, k, Type3Label) = field.Label.str();
    Cell(state, k, Type3Line) = IntToText(field.Line);
    Cell(state, k, Type3Column) = IntToText(field.Column);
  }
}

void ClearType3Forms(ManagerState& state) {
  state.type3Definition.assign(5, "");
  state.type3Fields.assign(size_t(MaxType3Fields * Type3RowWidth), "");
  // Rows start as N, so a row left untouched is saved as not used.
  for (int k = 0; k < MaxType3Fields; ++k) Cell(state, k, Type3Handling) = "N";
  state.type3 = Type3Setup();
  state.HasData = false;
}

void RunType3Setup(ManagerState& state, UiPort& ui) {
  // OldShortName stays empty for a new database.
  Type3Run run{state, ui, ""};
  if (state.LoadedType == 3) run.OldShortName = UpperText(Type3ShortName(state.type3.DbfPath.str()));
  state.DialogOutcome = OutcomeGoOn;
  do {
    RunDefinitionDialog(run);
    if (state.DialogOutcome != OutcomeCancelled) DefinitionStep(run);
    // Accepted can come only from a fields page. Save may turn it back to GoOn or Cancelled.
    if (state.DialogOutcome == OutcomeAccepted) Save(run);
  } while (state.DialogOutcome != OutcomeCancelled && state.DialogOutcome != OutcomeAccepted);
}

void BuildType3Index(ManagerState& state, UiPort& ui) {
  const Type3Setup& setup = state.type3;
  // The indexes are built from the path stored in the record, not from the form.
  const std::string path = setup.DbfPath.str();
  TableHeader header(path);
  if (!header.opened()) {
    ui.MessageBox(BoxKind::Error, "Problem Opening " + path);
    state.DialogOutcome = OutcomeCancelled;
    return;
  }
  // When the indexes already hold keys, any answer but Yes cancels.
  if (Type3IndexesHoldKeys(setup, header.table, state.HomeDir) &&
      ui.MessageBox(BoxKind::Question, " DataBase Indexes exist Erase Them ? ") != CommandYes) {
    state.DialogOutcome = OutcomeCancelled;
    return;
  }
  WorkingBoxShown working(ui);
  // Emptied first: keys of an earlier build or of the door's adds would
  // otherwise stay beside the new ones. The owner index is kept.
  if (!MakeType3KeyIndexes(setup, header.table, state.HomeDir)) {
    ui.MessageBox(BoxKind::Error, "Problem Creating " + Type3KeyIndexName(state.HomeDir, Type3ShortName(path), 1));
    return;
  }
  BuildType3Indexes(setup, path, state.HomeDir);
}

}  // namespace fenk::manager
