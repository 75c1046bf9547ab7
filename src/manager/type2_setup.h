// The Type 2 setup: the definition dialog, one line dialog per record line,
// the line checks and messages, and the save (setup file, then the empty
// data, key and owner index files of a database without data).
#pragma once
#include "manager/loaded_setup.h"

namespace fenk::manager {

// The forms from the loaded Type2Setup record; LineCount recounted from
// the kinds and LineLimit set to it.
void FillType2Forms(ManagerState& state);
// Commands 102 (after a .2CL was loaded) and 106 (after ClearType2Forms
// and LineLimit := 5).
void RunType2Setup(ManagerState& state, UiPort& ui, ShellPort& shell);

}  // namespace fenk::manager
