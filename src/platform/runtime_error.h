// The run-time error report: "Runtime error N at XXXX:YYYY" on the local
// screen, then the program ends with exit code N. Used for file errors that
// nothing else handles.
#pragma once
#include <string>

namespace fenk::platform {

[[noreturn]] void RuntimeError(int code);

// Hooks run before the process ends through RuntimeError or ExitProgram (the
// local screen renderer draws its last frame, terminals are restored).
void AtProgramExit(void (*hook)());
[[noreturn]] void ExitProgram(int code);

// A harness that feeds many inputs to one process (the fuzz targets) takes
// the program's end here instead: the trap is called with the exit code in
// place of the hooks and the exit, and must not return (it throws). nullptr
// restores the plain exit.
using ExitTrap = void (*)(int code);
void SetExitTrap(ExitTrap trap);

}  // namespace fenk::platform
