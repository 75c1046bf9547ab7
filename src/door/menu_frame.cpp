/*
 * Builds the box lines and draws the pieces of a database menu: the header, item rows, the pause
 * row and the feet. Rows leave AllowedKeys to their caller, while each foot appends the keys of
 * the rows it draws. A menu's keys are therefore complete only once its foot is drawn.
 */
#include "door/menu_frame.h"

#include "door/door_state.h"
#include "terminal/terminal.h"
#include "util/utilities.h"

namespace fenk {

namespace {

const int FrameInside = 72;
const std::string Vertical = "\xBA";  // ║

// A database menu row: blue "║" padded to 19, yellow key, green text.
void MenuRow(const std::string& key, const std::string& text) {
  WriteBlue(PadRight(Vertical, 19));
  WriteYellow(key);
  WriteGreen(PadRight(text, 53));
  WriteLineBlue(Vertical);
}

}  // namespace

// A corner, 72 line characters and a corner make 74 columns in all.
std::string FrameTop() { return "\xC9" + std::string(FrameInside, '\xCD') + "\xBB"; }
std::string FrameDivider() { return "\xCC" + std::string(FrameInside, '\xCD') + "\xB9"; }
std::string FrameBottom() { return "\xC8" + std::string(FrameInside, '\xCD') + "\xBC"; }
std::string FrameBlankRow() { return Vertical + std::string(FrameInside, ' ') + Vertical; }

void DbMenuHeader(const std::string& title, const std::string& subtitle, bool leadingBlank) {
  ClearScreen();
  if (leadingBlank) WriteLineBlue(" ");
  WriteLineBlue(FrameTop());
  WriteBlue(Vertical);
  WriteYellow("  \xB0\xB1");
  // 2 + 2 + 64 + 2 + 2 fills the 72 inside columns.
  WriteCyan(CenterText(title, 64));
  WriteYellow("\xB1\xB0  ");
  WriteLineBlue(Vertical);
  WriteBlue(Vertical);
  WriteCyan(CenterText(subtitle, FrameInside));
  WriteLineBlue(Vertical);
  WriteLineBlue(FrameDivider());
}

void DbMenuItem(const std::string& key, const std::string& text) { MenuRow(key, "    " + text); }

void DbMenuPauseRow() {
  WriteBlue(PadRight(Vertical, 19));
  WriteYellow("P");
  WriteGreen(PadRight("    Pause Page Toggle", 21));
  // Both branches fill 53 columns after the key, as MenuRow does: 21 + 32, or 21 + 7 + 25.
  if (PauseOn) {
    WriteWhite(PadRight("  [ON] ", 32));
  } else {
    WriteWhite("  [OFF]");
    WriteRed(PadRight(" Press (Escape) to Halt", 25));
  }
  WriteLineBlue(Vertical);
}

void MenuFootQuit() {
  MenuRow("Q", "    Quit to FENK Main Menu");
  MenuRow("X", "    Exit FENK and return to the BBS");
  WriteLineBlue(FrameBottom());
  AllowedKeys += "XxQq";
}

void MenuFootExit() {
  MenuRow("X", "    Exit FENK");
  WriteLineBlue(FrameBottom());
  AllowedKeys += "Xx";
}

void MenuFootOptions() {
  MenuRow("Q", "    Quit to Options Menu");
  MenuRow("X", "    Exit FENK");
  WriteLineBlue(FrameBottom());
  AllowedKeys += "XxQq";
}

void MenuFootQuitOrExit() {
  // Any non-empty value counts, including a single blank.
  if (!StartDatabase.empty())
    MenuFootExit();
  else
    MenuFootQuit();
}

std::string MenuSelection() {
  WriteCyan(" Selection :");
  std::string selection;
  InputRequired(AllowedKeys, selection, 0);
  // A selection read as the session ended is dropped.
  if (SessionOver) return "";
  return selection;
}

}  // namespace fenk
