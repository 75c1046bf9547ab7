// Changing a Type 2 database: adding a record, and editing or killing one
// chosen from a pick list. Every change goes to the activity log.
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

namespace {

// The values of a record being entered: [i][j - 1] is field j of line i.
using RecordValues = std::array<std::array<std::string, MaxLineFields>, MaxType2Lines + 1>;

const Type2Line& LineOf(int i) { return CurrentType2Setup().Lines[i - 1]; }

bool IsKeyOrRequired(int i, int j) {
  uint8_t kind = LineOf(i).FieldKind[j - 1];
  return kind == FieldKey || kind == FieldRequired;
}

std::string OwnerName() { return CallerName.substr(0, 15); }

// An owner key found in the owner index belongs to the caller.
bool OwnKey(const std::string& key) { return key == CallerName.substr(0, key.size()); }

std::string LineText(const std::array<std::string, MaxLineFields>& values) {
  std::string v[MaxLineFields];
  std::copy(values.begin(), values.end(), v);
  return JoinLineValues(v);
}

// Calls each(k, value) for the Key fields of line i, numbering them on from
// k (the key counter runs over the whole record). Only keys with an index are
// passed on. The values are those of the stored line text, so that the keys
// kept for a record always match the text they are removed by later.
template <typename Each>
void ForEachKey(int i, const std::string& text, int& k, Each each) {
  SplitLine(text);
  for (int j = 1; j <= MaxLineFields; ++j) {
    if (LineOf(i).FieldKind[j - 1] != FieldKey) continue;
    ++k;
    if (k <= Type2KeyCount) each(k, FieldValues[j - 1]);
  }
}

void AddRecordKey(int k, int32_t first, const std::string& value) {
  StoreKey key = MakeKey(value);
  AddKey(Type2Keys[k], first, key);
}

void RemoveRecordKey(int k, int32_t first, const std::string& value) {
  StoreKey key = MakeKey(value);
  int32_t reference = first;
  DeleteKey(Type2Keys[k], reference, key);
}

// The owner entry of a record, looked for from the owner index's first entry
// whoever kills the record: record numbers are reused by later adds, and a
// stale entry would hand its owner rights over someone else's record.
void RemoveOwnerEntry(int32_t first) {
  ResetIndexPosition(Type2Owner);
  int32_t reference = 0;
  StoreKey key;
  NextKey(Type2Owner, reference, key);
  while (StoreOk && reference != first) NextKey(Type2Owner, reference, key);
  if (StoreOk) DeleteKey(Type2Owner, reference, key);
}

bool ValidRecordNumber(int32_t n) { return n >= 1 && n < Type2Data.recordCount; }

// ---- Pick lists ------------------------------------------------------------------

struct PickList {
  char letter;   // 'E' edit, 'D' delete
  bool full;     // any record (EditLevel or local); otherwise the caller's own
  StoreIndex& index() const { return full ? Type2Keys[1] : Type2Owner; }
};

// An owner pick list ends where the owner index leaves the caller's name.
void EndAtOtherOwners(const PickList& list) {
  if (!list.full && StoreOk && !OwnKey(CurrentKey)) StoreOk = false;
}

void StepPickList(const PickList& list, int32_t& r) {
  if (list.full && Type2KeyCount == 0) {
    StoreOk = false;
    return;
  }
  NextKey(list.index(), r, CurrentKey);
  EndAtOtherOwners(list);
}

// End-of-page prompt of a pick list: line numbers to edit or kill, Enter for
// the next page, Escape to stop. Leaves the list's index on the entry to
// show next (the page's top again after a change).
void PickPage(const PickList& list, int32_t& r) {
  PageAgain = false;
  int n = -1;
  while (n != 0 && !SessionOver) {
    n = AskLineNumber(list.letter);
    if (n == 0) break;
    // An empty row, or a record killed a moment ago: nothing to do.
    int32_t chosen = BrowseRecords[n];
    if (chosen <= 0) continue;
    ShowType2Record(chosen, false);
    if (list.letter == 'E') {
      EditOneRecord(chosen);
    } else if (KillOneRecord(chosen)) {
      BrowseRecords[n] = 0;
    }
    CurrentKey = PageStartKey;
    PageAgain = true;
  }
  if (list.full && Type2KeyCount == 0) {
    StoreOk = false;
  } else {
    if (PageAgain)
      SeekPageTop(list.index(), r);
    else
      NextKey(list.index(), r, CurrentKey);
    EndAtOtherOwners(list);
  }
  if (StoreOk) {
    PageStartKey = CurrentKey;
    PageStartRecord = r;
  }
}

void RunPickList(char letter) {
  Type2Setup& setup = CurrentType2Setup();
  PauseOn = true;
  OpenType2(setup);
  ComputeBrowseColumns();
  HeaderShown = false;
  CurrentKey.clear();
  LastShownRecord = 0;
  StopListing = false;
  // Every page starts with its header, which also clears BrowseRecords: no
  // line number may name a row of an earlier listing.
  LinesShown = 0;
  PickList list{letter, LevelReaches(setup.EditLevel) || LocalMode};
  int32_t r = 0;
  if (list.full) {
    WriteNewLine();
    WriteLineWhite(letter == 'E' ? "Edit a Record in the DataBase" : "Delete a Record from the DataBase");
    WriteNewLine();
    WriteLineMagenta(" Since Duplicate keys are allowed, You will select the record");
    WriteLineMagenta(letter == 'E' ? " you wish to Edit from a PickList" : " you wish to Delete from a PickList");
    WriteLineMagenta(" Press Esc to abort anytime during the process");
    WriteNewLine();
    std::string prompt =
        BrowseKeyLine != 0 ? LineOf(BrowseKeyLine).FieldPrompt[BrowseKeyField - 1].str() : std::string();
    WriteLineYellow(" Input (" + prompt + " Key) or Input a Pick List Starting Place or");
    WriteYellow(" Press Enter to Browse from begining :");
    // InputField keeps Escape apart from Enter.
    InputField("", CurrentKey, 15);
    if (CurrentKey == EscResult || SessionOver) {
      CloseType2(setup);
      return;
    }
    WriteNewLine();
    UpperCaseText(CurrentKey);
    if (Type2KeyCount == 0)
      StoreOk = false;
    else if (!CurrentKey.empty())
      SearchKey(Type2Keys[1], r, CurrentKey);
    else
      NextKey(Type2Keys[1], r, CurrentKey);
  } else {
    CurrentKey = OwnerName();
    SearchKey(Type2Owner, r, CurrentKey);
    EndAtOtherOwners(list);
  }
  WriteNewLine();
  WriteNewLine();
  PageStartKey = CurrentKey;
  PageStartRecord = r;
  if (StoreOk) {
    do {
      if (r != 0) {
        ShowBrowseRow(r);
        if (LinesShown + 1 > PageLength || r == -1)
          PickPage(list, r);
        else
          StepPickList(list, r);
      } else {
        StepPickList(list, r);
      }
      if (!StoreOk) {
        PickPage(list, r);
        StopListing = true;
      }
    } while (StoreOk && !SessionOver && !StopListing);
  } else {
    WriteLineRed("Key out of Range ");
  }
  if (SessionOver) QuitRequested = true;
  CloseType2(setup);
}

}  // namespace

void AddType2Record() {
  Type2Setup& setup = CurrentType2Setup();
  const int lineCount = Type2LineCount();
  StopListing = false;
  OpenType2(setup);
  RecordValues values;  // every value starts empty
  WriteNewLine();
  WriteNewLine();
  WriteLineWhite("Add a Record to the DataBase");
  WriteLineMagenta("Press Esc to abort Addition anytime during the process");
  WriteNewLine();

  std::string choice;
  int i = 1;
  while (true) {
    for (; i <= lineCount && !SessionOver && !StopListing; ++i) {
      const Type2Line& line = LineOf(i);
      for (int j = 1; j <= MaxLineFields && !line.FieldPrompt[j - 1].empty() && !SessionOver && !StopListing;
           ++j) {
        std::string& value = values[i][j - 1];
        WriteGreen(line.FieldPrompt[j - 1].str() + " :");
        std::string answer;
        if (IsKeyOrRequired(i, j)) {
          do {
            EditText(answer, value, line.FieldLength[j - 1]);
            if (answer == EscResult) StopListing = true;
            answer = TrimTrailing(answer);
            if (answer.empty()) FieldRequiredNotice();
          } while (answer.empty() && !SessionOver && !StopListing);
        } else {
          EditText(answer, value, line.FieldLength[j - 1]);
        }
        if (answer == EscResult)
          StopListing = true;
        else if (!answer.empty())
          value = answer.substr(0, 80);
        WriteNewLine();
      }
    }
    if (StopListing || SessionOver) break;
    WriteYellow("Press (S)ave, (E)dit or Escape :");
    InputRequired("SsEe", choice, 0);
    WriteNewLine();
    if (choice != "E" && choice != "e") break;
    WriteLineMagenta("Input Revised data or press enter to except existing entry");
    i = 1;
  }

  if ((choice == "S" || choice == "s") && !StopListing && !SessionOver) {
    const std::string dbName = setup.DbName.str();
    WriteLog(CallerName + " - Added to " + dbName);
    int32_t numbers[MaxType2Lines + 1] = {};
    int k = 0;
    for (i = 1; i <= lineCount; ++i) {
      Type2LineRecord record;
      record.Text = LineText(values[i]);
      record.NextLine = 0;
      record.FirstLine = i == 1 ? 0 : numbers[1];
      WriteLog(record.Text.str());
      AddRec(Type2Data, numbers[i], &record);
      ForEachKey(i, record.Text.str(), k,
                 [&](int key, const std::string& value) { AddRecordKey(key, numbers[1], value); });
    }
    CurrentKey = OwnerName();
    if (CallerName != "SYSOP") AddKey(Type2Owner, numbers[1], CurrentKey);
    for (i = 1; i < lineCount; ++i) {
      Type2LineRecord record;
      GetRec(Type2Data, numbers[i], &record);
      record.NextLine = numbers[i + 1];
      PutRec(Type2Data, numbers[i], &record);
    }
  }
  if (SessionOver) QuitRequested = true;
  CloseType2(setup);
}

void EditType2Record() { RunPickList('E'); }

void KillType2Record() { RunPickList('D'); }

void EditOneRecord(int32_t first) {
  AllowedKeys = "Ee";
  WriteCyan("Press (E) to Edit or Press Escape :");
  std::string answer;
  InputRequired(AllowedKeys, answer, 0);
  if (answer != "E" && answer != "e") {
    WriteNewLine();
    return;
  }
  PauseOn = true;
  const int lineCount = Type2LineCount();
  RecordValues values;  // every value starts empty
  for (int i = 1; i <= lineCount; ++i) {
    SplitLine(ShownLines[i].Text.str());
    std::copy(FieldValues.begin(), FieldValues.end(), values[i].begin());
  }
  WriteNewLine();
  WriteNewLine();
  WriteLineMagenta("Input Revised data, press enter to except existing entry");
  WriteLineMagenta("Or Press Escape to abort Input");
  WriteNewLine();

  std::string choice;
  int i = 1;
  while (true) {
    for (; i <= lineCount && !SessionOver; ++i) {
      const Type2Line& line = LineOf(i);
      for (int j = 1; j <= MaxLineFields && !line.FieldPrompt[j - 1].empty() && !SessionOver; ++j) {
        std::string& value = values[i][j - 1];
        WriteGreen(line.FieldPrompt[j - 1].str() + " :");
        std::string text;
        if (IsKeyOrRequired(i, j)) {
          do {
            EditText(text, value, line.FieldLength[j - 1]);
          } while (text.empty() && !SessionOver);
        } else {
          EditText(text, value, line.FieldLength[j - 1]);
        }
        if (text == EscResult) {
          WriteNewLine();
          return;
        }
        if (!text.empty()) value = text.substr(0, 80);
        if (!SessionOver) WriteNewLine();
      }
    }
    if (SessionOver) break;
    WriteYellow(" Press (S)ave Record, (E)dit Record or Escape :");
    InputRequired("SsEe", choice, 0);
    WriteNewLine();
    if (choice != "E" && choice != "e") break;
    WriteLineMagenta("Input Revised data or press enter to except existing entry");
    i = 1;
  }

  if ((choice == "S" || choice == "s") && !SessionOver) {
    WriteLog(CallerName + " - Edited " + CurrentType2Setup().DbName.str());
    int32_t cur = first;
    int removed = 0, added = 0;
    for (i = 1; i <= lineCount && ValidRecordNumber(cur); ++i) {
      const std::string oldText = ShownLines[i].Text.str();
      WriteLog(oldText);
      ForEachKey(i, oldText, removed,
                 [&](int k, const std::string& value) { RemoveRecordKey(k, first, value); });
      // A copy of the old line keeps its NextLine and FirstLine.
      Type2LineRecord record = ShownLines[i];
      record.Text = LineText(values[i]);
      PutRec(Type2Data, cur, &record);
      ForEachKey(i, record.Text.str(), added,
                 [&](int k, const std::string& value) { AddRecordKey(k, first, value); });
      cur = ShownLines[i].NextLine;
    }
  }
  if (SessionOver) QuitRequested = true;
  WriteNewLine();
}

bool KillOneRecord(int32_t first) {
  AllowedKeys = "Kk";
  WriteYellow("Press (K) to Kill Record or Press Escape :");
  std::string answer;
  InputRequired(AllowedKeys, answer, 0);
  if (answer != "K" && answer != "k") {
    EraseCounter();
    return false;
  }
  PauseOn = true;
  WriteLog(CallerName + " - Deleted a Record From " + CurrentType2Setup().DbName.str());
  int32_t cur = first;
  int k = 0;
  for (int i = 1; i <= Type2LineCount() && cur != 0; ++i) {
    const std::string text = ShownLines[i].Text.str();
    WriteLog(text);
    ForEachKey(i, text, k, [&](int key, const std::string& value) { RemoveRecordKey(key, first, value); });
    if (!ValidRecordNumber(cur)) break;
    DeleteRec(Type2Data, cur);
    cur = ShownLines[i].NextLine;
  }
  RemoveOwnerEntry(first);
  WriteNewLine();
  return true;
}

}  // namespace fenk
