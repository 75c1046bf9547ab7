/*
 * Installs handlers for SIGTERM, SIGHUP and, when remote, SIGINT that only store the signal number
 * for StopSignalled to report; ReleaseStopSignals restores the saved dispositions and clears it.
 */
#include "terminal/stop_signal.h"

#include <signal.h>

namespace fenk {
namespace {

volatile sig_atomic_t stopSignal = 0;

constexpr int Caught[] = {SIGTERM, SIGHUP, SIGINT};
struct sigaction previous[3];
bool installed[3] = {};

void OnStopSignal(int number) { stopSignal = number; }

}  // namespace

void CatchStopSignals(bool remote) {
  for (int i = 0; i < 3; ++i) {
    if (Caught[i] == SIGINT && !remote) continue;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a wait in progress returns with EINTR
    struct sigaction old {};
    if (sigaction(Caught[i], &action, &old) != 0) continue;
    // Only the first install saves the old action, so a repeat call never records this handler as
    // the one to restore.
    if (!installed[i]) previous[i] = old;
    installed[i] = true;
  }
}

void ReleaseStopSignals() {
  for (int i = 0; i < 3; ++i) {
    if (installed[i]) sigaction(Caught[i], &previous[i], nullptr);
    installed[i] = false;
  }
  stopSignal = 0;
}

int StopSignalled() { return stopSignal; }

}  // namespace fenk
