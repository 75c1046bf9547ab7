// The frame every menu of the door is drawn in (a 74-column double-line box in
// code page 437), the menu feet, the prompt after a database menu, the help
// file viewer and the activity log.
#pragma once
#include <string>

namespace fenk {

// Box lines, 74 characters: "╔═…═╗", "╠═…═╣", "╚═…═╝" and "║ … ║" (72 blanks).
std::string FrameTop();
std::string FrameDivider();
std::string FrameBottom();
std::string FrameBlankRow();

// Clears the screen and draws the top of a database menu: title centred in
// 64 between "  ░▒" and "▒░  ", subtitle ("Options Menu", "Display
// Selection Menu") centred in 72, then the divider. Without leadingBlank the
// blank line above the frame is left out.
void DbMenuHeader(const std::string& title, const std::string& subtitle, bool leadingBlank = true);
// One row: the key in yellow after a blue "║" padded to 19, the text in green
// after four blanks, padded (or cut) to 53. The caller appends the key's two
// cases to AllowedKeys.
void DbMenuItem(const std::string& key, const std::string& text);
// The "P" row of every display menu, showing the state of PauseOn. Like
// DbMenuItem, the caller appends "Pp" to AllowedKeys.
void DbMenuPauseRow();
// The closing rows and bottom line; each appends its keys to AllowedKeys.
void MenuFootQuit();     // Q "Quit to FENK Main Menu", X "Exit FENK and return to the BBS"
void MenuFootExit();     // X "Exit FENK"
void MenuFootOptions();  // Q "Quit to Options Menu", X "Exit FENK"
// MenuFootExit when StartDatabase is not empty, else MenuFootQuit.
void MenuFootQuitOrExit();
// " Selection :" in cyan, then one key among AllowedKeys (empty when the
// session ended).
std::string MenuSelection();

// Shows a text file 22 lines a page, then "Help Done" in red. Sets
// StopListing and StartDatabase := " ".
void ShowHelpFile(const std::string& path);

// Appends one line to HomeDir's FENK.Log, unless LocalMode. A log that cannot
// be opened or created loses the line silently.
void WriteLog(const std::string& line);
// The same in a local session too: for what the sysop must find in the log.
void WriteLogAlways(const std::string& line);

}  // namespace fenk
