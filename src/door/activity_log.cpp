#include "door/door_state.h"
#include "door/menu_frame.h"
#include "terminal/terminal.h"
#include "util/utilities.h"

namespace fenk {

void WriteLog(const std::string& line) {
  if (LocalMode) return;
  TextFile file;
  if (!OpenTextShared('A', HomePath("FENK.Log"), file)) return;
  WriteText(file, line + "\r\n");
  CloseText(file);
}

}  // namespace fenk
