// The pieces of a Type 3 database shared by the display menu and the change
// dialogs: rights, the sysop's layout, listing positions, the record layout,
// browse rows and memos on the screen.
#include <algorithm>

#include "door/door_state.h"
#include "door/prompts.h"
#include "door/type3_state.h"
#include "platform/dosfile.h"
#include "terminal/session.h"
#include "terminal/terminal.h"
#include "util/utilities.h"

namespace fenk {

// The one open database that every function here reads; Table() reaches its table through
// Type3TableInStep, so each such access enters the lock's read step first.
Type3Database Type3Db;
// Filled by PrepareType3Display with one entry per used field; the remaining entries keep sortKey
// 0 and are skipped by Placed.
std::array<LayoutEntry, MaxType3Fields> LayoutOrder;
int MaxLine = 1;
// Read by SeekType3PageTop to pick the page's own entry among equal keys.
int32_t Type3PageTopRecord = 0;
bool Type3PageAgain = false;

namespace {

const std::string RecordBar = "\xB3";  // │, in front of each layout line
constexpr int BrowseWidthLimit = 78;   // browse rows stay within 80 columns
// ShowRecordLayout starts cutting a value once a screen line's running width reaches this limit.
constexpr int LayoutWidthLimit = 76;   // a layout line's labels and values

// Field numbers are 1-based, while Fields is 0-based.
const Type3Field& FieldSetup(int i) { return Type3Db.setup.Fields[i - 1]; }
DbfTable& Table() { return Type3TableInStep(); }
// DisplayWidth is indexed by field number, and a negative width counts as 0.
int Width(int i) { return std::max(Table().DisplayWidth[size_t(i)], 0); }

// What the layout shows of field i: a memo field its memo's label (nothing
// without a memo slot), any other field its text up to the display cut.
std::string ShownValue(int i) {
  // Reads Type3Db.table directly, so, unlike Table(), it does not enter the read step.
  const DbfTable& t = Type3Db.table;
  if (t.field(i).type() == 'M') {
    const int slot = t.MemoSlotOfField[size_t(i)];
    // A memo is shown by its label only when the field maps to a slot from 1 to DbfUsedFieldLimit
    // and its own text is not blank; otherwise the value is empty.
    if (slot < 1 || slot > DbfUsedFieldLimit || WithoutTrailingBlanks(t.FieldText[size_t(i)]).empty()) return "";
    return t.MemoSlots[size_t(slot)].MemoLabel;
  }
  return t.FieldText[size_t(i)].substr(0, FieldDisplayCut);
}

// Filters out the zero entries left in LayoutOrder and any field number outside the current
// table's used fields.
bool Placed(const LayoutEntry& e) { return e.sortKey > 0 && e.field >= 1 && e.field <= Table().UsedFields; }

// A browse column after the key column; cut when it was shortened to end
// the row, in which case its text is not padded.
struct BrowseColumn {
  int field, width;
  bool cut;
};

// Builds the browse columns that follow the key column, in layout order, up to the 78-column
// limit. A column that would cross the limit is kept, cut short, only when the overflow is below a
// twentieth of its width. For example, a key width of 20 gives 27 to start; a next field of width
// 50 brings it to 79, an overflow of 1, which is below 50/20 = 2, so that field is kept at width
// 49 with cut set. The next pass then stops because 79 is at least 78.
std::vector<BrowseColumn> OtherColumns() {
  std::vector<BrowseColumn> columns;
  const int first = Type3Db.FirstKeyField;
  // The 7 is the 5-column row-number prefix plus the 2 blanks after the key column, matching what
  // BrowseHeader and BrowseRow write.
  int width = (first != 0 ? Width(first) : 0) + 7;
  for (const LayoutEntry& e : LayoutOrder) {
    if (width >= BrowseWidthLimit || SessionOver) break;
    // The key field is skipped here because it is always written first.
    if (!Placed(e) || e.field == first) continue;
    const int w = Width(e.field);
    width += w + 2;
    if (width < BrowseWidthLimit)
      columns.push_back({e.field, w + 2, false});
    else if (width - BrowseWidthLimit < w / 20)
      columns.push_back({e.field, std::max(w - (width - BrowseWidthLimit), 0), true});
  }
  return columns;
}

// A cut column is truncated without padding, so the row ends at the limit; any other column is
// padded to its width, which includes its 2 separating blanks.
std::string Cell(const std::string& text, const BrowseColumn& c) {
  return c.cut ? text.substr(0, size_t(c.width)) : PadRight(text, c.width);
}

// Blanks become underscores, so a label reads as one word across its column.
std::string Heading(int i) {
  std::string label = FieldSetup(i).Label.str();
  std::replace(label.begin(), label.end(), ' ', '_');
  return label;
}

// Clears the row-to-record map, marks the header as shown and counts its line. Because of that
// count, the first data row is numbered 1. The "Ln#" heading appears only with PauseOn, the only
// case in which BrowseRow writes row numbers.
void BrowseHeader() {
  BrowseRecords = {};
  HeaderShown = true;
  ++LinesShown;
  WriteMagenta(PauseOn ? "Ln#  " : "     ");
  const int first = Type3Db.FirstKeyField;
  if (first != 0) WriteMagenta(PadRight(Heading(first), Width(first) + 2));
  for (const BrowseColumn& c : OtherColumns()) WriteMagenta(Cell(Heading(c.field), c));
  WriteNewLine();
}

// The placeholder is the entry with key PlaceholderKey at record 1; the listing functions step
// over it.
bool IsPlaceholder(const std::string& key, int32_t r) { return key == PlaceholderKey && r == 1; }

}  // namespace

// ---- Rights and help ---------------------------------------------------------------

bool MayReadType3(const Type3Setup& setup) { return LevelReaches(setup.ReadLevel); }
bool MayAddType3(const Type3Setup& setup) { return LevelReaches(setup.WriteLevel); }
bool MayEditType3(const Type3Setup& setup) { return LevelReaches(setup.EditLevel); }

// The current directory's copy is chosen only when the home directory lacks the file and the
// current directory has it. When neither has it, the home path is still returned.
std::string Type3HelpFile(const Type3Setup& setup) {
  const std::string name = Type3ShortName(setup.DbfPath.str()) + ".HLP";
  const std::string home = HomePath(name);
  if (!FileExists(home) && FileExists(name)) return name;
  return home;
}

// ---- Opening and positions -----------------------------------------------------------

bool PrepareType3Display() {
  const Type3Setup& setup = CurrentType3Setup();
  OpenType3Database(Type3Db, setup, HomeDir);
  // When the table is not open, the index is marked empty, the listing is stopped and the database
  // is closed again before returning false.
  if (!Table().DbfOpen) {
    Type3Db.IndexHasData = false;
    WriteLineRed("dBfile " + setup.DbfPath.str() + " not found");
    StopListing = true;
    CloseType3Database(Type3Db);
    return false;
  }
  // Cleared so that entries from a previously opened database with more fields cannot remain.
  LayoutOrder = {};
  MaxLine = 1;
  for (int i = 1; i <= Table().UsedFields; ++i) {
    const Type3Field& f = FieldSetup(i);
    MaxLine = std::max<int>(MaxLine, f.Line);
    LayoutOrder[size_t(i - 1)] = {int32_t(f.Line) * 1000 + f.Column, i};
    // The width is raised to at least the label's length so that browse headings fit their column;
    // for example, a width of 4 with the label "Amount" becomes 6.
    Table().DisplayWidth[size_t(i)] = std::max(Table().DisplayWidth[size_t(i)], int(f.Label.size()));
  }
  // The sort is stable, so fields sharing a place keep their field order; the zero entries sort
  // first and are passed over by Placed.
  std::stable_sort(LayoutOrder.begin(), LayoutOrder.end(),
                   [](const LayoutEntry& a, const LayoutEntry& b) { return a.sortKey < b.sortKey; });
  // Each record is counted as MaxLine + 1 screen lines; for example, PageLength 24 with MaxLine 3
  // gives 6 records per page.
  LinesPerPage = int16_t(PageLength / (MaxLine + 1));
  HeaderShown = false;
  CurrentKey.clear();
  LinesShown = 0;
  StopListing = false;
  return true;
}

void ShowUnbuiltIndexNotice() {
  WriteLineRed(Table().Type3ErrorText + ", Notify Sysop");
  PressEnter();
}

void AskStartingPlace(int field, bool escapeEnds) {
  // Both input routines take at most 15 characters; escapeEnds picks the one that reports Escape.
  auto read = [&](std::string& text) {
    if (escapeEnds)
      InputField("", text, 15);
    else
      InputText(text, 15);
  };
  // Handling '*' marks a date field, which is asked for and checked as a date.
  if (field >= 1 && FieldSetup(field).Handling == '*') {
    WriteLineYellow(" Input a Starting Date MM/DD/YYYY");
    WriteLineYellow(" Or Press Enter to Display from the Begining");
    do {
      WriteGreen(" Date :");
      CurrentKey.clear();
      std::string date;
      read(date);
      WriteNewLine();
      // An empty entry or Escape is handed back unchanged in CurrentKey, for the caller to act on.
      if (date.empty() || date == EscResult) {
        CurrentKey = date;
        return;
      }
      // CheckDateInput leaves "0" in CurrentKey for a rejected date, which repeats the prompt
      // until a date passes or the session ends.
      CheckDateInput(date, CurrentKey);
    } while (CurrentKey == "0" && !SessionOver);
    return;
  }
  const std::string label = field >= 1 ? FieldSetup(field).Label.str() : std::string();
  WriteLineYellow(" Input (" + label + " Key) or Input a Browse List Starting Place or");
  WriteYellow(" Or Press Enter to Display from the Begining :");
  read(CurrentKey);
}

void StartListing(int k, int32_t& r) {
  // A key number out of range or an index that is not open sets StoreOk false and leaves r
  // untouched, so the caller's loop ends at once.
  if (k < 1 || k > Type3Db.indexedKeys() || !Type3Db.keyOpen[size_t(k)]) {
    StoreOk = false;
    return;
  }
  UpperCaseText(CurrentKey);
  if (!CurrentKey.empty())
    SearchKey(Type3Db.keys[size_t(k)], r, CurrentKey);
  else
    NextKey(Type3Db.keys[size_t(k)], r, CurrentKey);
  // The search may land on the placeholder entry; one more NextKey steps past it.
  if (StoreOk && IsPlaceholder(CurrentKey, r)) NextKey(Type3Db.keys[size_t(k)], r, CurrentKey);
}

void NextListed(StoreIndex& index, int32_t& r) {
  NextKey(index, r, CurrentKey);
  if (StoreOk && IsPlaceholder(CurrentKey, r)) NextKey(index, r, CurrentKey);
}

void SeekType3PageTop(StoreIndex& index, int32_t& r) {
  // The search starts from the saved top key. If the top record no longer exists, the step loop
  // stops at the first entry after it.
  CurrentKey = PageStartKey;
  SearchKey(index, r, CurrentKey);
  // Equal keys are ordered by record number: step to the page's own entry.
  while (StoreOk && CurrentKey == PageStartKey && r < Type3PageTopRecord) NextKey(index, r, CurrentKey);
  if (StoreOk && IsPlaceholder(CurrentKey, r)) NextKey(index, r, CurrentKey);
}

// ---- Showing records -------------------------------------------------------------

void ShowRecordLayout() {
  // Set even when the pause below stops the listing.
  FoundSomething = true;
  // The pause comes before a record that would exceed the page. With PauseOn it is an Enter/Escape
  // prompt, otherwise PagePause; either can set StopListing, which is checked next.
  if (LinesShown + 1 > LinesPerPage) {
    WriteNewLine();
    if (PauseOn)
      PressEnterOrEscape();
    else
      PagePause();
  }
  if (StopListing) return;
  ++LinesShown;
  if (CounterShown) EraseCounter();
  WriteNewLine();
  WriteGreen(RecordBar);
  // currentLine starts at 0, so the first placed field always opens a new screen line with its
  // bar.
  int currentLine = 0, lineWidth = 0;
  int previous = 0;  // field shown before on this screen line, 0 at a line's start
  for (const LayoutEntry& e : LayoutOrder) {
    if (SessionOver) break;
    if (!Placed(e)) continue;
    const int f = e.field;
    const Type3Field& setup = FieldSetup(f);
    const std::string value = ShownValue(f);
    if (setup.Line != currentLine) {
      currentLine = setup.Line;
      WriteNewLine();
      lineWidth = 0;
      previous = 0;
      WriteGreen(RecordBar);
    }
    const std::string label = setup.Label.str();
    lineWidth += int(label.size()) + 2 + int(value.size());
    // The first field on a line is indented by its Column. A later field is indented by its Column
    // minus where the previous field ended. For example, a previous field at column 2 with label
    // "Name" and value "Smith" ends at 11, so a field at column 20 gets a gap of 9.
    int gap = setup.Column;
    if (previous != 0)
      gap = setup.Column - FieldSetup(previous).Column - int(ShownValue(previous).size()) -
            int(FieldSetup(previous).Label.size());
    // Overlapping fields give a negative gap, which is clamped to no blanks.
    const std::string blanks(size_t(std::clamp(gap, 0, 255)), ' ');
    // For a blank value, the label is replaced by the same number of spaces, so later fields keep
    // their positions.
    if (!WithoutTrailingBlanks(value).empty())
      WriteGreen(blanks + label + ": ");
    else
      WriteGreen(blanks + std::string(label.size() + 2, ' '));
    // Once the limit is reached, the value is cut so the line's width ends at 75; for example, a
    // running width of 80 with a 10-character value shows its first 5 characters.
    if (lineWidth < LayoutWidthLimit)
      WriteCyan(value);
    else
      WriteCyan(value.substr(0, size_t(std::max(int(value.size()) - (lineWidth - 75), 0))));
    previous = f;
  }
  WriteNewLine();
}

bool ShowRecordWithMemos(int32_t r) {
  // A record that does not load writes nothing and returns false.
  if (!LoadRecordFields(Table(), r, Type3Db.handling())) return false;
  WriteNewLine();
  WriteLineWhite(std::string(74, '_'));
  ShowRecordLayout();
  // ShowMemo's page count starts from MaxLine + 4 lines, which accounts for the rule and the
  // layout already on screen.
  LinesShown = int16_t(MaxLine + 4);
  for (const LayoutEntry& e : LayoutOrder) {
    if (SessionOver) break;
    // Memos are shown only when the memo file exists, in layout order of their fields.
    if (!Placed(e) || !Table().MemoFileExists) continue;
    const int slot = Table().MemoSlotOfField[size_t(e.field)];
    if (slot >= 1) ShowMemo(slot);
  }
  // Reset, so the next record or listing starts a fresh page count.
  LinesShown = 0;
  return true;
}

void BrowseRow(int32_t r) {
  FoundSomething = true;
  // A negative record still sets FoundSomething but writes no row.
  if (r < 0) return;
  // With PauseOn, the header is repeated at every page top; without it, the header is written only
  // once.
  if (LinesShown == 0 && (PauseOn || !HeaderShown)) BrowseHeader();
  if (PauseOn) {
    WriteCyan(PadRight(IntToText(LinesShown), 5));
    // Maps each shown row number to its record, so a row can be chosen by number; only rows 1 to
    // BrowseRows are kept.
    if (LinesShown >= 1 && LinesShown <= BrowseRows) BrowseRecords[size_t(LinesShown)] = r;
  } else {
    WriteCyan("     ");
  }
  const int first = Type3Db.FirstKeyField;
  if (first != 0) WriteCyan(PadRight(ShownValue(first), Width(first) + 2));
  for (const BrowseColumn& c : OtherColumns()) WriteCyan(Cell(ShownValue(c.field), c));
  WriteNewLine();
  ++LinesShown;
}

void ShowMemo(int slot) {
  DbfTable& t = Table();
  // Counts the four lines written before the memo text: two blank lines, the heading and one more
  // blank line.
  LinesShown = int16_t(LinesShown + 4);
  WriteNewLine();
  WriteNewLine();
  WriteLineGreen(" Memo " + t.MemoSlots[size_t(slot)].MemoLabel + " ");
  WriteNewLine();
  std::string text;
  // When the memo cannot be read, only the red message follows the heading.
  if (ReadMemoText(t, slot, text) != MemoRead::Ok) {
    WriteLineRed("Could not open Memo File " + t.MemoName);
    return;
  }
  for (const std::string& line : SplitMemoLines(text)) {
    if (StopListing || SessionOver) break;
    // A full page prompts first; Escape there sets StopListing, which ends the memo before the
    // next line.
    if (LinesShown + 1 > PageLength) {
      PressEnterOrEscape();
      if (StopListing) break;
    }
    WriteLineCyan(line);
    ++LinesShown;
  }
}

}  // namespace fenk
