/*
 * Pages a text file to the caller 22 lines at a time, cutting lines to 80 columns, and leaves
 * StopListing set afterwards. An Escape at a page prompt ends the paging early.
 */
#include "door/door_state.h"
#include "door/menu_frame.h"
#include "door/prompts.h"
#include "terminal/terminal.h"
#include "util/utilities.h"

namespace fenk {

void ShowHelpFile(const std::string& path) {
  const int linesPerPage = 22;
  std::string name = path.size() > 92 ? path.substr(0, 92) : path;
  StopListing = false;
  int count = 0;
  TextFile file;
  if (OpenTextShared('R', name, file)) {
    std::string line;
    while (!StopListing && !TextEof(file) && !SessionOver) {
      if (!ReadTextLine(file, line)) break;
      if (line.size() > 80) line.resize(80);
      WriteLineGreen(line);
      if (++count == linesPerPage) {
        PressEnterOrEscape();
        count = 0;
      }
    }
    // A page that just filled was already prompted for.
    if (count != 0) PressEnter();
    CloseText(file);
  }
  StopListing = true;
  StartDatabase.assign(1, ' ');
  WriteLineRed("Help Done");
}

}  // namespace fenk
