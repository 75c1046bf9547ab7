// Type 3 databases on display: the options menu (the database's first menu),
// the display selection menu, key listings, the browse, the list with memos,
// the search over the whole table and the memo display.
#include "door/database_menus.h"
#include "door/door_state.h"
#include "door/menu_frame.h"
#include "door/prompts.h"
#include "door/type3_state.h"
#include "terminal/session.h"
#include "terminal/terminal.h"
#include "util/utilities.h"

namespace fenk {

namespace {

// Search shows its progress each time this many record numbers have been tried, e.g. at 500, 1000
// and 1500.
constexpr int SearchCountEvery = 500;
// Caps both the typed search text and the second word cut after a '+'.
constexpr int SearchWordLength = 20;

DbfTable& Table() { return Type3TableInStep(); }
// Field numbers start at 1 while the setup array starts at 0, so field 1 is Fields[0].
const Type3Field& FieldSetup(int i) { return Type3Db.setup.Fields[i - 1]; }

// Callers who may add or edit get the options menu; the others only display.
bool MayChange(const Type3Setup& setup) { return LocalMode || MayAddType3(setup) || MayEditType3(setup); }

// Upper-cases the first character, so "b" gives 'B'; an empty selection gives '\0', which no
// display choice matches.
char MenuKey(const std::string& selection) {
  std::string key = selection.substr(0, 1);
  UpperCaseText(key);
  return key.empty() ? '\0' : key[0];
}

// Empty when the database has no first key field (0), so the menu items then read "In  Order".
std::string FirstKeyLabel() {
  return Type3Db.FirstKeyField != 0 ? FieldSetup(Type3Db.FirstKeyField).Label.str() : std::string();
}

// A lost session asks the main loop to quit; after Escape (StopListing) the Enter pause is
// skipped.
void EndOfListing() {
  if (SessionOver)
    QuitRequested = true;
  else if (!StopListing)
    PressEnter();
}

// Asks for the starting place and positions key index k; false (with "Key
// out of Range ") when there is no entry there.
bool OpenListing(int k, int32_t& r) {
  CurrentKey.clear();
  StopListing = false;
  AskStartingPlace(Type3Db.KeyFields[size_t(k)], false);
  WriteNewLine();
  WriteNewLine();
  WriteNewLine();
  // StartListing leaves r on the first entry at the chosen place and sets StoreOk, which the
  // result passes on.
  StartListing(k, r);
  if (!StoreOk) WriteLineRed("Key out of Range ");
  return StoreOk;
}

// Walks key index k from the starting place; the index still steps past an entry whose record
// number is 0 or whose record fails to load.
void KeyListing(int k) {
  int32_t r = 0;
  if (OpenListing(k, r)) {
    while (StoreOk && !SessionOver && !StopListing) {
      if (r > 0 && LoadRecordFields(Table(), r, Type3Db.handling())) ShowRecordLayout();
      NextListed(Type3Db.keys[size_t(k)], r);
    }
  }
  EndOfListing();
}

void ListWithMemos() {
  int32_t r = 0;
  if (OpenListing(1, r)) {
    while (StoreOk && !SessionOver && !StopListing) {
      if (r > 0 && LoadRecordFields(Table(), r, Type3Db.handling())) {
        WriteNewLine();
        WriteNewLine();
        WriteNewLine();
        WriteLineWhite(std::string(74, '_'));
        ShowRecordLayout();
        // Counts the three blank lines and the rule just written, plus the layout's MaxLine lines,
        // so that ShowMemo pages from the right place; it goes back to 0 because each record ends
        // with its own pause.
        LinesShown = int16_t(MaxLine + 4);
        for (int j = 1; j <= Table().MemoCount && !SessionOver && !StopListing; ++j)
          if (Table().MemoSlots[size_t(j)].Block > 0) ShowMemo(j);
        if (!StopListing && !SessionOver) PressEnterOrEscape();
      }
      NextListed(Type3Db.keys[1], r);
      LinesShown = 0;
    }
  }
  EndOfListing();
}

// End-of-page prompt of the browse: line numbers to view, Enter for the next
// page, Escape to stop. After a record was viewed the page comes again from
// its own top entry.
void BrowsePagePrompt(int32_t& r) {
  // Without pause the page only waits and r stays put; Browse then steps on by itself.
  if (!PauseOn) {
    PagePause();
    return;
  }
  Type3PageAgain = false;
  int n = 0;
  // Line numbers are asked until 0 (Enter); empty rows and records that fail to show are passed
  // over.
  do {
    n = AskLineNumber('B');
    if (n != 0 && BrowseRecords[size_t(n)] > 0 && ShowRecordWithMemos(BrowseRecords[size_t(n)])) {
      CurrentKey = PageStartKey;
      Type3PageAgain = true;
    }
  } while (n != 0 && !SessionOver);
  // CurrentKey was set back to PageStartKey, so the seek redraws the same page; otherwise the list
  // goes on after the last row shown.
  if (Type3PageAgain)
    SeekType3PageTop(Type3Db.keys[1], r);
  else
    NextListed(Type3Db.keys[1], r);
  // The next page's top is remembered only while the index still has an entry.
  if (StoreOk) {
    PageStartKey = CurrentKey;
    Type3PageTopRecord = r;
  }
}

void Browse() {
  HeaderShown = false;
  int32_t r = 0;
  if (OpenListing(1, r)) {
    PageStartKey = CurrentKey;
    Type3PageTopRecord = r;
    while (StoreOk && !SessionOver && !StopListing) {
      bool stepped = false;
      if (r > 0 && LoadRecordFields(Table(), r, Type3Db.handling())) {
        BrowseRow(r);
        if (LinesShown + 1 > PageLength) {
          BrowsePagePrompt(r);
          // With pause on, the prompt has already moved r, so the step below must not run again.
          stepped = PauseOn;
        }
      }
      // Without pause the page only waited: go on after the row just shown.
      if (!stepped && !StopListing && !SessionOver) NextListed(Type3Db.keys[1], r);
      // At the end of the index the last, partly filled page still gets its prompt before the loop
      // ends.
      if (!StoreOk) {
        BrowsePagePrompt(r);
        StopListing = true;
      }
    }
  }
  if (SessionOver) QuitRequested = true;
}

// Word 1 must be in one shown field, word 2 (when given) in one shown field.
bool ShownFieldHas(const std::string& word) {
  // Only layout entries with a positive sortKey and a field within UsedFields count, each cut to
  // FieldDisplayCut characters before it is compared.
  for (const LayoutEntry& e : LayoutOrder) {
    if (e.sortKey <= 0 || e.field < 1 || e.field > Table().UsedFields) continue;
    std::string text = Table().FieldText[size_t(e.field)].substr(0, FieldDisplayCut);
    UpperCaseText(text);
    if (text.find(word) != std::string::npos) return true;
  }
  return false;
}

// Each record is matched first by its raw bytes against word one, ignoring case, and its fields
// are loaded only on a hit; both words must then be found in shown fields, e.g. "SMITH+JOHN" needs
// SMITH in one shown field and JOHN in one.
void Search() {
  StopListing = false;
  FoundSomething = false;
  CurrentKey.clear();
  WriteLineGreen(" Input a Search String or two words separated by a + sign");
  WriteGreen(" Input :");
  std::string first;
  InputText(first, SearchWordLength);
  WriteNewLine();
  WriteNewLine();
  WriteCyan("                       To halt search, Press (Escape) ");
  WriteNewLine();
  WriteNewLine();
  UpperCaseText(first);
  std::string second;
  if (first.empty()) {
    StopListing = true;
  } else {
    const size_t plus = first.find('+');
    if (plus != std::string::npos) {
      // Leading blanks after the '+' are dropped and the second word is cut to 20 characters.
      second = TrimLeading(first.substr(plus + 1, SearchWordLength));
      first = first.substr(0, plus);
    }
    int32_t count = 0;
    // Every record number up to recordsAvailable is tried, unreadable ones included, so count
    // tracks positions, not matches.
    for (int32_t r = 1; r <= Table().recordsAvailable && !SessionOver && !StopListing; ++r) {
      ++count;
      if (count % SearchCountEvery == 0) ShowSearchCount(count);
      if (!ReadDbfRecord(Table(), r)) continue;
      const auto* bytes = reinterpret_cast<const char*>(Table().RecordBuffer.data());
      if (FindTextNoCase(first, bytes, Table().RecordLength) < 0) continue;
      if (!LoadRecordFields(Table(), r, Type3Db.handling())) continue;
      if (ShownFieldHas(first) && (second.empty() || ShownFieldHas(second))) ShowRecordLayout();
    }
  }
  if (!FoundSomething) {
    WriteNewLine();
    WriteLineRed("Your String was not found");
  }
  if (SessionOver)
    QuitRequested = true;
  else if (!StopListing) {
    WriteNewLine();
    PressEnter();
  }
}

// "record/slot": the slot of a live record within the table, else 0.
int ParseMemoNumber(const std::string& text) {
  // "12/2" gives slot 2 when record 12 is within the table, loads, and has at least two memos;
  // text without a slash gives 0.
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return 0;
  const int32_t record = TextToInt(text.substr(0, slash));
  const int32_t slot = TextToInt(text.substr(slash + 1));
  if (record < 1 || record > Table().recordsAvailable) return 0;
  if (!LoadRecordFields(Table(), record, Type3Db.handling())) return 0;
  return slot >= 1 && slot <= Table().MemoCount ? slot : 0;
}

void DisplayMemo() {
  StopListing = false;
  WriteGreen(" Input Memo Number :");
  std::string text;
  InputText(text, 20);
  const int slot = ParseMemoNumber(text);
  WriteNewLine();
  if (slot >= 1) {
    ShowRecordLayout();
    LinesShown = int16_t(MaxLine + 5);
    ShowMemo(slot);
  } else {
    WriteLineRed("**** Memo not Found");
  }
  WriteNewLine();
  WriteNewLine();
  PressEnter();
}

// Back to the options menu when the caller has one, else to the main menu.
void LeaveDisplayMenu(const Type3Setup& setup) {
  // Callers with the options menu go back to it; the others leave the database for the main menu.
  if (MayChange(setup)) {
    DisplayCommand = 'Q';
    Command = ' ';
  } else {
    DbType = 'M';
    Command = 'Q';
    StartDatabase.clear();
  }
}

// Q, X and P are already handled by Type3DisplayMenu; help works without an index, and every other
// choice needs a built one.
void RunDisplayChoice(char key) {
  if (key == 'H') {
    ShowHelpFile(Type3HelpFile(CurrentType3Setup()));
  } else if (key == 'Q' || key == 'X' || key == 'P') {
    // nothing here
  } else if (!Type3Db.IndexHasData) {
    ShowUnbuiltIndexNotice();
  } else if (key == 'S') {
    Search();
    Command = 'D';
  } else if (key == 'M') {
    DisplayMemo();
  } else if (key == 'L') {
    ListWithMemos();
  } else if (key == 'B') {
    Browse();
  } else if (key >= '1' && key <= '5') {
    // Keys '1' to '5' pick key index 1 to 5.
    KeyListing(key - '0');
  }
}

}  // namespace

// The database is opened here only to learn whether the caller owns records, and is closed again
// before the menu is drawn.
void Type3OptionsMenu() {
  const Type3Setup& setup = CurrentType3Setup();
  OpenType3Database(Type3Db, setup, HomeDir);
  OwnerFlag = TestOwner(Type3Db, CallerName);
  CloseType3Database(Type3Db);

  // A caller with no right at all leaves with Command unchanged.
  if (!LocalMode && !MayReadType3(setup) && !MayAddType3(setup) && !MayEditType3(setup)) return;
  const bool help = FileExists(Type3HelpFile(setup));
  // Display-only callers skip this menu and go straight to the display menu.
  if (!MayChange(setup)) {
    Command = 'D';
    StopListing = true;
    return;
  }
  StopListing = false;
  AllowedKeys.clear();
  DbMenuHeader(setup.Title, "Options Menu");
  if (LocalMode || MayReadType3(setup)) {
    DbMenuItem("D", "Display Data");
    AllowedKeys += "Dd";
  }
  if (LocalMode || MayAddType3(setup)) {
    DbMenuItem("A", "Add to DataBase");
    AllowedKeys += "Aa";
  }
  // An owner of records is offered edit and kill even without the edit right; the pick list then
  // limits them to their own records.
  if (LocalMode || MayEditType3(setup) || OwnerFlag) {
    DbMenuItem("E", "Edit a Record");
    AllowedKeys += "Ee";
    DbMenuItem("K", "Kill a Record");
    AllowedKeys += "Kk";
  }
  if (help) {
    DbMenuItem("H", "Help");
    AllowedKeys += "Hh";
  }
  MenuFootQuitOrExit();
  const std::string selection = MenuSelection();
  if (SessionOver) return;
  const char key = MenuKey(selection);
  WriteNewLine();
  if (key == 'X')
    QuitRequested = true;
  else
    Command = key;
  StopListing = true;
}

void Type3DisplayMenu() {
  const Type3Setup& setup = CurrentType3Setup();
  if (!LocalMode && !MayReadType3(setup)) return;
  if (!PrepareType3Display()) {
    // Nothing to show: say so once and leave, or the main loop would come
    // back here without ever reading a key.
    PressEnter();
    if (!SessionOver) LeaveDisplayMenu(setup);
    return;
  }
  const bool help = FileExists(Type3HelpFile(setup));
  LinesShown = 0;
  StopListing = false;
  // Search, pause and browse are always allowed; a digit is added for each indexed key.
  AllowedKeys = "SsPpBb";
  DbMenuHeader(setup.Title, "Display Selection Menu", false);
  DbMenuItem("B", "Browse List In " + FirstKeyLabel() + " Order");
  for (int k = 1; k <= Type3Db.indexedKeys(); ++k) {
    const std::string digit(1, char('0' + k));
    AllowedKeys += digit;
    DbMenuItem(digit, "List In " + FieldSetup(Type3Db.KeyFields[size_t(k)]).Label.str() + " Order");
  }
  // The memo items are offered only when the table has a memo file.
  if (Table().MemoFileExists) {
    DbMenuItem("L", "List In " + FirstKeyLabel() + " Order w/Memos ");
    DbMenuItem("M", "Display a Memo ");
    AllowedKeys += "MmLl";
  }
  DbMenuItem("S", "Search for String,Word or Words");
  DbMenuPauseRow();
  if (help) {
    DbMenuItem("H", "Help");
    AllowedKeys += "Hh";
  }
  if (MayChange(setup))
    MenuFootOptions();
  else
    MenuFootQuit();
  const std::string selection = MenuSelection();
  if (SessionOver) {
    CloseType3Database(Type3Db);
    return;
  }
  const char key = MenuKey(selection);
  // P flips the pause setting, and the menu comes back because Command ends as 'D' below.
  if (key == 'P') {
    PauseOn = !PauseOn;
    Command = ' ';
  } else {
    Command = key;
  }
  WriteNewLine();
  StopListing = true;
  if (key == 'X') QuitRequested = true;

  RunDisplayChoice(key);

  // Only Q leaves; any other key keeps Command at 'D' so that the main loop returns here, except
  // X, which leaves QuitRequested set.
  if (key == 'Q') {
    LeaveDisplayMenu(setup);
  } else {
    DisplayCommand = ' ';
    if (key != 'X') Command = 'D';
  }
  CloseType3Database(Type3Db);
}

}  // namespace fenk
