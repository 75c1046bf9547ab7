// The run-time error report and the program's single way out.
//
// The code location "XXXX:YYYY" is the caller's return address taken as an
// offset into the executable image that holds it (so it is the same from run
// to run despite address randomisation), split into its upper and lower 16
// bits, both in upper-case hex.
#include "platform/runtime_error.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/screen.h"

namespace fenk::platform {
namespace {

std::vector<void (*)()>& Hooks() {
  static std::vector<void (*)()> hooks;
  return hooks;
}

bool exiting = false;
ExitTrap exitTrap = nullptr;

// Runs every hook once, last registered first; a hook that ends the program
// itself does not run the others twice.
void RunHooks() {
  if (exiting) return;
  exiting = true;
  std::vector<void (*)()>& hooks = Hooks();
  while (!hooks.empty()) {
    void (*hook)() = hooks.back();
    hooks.pop_back();
    hook();
  }
}

std::string CodeLocation(const void* address) {
  uintptr_t offset = reinterpret_cast<uintptr_t>(address);
  Dl_info info{};
  if (dladdr(address, &info) != 0 && info.dli_fbase != nullptr)
    offset -= reinterpret_cast<uintptr_t>(info.dli_fbase);
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>((offset >> 16) & 0xFFFF),
                static_cast<unsigned>(offset & 0xFFFF));
  return text;
}

}  // namespace

void AtProgramExit(void (*hook)()) {
  for (void (*h)() : Hooks())
    if (h == hook) return;
  Hooks().push_back(hook);
}

void SetExitTrap(ExitTrap trap) { exitTrap = trap; }

[[noreturn]] void ExitProgram(int code) {
  if (exitTrap != nullptr) exitTrap(code);
  RunHooks();
  std::fflush(nullptr);
  std::exit(code);
}

[[noreturn]] __attribute__((noinline)) void RuntimeError(int code) {
  const std::string where = CodeLocation(__builtin_return_address(0));
  if (screen::WhereX() != 1) screen::WriteLn();
  screen::WriteLn("Runtime error " + std::to_string(code) + " at " + where);
  ExitProgram(code);
}

}  // namespace fenk::platform
