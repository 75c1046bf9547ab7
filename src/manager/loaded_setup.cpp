// The selector's list, LoadSetup and the database name rules.
#include "manager/loaded_setup.h"

#include <algorithm>

#include "dbase/dbf_table.h"
#include "formats/database_files.h"
#include "formats/type3_database.h"
#include "manager/type1_setup.h"
#include "manager/type2_setup.h"
#include "manager/type3_setup.h"
#include "platform/dosfile.h"
#include "util/utilities.h"

namespace fenk::manager {

namespace {

// Any other filter, "ALL" included, lists all three setup types.
std::vector<const char*> PatternsOf(const std::string& filter) {
  if (filter == "1") return {"*.1CL"};
  if (filter == "2") return {"*.2CL"};
  if (filter == "3") return {"*.3CL"};
  if (filter == "1&2") return {"*.1CL", "*.2CL"};
  return {"*.1CL", "*.2CL", "*.3CL"};
}

std::string Upper(std::string text) {
  UpperCaseText(text);
  return text;
}

// A base of 1 to 8 characters without blanks before a 3-character extension.
bool ListableName(const std::string& name) {
  // "ABC.1CL" passes. ".1CL" (dot 0), "ABCDEFGHI.1CL" (dot 9) and "A.1C" (short extension) fail.
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot > 8 || name.size() - dot != 4) return false;
  return name.find(' ') == std::string::npos;
}

// Matching ignores the text's case; part must already be upper case.
bool Contains(const std::string& text, const char* part) { return Upper(text).find(part) != std::string::npos; }

std::string BaseName(const std::string& fileName) {
  const size_t dot = fileName.rfind('.');
  return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

}  // namespace

std::string HomePath(const ManagerState& state, const std::string& name) {
  return platform::JoinPath(state.HomeDir, name);
}

void StartManager(ManagerState& state, const std::string& homeDir) {
  state.HomeDir = homeDir;
  std::string title;
  // A missing or unreadable title file leaves the title empty.
  state.MainTitle = ReadTitleFile(HomePath(state, TitleFileName), title) ? title : "";
  ClearType2Forms(state);
  ClearType1Forms(state);
  ClearType3Forms(state);
  state.HasData = false;
  state.LoadedType = 0;
  state.LoadedFile.clear();
  state.FileNameField.clear();
}

std::vector<std::string> ListSetups(const std::string& homeDir, const std::string& filter) {
  std::vector<std::string> names;
  for (const char* pattern : PatternsOf(filter))
    for (const std::string& name : platform::FindFiles(homeDir, pattern))
      if (ListableName(name)) names.push_back(name);
  // Sorting comes before removing duplicates, so the first spelling in byte order is kept:
  // "ABC.1CL" wins over "abc.1cl".
  std::sort(names.begin(), names.end());
  // One entry per name as DOS would see it: a second spelling of the same
  // name would load the same file.
  std::vector<std::string> unique;
  for (const std::string& name : names) {
    const bool seen = std::any_of(unique.begin(), unique.end(),
                                  [&](const std::string& u) { return Upper(u) == Upper(name); });
    if (!seen) unique.push_back(name);
  }
  return unique;
}

bool SelectSetup(ManagerState& state, UiPort& ui, const std::string& filter) {
  // Cleared before the dialog, so a cancel leaves no setup loaded.
  state.LoadedType = 0;
  state.TypeFilter = filter;
  state.DialogOutcome = OutcomeGoOn;
  DialogRequest request;
  request.id = DialogId::Selector;
  request.title = "Db Config Selector";
  request.items = ListSetups(state.HomeDir, filter);
  // The dialog starts on the first listed name.
  Form form{request.items.empty() ? std::string() : request.items.front()};
  const Command answer = RunFormDialog(ui, request, form);
  // Only a listed name is loaded; an empty list makes Ok a cancel.
  const bool listed = std::find(request.items.begin(), request.items.end(), form[0]) != request.items.end();
  if (answer == CommandCancel || !listed) {
    state.DialogOutcome = OutcomeCancelled;
    return false;
  }
  if (!LoadSetup(state, form[0])) {
    ui.MessageBox(BoxKind::Error, "Problem Opening " + form[0]);
    state.DialogOutcome = OutcomeCancelled;
    return false;
  }
  return true;
}

bool LoadSetup(ManagerState& state, const std::string& chosen) {
  const std::string name = chosen.substr(0, 12);
  const std::string path = HomePath(state, name);
  // The type comes from an upper-cased substring match, checked for .3CL first, then .2CL, then
  // .1CL.
  if (Contains(name, ".3CL")) {
    Type3Setup setup;
    if (ReadType3Setup(path, setup) != 0) return false;
    // State changes only after the read returns 0, so a failed read leaves the previous setup in
    // place.
    state.type3 = setup;
    state.LoadedType = 3;
    FillType3Forms(state);
    state.HasData = Type3HasData(state.type3, state.HomeDir);
  } else if (Contains(name, ".2CL")) {
    Type2Setup setup;
    if (ReadType2Setup(path, setup) != 0) return false;
    state.type2 = setup;
    state.LoadedType = 2;
    FillType2Forms(state);
    state.HasData = Type2HasData(state.type2, state.HomeDir);
  } else if (Contains(name, ".1CL")) {
    Type1Setup setup;
    if (ReadType1Setup(path, setup) != 0) return false;
    state.type1 = setup;
    state.LoadedType = 1;
    FillType1Forms(state);
    state.HasData = Type1HasData(state.type1, state.HomeDir);
  } else {
    return false;
  }
  // Recorded only on success, as delete and erase use it as the picked file.
  state.LoadedFile = name;
  return true;
}

bool Type1HasData(const Type1Setup& setup, const std::string& homeDir) {
  Type1Files files;
  if (!OpenType1Files(setup, homeDir, files)) return false;
  // Data means at least one used record; files that do not open count as no data.
  const bool data = CountUsedRecords(files.data) > 0;
  CloseType1Files(setup, files);
  return data;
}

bool Type2HasData(const Type2Setup& setup, const std::string& homeDir) {
  // The data file and the key indexes must all open; the owner index is
  // the door's and is neither needed nor made here.
  StoreFile data;
  OpenFile(data, DataFileName(homeDir, setup.DbName), DataRecordSize);
  // StoreOk reports the last open; if the data file fails, the result is no data.
  if (!StoreOk) return false;
  bool indexesOpen = true;
  const std::vector<Type2KeyField> keys = Type2KeyFields(setup);
  for (size_t k = 0; k < keys.size() && indexesOpen; ++k) {
    StoreIndex index;
    // Key indexes are numbered from 1, and the check stops at the first one that fails to open.
    OpenIndex(index, KeyIndexName(homeDir, setup.DbName, int(k) + 1), Type2KeyLength(setup, keys[k]), true);
    if (!StoreOk) indexesOpen = false;
    else CloseIndex(index);
  }
  // Data is reported only if every index opened and the data file has a used record.
  const bool data_ = indexesOpen && CountUsedRecords(data) > 0;
  CloseFile(data);
  return data_;
}

bool Type3HasData(const Type3Setup& setup, const std::string& homeDir) {
  DbfTable table;
  OpenDbfFile(table, setup.DbfPath.str());
  if (!table.DbfOpen) {
    CloseDbfFile(table);
    return true;  // indexes that cannot be checked are never re-made
  }
  const bool keys = Type3IndexesHoldKeys(setup, table, homeDir);
  CloseDbfFile(table);
  return keys;
}

// ---- Names -------------------------------------------------------------------

std::string CleanDatabaseName(const std::string& name) {
  std::string cleaned;
  for (char c : name) {
    // Only '-', '_', digits and upper-case letters are kept, up to 7 characters. "MY DB-1" becomes
    // "MYDB-1", and lower-case letters are dropped, so callers upper-case first.
    const bool kept = c == '-' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
    if (kept && cleaned.size() < 7) cleaned += c;
  }
  return cleaned;
}

bool NameFollowsRule(const std::string& cleaned) { return cleaned.size() >= 2; }

bool DatabaseNameInUse(const std::string& homeDir, const std::string& name) {
  // A name is taken if any setup file of the three types, its .DAT, its owner index or any key
  // index 1 to MaxKeys exists.
  std::vector<std::string> files = {name + ".1CL", name + ".2CL", name + ".3CL", name + ".DAT", name + "O.IDX"};
  for (int k = 1; k <= MaxKeys; ++k) files.push_back(name + std::to_string(k) + ".IDX");
  return std::any_of(files.begin(), files.end(),
                     [&](const std::string& f) { return platform::FileExists(platform::JoinPath(homeDir, f)); });
}

std::string CheckDatabaseName(const ManagerState& state, const std::string& newName, const std::string& oldName) {
  const std::string cleaned = CleanDatabaseName(newName);
  if (!NameFollowsRule(cleaned)) return "";
  // A new name is refused when any of its files exist. Keeping the old name is allowed only while
  // editing an existing setup.
  if (cleaned != oldName) return DatabaseNameInUse(state.HomeDir, cleaned) ? "" : cleaned;
  return state.EditingExisting ? cleaned : "";
}

std::string LoadedDatabaseName(const ManagerState& state) {
  switch (state.LoadedType) {
    case 1: return state.type1.DbName.str();
    case 2: return state.type2.DbName.str();
    // Type 3 takes its name from the dbf path.
    case 3: return Type3ShortName(state.type3.DbfPath.str());
    default: return "";
  }
}

bool PickedFileMatchesName(const ManagerState& state) {
  // Compared ignoring case, so "abc.2cl" holding database "ABC" matches.
  return Upper(BaseName(state.LoadedFile)) == Upper(LoadedDatabaseName(state));
}

std::string PickedFileMismatchText(const ManagerState& state) {
  return "Setup file " + state.LoadedFile + " names Data Base " + LoadedDatabaseName(state);
}

}  // namespace fenk::manager
