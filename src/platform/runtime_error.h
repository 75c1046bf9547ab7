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

}  // namespace fenk::platform
