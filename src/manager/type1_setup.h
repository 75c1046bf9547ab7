// The Type 1 setup: the definition and key dialogs, their checks and
// messages, and the save (setup file, then the empty data and index files of
// a database without data).
#pragma once
#include "manager/loaded_setup.h"

namespace fenk::manager {

// The forms from the loaded Type1Setup record.
void FillType1Forms(ManagerState& state);
// Commands 102 (after a .1CL was loaded) and 105 (after ClearType1Forms).
void RunType1Setup(ManagerState& state, UiPort& ui, ShellPort& shell);

}  // namespace fenk::manager
