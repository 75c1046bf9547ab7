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

// Lines are numbered from 1 here but stored from index 0 in the setup, so i must be
// 1..MaxType2Lines.
const Type2Line& LineOf(int i) { return CurrentType2Setup().Lines[i - 1]; }

// Key and Required fields may not be left blank; both i and j count from 1.
bool IsKeyOrRequired(int i, int j) {
  uint8_t kind = LineOf(i).FieldKind[j - 1];
  return kind == FieldKey || kind == FieldRequired;
}

// The owner index is searched with the caller name cut to 15 characters, so a 20-character name
// starts the owner walk at its first 15.
std::string OwnerName() { return CallerName.substr(0, 15); }

// An owner key found in the owner index belongs to the caller.
bool OwnKey(const std::string& key) { return key == CallerName.substr(0, key.size()); }

// The line texts of a record being entered, as the writer stores them.
Type2RecordTexts LineTexts(const RecordValues& values, int lineCount) {
  Type2RecordTexts texts;
  for (int i = 1; i <= lineCount; ++i) {
    std::string v[MaxLineFields];
    std::copy(values[i].begin(), values[i].end(), v);
    texts[i] = JoinLineValues(v);
  }
  return texts;
}

// ---- Pick lists ------------------------------------------------------------------

struct PickList {
  char letter;   // 'E' edit, 'D' delete
  bool full;     // any record (EditLevel or local); otherwise the caller's own
  // A full list walks key index 1 (the first Key field); an owner list walks the owner index.
  StoreIndex& index() const { return full ? Type2Db.keys[1] : Type2Db.owner; }
};

// An owner pick list ends where the owner index leaves the caller's name.
void EndAtOtherOwners(const PickList& list) {
  // The found key is compared with the caller name cut to the key's length; the first key of
  // another owner sets StoreOk false, which ends the list as if the index had run out.
  if (!list.full && StoreOk && !OwnKey(CurrentKey)) StoreOk = false;
}

void StepPickList(const PickList& list, int32_t& r) {
  // Without any key index, keys[1] was never opened, so the list ends instead of stepping.
  if (list.full && Type2Db.keyCount == 0) {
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
  // Cleared first, so only a change made on this page brings the same page back.
  PageAgain = false;
  int n = -1;
  // Several rows of one page can be changed in turn; the prompt repeats until AskLineNumber gives
  // 0.
  while (n != 0 && !SessionOver) {
    n = AskLineNumber(list.letter);
    if (n == 0) break;
    // An empty row, or a record killed a moment ago: nothing to do.
    int32_t chosen = BrowseRecords[n];
    if (chosen <= 0) continue;
    // The row's first line text is passed so a record number now naming another record reads as
    // nothing; edit and kill then compare against ShownLines and refuse.
    ShowType2Record(chosen, false, &BrowseRowLines[n]);
    if (list.letter == 'E') {
      EditOneRecord(chosen);
    } else if (KillOneRecord(chosen)) {
      // Zeroing the row makes a second pick of the same number a no-op at the check above.
      BrowseRecords[n] = 0;
    }
    // The start key is restored so SeekPageTop can find the page's top entry even after the change
    // moved the index.
    CurrentKey = PageStartKey;
    PageAgain = true;
  }
  if (list.full && Type2Db.keyCount == 0) {
    StoreOk = false;
  } else {
    // After a change the page restarts from its top entry; otherwise the walk steps past the last
    // row shown.
    if (PageAgain)
      SeekPageTop(list.index(), r);
    else
      NextKey(list.index(), r, CurrentKey);
    EndAtOtherOwners(list);
  }
  // The page start moves only while an entry remains, so it never points past the end.
  if (StoreOk) {
    PageStartKey = CurrentKey;
    PageStartRecord = r;
  }
}

void RunPickList(char letter) {
  Type2Setup& setup = CurrentType2Setup();
  // Pause is forced on because only numbered rows fill BrowseRecords, which the pick prompt reads.
  PauseOn = true;
  OpenType2(setup);
  // This sets BrowseKeyLine and BrowseKeyField, which the prompt below and every row use.
  ComputeBrowseColumns();
  HeaderShown = false;
  CurrentKey.clear();
  LastShownRecord = 0;
  StopListing = false;
  // Every page starts with its header, which also clears BrowseRecords: no
  // line number may name a row of an earlier listing.
  LinesShown = 0;
  // Full lists cover every record when EditLevel is reached or in local mode; otherwise only the
  // caller's own records, through the owner index.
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
    // Escape closes the database and returns before anything is listed.
    if (CurrentKey == EscResult || SessionOver) {
      CloseType2(setup);
      return;
    }
    WriteNewLine();
    // Upper-cased before SearchKey positions index 1 on the first entry not less than the typed
    // place; an empty input starts at the first entry through NextKey.
    UpperCaseText(CurrentKey);
    if (Type2Db.keyCount == 0)
      StoreOk = false;
    else if (!CurrentKey.empty())
      SearchKey(Type2Db.keys[1], r, CurrentKey);
    else
      NextKey(Type2Db.keys[1], r, CurrentKey);
  } else {
    // The owner walk starts at the caller's own name; if the first key found belongs to another
    // owner, StoreOk drops and "Key out of Range" is shown.
    CurrentKey = OwnerName();
    SearchKey(Type2Db.owner, r, CurrentKey);
    EndAtOtherOwners(list);
  }
  WriteNewLine();
  WriteNewLine();
  // The start is recorded before the first row so the first page can also be shown again after a
  // change.
  PageStartKey = CurrentKey;
  PageStartRecord = r;
  if (StoreOk) {
    do {
      // When r is 0 the step found no record, so no row is drawn.
      if (r != 0) {
        ShowBrowseRow(r);
        // A page ends when one more row would pass PageLength, or when r is -1, which
        // ShowBrowseRow draws nothing for.
        if (LinesShown + 1 > PageLength || r == -1)
          PickPage(list, r);
        else
          StepPickList(list, r);
      } else {
        StepPickList(list, r);
      }
      // When the index runs out, the last part-page still gets its prompt before the listing
      // stops.
      if (!StoreOk) {
        PickPage(list, r);
        StopListing = true;
      }
    } while (StoreOk && !SessionOver && !StopListing);
  } else {
    WriteLineRed("Key out of Range ");
  }
  // An ended session becomes a quit request, as in the other commands.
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
      // The fields of a line are asked in order up to its first empty prompt; later fields are
      // skipped.
      for (int j = 1; j <= MaxLineFields && !line.FieldPrompt[j - 1].empty() && !SessionOver && !StopListing;
           ++j) {
        std::string& value = values[i][j - 1];
        WriteGreen(line.FieldPrompt[j - 1].str() + " :");
        std::string answer;
        if (IsKeyOrRequired(i, j)) {
          // Trailing blanks are trimmed first, so a blank answer to a Key or Required field is
          // refused and asked again; Escape sets StopListing and ends the asking.
          do {
            EditText(answer, value, line.FieldLength[j - 1]);
            if (answer == EscResult) StopListing = true;
            answer = TrimTrailing(answer);
            if (answer.empty()) FieldRequiredNotice();
          } while (answer.empty() && !SessionOver && !StopListing);
        } else {
          EditText(answer, value, line.FieldLength[j - 1]);
        }
        // An empty answer keeps the current value; any other answer replaces it, cut to 80
        // characters.
        if (answer == EscResult)
          StopListing = true;
        else if (!answer.empty())
          value = answer.substr(0, 80);
        WriteNewLine();
      }
    }
    if (StopListing || SessionOver) break;
    WriteYellow("Press (S)ave, (E)dit or Escape :");
    // Only S saves; any answer other than S or E leaves the loop without saving.
    InputRequired("SsEe", choice, 0);
    WriteNewLine();
    if (choice != "E" && choice != "e") break;
    WriteLineMagenta("Input Revised data or press enter to except existing entry");
    // Every field is asked again, with the values typed so far as defaults.
    i = 1;
  }

  if ((choice == "S" || choice == "s") && !StopListing && !SessionOver) {
    const std::string dbName = setup.DbName.str();
    const Type2RecordTexts texts = LineTexts(values, lineCount);
    bool saved = false;
    {
      // StoreChange holds the database lock only within this block; if it is not held, nothing is
      // stored and NothingSavedText is shown.
      StoreChange change(Type2Db.lock);
      if (change.held()) {
        StoreType2Record(setup, Type2Db, texts, CallerName);
        saved = true;
      }
    }
    if (saved) {
      // The log gets a heading line, then each stored line text.
      WriteLog(CallerName + " - Added to " + dbName);
      for (i = 1; i <= lineCount; ++i) WriteLog(texts[i]);
    } else {
      WriteLineRed(NothingSavedText);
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
  // The defaults come from ShownLines, so ShowType2Record must have shown this same record just
  // before.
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
        // Unlike an add, the text is not trimmed and the loop only refuses an empty answer.
        if (IsKeyOrRequired(i, j)) {
          do {
            EditText(text, value, line.FieldLength[j - 1]);
          } while (text.empty() && !SessionOver);
        } else {
          EditText(text, value, line.FieldLength[j - 1]);
        }
        // Escape abandons the edit; nothing is written or logged.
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
    // Another node may have changed or killed the record while the caller
    // typed: it is rewritten only as it was shown.
    int rewritten = -1;
    const char* refusal = NothingSavedText;
    {
      StoreChange change(Type2Db.lock);
      // With the lock held but the record changed since it was shown, RecordChangedText is given;
      // without the lock, NothingSavedText.
      if (change.held() && !Type2RecordUnchanged(CurrentType2Setup(), Type2Db, first, ShownLines))
        refusal = RecordChangedText;
      else if (change.held())
        rewritten = RewriteType2Record(CurrentType2Setup(), Type2Db, first, ShownLines, LineTexts(values, lineCount));
    }
    if (rewritten < 0) {
      WriteLineRed(refusal);
    } else {
      WriteLog(CallerName + " - Edited " + CurrentType2Setup().DbName.str());
      // The log lists ShownLines up to the count that RewriteType2Record returned.
      for (i = 1; i <= rewritten; ++i) WriteLog(ShownLines[i].Text.str());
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
    // Any answer but K leaves the record and its row as they were.
    EraseCounter();
    return false;
  }
  PauseOn = true;
  int removed = -1;
  const char* refusal = NothingSavedText;
  {
    StoreChange change(Type2Db.lock);
    // The same check as an edit: a record changed or killed by another node since it was shown is
    // not removed.
    if (change.held() && !Type2RecordUnchanged(CurrentType2Setup(), Type2Db, first, ShownLines))
      refusal = RecordChangedText;
    else if (change.held())
      removed = RemoveType2Record(CurrentType2Setup(), Type2Db, first, ShownLines);
  }
  // False keeps the pick list row; true lets PickPage blank it.
  if (removed < 0) {
    WriteLineRed(refusal);
    return false;
  }
  WriteLog(CallerName + " - Deleted a Record From " + CurrentType2Setup().DbName.str());
  for (int i = 1; i <= removed; ++i) WriteLog(ShownLines[i].Text.str());
  WriteNewLine();
  return true;
}

}  // namespace fenk
