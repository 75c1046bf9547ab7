#include "terminal/local_console.h"

namespace fenk {

bool LocalKeyWaiting() { return false; }
char LocalReadKey() { return '\0'; }
void RefreshLocalScreen() {}

}  // namespace fenk
