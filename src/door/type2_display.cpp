// Type 2 databases on display: the options menu (the database's first menu),
// the display selection menu, key listings, the column browse, the search
// over every line, and the full record display.
#include <algorithm>

#include "door/database_menus.h"
#include "door/door_state.h"
#include "door/menu_frame.h"
#include "door/prompts.h"
#include "door/type2_database.h"
#include "terminal/session.h"
#include "terminal/terminal.h"
#include "util/utilities.h"

namespace fenk {

int ColumnWidths[MaxType2Lines + 1][MaxLineFields + 1] = {};
int BrowseKeyLine = 0, BrowseKeyField = 0;
int32_t PageStartRecord = 0;
bool PageAgain = false;

namespace {

const std::string RecordBar = "\xB3";      // │, in front of each record line
constexpr int BrowseWidthLimit = 78;       // browse rows stay within 80 columns

const Type2Line& LineOf(int i) { return CurrentType2Setup().Lines[i - 1]; }
int FieldKind(int i, int j) { return LineOf(i).FieldKind[j - 1]; }

// Callers who may add or edit get the options menu; the others only display.
bool MayChange(const Type2Setup& setup) {
  return LocalMode || LevelReaches(setup.WriteLevel) || LevelReaches(setup.EditLevel);
}

char MenuKey(const std::string& selection) {
  std::string key = selection.substr(0, 1);
  UpperCaseText(key);
  return key.empty() ? '\0' : key[0];
}

std::string KeyFieldPrompt() {
  if (BrowseKeyLine == 0) return "";
  return LineOf(BrowseKeyLine).FieldPrompt[BrowseKeyField - 1].str();
}

// ---- Browse columns -----------------------------------------------------------

// One column after the key column: its line and field and how many
// characters it takes; cut when the field is shortened to stay within the
// row, in which case its text is not padded.
struct BrowseColumn {
  int line, field, width;
  bool cut;
};

// The columns after the key column, in line order then field order: each as
// wide as its field or label plus two; the one that passes column 78 is cut
// when less than a twentieth of it is lost, else left out with all after it.
std::vector<BrowseColumn> OtherColumns() {
  std::vector<BrowseColumn> columns;
  int width = 5 + (BrowseKeyLine != 0 ? ColumnWidths[BrowseKeyLine][BrowseKeyField] : -2);
  for (int i = 1; i <= Type2LineCount(); ++i) {
    for (int j = 1; j <= MaxLineFields; ++j) {
      if (width >= BrowseWidthLimit) return columns;
      if (FieldKind(i, j) == FieldNotUsed || (i == BrowseKeyLine && j == BrowseKeyField)) continue;
      int cw = ColumnWidths[i][j];
      width += cw + 2;
      if (width < BrowseWidthLimit)
        columns.push_back({i, j, cw + 2, false});
      else if (width - BrowseWidthLimit < cw / 20)
        columns.push_back({i, j, cw + 2 - (width - BrowseWidthLimit), true});
    }
  }
  return columns;
}

std::string HeadingOf(int i, int j) {
  std::string label = LineOf(i).FieldLabel[j - 1].str();
  std::replace(label.begin(), label.end(), ' ', '_');
  return label;
}

void ShowBrowseHeader() {
  BrowseRecords = {};
  BrowseRowLines = {};
  HeaderShown = true;
  ++LinesShown;
  WriteMagenta(PauseOn ? "Ln#  " : "     ");
  if (BrowseKeyLine != 0)
    WriteMagenta(PadRight(HeadingOf(BrowseKeyLine, BrowseKeyField),
                          ColumnWidths[BrowseKeyLine][BrowseKeyField] + 2));
  for (const BrowseColumn& c : OtherColumns()) {
    std::string heading = HeadingOf(c.line, c.field);
    if (c.cut) heading = heading.substr(0, std::max(c.width - 2, 0));
    WriteMagenta(PadRight(heading, c.width));
  }
  WriteNewLine();
}

// ---- Listings ------------------------------------------------------------------

// Positions index k on the starting place, or on its first entry.
void StartAt(int k, int32_t& r) {
  if (k < 1 || k > Type2Db.keyCount) {
    StoreOk = false;
    return;
  }
  if (!CurrentKey.empty())
    SearchKey(Type2Db.keys[k], r, CurrentKey);
  else
    NextKey(Type2Db.keys[k], r, CurrentKey);
}

void EndOfListing() {
  if (SessionOver)
    QuitRequested = true;
  else if (!StopListing)
    PressEnter();
}

// The index a key listing walks (0: none): a record it shows must still be
// filed under the key the walk returned for it.
int ListingIndex = 0;

// The value of Key field k (counted over the record's lines) of the lines
// read, as its index files it.
std::string KeyOf(const Type2RecordLines& lines, int k) {
  int counted = 0;
  for (int i = 1; i <= Type2LineCount(); ++i) {
    std::string values[MaxLineFields];
    SplitLineValues(lines[i].Text.str(), values);
    for (int j = 1; j <= MaxLineFields; ++j)
      if (FieldKind(i, j) == FieldKey && ++counted == k) return MakeKey(values[j - 1]);
  }
  return "";
}

void KeyListing(int k) {
  CurrentKey.clear();
  LastShownRecord = 0;
  StopListing = false;
  InputStartingPlace();
  int32_t r = 0;
  StartAt(k, r);
  if (!StoreOk) {
    WriteLineRed("Key out of Range ");
  } else {
    ListingIndex = k;
    while (StoreOk && !SessionOver && !StopListing) {
      if (r > 0) ShowType2Record(r, true);
      NextKey(Type2Db.keys[k], r, CurrentKey);
    }
    ListingIndex = 0;
  }
  EndOfListing();
}

// Every line of every record is tested, walking the records through index 1
// and each record through its lines: the first word must occur within one
// line, the second anywhere in the record.
void Search() {
  FoundSomething = false;
  int32_t counter = 0;
  CurrentKey.clear();
  LastShownRecord = 0;
  StopListing = false;
  WriteLineGreen(" Input a Search String or two words separated by a + sign");
  WriteGreen(" Input :");
  std::string text;
  InputText(text, 20);
  WriteNewLine();
  WriteNewLine();
  WriteCyan("                       To halt search, Press (Escape) ");
  WriteNewLine();
  WriteNewLine();
  UpperCaseText(text);
  std::string second;
  if (text.empty()) {
    StopListing = true;
  } else {
    size_t plus = text.find('+');
    if (plus != std::string::npos) {
      second = TrimLeading(text.substr(plus + 1, 20));
      text = text.substr(0, plus);
    }
    int32_t r = 0;
    StartAt(1, r);
    int linesWalked = 0;
    while (StoreOk && !SessionOver && !StopListing) {
      Type2LineRecord line;
      bool read = false;
      if (r != 0) {
        ++counter;
        if (counter % 500 == 0) {
          ShowSearchCount(counter);
          YieldStoreSteps();  // one batch per read step
        }
        read = ReadType2Line(r, line);
        if (read) {
          std::string upper = line.Text.str();
          UpperCaseText(upper);
          int32_t first = line.FirstLine != 0 ? int32_t(line.FirstLine) : r;
          if (upper.find(text) != std::string::npos && (second.empty() || AnyLineHas(second, first)))
            ShowType2Record(first, true);
        }
      }
      // A record has at most LineCount lines: a damaged chain cannot hold
      // the walk inside one record.
      ++linesWalked;
      if (!read || line.NextLine == 0 || linesWalked >= Type2LineCount()) {
        linesWalked = 0;
        NextKey(Type2Db.keys[1], r, CurrentKey);
      } else {
        r = line.NextLine;
      }
    }
  }
  if (!FoundSomething) {
    WriteNewLine();
    WriteLineRed("Your String was not found");
  }
  EndOfListing();
}

void Browse() {
  HeaderShown = false;
  CurrentKey.clear();
  LastShownRecord = 0;
  StopListing = false;
  InputStartingPlace();
  int32_t r = 0;
  StartAt(1, r);
  PageStartKey = CurrentKey;
  PageStartRecord = r;
  if (!StoreOk) {
    WriteLineRed("Key out of Range ");
  } else {
    while (StoreOk && !SessionOver && !StopListing) {
      if (r != 0) {
        ShowBrowseRow(r);
        if (LinesShown + 1 > PageLength || r == -1) {
          BrowsePage(r);
          // Without pause the page only waited; the browse goes on after
          // the row just shown, not with it again.
          if (!PauseOn && !StopListing && !SessionOver) NextKey(Type2Db.keys[1], r, CurrentKey);
        } else {
          NextKey(Type2Db.keys[1], r, CurrentKey);
        }
      } else {
        NextKey(Type2Db.keys[1], r, CurrentKey);
      }
      if (!StoreOk) {
        BrowsePage(r);
        StopListing = true;
      }
    }
  }
  if (SessionOver) QuitRequested = true;
}

}  // namespace

// ---- Shared with the change commands -----------------------------------------

void ComputeBrowseColumns() {
  BrowseKeyLine = BrowseKeyField = 0;
  for (int i = 1; i <= MaxType2Lines; ++i) {
    for (int j = 1; j <= MaxLineFields; ++j) {
      const Type2Line& line = LineOf(i);
      ColumnWidths[i][j] = std::max<int>(line.FieldLength[j - 1], int(line.FieldLabel[j - 1].size()));
      if (line.FieldKind[j - 1] == FieldKey && BrowseKeyLine == 0) {
        BrowseKeyLine = i;
        BrowseKeyField = j;
      }
    }
  }
}

void ShowType2Record(int32_t first, bool listing, const std::string* rowLine) {
  FoundSomething = true;
  if (listing) {
    if (first == LastShownRecord) return;
    LastShownRecord = first;
    PageCheck();
    if (StopListing) return;
    if (LinesShown == 0) EndStoreSteps();  // a page turned: one page per read step
  }
  // Every line is read before anything is written: writing may wait for
  // the output to drain, which ends the read step, and another node could
  // change the record between two of its lines.
  ShownLines = {};
  int32_t n = first;
  for (int i = 1; i <= Type2LineCount(); ++i) {
    // NextLine is a full 32-bit record number.
    ReadType2Line(n, ShownLines[i]);
    n = ShownLines[i].NextLine;
  }
  // A row's record number names another record when another node killed
  // the row's record and an add took the number since: it reads as nothing,
  // as a killed record does, so no change of it can be saved.
  if (rowLine != nullptr && ShownLines[1].Text.str() != *rowLine) ShownLines = {};
  // A page turned (the caller was waited for) since the walk returned the
  // record's key: another node may have killed or changed it meanwhile, and
  // its lines may now belong to another record. The walk goes on after the
  // key it returned.
  if (listing && ListingIndex > 0 && KeyOf(ShownLines, ListingIndex) != CurrentKey) return;
  if (CounterShown) EraseCounter();
  WriteNewLine();
  ++LinesShown;
  for (int i = 1; i <= Type2LineCount() && !SessionOver; ++i) {
    WriteGreen(RecordBar);
    SplitLine(ShownLines[i].Text.str());
    if (std::all_of(FieldValues.begin(), FieldValues.end(), [](const std::string& v) { return v.empty(); })) {
      WriteNewLine();
      continue;
    }
    const Type2Line& line = LineOf(i);
    int prev = 0;
    for (int j = 1; j <= MaxLineFields; ++j) {
      const std::string& value = FieldValues[j - 1];
      if (value.empty()) continue;
      int pad = line.LabelColumn[j - 1];
      if (prev != 0) {
        // The ": " after a label is not counted, as the layout always was;
        // the difference wraps in 8 bits and the padding stops at 80.
        pad = uint8_t(line.LabelColumn[j - 1] - line.LabelColumn[prev - 1] -
                      FieldValues[prev - 1].size() - line.FieldLabel[prev - 1].size());
      }
      pad = std::min(pad, 80);
      WriteGreen(std::string(pad, ' ') + line.FieldLabel[j - 1].str() + ": ");
      WriteCyan(value);
      prev = j;
    }
    WriteNewLine();
  }
}

void ShowBrowseRow(int32_t r) {
  FoundSomething = true;
  if (r < 0) return;
  if (LinesShown == 0 && (PauseOn || !HeaderShown)) ShowBrowseHeader();
  // The record's lines, as far as the columns need them.
  std::string values[MaxType2Lines + 1][MaxLineFields];
  int needed = std::max(Type2LineCount(), BrowseKeyLine);
  int32_t n = r;
  std::string firstLine;
  for (int i = 1; i <= needed; ++i) {
    Type2LineRecord line;
    if (!ReadType2Line(n, line)) break;
    if (i == 1) firstLine = line.Text.str();
    SplitLine(line.Text.str());
    std::copy(FieldValues.begin(), FieldValues.end(), values[i]);
    n = line.NextLine;
  }
  if (PauseOn) {
    WriteCyan(PadRight(IntToText(LinesShown), 5));
    if (LinesShown >= 1 && LinesShown <= BrowseRows) {
      BrowseRecords[LinesShown] = r;
      BrowseRowLines[LinesShown] = firstLine;
    }
  } else {
    WriteCyan("     ");
  }
  if (BrowseKeyLine != 0)
    WriteCyan(PadRight(values[BrowseKeyLine][BrowseKeyField - 1], ColumnWidths[BrowseKeyLine][BrowseKeyField] + 2));
  for (const BrowseColumn& c : OtherColumns()) {
    const std::string& value = values[c.line][c.field - 1];
    WriteCyan(c.cut ? value.substr(0, c.width) : PadRight(value, c.width));
  }
  WriteNewLine();
  ++LinesShown;
}

void SeekPageTop(StoreIndex& index, int32_t& reference) {
  CurrentKey = PageStartKey;
  SearchKey(index, reference, CurrentKey);
  // Equal keys are ordered by record number: step to the page's own entry.
  while (StoreOk && CurrentKey == PageStartKey && reference < PageStartRecord)
    NextKey(index, reference, CurrentKey);
}

void BrowsePage(int32_t& r) {
  if (!PauseOn) {
    PagePause();
    return;
  }
  PageAgain = false;
  int n = 0;
  do {
    n = AskLineNumber('B');
    if (n != 0 && BrowseRecords[n] > 0) {
      ShowType2Record(BrowseRecords[n], true, &BrowseRowLines[n]);
      CurrentKey = PageStartKey;
      PageAgain = true;
    }
  } while (n != 0 && !SessionOver);
  // After a record was viewed the same page comes again from its top;
  // otherwise the browse goes on with the next entry.
  if (PageAgain)
    SeekPageTop(Type2Db.keys[1], r);
  else
    NextKey(Type2Db.keys[1], r, CurrentKey);
  if (StoreOk) {
    PageStartKey = CurrentKey;
    PageStartRecord = r;
  }
}

// ---- The menus -------------------------------------------------------------------

void Type2OptionsMenu() {
  Type2Setup& setup = CurrentType2Setup();
  OpenType2(setup);
  CurrentKey = CallerName.substr(0, 15);
  int32_t r = 0;
  SearchKey(Type2Db.owner, r, CurrentKey);
  bool found = StoreOk && CurrentKey == CallerName.substr(0, CurrentKey.size());
  OwnerFlag = found && r > 0;
  CloseType2(setup);

  if (!LocalMode && !LevelReaches(setup.ReadLevel) && !LevelReaches(setup.WriteLevel) &&
      !LevelReaches(setup.EditLevel))
    return;
  bool help = FileExists(HelpFileName(HomeDir, setup.DbName));
  if (!MayChange(setup)) {
    Command = 'D';
    return;
  }
  StopListing = false;
  AllowedKeys.clear();
  DbMenuHeader(setup.Title, "Options Menu");
  if (LocalMode || LevelReaches(setup.ReadLevel)) {
    DbMenuItem("D", "Display Data");
    AllowedKeys += "Dd";
  }
  if (LocalMode || LevelReaches(setup.WriteLevel)) {
    DbMenuItem("A", "Add to DataBase");
    AllowedKeys += "Aa";
  }
  if (LocalMode || LevelReaches(setup.EditLevel) || OwnerFlag) {
    DbMenuItem("E", "Edit Record");
    AllowedKeys += "Ee";
    DbMenuItem("K", "Kill a Record");
    AllowedKeys += "Kk";
  }
  if (help) {
    DbMenuItem("H", "Help");
    AllowedKeys += "Hh";
  }
  MenuFootQuitOrExit();
  std::string selection = MenuSelection();
  if (SessionOver) return;
  char key = MenuKey(selection);
  WriteNewLine();
  if (key == 'X')
    QuitRequested = true;
  else
    Command = key;
  if (key == 'Q') DbType = 'M';
  StopListing = true;
}

void Type2DisplayMenu() {
  Type2Setup& setup = CurrentType2Setup();
  bool help = FileExists(HelpFileName(HomeDir, setup.DbName));
  LinesShown = 0;
  StopListing = false;
  LinesPerPage = static_cast<int16_t>(PageLength / (Type2LineCount() + 1));
  AllowedKeys = "SsPpBb";
  DbMenuHeader(setup.Title, "Display Selection Menu");
  ComputeBrowseColumns();
  DbMenuItem("B", "Browse List In " + KeyFieldPrompt() + " Order");
  // Only the first five Key fields have an index to list.
  int n = 0;
  for (int i = 1; i <= MaxType2Lines; ++i) {
    for (int j = 1; j <= MaxLineFields && n < MaxKeys; ++j) {
      if (FieldKind(i, j) != FieldKey) continue;
      ++n;
      std::string digit(1, char('0' + n));
      AllowedKeys += digit;
      DbMenuItem(digit, "List In " + LineOf(i).FieldPrompt[j - 1].str() + " Order");
    }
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
  std::string selection = MenuSelection();
  if (SessionOver) return;
  char key = MenuKey(selection);
  if (key == 'P') {
    PauseOn = !PauseOn;
    Command = 'D';
    DisplayCommand = ' ';
  } else {
    DisplayCommand = key;
  }
  StopListing = true;
  WriteNewLine();

  if (key == 'X') {
    QuitRequested = true;
  } else if (key == 'H') {
    ShowHelpFile(HelpFileName(HomeDir, setup.DbName));
  } else if (key != 'Q' && key != 'P') {
    OpenType2(setup);
    if (CountUsedRecords(Type2Db.data) == 0) {
      WriteLineRed("This Data Base is Empty");
      PressEnter();
    } else if (key == 'S') {
      Search();
    } else if (key == 'B') {
      Browse();
    } else if (key >= '1' && key <= '5') {
      KeyListing(key - '0');
    }
    CloseType2(setup);
  }

  if (key != 'Q') {
    DisplayCommand = ' ';
    if (key != 'X') Command = 'D';
  } else if (MayChange(setup)) {
    DisplayCommand = 'Q';
    Command = ' ';
  } else {
    DbType = 'M';
    Command = 'Q';
    StartDatabase.clear();
  }
}

}  // namespace fenk
