// Import, read-in and export (see transfer.h for the rules they keep).
#include "manager/transfer.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/dosfile.h"
#include "platform/file_io.h"
#include "platform/runtime_error.h"
#include "store/store.h"
#include "util/utilities.h"

namespace fenk::manager {

namespace {

// Only the first 79 characters of a text line are used. UsedPart cuts a 100-character line to its
// first 79 and returns shorter lines whole.
constexpr size_t UsedLineLength = 79;  // characters of a text line that count
constexpr char CtrlZ = 26;
constexpr size_t ControlNameLength = 15;
// The export buffers its text and writes it out once this many bytes have piled up.
// FindTextAfterEndMark also reads its file in chunks of this size.
constexpr size_t ExportFlushSize = 32768;

std::string UsedPart(const std::string& line) {
  return line.size() > UsedLineLength ? line.substr(0, UsedLineLength) : line;
}

// Keeps the database of a running transfer closed on every way out: at the
// end of its scope, and from the program's exit hooks when a run-time error
// or a fatal store error ends the program inside the transfer (the store
// writes cached index pages only at close).
class ClosedOnEveryExit {
 public:
  // Each guard makes itself the active one and registers the exit hook. The hook reaches whichever
  // guard is active through active_, so the newest guard wins.
  explicit ClosedOnEveryExit(std::function<void()> close) : close_(std::move(close)) {
    active_ = this;
    platform::AtProgramExit(&AtExit);
  }
  ~ClosedOnEveryExit() { Close(); }
  ClosedOnEveryExit(const ClosedOnEveryExit&) = delete;
  ClosedOnEveryExit& operator=(const ClosedOnEveryExit&) = delete;

  // Close can be called again safely: active_ is cleared and close_ is moved out before the close
  // runs. If the close itself ends the program, the exit hook then finds no active guard and
  // nothing is closed twice. The destructor's later call also does nothing.
  void Close() {
    if (active_ == this) active_ = nullptr;
    if (close_) {
      std::function<void()> close = std::move(close_);
      close_ = nullptr;
      close();
    }
  }

 private:
  // The exit hook takes a plain function, so it reaches the running transfer through the static
  // pointer rather than through a capture.
  static void AtExit() {
    if (active_ != nullptr) active_->Close();
  }
  static inline ClosedOnEveryExit* active_ = nullptr;
  std::function<void()> close_;
};

std::string FileNameOf(const std::string& path) {
  // The cut is at the last backslash or slash, so "C:\DATA\X.DAT" is reported as "X.DAT".
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The first of the given files that is missing, else the first one: the
// name an open failure is reported with.
std::string FileToReport(const std::vector<std::string>& paths) {
  // paths must not be empty, because front() is read when every file exists. Both callers put the
  // data file first.
  for (const std::string& path : paths)
    if (!FileExists(path)) return FileNameOf(path);
  return FileNameOf(paths.front());
}

std::string Type1FileToReport(const ManagerState& state) {
  const Type1Setup& setup = state.type1;
  std::vector<std::string> paths = {DataFileName(state.HomeDir, setup.DbName)};
  // Keys are numbered from 1, and only a key with a prompt has an index file to check.
  for (int k = 1; k <= MaxKeys; ++k)
    if (!setup.KeyPrompt[k - 1].empty()) paths.push_back(KeyIndexName(state.HomeDir, setup.DbName, k));
  return FileToReport(paths);
}

std::string Type2FileToReport(const ManagerState& state, const Type2Setup& setup) {
  std::vector<std::string> paths = {DataFileName(state.HomeDir, setup.DbName)};
  // One key index per key field, then the owner index, in the order the opening is expected to try
  // them.
  const size_t keys = Type2KeyFields(setup).size();
  for (size_t k = 1; k <= keys; ++k) paths.push_back(KeyIndexName(state.HomeDir, setup.DbName, int(k)));
  paths.push_back(OwnerIndexName(state.HomeDir, setup.DbName));
  return FileToReport(paths);
}

void Cancel(ManagerState& state) { state.DialogOutcome = OutcomeCancelled; }

bool InputFileFound(ManagerState& state, UiPort& ui) {
  if (FileExists(state.FileNameField)) return true;
  ui.MessageBox(BoxKind::Error, FileNotFoundText(state.FileNameField));
  Cancel(state);
  return false;
}

// The question before adding to a database that holds data.
bool MayAddToData(ManagerState& state, UiPort& ui, const std::string& dbName) {
  // A database without data takes the added records with no question.
  if (!state.HasData) return true;
  if (ui.MessageBox(BoxKind::Question, AddToDataText(dbName)) == CommandYes) return true;
  Cancel(state);
  return false;
}

void ShowClosingMessages(UiPort& ui, const std::string& text, const std::string& path) {
  ui.MessageBox(BoxKind::Information, text);
  const TextAfterEndMark tail = FindTextAfterEndMark(path);
  // The second message appears only when non-blank lines followed a Ctrl-Z.
  if (tail.linesAfter > 0) ui.MessageBox(BoxKind::Information, TextAfterEndMarkText(tail));
}

// The Type 2 setup as opening the database sees it: LineCount recounted.
Type2Setup OpenedType2Setup(const ManagerState& state) {
  // This is a copy, so state.type2 keeps its own LineCount. The recount is narrowed to uint8_t to
  // fit the field.
  Type2Setup setup = state.type2;
  setup.LineCount = static_cast<uint8_t>(DefinedLineCount(setup));
  return setup;
}

bool OpenType2ForTransfer(ManagerState& state, UiPort& ui, const Type2Setup& setup, Type2Files& files) {
  if (OpenType2Files(setup, state.HomeDir, files)) return true;
  ui.MessageBox(BoxKind::Error, ProblemOpeningText(Type2FileToReport(state, setup)));
  Cancel(state);
  return false;
}

// Reads the next record's LineCount lines into texts, commas turned into the
// separator. False at the end of the file (before a record) or at a halt.
enum class ReadOutcome { Record, EndOfFile, Halt };
ReadOutcome ReadRecordLines(TextFile& file, int lineCount, Type2RecordTexts& texts) {
  // texts is cleared first, so no line of the previous record is left in slots this record does
  // not fill.
  texts = {};
  for (int i = 1; i <= lineCount; ++i) {
    std::string line;
    // The end of the file inside a record reads as an empty line.
    if (!ReadTextLine(file, line) && i == 1) return ReadOutcome::EndOfFile;
    line = UsedPart(line);
    // Any line without a comma halts, a blank line included. Lines are stored 1-based in texts.
    if (line.find(',') == std::string::npos) return ReadOutcome::Halt;
    std::replace(line.begin(), line.end(), ',', FieldSeparator);
    texts[size_t(i)] = line;
  }
  return ReadOutcome::Record;
}

std::vector<std::string> ReadControlLines(const std::string& path) {
  std::vector<std::string> lines;
  TextFile file;
  // An unreadable control file gives no lines. ControlFieldMap then yields outputLines 0, and the
  // export stops with its no-valid-line message.
  if (!OpenTextShared('R', path, file)) return lines;
  std::string line;
  while (ReadTextLine(file, line)) lines.push_back(UsedPart(line));
  CloseText(file);
  return lines;
}

// Only spaces separate words; leading and repeated spaces are skipped. "L1  1.2 3.4" gives "L1",
// "1.2", "3.4".
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < line.size()) {
    const size_t start = line.find_first_not_of(' ', at);
    if (start == std::string::npos) break;
    size_t end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    words.push_back(line.substr(start, end - start));
    at = end;
  }
  return words;
}

int DigitAt(const std::string& text, size_t at) {
  // A missing or non-digit character reads as 0. A slot with line or field 0 is invalid and writes
  // nothing.
  if (at >= text.size() || text[at] < '0' || text[at] > '9') return 0;
  return text[at] - '0';
}

int LeadingPromptCount(const Type2Line& line) {
  int count = 0;
  while (count < MaxLineFields && !TrimTrailing(line.FieldPrompt[count]).empty()) ++count;
  return count;
}

// Walks the first key index and writes every record it reaches.
int32_t WriteExport(const Type2Setup& setup, Type2Files& files, const ExportFieldMap& map, TextFile& out) {
  int32_t written = 0;
  // Records are written in the order of key index 1. Without a key index nothing is written.
  if (files.keyCount < 1) return written;
  std::string buffer;
  StoreIndex& index = files.keys[1];
  ResetIndexPosition(index);
  int32_t reference = 0;
  StoreKey key;
  // NextKey reports through StoreOk, so the loop ends when the index has no further key or the
  // store fails.
  for (NextKey(index, reference, key); StoreOk; NextKey(index, reference, key)) {
    // A key pointing outside the data file names no record.
    if (reference < 1 || reference >= files.data.recordCount) continue;
    Type2LineRecord first;
    GetRec(files.data, reference, &first);
    // Only entries whose line record has FirstLine 0 are read and written.
    if (first.FirstLine != 0) continue;
    Type2RecordLines lines;
    ReadType2Record(setup, files, reference, lines);
    buffer += ExportRecordText(map, lines);
    ++written;
    if (buffer.size() >= ExportFlushSize) {
      WriteText(out, buffer);
      buffer.clear();
    }
  }
  // The rest of the buffer is written at the end, even when it is empty.
  WriteText(out, buffer);
  return written;
}

}  // namespace

// ---- Commands -------------------------------------------------------------------------

bool RunFileNameDialog(ManagerState& state, UiPort& ui, DialogId id) {
  // The outcome is reset first, so a cancel from an earlier dialog does not carry over.
  state.DialogOutcome = OutcomeGoOn;
  DialogRequest request;
  request.id = id;
  // Any id other than the two transfer dialogs gets "Name of new File".
  request.title = id == DialogId::FileToImport   ? "File to Import"
                  : id == DialogId::FileToExport ? "File to Export"
                                                 : "Name of new File";
  // The dialog opens with the current name. On Cancel the field keeps it unchanged.
  Form form{state.FileNameField};
  if (RunFormDialog(ui, request, form) == CommandCancel) {
    Cancel(state);
    return false;
  }
  state.FileNameField = form[0];
  return true;
}

void RunImportCommand(ManagerState& state, UiPort& ui) {
  // The dialog runs only after the selector succeeded, and the operation only after the dialog was
  // confirmed.
  if (SelectSetup(state, ui, "1") && RunFileNameDialog(state, ui, DialogId::FileToImport))
    ImportType1Data(state, ui);
}

void RunReadInCommand(ManagerState& state, UiPort& ui) {
  if (SelectSetup(state, ui, "2") && RunFileNameDialog(state, ui, DialogId::FileToImport))
    ReadInType2Data(state, ui);
}

void RunExportCommand(ManagerState& state, UiPort& ui) {
  if (SelectSetup(state, ui, "2") && RunFileNameDialog(state, ui, DialogId::FileToExport))
    ExportType2Data(state, ui);
}

// ---- Type 1 import ---------------------------------------------------------------

void ImportType1Data(ManagerState& state, UiPort& ui) {
  if (!InputFileFound(state, ui)) return;
  const Type1Setup& setup = state.type1;
  const std::string dbName = setup.DbName;

  std::string firstLine;
  TextFile file;
  // If the file cannot be opened here, firstLine stays empty. The question is still asked, with
  // empty key parts.
  if (OpenTextShared('R', state.FileNameField, file)) {
    ReadTextLine(file, firstLine);
    CloseText(file);
  }
  const std::string preview = ImportPreview(setup, UsedPart(firstLine));
  if (ui.MessageBox(BoxKind::Question, ImportQuestionText(dbName, preview)) != CommandYes) return Cancel(state);

  Type1Files files;
  if (!OpenType1Files(setup, state.HomeDir, files)) {
    ui.MessageBox(BoxKind::Error, ProblemOpeningText(Type1FileToReport(state)));
    return Cancel(state);
  }
  int32_t stored = 0;
  {
    // The guard closes the files on every return from this block, including a No to the add
    // question.
    ClosedOnEveryExit open([&] { CloseType1Files(setup, files); });
    if (!MayAddToData(state, ui, dbName)) return;
    // The working box is declared after the guard, so it is removed before the database closes.
    WorkingBoxShown working(ui);
    stored = ImportType1File(setup, files, state.FileNameField);
    // A negative count means the input file failed. The database is closed before the error box,
    // and the guard's later Close does nothing.
    if (stored < 0) {
      open.Close();
      ui.MessageBox(BoxKind::Error, ProblemOpeningText(state.FileNameField));
      return Cancel(state);
    }
  }
  // The closing messages run after the block, with the database closed and the working box gone.
  ShowClosingMessages(ui, LinesImportedText(stored, dbName), state.FileNameField);
}

// ---- Type 2 read-in ----------------------------------------------------------------

void ReadInType2Data(ManagerState& state, UiPort& ui) {
  if (!InputFileFound(state, ui)) return;
  // The recounted setup is used both to open the files and to size each record.
  const Type2Setup setup = OpenedType2Setup(state);
  const std::string dbName = setup.DbName;
  // Without a defined line a record would take no line of the file, and the
  // read-in would never reach its end.
  if (setup.LineCount == 0) {
    ui.MessageBox(BoxKind::Error, NoLinesDefinedText(dbName));
    return Cancel(state);
  }
  Type2Files files;
  if (!OpenType2ForTransfer(state, ui, setup, files)) return;
  int32_t stored = 0;
  {
    ClosedOnEveryExit open([&] { CloseType2Files(files); });
    if (!MayAddToData(state, ui, dbName)) return;
    TextFile file;
    // The text file is opened inside the guard, so a failure here still closes the database.
    if (!OpenTextShared('R', state.FileNameField, file)) {
      open.Close();
      ui.MessageBox(BoxKind::Error, ProblemOpeningText(state.FileNameField));
      return Cancel(state);
    }
    WorkingBoxShown working(ui);
    Type2RecordTexts texts;
    for (;;) {
      const ReadOutcome outcome = ReadRecordLines(file, setup.LineCount, texts);
      if (outcome == ReadOutcome::EndOfFile) break;
      // After a halt the records already stored stay, and the count reports them.
      if (outcome == ReadOutcome::Halt) {
        ui.MessageBox(BoxKind::Error, BlankLineHaltText);
        break;
      }
      StoreType2Record(setup, files, texts, "");
      ++stored;
    }
    // Both the end of the file and a halt reach this close before the guard closes the database.
    CloseText(file);
  }
  ShowClosingMessages(ui, RecordsReadInText(stored, dbName), state.FileNameField);
}

// ---- Type 2 export -----------------------------------------------------------------

void ExportType2Data(ManagerState& state, UiPort& ui) {
  const std::string& name = state.FileNameField;
  // An existing file is refused because the export file is opened for appending, which would add
  // to its old contents.
  if (FileExists(name)) {
    ui.MessageBox(BoxKind::Error, ExportFileExistsText(name));
    return Cancel(state);
  }
  const Type2Setup setup = OpenedType2Setup(state);
  const std::string dbName = setup.DbName;
  Type2Files files;
  if (!OpenType2ForTransfer(state, ui, setup, files)) return;
  // The guard lives to the end of the function, so every later return closes the database.
  ClosedOnEveryExit open([&] { CloseType2Files(files); });
  if (!state.HasData) {
    ui.MessageBox(BoxKind::Error, NoDataToExportText(dbName));
    return Cancel(state);
  }
  // The map is made before the export file, so a control file that says
  // nothing leaves no file behind.
  ExportFieldMap map;
  const std::string control = ControlFileName(name);
  if (FileExists(control)) {
    map = ControlFieldMap(ReadControlLines(control));
    // Returning here, before the export file is opened, leaves no empty export file behind.
    if (map.outputLines == 0) {
      ui.MessageBox(BoxKind::Error, NoControlLineText(control));
      return Cancel(state);
    }
  } else {
    map = DefaultFieldMap(setup);
  }
  WorkingBoxShown working(ui);
  TextFile out;
  OpenTextShared('A', name, out);
  // Failure to open is detected through the file's descriptor, not through a return value.
  if (out.fd < 0) {
    ui.MessageBox(BoxKind::Error, ProblemOpeningText(name));
    return Cancel(state);
  }
  WriteExport(setup, files, map, out);
  CloseText(out);
}

// ---- Pieces ---------------------------------------------------------------------------

std::string ImportPreview(const Type1Setup& setup, const std::string& firstLine) {
  std::string preview;
  for (int k = 1; k <= MaxKeys; ++k) {
    if (setup.KeyPrompt[k - 1].empty()) continue;
    // A key position of 0 is taken as 1. substr stops at the line's end, so with "SMITH JOHN",
    // position 7 and length 4 the part is "|JOHN|  ". A key starting beyond the line gives "||  ".
    const size_t position = std::max<size_t>(setup.KeyPosition[k - 1], 1);
    std::string part;
    if (position <= firstLine.size()) part = firstLine.substr(position - 1, setup.KeyLength[k - 1]);
    preview += "|" + part + "|  ";
  }
  return preview;
}

TextAfterEndMark FindTextAfterEndMark(const std::string& path) {
  TextAfterEndMark tail;
  const platform::OpenResult open = platform::OpenDosFile(path, platform::OpenMode::ReadOnly);
  // A file that cannot be opened gives endLine 0 and linesAfter 0.
  if (open.fd < 0) return tail;
  int fd = open.fd;
  std::vector<char> chunk(ExportFlushSize);
  int64_t offset = 0;
  int32_t line = 1;
  bool afterMark = false, lineHasText = false;
  for (;;) {
    // Reads go to explicit offsets. A zero or negative count, at the end or on error, ends the
    // scan.
    const int64_t n = platform::ReadAt(fd, offset, chunk.data(), chunk.size());
    if (n <= 0) break;
    offset += n;
    const char* begin = chunk.data();
    const char* end = begin + n;
    if (!afterMark) {
      const char* mark = static_cast<const char*>(std::memchr(begin, CtrlZ, size_t(n)));
      // Newlines are counted only up to the mark, so line starts at 1 and holds the mark's line
      // once it is found.
      line += int32_t(std::count(begin, mark != nullptr ? mark : end, '\n'));
      if (mark == nullptr) continue;
      afterMark = true;
      tail.endLine = line;
      begin = mark + 1;
    }
    // Text after the mark on the mark's own line counts as a line after it. "A\r\n\x1AB\r\n\r\nC"
    // gives endLine 2 and linesAfter 2: "B" and the unterminated "C".
    for (const char* c = begin; c < end; ++c) {
      if (*c == '\n') {
        if (lineHasText) ++tail.linesAfter;
        lineHasText = false;
      } else if (*c != ' ' && *c != '\r' && *c != CtrlZ) {
        lineHasText = true;
      }
    }
  }
  // A last line without a newline is counted here.
  if (lineHasText) ++tail.linesAfter;
  platform::CloseFd(fd);
  return tail;
}

int DefinedLineCount(const Type2Setup& setup) {
  int count = 0;
  for (const Type2Line& line : setup.Lines)
    if (std::any_of(std::begin(line.FieldKind), std::end(line.FieldKind), [](uint8_t kind) { return kind != 0; }))
      ++count;
  return count;
}

std::string ControlFileName(const std::string& exportName) {
  const size_t dot = exportName.find('.');
  // The name is cut at its first dot: "OUT.TXT" gives "OUT.CTL", "A.B.C" gives "A.CTL", and "OUT"
  // gives "OUT.CTL".
  std::string name = dot == std::string::npos ? exportName + ".CTL" : exportName.substr(0, dot + 1) + "CTL";
  // The cut can remove the extension: a 16-character name without a dot becomes its first 15
  // characters.
  if (name.size() > ControlNameLength) name.resize(ControlNameLength);
  return name;
}

ExportFieldMap ControlFieldMap(const std::vector<std::string>& lines) {
  ExportFieldMap map;
  for (const std::string& text : lines) {
    const int output = DigitAt(text, 1);
    if (output < 1 || output > MaxType2Lines) continue;
    const std::vector<std::string> words = Words(text);
    for (size_t w = 1; w < words.size() && w <= size_t(MaxLineFields); ++w)
      map.slots[output - 1][w - 1] = {DigitAt(words[w], 0), DigitAt(words[w], 2)};
    map.outputLines = output;
  }
  return map;
}

ExportFieldMap DefaultFieldMap(const Type2Setup& setup) {
  ExportFieldMap map;
  // Record lines beyond MaxType2Lines get no output line. Slots after the leading prompts stay
  // {0,0} and write nothing.
  map.outputLines = std::min<int>(setup.LineCount, MaxType2Lines);
  for (int i = 1; i <= map.outputLines; ++i) {
    const int fields = LeadingPromptCount(setup.Lines[i - 1]);
    for (int s = 1; s <= fields; ++s) map.slots[i - 1][s - 1] = {i, s};
  }
  return map;
}

std::string ExportRecordText(const ExportFieldMap& map, const Type2RecordLines& lines) {
  std::string values[MaxType2Lines + 1][MaxLineFields];
  // Row 0 is left unused, so slot.line indexes the values directly.
  for (int l = 1; l <= MaxType2Lines; ++l) SplitLineValues(lines[size_t(l)].Text.str(), values[l]);
  std::string text;
  for (int o = 1; o <= map.outputLines; ++o) {
    for (const ExportSlot& slot : map.slots[o - 1]) {
      // An invalid slot writes neither a value nor a comma. An output line with no valid slot is
      // still written as a bare CR LF.
      if (!slot.valid()) continue;
      std::string value = values[slot.line][slot.field - 1];
      // Commas are changed so they cannot split a field: a value "A,B" is written as "A/B,".
      std::replace(value.begin(), value.end(), ',', '/');
      text += value;
      text += ',';
    }
    text += "\r\n";
  }
  return text;
}

// ---- Message texts ---------------------------------------------------------------

std::string FileNotFoundText(const std::string& name) { return "File " + name + " Not Found"; }
std::string ImportQuestionText(const std::string& dbName, const std::string& preview) {
  return "Based on " + dbName + ".1CL the following are keys in Line 1: " + preview;
}
std::string AddToDataText(const std::string& dbName) {
  return dbName + " DataBase contains Data " + " Add to that database ????";
}
std::string ExportFileExistsText(const std::string& name) { return name + " Exists, use a different name"; }
std::string NoDataToExportText(const std::string& dbName) { return dbName + " DataBase does not contain Data "; }
std::string ProblemOpeningText(const std::string& path) { return "Problem Opening " + path; }
std::string LinesImportedText(int32_t stored, const std::string& dbName) {
  return IntToText(stored) + " Lines Imported into " + dbName;
}
std::string RecordsReadInText(int32_t stored, const std::string& dbName) {
  return IntToText(stored) + " Records Read into " + dbName;
}
std::string TextAfterEndMarkText(const TextAfterEndMark& tail) {
  return IntToText(tail.linesAfter) + " Lines after the End of File mark (Ctrl-Z) in Line " +
         IntToText(tail.endLine) + " were not read";
}
std::string NoControlLineText(const std::string& controlName) {
  return "No valid Line in " + controlName + ", nothing Exported";
}
std::string NoLinesDefinedText(const std::string& dbName) { return dbName + " has no Lines defined"; }

}  // namespace fenk::manager
