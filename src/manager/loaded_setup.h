// The manager's state for one run: the home directory, the title, the
// setup the selector loaded (or the one a make-new command is defining), the
// forms of the setup dialogs and the outcome of the last dialog step. Every
// command takes it by reference; nothing here is global.
//
// All setup and database files live in HomeDir, and every listing and
// "already exists" check looks there (names matched ignoring case). Import,
// export and control file names are the sysop's, relative to the current
// directory as typed.
#pragma once
#include <string>
#include <vector>

#include "formats/setup_files.h"
#include "manager/manager_port.h"

namespace fenk::manager {

// DialogOutcome values.
constexpr int OutcomeCancelled = 0;
constexpr int OutcomeAccepted = 1;  // the button that ends the step was pressed
constexpr int OutcomeGoOn = 2;      // chosen / go on
constexpr int OutcomeRejected = 3;  // a Type 1 key row or a Type 2 line must be entered again

struct ManagerState {
  std::string HomeDir;
  std::string MainTitle;             // up to 60
  std::string TypeFilter = "ALL";    // "ALL", "1", "2", "3", "1&2"
  int LoadedType = 0;                // 0 nothing loaded; 1, 2, 3
  int DialogOutcome = OutcomeCancelled;
  bool EditingExisting = false;
  bool HasData = false;
  std::string LoadedFile;            // the setup file the selector picked (bare name), "" for a new one

  Type1Setup type1;
  Type2Setup type2;
  Type3Setup type3;

  Form type1Definition = Form(4);    // form::Type1Name ..
  Form type1Keys = Form(15);         // 5 rows of form::Type1KeyRowWidth
  Form type2Definition = Form(5);
  std::vector<Form> type2Lines = std::vector<Form>(MaxType2Lines, Form(25));
  int LineLimit = MaxType2Lines;     // lines that may be defined while the database holds data
  Form type3Definition = Form(5);
  Form type3Fields = Form(size_t(MaxType3Fields) * form::Type3RowWidth);

  std::string FileNameField;         // shared by the three file name dialogs (up to 12)
};

// Start-up: HomeDir as given (the front end takes it from FENK with the
// door's rule, HomeDirFromEnvironment in util), the title (empty when
// FENK.TTL does not open), cleared forms, HasData false.
void StartManager(ManagerState& state, const std::string& homeDir);

// The setup files of filter in HomeDir, bare names as stored, sorted in
// byte order without duplicates. Only names whose base is 1 to 8 characters
// without blanks are listed (LoadSetup's 12-character cut never changes one).
std::vector<std::string> ListSetups(const std::string& homeDir, const std::string& filter);

// The selector: LoadedType := 0, TypeFilter := filter, the list dialog, and
// LoadSetup of the chosen name. DialogOutcome 2 when a setup was chosen and
// loaded, else 0. Returns DialogOutcome == 2.
bool SelectSetup(ManagerState& state, UiPort& ui, const std::string& filter);

// Loads the setup file name (in HomeDir, ".1CL", ".2CL" or ".3CL") into its
// record and forms, sets LoadedType, LoadedFile and HasData. False (nothing
// changed) when the name has none of the extensions or the file cannot be
// read whole.
bool LoadSetup(ManagerState& state, const std::string& name);

void ClearType1Forms(ManagerState& state);
void ClearType2Forms(ManagerState& state);
void ClearType3Forms(ManagerState& state);

// HasData of a loaded setup. Types 1, 2: the data file holds records (a
// data or index file that does not open counts as no data). Type 3: the key
// indexes hold a real key; a table that does not open counts as data.
bool Type1HasData(const Type1Setup& setup, const std::string& homeDir);
bool Type2HasData(const Type2Setup& setup, const std::string& homeDir);
bool Type3HasData(const Type3Setup& setup, const std::string& homeDir);

// ---- Names -------------------------------------------------------------------

// The name rule: the characters "-", "0"-"9", "A"-"Z", "_" of the name, in
// order (at most 7); a name with fewer than 2 of them breaks the rule.
std::string CleanDatabaseName(const std::string& name);
bool NameFollowsRule(const std::string& cleaned);
// Any file of any database type already uses name in homeDir: N.1CL, N.2CL,
// N.3CL, N.DAT, N1.IDX .. N5.IDX, NO.IDX.
bool DatabaseNameInUse(const std::string& homeDir, const std::string& name);
// The name check of a new, renamed or copied database: newName (already cut
// to 7 and upper-cased) against oldName (the loaded name, "" for a new one).
// Returns the cleaned name, or "" when it is not acceptable.
std::string CheckDatabaseName(const ManagerState& state, const std::string& newName, const std::string& oldName);
constexpr const char* NameNotAcceptableText = "Data Base Name is not acceptable";

// The database name stored in the loaded setup (Type 3: the short name).
std::string LoadedDatabaseName(const ManagerState& state);
// The picked setup file's base name equals the name stored inside it
// (ignoring case). Delete, erase and rename go ahead only then.
bool PickedFileMatchesName(const ManagerState& state);
// The error box text when it does not.
std::string PickedFileMismatchText(const ManagerState& state);

// The home directory joined with a file name.
std::string HomePath(const ManagerState& state, const std::string& name);

}  // namespace fenk::manager
