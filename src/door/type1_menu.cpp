/*
 * Runs the Type 1 database menu and its two actions: listing records in one key's order, and
 * searching record text for one or two words. Type1Menu stores the chosen key in Command. For an
 * action it opens the files into OpenDb, runs it, then closes them, and OpenDb is valid only in
 * between. Both actions walk a key index with NextKey and pass each record number to
 * ShowType1Record, which pages through PageCheck and sets FoundSomething.
 */
#include "door/type1_menu.h"

#include "formats/database_files.h"
#include "door/database_menus.h"
#include "door/door_state.h"
#include "door/menu_frame.h"
#include "door/prompts.h"
#include "door/type2_database.h"
#include "store/store.h"
#include "terminal/terminal.h"
#include "util/utilities.h"

namespace fenk {

namespace {

constexpr int SearchInputLength = 20;
constexpr int32_t CounterStep = 500;

// The files of the database being worked on; open only during one action.
Type1Files OpenDb;
bool OpenDbIsOpen = false;

// Walks the first key's index (the first used one, should key 1 be unused;
// without any key there is nothing to walk).
void SearchType1(int firstKey) {
  // Only ShowType1Record sets FoundSomething, so it must start false for the not-found notice
  // below to work.
  FoundSomething = false;
  CurrentKey.clear();
  int32_t counter = 0;
  LastShownRecord = 0;
  StopListing = false;

  WriteLineGreen(" Input a Search String or two words separated by a + sign");
  WriteGreen(" Input :");
  std::string input;
  InputText(input, SearchInputLength);
  WriteNewLine();
  WriteNewLine();
  WriteCyan("                       To halt search, Press (Escape) ");
  WriteNewLine();
  WriteNewLine();

  if (SessionOver) {
    QuitRequested = true;
    return;
  }
  Type1Search search = SplitSearchInput(input);
  // Empty input sets StopListing, so neither the not-found notice nor the final PressEnter
  // appears.
  if (input.empty()) {
    StopListing = true;
  } else {
    // With no used key, StoreOk is forced false, the loop never reads the index, and the not-found
    // notice follows.
    StoreIndex& index = OpenDb.keys[firstKey > 0 ? firstKey - 1 : 0];
    int32_t number = 0;
    StoreKey key;
    if (firstKey > 0)
      NextKey(index, number, key);
    else
      StoreOk = false;
    while (StoreOk && !SessionOver && !StopListing) {
      if (number != 0) {
        ++counter;
        // The counter shows at 500, 1000, 1500 and so on, counting records walked.
        if (counter % CounterStep == 0) {
          ShowSearchCount(counter);
          YieldStoreSteps();  // one batch per read step
        }
        Type1Record record;
        GetRec(OpenDb.data, number, &record);
        if (Type1SearchMatches(search, record.Text.str())) ShowType1Record(number);
      }
      // An Escape at a page prompt inside ShowType1Record stops the walk before the next NextKey.
      if (StopListing || SessionOver) break;
      NextKey(index, number, key);
    }
    if (!FoundSomething) {
      WriteNewLine();
      WriteLineRed("Your String was not found");
    }
  }
  if (SessionOver)
    QuitRequested = true;
  else if (!StopListing)
    PressEnter();
}

void ListType1(int k) {
  CurrentKey.clear();
  LastShownRecord = 0;
  StopListing = false;

  InputStartingPlace();

  StoreIndex& index = OpenDb.keys[k - 1];
  int32_t number = 0;
  StoreKey key = CurrentKey;
  if (!SessionOver) {
    // A typed starting place positions the walk with SearchKey, while an empty one starts at the
    // first key.
    if (!key.empty())
      SearchKey(index, number, key);
    else
      NextKey(index, number, key);
    if (!StoreOk) {
      WriteLineRed("Key out of Range ");
    } else {
      while (StoreOk && !SessionOver && !StopListing) {
        if (number != 0) ShowType1Record(number);
        if (StopListing || SessionOver) break;
        NextKey(index, number, key);
      }
    }
  }
  if (SessionOver)
    QuitRequested = true;
  else if (!StopListing)
    PressEnter();
}

}  // namespace

bool OpenType1(const Type1Setup& setup) {
  SetStoreWaitHandler(&DoorStoreWait);
  // Cleared first so nothing of an earlier database remains if the open fails.
  OpenDb = Type1Files{};
  OpenDbIsOpen = OpenType1Files(setup, HomeDir, OpenDb);
  return OpenDbIsOpen;
}

void CloseType1(const Type1Setup& setup) {
  if (OpenDbIsOpen) CloseType1Files(setup, OpenDb);
  OpenDbIsOpen = false;
}

void ShowType1Record(int32_t recordNumber) {
  FoundSomething = true;
  PageCheck();
  if (StopListing || SessionOver) return;
  Type1Record record;
  GetRec(OpenDb.data, recordNumber, &record);
  if (CounterShown) EraseCounter();
  ++LinesShown;
  // The first line of a page gets the header. With pause on, the header comes on every page and
  // counts as a line, so a 22-line page holds it and 21 records. With pause off, it comes only
  // once per menu visit.
  if (LinesShown == 1) {
    const std::string header = CurrentType1Setup().DisplayHeader.str();
    if (PauseOn) {
      LinesShown = 2;
      WriteLineMagenta(header);
    } else if (!HeaderShown) {
      HeaderShown = true;
      WriteLineMagenta(header);
      LinesShown = 2;
    }
  }
  WriteLineGreen(record.Text.str());
}

Type1Search SplitSearchInput(const std::string& input) {
  Type1Search search;
  search.text = input;
  UpperCaseText(search.text);
  size_t plus = search.text.find('+');
  if (plus != std::string::npos) {
    // "cat + dog" gives text "CAT " and second "DOG". The blank before '+' stays, the leading
    // blanks after it are dropped, and at most 20 characters after it are kept.
    search.second = TrimLeading(search.text.substr(plus + 1, SearchInputLength));
    search.text.resize(plus);
  }
  return search;
}

bool Type1SearchMatches(const Type1Search& search, const std::string& recordText) {
  std::string text = recordText;
  UpperCaseText(text);
  // Upper-casing both sides makes the match ignore case. An empty first part, as from "+dog", is
  // found in every record.
  if (text.find(search.text) == std::string::npos) return false;
  return search.second.empty() || text.find(search.second) != std::string::npos;
}

int Type1KeyOfDigit(const Type1Setup& setup, int n) {
  int used = 0;
  for (int k = 1; k <= MaxKeys; ++k) {
    if (setup.KeyPrompt[k - 1].empty()) continue;
    // With prompts at keys 1 and 3 only, n = 2 gives key 3, and an n past the used keys gives 0.
    if (++used == n) return k;
  }
  return 0;
}

void Type1Menu() {
  HeaderShown = false;
  const Type1Setup& setup = CurrentType1Setup();
  if (!LocalMode && !LevelReaches(setup.ReadLevel)) return;
  const std::string helpPath = HelpFileName(HomeDir, setup.DbName);
  const bool helpOffered = FileExists(helpPath);

  LinesShown = 0;
  LinesPerPage = PageLength;
  StopListing = false;
  AllowedKeys = "SsPp";

  DbMenuHeader(setup.Title, "Display Selection Menu");
  int n = 0;
  for (int k = 1; k <= MaxKeys; ++k) {
    if (setup.KeyPrompt[k - 1].empty()) continue;
    ++n;
    const std::string digit(1, static_cast<char>('0' + n));
    AllowedKeys += digit;
    DbMenuItem(digit, "List In " + setup.KeyPrompt[k - 1].str() + " Order");
  }
  DbMenuItem("S", "Search for String,Word or Words");
  DbMenuPauseRow();
  if (helpOffered) {
    DbMenuItem("H", "Help");
    AllowedKeys += "Hh";
  }
  MenuFootQuitOrExit();

  std::string selection = MenuSelection();
  if (SessionOver || selection.empty()) return;
  UpperCaseText(selection);
  const char key = selection[0];
  if (key == 'P') {
    PauseOn = !PauseOn;
    // P only toggles, and Command gets a blank instead of the letter.
    Command = ' ';
  } else {
    Command = key;
  }
  StopListing = true;
  WriteNewLine();
  // X also stores 'X' in Command and runs no action here.
  if (key == 'X') QuitRequested = true;

  if (key == 'H') {
    ShowHelpFile(helpPath);
  } else if (key != 'Q' && key != 'X' && key != 'P') {
    // A database whose files cannot be opened has nothing to show either.
    if (OpenType1(setup) && CountUsedRecords(OpenDb.data) > 0) {
      if (key == 'S') {
        SearchType1(Type1KeyOfDigit(setup, 1));
      } else {
        const int index = Type1KeyOfDigit(setup, key - '0');
        if (index != 0) ListType1(index);
      }
    } else {
      WriteLineRed("This Data Base is Empty");
      PressEnter();
    }
    CloseType1(setup);
  }
  // Q returns to the main menu through DbType, and Command already holds 'Q'.
  if (key == 'Q') DbType = 'M';
}

}  // namespace fenk
