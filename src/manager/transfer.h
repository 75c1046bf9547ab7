// Import, read-in and export: filling Type 1 and Type 2 databases from the
// sysop's text files and writing a Type 2 database out to one.
//
// Each command runs after the selector loaded the setup and a file name
// dialog left the name in FileNameField; that name is relative to the
// current directory, as typed. Text files are code page 437 bytes, read as
// DOS text (CR LF, Ctrl-Z ends the file), at most 79 characters of a line.
// Everything stored goes through the Type 1 maker and the one Type 2 writer
// (formats/database_files.h), so the door reads what is made here.
//
// Rules kept on every path:
//   - a question goes ahead on Yes only; Esc and the close box cancel;
//   - the database and the text files are closed and the working box is
//     removed before the command returns; a program end inside a transfer
//     (run-time error, fatal store error) closes the database first, so no
//     index page left in the page cache is lost;
//   - a read-in stores a record only once all its lines were read and
//     checked, so a halt keeps the complete records before it and nothing
//     of the one it stopped in;
//   - text after a Ctrl-Z is never read, and never dropped silently: the
//     closing message says how many lines were stored and how many followed
//     the end-of-file mark.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "formats/database_files.h"
#include "formats/setup_files.h"
#include "manager/loaded_setup.h"
#include "manager/manager_port.h"

namespace fenk::manager {

// The whole commands as the menu starts them: the selector (filter "1", "2",
// "2"), the "File to Import" or "File to Export" dialog, then the operation.
void RunImportCommand(ManagerState& state, UiPort& ui);   // 110
void RunReadInCommand(ManagerState& state, UiPort& ui);   // 111
void RunExportCommand(ManagerState& state, UiPort& ui);   // 116

// "File to Import", "File to Export" or "Name of new File" (id) on the
// shared FileNameField, shown cut to the dialog's maximum. DialogOutcome 2
// and the typed name kept, or 0 on Cancel. Returns DialogOutcome == 2.
bool RunFileNameDialog(ManagerState& state, UiPort& ui, DialogId id);

// Command 110: imports FileNameField into the loaded Type 1 database.
void ImportType1Data(ManagerState& state, UiPort& ui);
// Command 111: reads FileNameField into the loaded Type 2 database.
void ReadInType2Data(ManagerState& state, UiPort& ui);
// Command 116: exports the loaded Type 2 database to FileNameField.
void ExportType2Data(ManagerState& state, UiPort& ui);

// ---- Pieces of the flows ------------------------------------------------------

// The preview of the import's question: for each used key, "|" + the key's
// columns of the line as they are (not cut, not upper-cased) + "|  ".
std::string ImportPreview(const Type1Setup& setup, const std::string& firstLine);

// Where a Ctrl-Z ends a text file and what follows it. endLine is the line
// (1-based) holding the first Ctrl-Z, 0 when there is none; linesAfter counts
// the lines after it that hold more than blanks (and further Ctrl-Zs).
struct TextAfterEndMark {
  int32_t endLine = 0;
  int32_t linesAfter = 0;
};
TextAfterEndMark FindTextAfterEndMark(const std::string& path);

// The number of lines of a Type 2 definition: lines with a field of a kind
// other than 0 (what opening the database counts).
int DefinedLineCount(const Type2Setup& setup);

// The export's field map: 5 output lines of 5 slots, each naming a record
// line and a field (1-based); a slot whose line or field is outside 1..5
// writes nothing. outputLines is the number of lines written per record.
struct ExportSlot {
  int line = 0;
  int field = 0;
  bool valid() const { return line >= 1 && line <= MaxType2Lines && field >= 1 && field <= MaxLineFields; }
};
struct ExportFieldMap {
  ExportSlot slots[MaxType2Lines][MaxLineFields];
  int outputLines = 0;
};

// The control file of an export file: the name up to and including its
// first "." followed by "CTL" (name + ".CTL" without a "."), cut to 15.
std::string ControlFileName(const std::string& exportName);
// The map a control file's lines give. A valid line has a digit 1-5 as its
// second character (the output line); its second to sixth blank-separated
// words fill slots 1-5 (first character: record line, third: field). A later
// line for the same output line overwrites the slots it names. outputLines
// is the output line of the last valid line: a trailing blank or comment line
// does not empty the export; 0 when no line is valid.
ExportFieldMap ControlFieldMap(const std::vector<std::string>& lines);
// Without a control file: line i's slots 1..c name its fields 1..c, c being
// the number of leading fields with a prompt; one output line per record line.
ExportFieldMap DefaultFieldMap(const Type2Setup& setup);
// The output lines of one record: every valid slot writes the field's value
// (the full stored text split at "║", commas turned to "/") and a comma;
// each output line ends with CR LF.
std::string ExportRecordText(const ExportFieldMap& map, const Type2RecordLines& lines);

// ---- Message texts ----------------------------------------------------------

std::string FileNotFoundText(const std::string& name);
std::string ImportQuestionText(const std::string& dbName, const std::string& preview);
std::string AddToDataText(const std::string& dbName);
constexpr const char* BlankLineHaltText = "Blank Line Incountered, Process Halted";
std::string ExportFileExistsText(const std::string& name);
std::string NoDataToExportText(const std::string& dbName);
std::string ProblemOpeningText(const std::string& path);
std::string LinesImportedText(int32_t stored, const std::string& dbName);
std::string RecordsReadInText(int32_t stored, const std::string& dbName);
std::string TextAfterEndMarkText(const TextAfterEndMark& tail);
std::string NoControlLineText(const std::string& controlName);
std::string NoLinesDefinedText(const std::string& dbName);

}  // namespace fenk::manager
