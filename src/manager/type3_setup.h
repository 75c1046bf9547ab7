// The Type 3 setup (the definition dialog and one or two fields pages over
// the sysop's dBase table, the handling rules and their messages, the save
// with the empty index files) and the Type 3 index build.
#pragma once
#include "manager/loaded_setup.h"

namespace fenk::manager {

// The forms from the loaded Type3Setup record (all twenty rows).
void FillType3Forms(ManagerState& state);
// Commands 102 (after a .3CL was loaded) and 120 (after ClearType3Forms).
void RunType3Setup(ManagerState& state, UiPort& ui);
// Command 109, after the selector loaded a .3CL: re-makes the key indexes
// (on Yes when they hold keys) and fills them from the table at DbfPath.
void BuildType3Index(ManagerState& state, UiPort& ui);

}  // namespace fenk::manager
