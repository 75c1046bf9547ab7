// Signals that end the session the way a dropped caller does: SIGTERM and
// SIGHUP always, SIGINT in a remote session (in a local one the sysop's
// Ctrl-C is a key; a SIGINT then comes from outside and keeps its default).
// The handler only notes the signal. From then on the caller line reports no
// carrier, so the door leaves by its ordinary carrier-lost way: files closed,
// port closed, status area removed, exit code 0. Blocking waits return early
// when a signal arrives (EINTR) and so notice it at once.
#pragma once

namespace fenk {

// Installs the handlers (OpenComPort does this for the session).
void CatchStopSignals(bool remote);
// Puts back what CatchStopSignals replaced and forgets a signal seen (tests).
void ReleaseStopSignals();
// The number of the stop signal received, 0 while none.
int StopSignalled();

}  // namespace fenk
