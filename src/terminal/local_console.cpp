/*
 * Passes the terminal's local keyboard and screen calls straight through to the platform console.
 */
#include "terminal/local_console.h"

#include "platform/console.h"

namespace fenk {

bool LocalKeyWaiting() { return platform::ConsoleKeyWaiting(); }

char LocalReadKey() {
  const int key = platform::ConsoleReadKey();
  // A negative result from the platform console comes back as the key 0.
  return static_cast<char>(key < 0 ? 0 : key);
}

void RefreshLocalScreen() { platform::ConsoleRefresh(); }

bool LocalKeyboardPresent() { return platform::ConsoleFd() >= 0 || platform::ConsoleKeyWaiting(); }

}  // namespace fenk
