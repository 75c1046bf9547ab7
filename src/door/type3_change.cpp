// Changing a Type 3 database: adding a record, and editing or killing one
// chosen from a pick list; the field-by-field dialog with its checks, the
// memo dialog with its line editor, and the save. Every change goes to the
// activity log once it is on disk.
#include <algorithm>
#include <vector>

#include "door/database_menus.h"
#include "door/door_state.h"
#include "door/menu_frame.h"
#include "door/prompts.h"
#include "door/type2_database.h"
#include "door/type3_state.h"
#include "terminal/session.h"
#include "terminal/terminal.h"
#include "util/utilities.h"

namespace fenk {

namespace {

constexpr int MemoEditSlots = 3;   // memos one dialog can change
constexpr int MemoEditLines = 20;  // lines of one memo
constexpr int MemoLineInput = 76;  // characters typed into a memo line
constexpr int DateInputWidth = 10;
constexpr int SaveProblemPauseMs = 5000;

DbfTable& Table() { return Type3TableInStep(); }
Type3Field& FieldSetup(int i) { return Type3Db.setup.Fields[i - 1]; }
char Handling(int i) { return FieldSetup(i).Handling; }
char FieldType(int i) { return Table().field(i).type(); }
bool IsNumberType(char type) { return type == 'N' || type == 'F'; }

// ---- Memos being edited ------------------------------------------------------------

// One memo of the dialog: its lines, and what the save must do with it.
struct MemoEdit {
  int field = 0;                         // 0: slot free
  std::vector<std::string> lines;        // up to 20, as typed or read
  std::vector<std::string> original;     // as read from the memo file
  bool fromFile = false;                 // read from the file (not added now)
  bool changed = false;                  // the dialog went through A or E
  bool cleared = false;                  // "D" on a memo that is not required
};

std::array<MemoEdit, MemoEditSlots + 1> Edits;  // [1..3]

int EditSlotOf(int field) {
  for (int s = 1; s <= MemoEditSlots; ++s)
    if (Edits[size_t(s)].field == field) return s;
  return 0;
}

int EditSlotsUsed() {
  int used = 0;
  for (int s = 1; s <= MemoEditSlots; ++s) used += Edits[size_t(s)].field != 0;
  return used;
}

int TakeEditSlot(int field) {
  for (int s = 1; s <= MemoEditSlots; ++s) {
    if (Edits[size_t(s)].field == 0) {
      Edits[size_t(s)] = MemoEdit{};
      Edits[size_t(s)].field = field;
      return s;
    }
  }
  return 0;
}

// The memo text the save writes for lines: each line followed by CR LF.
std::string MemoTextOf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (line.empty()) break;
    text += line + "\r\n";
  }
  return text;
}

// A stored memo can be edited only when the line editor gives back what is
// stored: read whole, printable lines without blank lines between them, at
// most 20 lines. After the last line the text may end as the door stores it
// (CR), as dBASE often does (nothing) or with CR LF; a memo changed in the
// editor is written in the door's form. Others are shown but never offered
// for change.
bool SurvivesRoundTrip(const std::string& text, const std::vector<std::string>& lines) {
  if (text.size() >= size_t(MemoTextLimit) || lines.empty() || lines.size() > size_t(MemoEditLines)) return false;
  std::string joined = lines.front();
  for (size_t k = 1; k < lines.size(); ++k) joined += "\r\n" + lines[k];
  return text == joined || text == joined + "\r" || text == joined + "\r\n";
}

// The memos of a loaded record that the dialog may change: the first three
// in field order that survive the round trip.
void ReadMemosForEditing() {
  Edits = {};
  if (!CanWriteMemos(Table())) return;
  for (int i = 1; i <= Table().UsedFields && EditSlotsUsed() < MemoEditSlots; ++i) {
    const int slot = Table().MemoSlotOfField[size_t(i)];
    if (FieldType(i) != 'M' || slot < 1) continue;
    std::string text;
    if (ReadMemoText(Table(), slot, text) != MemoRead::Ok) continue;
    std::vector<std::string> lines = SplitMemoLines(text);
    if (!SurvivesRoundTrip(text, lines)) continue;
    MemoEdit& e = Edits[size_t(TakeEditSlot(i))];
    e.lines = lines;
    e.original = lines;
    e.fromFile = true;
  }
}

bool HasFirstLine(const MemoEdit& e) { return !e.lines.empty() && !e.lines[0].empty(); }

// ---- Rights ------------------------------------------------------------------------

bool MayChangeAny(const Type3Setup& setup) { return LocalMode || MayEditType3(setup); }

// The owner index as it is on disk now. The pages cached while the list was
// drawn would still hold an entry that has gone since.
void ReadOwnerIndexAgain() {
  if (Type3Db.ownerOpen) CloseIndex(Type3Db.owner);
  OpenIndex(Type3Db.owner, Type3OwnerIndexName(HomeDir, Type3Db.ShortName), MaxKeyLen, true);
  Type3Db.ownerOpen = StoreOk;
}

// Checked again just before a record is changed: the list may have been
// shown under a right the caller no longer has.
bool MayChangeRecord(int32_t n) {
  if (MayChangeAny(CurrentType3Setup())) return true;
  ReadOwnerIndexAgain();
  return OwnsRecord(Type3Db, CallerName, n);
}

void SaveProblem() {
  WriteRed("Problem Saving dBase Record");
  WaitMs(SaveProblemPauseMs);
}

// ---- The line editor and the memo dialog ---------------------------------------

// Returns the choice that ended it ('S', or '\0' on Escape or a lost session).
char LineEditor(MemoEdit& e) {
  while (!StopListing && !SessionOver) {
    int count = 0;
    for (const std::string& line : e.lines) {
      if (line.empty()) break;
      ++count;
      WriteGreen(PadLeft(IntToText(count), 3) + " ");
      WriteLineCyan(line);
    }
    e.lines.resize(size_t(count));
    WriteYellow("(A)dd Line, (D)elete Line, (E)dit Line or (S)ave Memo:");
    std::string choice;
    InputRequired("AaDdEeSs", choice, 0);
    WriteNewLine();
    if (choice == EscResult) StopListing = true;
    if (StopListing || SessionOver) return '\0';
    const char c = char(choice.empty() ? 0 : choice[0] & ~0x20);
    if (c == 'S') return 'S';
    if (c == 'E') {
      WriteNewLine();
      const int m = AskLineNumber('C');
      WriteLineMagenta("Enter new line " + IntToText(m) + " or press enter");
      if (m >= 1 && m <= count) {
        std::string input;
        EditText(input, e.lines[size_t(m - 1)], MemoLineInput);
        if (input == EscResult) StopListing = true;
        else if (!input.empty() && input != CarrierLostResult) e.lines[size_t(m - 1)] = input;
      }
    } else if (c == 'D') {
      WriteNewLine();
      const int m = AskLineNumber('K');
      if (m >= 1 && m <= count) e.lines.erase(e.lines.begin() + (m - 1));
    } else if (c == 'A' && count < MemoEditLines) {
      WriteNewLine();
      const int m = AskLineNumber('A');
      if (m >= 1 && m <= count + 1) e.lines.insert(e.lines.begin() + (m - 1), " ");
    }
    WriteNewLine();
    WriteNewLine();
  }
  return '\0';
}

// Up to 20 new lines; false (slot given back) when the first stayed empty.
void AddMemoLines(MemoEdit& e) {
  WriteLineMagenta(" You can input up to 20 lines of data in this Memo");
  WriteLineMagenta(" Input is completed when the 20th line is entered or ");
  WriteLineMagenta(" by pressing (Enter) on blank line");
  WriteNewLine();
  e.lines.clear();
  for (int k = 1; k <= MemoEditLines && !StopListing && !SessionOver; ++k) {
    std::string input;
    EditText(input, "", MemoLineInput);
    if (input == EscResult) {
      StopListing = true;
      break;
    }
    if (SessionOver || input.empty()) break;
    e.lines.push_back(input);
    WriteNewLine();
  }
}

void MemoDialog(int i) {
  WriteNewLine();
  WriteGreen(FieldSetup(i).Label.str());
  int slot = EditSlotOf(i);
  const bool empty = WithoutTrailingBlanks(Table().FieldText[size_t(i)]).empty() &&
                     !(slot != 0 && HasFirstLine(Edits[size_t(slot)]));
  std::string choice;
  if (empty) {
    WriteLineMagenta(" is a Empty Memo Field.");
    WriteNewLine();
    WriteYellow(" Press (A)dd Memo or (N)o Change :");
    InputRequired("AaDdNn", choice, 0);
  } else {
    WriteLineMagenta(" is a Memo Field.");
    WriteNewLine();
    WriteYellow(" Press (E)dit, (D)elete or (N)o Change :");
    InputRequired("EeDdNn", choice, 0);
  }
  WriteNewLine();
  if (choice == EscResult) StopListing = true;
  if (StopListing || SessionOver || choice.empty()) return;
  char c = char(choice[0] & ~0x20);
  if (c == 'D') {
    // A memo that is not required may be taken off the record; the blocks
    // stay in the memo file (nothing there is ever reused).
    if (Handling(i) != 'R' && !empty) {
      if (slot == 0) slot = TakeEditSlot(i);
      if (slot != 0) {
        Edits[size_t(slot)].lines.clear();
        Edits[size_t(slot)].cleared = true;
      }
    }
    return;
  }
  if (c != 'A' && c != 'E') return;
  bool saved = false;
  do {
    if (c == 'A') {
      slot = slot != 0 ? slot : TakeEditSlot(i);
      if (slot == 0) return;
      AddMemoLines(Edits[size_t(slot)]);
      if (HasFirstLine(Edits[size_t(slot)])) {
        Edits[size_t(slot)].changed = true;
        Edits[size_t(slot)].cleared = false;
        c = 'E';
      } else if (!Edits[size_t(slot)].fromFile) {
        Edits[size_t(slot)] = MemoEdit{};
        slot = 0;
      }
    }
    if (c == 'E' && slot != 0 && !StopListing && !SessionOver) {
      Edits[size_t(slot)].changed = true;
      Edits[size_t(slot)].cleared = false;
      saved = LineEditor(Edits[size_t(slot)]) == 'S';
    }
  } while (Handling(i) == 'R' && !(slot != 0 && HasFirstLine(Edits[size_t(slot)])) && !StopListing &&
           !SessionOver && !saved);
  // A memo left without lines: one added now is given back; one read from
  // the file stays as stored.
  if (slot != 0 && !HasFirstLine(Edits[size_t(slot)])) {
    if (Edits[size_t(slot)].fromFile)
      Edits[size_t(slot)].changed = false;
    else
      Edits[size_t(slot)] = MemoEdit{};
  }
}

// ---- The field pass ------------------------------------------------------------------

bool IsRequired(int i) { return Handling(i) == '*' || Handling(i) == 'K' || Handling(i) == 'R'; }

int InputWidth(int i) {
  if (FieldType(i) == 'D') return DateInputWidth;
  return std::max(std::min(Table().DisplayWidth[size_t(i)], Table().field(i).length()), 0);
}

// One field's value; false when the value was refused and is asked again.
bool AskField(int i) {
  std::string& value = Table().FieldText[size_t(i)];
  WriteGreen(FieldSetup(i).Label.str() + " :");
  std::string input;
  if (IsRequired(i)) {
    do {
      EditText(input, value, InputWidth(i));
      if (input == EscResult) StopListing = true;
      if (StopListing || SessionOver) break;
      input = WithoutTrailingBlanks(input);
      if (input.empty()) FieldRequiredNotice();
    } while (input.empty() && !SessionOver && !StopListing);
  } else {
    EditText(input, value, InputWidth(i));
  }
  if (input == EscResult) StopListing = true;
  if (StopListing || SessionOver) return true;
  if (!WithoutTrailingBlanks(input).empty())
    value = WithoutTrailingBlanks(input);
  else if (!input.empty())
    value.clear();  // blanks empty the field
  WriteNewLine();
  const char type = FieldType(i);
  if (type == 'D') {
    std::string stored;
    CheckDateInput(value, stored);
    return stored != "0";
  }
  if (IsNumberType(type)) return CheckNumericInput(i);  // an empty number is refused too
  if (type == 'L' && !AcceptLogicalText(value)) {
    WriteLineRed("Bad Logical Input, Reinput");
    return false;
  }
  return true;
}

void FieldPass() {
  for (int i = 1; i <= Table().UsedFields && !SessionOver && !StopListing; ++i) {
    if (Handling(i) == 'N') continue;
    if (FieldType(i) == 'M') {
      if (EditSlotOf(i) != 0 || (WithoutTrailingBlanks(Table().FieldText[size_t(i)]).empty() &&
                                 EditSlotsUsed() < MemoEditSlots && CanWriteMemos(Table())))
        MemoDialog(i);
      continue;
    }
    while (!AskField(i) && !SessionOver && !StopListing) {
    }
  }
}

// ---- Saving ---------------------------------------------------------------------------

// Inside a change: record n is live and holds the keys it was shown with
// (another node may have edited or killed it meanwhile). RecordBuffer stays.
bool RecordStillAsShown(int32_t n, const Type3RecordKeys& shown) {
  const std::vector<uint8_t> kept = Table().RecordBuffer;
  const bool live = ReadDbfRecord(Table(), n);
  const Type3RecordKeys now = RecordKeysOf(Type3Db);
  Table().RecordBuffer = kept;
  return live && now.door == shown.door && now.built == shown.built;
}

// Writes the dialog's values and memos and the record; the log lines go out
// only once the record is on disk.
void SaveRecordLocked(char mode, int32_t n, const Type3RecordKeys& oldKeys) {
  const Type3Setup& setup = CurrentType3Setup();
  if (mode == 'E' && !MayChangeRecord(n)) {
    SaveProblem();
    return;
  }
  std::vector<std::string> log = {CallerName + " - Added to " + setup.DbfPath.str()};
  for (int i = 1; i <= Table().UsedFields; ++i) {
    if (Handling(i) == 'N') continue;
    std::string& text = Table().FieldText[size_t(i)];
    if (FieldType(i) == 'M') {
      const int slot = EditSlotOf(i);
      const MemoEdit* e = slot != 0 ? &Edits[size_t(slot)] : nullptr;
      if (e && e->cleared) {
        text.clear();
        PutFieldText(Table(), i, text);
      } else if (e && e->changed && HasFirstLine(*e) && e->lines != e->original) {
        if (!WriteMemo(Table(), i, MemoTextOf(e->lines))) {
          SaveProblem();
          return;
        }
      }
      // An unchanged memo field keeps its bytes as stored.
      log.push_back(text);
      continue;
    }
    if (FieldType(i) == 'D') text = DateToDbfForm(text);
    PutFieldText(Table(), i, text);
    log.push_back(text);
  }
  if (!SaveDbfRecord(Table(), mode, n)) {
    SaveProblem();
    return;
  }
  for (const std::string& line : log) WriteLog(line);
  UpdateRecordKeys(Type3Db, mode, n, oldKeys, CallerName);
}

// The whole save runs under the database's lock, so that the table, the
// memos and the indexes change together for every node.
void SaveRecord(char mode, int32_t n, const Type3RecordKeys& oldKeys) {
  SetStoreWaitHandler(&DoorStoreWait);
  StoreChange change(Type3Db.lock);
  if (!change.held()) {
    WriteLineRed(NothingSavedText);
  } else if (mode == 'E' && !RecordStillAsShown(n, oldKeys)) {
    WriteLineRed(RecordChangedText);
  } else {
    SaveRecordLocked(mode, n, oldKeys);
    ReattachType3Indexes(Type3Db);
  }
}

void AddOrEditRecord(int32_t n, char mode) {
  StopListing = false;
  Type3RecordKeys oldKeys;
  if (mode == 'E') {
    ReadMemosForEditing();
    oldKeys = RecordKeysOf(Type3Db);
    WriteNewLine();
    WriteNewLine();
    WriteLineWhite("Edit the above Record");
    WriteNewLine();
    WriteYellow(" Press (E)dit or Escape :");
    std::string choice;
    InputRequired("Ee", choice, 0);
    WriteNewLine();
    if (choice != "E" && choice != "e") {
      StopListing = true;
      return;
    }
    WriteNewLine();
    WriteLineMagenta("Press Esc to abort Record Edit anytime during the process");
  } else {
    Edits = {};
    WriteLineMagenta("Press Esc to abort Record Addition anytime during the process");
  }
  WriteLineMagenta("Enter a space to blank out a field");
  WriteNewLine();
  std::string choice;
  while (true) {
    FieldPass();
    if (StopListing || SessionOver) break;
    WriteNewLine();
    WriteYellow(" Press (S)ave Record, (E)dit Record or Escape :");
    InputRequired("SsEe", choice, 0);
    WriteNewLine();
    if (choice != "E" && choice != "e") break;
    WriteLineMagenta("Input Revised data or press enter to except existing entry");
  }
  WriteNewLine();
  if ((choice == "S" || choice == "s") && !StopListing && !SessionOver) SaveRecord(mode, n, oldKeys);
  if (SessionOver) QuitRequested = true;
}

// Returns true when the record was killed.
bool KillRecord(int32_t n) {
  AllowedKeys = "Kk";
  WriteYellow("Press (K) to Kill Record or Press Escape :");
  std::string answer;
  InputRequired(AllowedKeys, answer, 0);
  if (answer != "K" && answer != "k") {
    EraseCounter();
    return false;
  }
  SetStoreWaitHandler(&DoorStoreWait);
  StoreChange change(Type3Db.lock);
  if (!change.held()) {
    WriteLineRed(NothingSavedText);
    return false;
  }
  if (!MayChangeRecord(n)) {
    SaveProblem();
    return false;
  }
  ReattachType3Indexes(Type3Db);
  const Type3RecordKeys keys = RecordKeysOf(Type3Db);
  if (!RecordStillAsShown(n, keys)) {
    WriteLineRed(RecordChangedText);
    return false;
  }
  Table().RecordBuffer[0] = dbf::DeletedFlag;
  if (!SaveDbfRecord(Table(), 'E', n)) {
    SaveProblem();
    return false;
  }
  WriteLog(CallerName + " - Deleted a Record From  " + CurrentType3Setup().DbfPath.str());
  RemoveRecordKeys(Type3Db, n, keys);
  WriteNewLine();
  return true;
}

// ---- Pick lists ------------------------------------------------------------------------

struct PickList {
  char letter;  // 'E' edit, 'D' delete
  bool full;    // any record; otherwise the caller's own, on the owner index
  StoreIndex& index() const { return full ? Type3Db.keys[1] : Type3Db.owner; }
};

std::string OwnerName() { return CallerName.substr(0, 15); }

// An own list ends where the owner index leaves the caller's name.
void EndAtOtherOwners(const PickList& list) {
  if (!list.full && StoreOk && CurrentKey != OwnerName()) StoreOk = false;
}

void StepPickList(const PickList& list, int32_t& r) {
  NextListed(list.index(), r);
  EndAtOtherOwners(list);
}

// End-of-page prompt of a pick list: line numbers to edit or kill, Enter for
// the next page, Escape to stop. Leaves the list's index on the entry to
// show next: the page's own top again after a change.
void PickPrompt(const PickList& list, int32_t& r) {
  Type3PageAgain = false;
  int n = -1;
  while (n != 0 && !SessionOver && !StopListing) {
    n = AskLineNumber(list.letter);
    if (n == 0) break;
    const int32_t chosen = BrowseRecords[size_t(n)];
    // An empty row, or a record killed a moment ago: nothing to do.
    if (chosen <= 0 || !ShowRecordWithMemos(chosen)) continue;
    if (list.letter == 'E') {
      AddOrEditRecord(chosen, 'E');
    } else if (KillRecord(chosen)) {
      BrowseRecords[size_t(n)] = 0;
    }
    CurrentKey = PageStartKey;
    Type3PageAgain = true;
  }
  if (Type3PageAgain)
    SeekType3PageTop(list.index(), r);
  else
    NextListed(list.index(), r);
  EndAtOtherOwners(list);
  if (StoreOk) {
    PageStartKey = CurrentKey;
    Type3PageTopRecord = r;
  }
}

void RunPickList(char letter) {
  PauseOn = true;
  if (!PrepareType3Display()) {
    PressEnter();
    return;
  }
  if (!Type3Db.IndexHasData) {
    ShowUnbuiltIndexNotice();
    CloseType3Database(Type3Db);
    return;
  }
  const PickList list{letter, MayChangeAny(CurrentType3Setup())};
  int32_t r = 0;
  if (list.full) {
    WriteNewLine();
    WriteLineWhite(letter == 'E' ? "Edit a Record in the DataBase" : "Delete a Record from the DataBase");
    WriteNewLine();
    WriteLineMagenta(" Since Duplicate keys are allowed, You will select the record");
    WriteLineMagenta(letter == 'E' ? " you wish to Edit from a Browse List" : " you wish to Edit from a PickList");
    WriteLineMagenta(" Press Esc to abort anytime during the process");
    WriteNewLine();
    // Escape at the starting place ends the command with nothing changed.
    AskStartingPlace(Type3Db.FirstKeyField, true);
    if (SessionOver || CurrentKey == EscResult) {
      if (SessionOver) QuitRequested = true;
      CloseType3Database(Type3Db);
      return;
    }
    WriteNewLine();
    StartListing(1, r);
  } else {
    CurrentKey = OwnerName();
    SearchKey(Type3Db.owner, r, CurrentKey);
    EndAtOtherOwners(list);
  }
  for (int k = 0; k < (letter == 'E' ? 2 : 4); ++k) WriteNewLine();
  PageStartKey = CurrentKey;
  Type3PageTopRecord = r;
  if (!StoreOk) {
    WriteLineRed("Key out of Range ");
  } else {
    while (StoreOk && !SessionOver && !StopListing) {
      bool prompted = false;
      if (r > 0 && LoadRecordFields(Table(), r, Type3Db.handling())) {
        BrowseRow(r);
        if (LinesShown + 1 > PageLength) {
          PickPrompt(list, r);
          prompted = true;
        }
      }
      if (!prompted && !StopListing && !SessionOver) StepPickList(list, r);
      if (!StoreOk && !StopListing && !SessionOver) {
        PickPrompt(list, r);
        StopListing = true;
      }
    }
  }
  if (SessionOver) QuitRequested = true;
  CloseType3Database(Type3Db);
}

}  // namespace

void AddType3Record() {
  StopListing = false;
  const Type3Setup& setup = CurrentType3Setup();
  OpenType3Database(Type3Db, setup, HomeDir);
  if (!Table().DbfOpen || !Type3Db.IndexHasData) {
    if (!Table().DbfOpen) {
      WriteLineRed(Table().Type3ErrorText);
      PressEnter();
    } else {
      ShowUnbuiltIndexNotice();
    }
    CloseType3Database(Type3Db);
    return;
  }
  if (LocalMode || MayAddType3(setup)) {
    ClearRecordBuffer(Table());
    for (int i = 1; i <= DbfUsedFieldLimit; ++i) {
      Table().FieldText[size_t(i)].clear();
      Table().MemoSlotOfField[size_t(i)] = -1;
    }
    Table().MemoCount = 0;
    WriteNewLine();
    WriteNewLine();
    WriteLineWhite("Add a Record to the DataBase");
    AddOrEditRecord(0, 'A');
  }
  CloseType3Database(Type3Db);
}

void EditType3Record() { RunPickList('E'); }

void KillType3Record() { RunPickList('D'); }

}  // namespace fenk
