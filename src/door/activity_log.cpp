/*
 * Appends CR LF lines to FENK.Log in the home directory, opened shared; WriteLog skips local mode,
 * and a failed open drops the line.
 */
#include "door/door_state.h"
#include "door/menu_frame.h"
#include "terminal/terminal.h"
#include "util/utilities.h"

namespace fenk {

void WriteLog(const std::string& line) {
  if (!LocalMode) WriteLogAlways(line);
}

void WriteLogAlways(const std::string& line) {
  TextFile file;
  if (!OpenTextShared('A', HomePath("FENK.Log"), file)) return;
  WriteText(file, line + "\r\n");
  CloseText(file);
}

}  // namespace fenk
