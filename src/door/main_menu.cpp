/*
 * Draws the main menu, lists the databases the caller may use with one letter each, and turns the
 * chosen key into the selection letters, a help visit or a quit request. Letters count the Type 1
 * slots first, then Type 2, then Type 3, so a letter maps back to a type and slot by subtraction
 * alone.
 */
#include "door/door_main.h"
#include "door/door_state.h"
#include "door/menu_frame.h"
#include "terminal/session.h"
#include "terminal/terminal.h"
#include "util/utilities.h"

namespace fenk {

namespace {

const std::string Vertical = "\xBA";  // ║
const char* Banner =
    "\xB0\xB0\xB1\xB1\xB2\xB2\xDB\xDB  F E N K    M A I N    M E N U  \xDB\xDB\xB2\xB2\xB1\xB1\xB0\xB0";

// One database row; the letter of database n is chr(64 + n).
void DatabaseRow(int n, const std::string& title) {
  // n = 1 gives 'A' and 'a', and n = 26 gives 'Z' and 'z'.
  char letter = static_cast<char>(64 + n);
  WriteBlue(Vertical + "  ");
  AllowedKeys += letter;
  AllowedKeys += static_cast<char>(96 + n);
  WriteYellow(std::string(1, letter));
  WriteGreen(PadRight("    " + title, 69));
  WriteLineBlue(Vertical);
}

void KeyRow(char key, const std::string& text) {
  WriteBlue(Vertical + "  ");
  WriteYellow(std::string(1, key));
  WriteGreen(PadRight(text, 69));
  WriteLineBlue(Vertical);
}

}  // namespace

void MainMenu() {
  // Checked before drawing, so the "?" row and its key appear only when the help file exists.
  bool helpOffered = FileExists(HomePath("FENK.HLP"));
  StopListing = false;
  ClearScreen();
  WriteLineBlue(" ");
  WriteLineBlue(FrameTop());
  WriteBlue(Vertical);
  WriteYellow(" " + CenterText(Banner, 71));
  WriteLineBlue(Vertical);
  WriteLineBlue(FrameBlankRow());
  WriteBlue(Vertical);
  WriteYellow("  \xB0\xB1");
  WriteCyan(CenterText(MainTitle, 64));
  WriteYellow("\xB1\xB0  ");
  WriteLineBlue(Vertical);
  WriteLineBlue(FrameDivider());

  AllowedKeys = "Xx";
  int n = 0;
  // n advances for hidden databases too, so their letters are skipped rather than reused, and the
  // subtraction below still finds the right slot.
  for (int i = 0; i < Type1Count && !SessionOver; ++i) {
    ++n;
    if (MayUseType1(Type1Setups[i])) DatabaseRow(n, Type1Setups[i].Title);
  }
  for (int i = 0; i < Type2Count && !SessionOver; ++i) {
    ++n;
    if (MayUseType2(Type2Setups[i])) DatabaseRow(n, Type2Setups[i].Title);
  }
  for (int i = 0; i < Type3Count && !SessionOver; ++i) {
    ++n;
    if (MayUseType3(Type3Setups[i])) DatabaseRow(n, Type3Setups[i].Title);
  }

  WriteBlue(Vertical + "  ");
  WriteGreen(std::string(70, ' '));
  WriteLineBlue(Vertical);
  if (helpOffered) {
    KeyRow('?', "    Help");
    AllowedKeys += "?";
  }
  KeyRow('X', LocalMode ? "    Exit FENK" : "    Exit FENK and return to the BBS");
  WriteLineBlue(FrameBottom());

  WriteCyan(" Selection:");
  std::string selection;
  InputRequired(AllowedKeys, selection, 0);
  // No letter changes when the session ended or nothing was read.
  if (SessionOver || selection.empty()) return;
  char key = selection[0];
  // The 27th database's second letter is "{", which upper-casing leaves alone.
  if (key == '{') key = '[';
  if (key >= 'a' && key <= 'z') key = static_cast<char>(key - 32);
  StopListing = true;
  WriteNewLine();

  if (key == '?') {
    ShowHelpFile(HomePath("FENK.HLP"));
    DbType = 'M';
    // Clearing here replaces the single blank that ShowHelpFile leaves in StartDatabase.
    StartDatabase.clear();
    DbNumber = 0;
  } else if (key == 'X') {
    QuitRequested = true;
  } else {
    // With Type1Count 2 and Type2Count 3, 'D' gives 4, which is past the Type 1 slots, so it
    // selects Type 2 slot 2.
    int number = key - 64;
    if (number < 1 || number > Type1Count + Type2Count + Type3Count) return;
    if (number <= Type1Count) {
      DbType = '1';
      DbNumber = static_cast<uint8_t>(number);
    } else if (number <= Type1Count + Type2Count) {
      DbNumber = static_cast<uint8_t>(number - Type1Count);
      DbType = '2';
      DisplayCommand = 'Q';
    } else {
      DbNumber = static_cast<uint8_t>(number - Type1Count - Type2Count);
      DbType = '3';
      DisplayCommand = 'Q';
    }
  }
}

}  // namespace fenk
