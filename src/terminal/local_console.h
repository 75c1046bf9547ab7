// The sysop's side as the terminal uses it: the local keyboard (PC BIOS key
// codes: 0 and then the scan code for extended keys) and showing the local
// screen model on the sysop's terminal.
#pragma once

namespace fenk {

bool LocalKeyWaiting();
char LocalReadKey();       // waits for a key
void RefreshLocalScreen(); // draws what changed on the local screen model
// Whether keys can come from the sysop: a keyboard, or keys already queued.
bool LocalKeyboardPresent();

}  // namespace fenk
