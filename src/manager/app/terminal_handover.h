// The sysop's terminal around the screen library's full-screen session.
//
//   SaveStartModes      before the library starts: the terminal modes and
//                       descriptor flags to leave behind at the end.
//   SuspendScreen       before a child program: save the modes and flags as
//                       they are (the library's), leave the alternate
//                       screen, stop mouse tracking, show the cursor, put
//                       the start modes back.
//   ResumeScreen        after it: exactly the saved modes and flags, the
//                       alternate screen and mouse tracking again; the
//                       caller redraws.
//   RestoreTerminal     on every way out: the start modes, the normal
//                       screen, the cursor, no mouse tracking. Safe to call
//                       more than once.
//   CatchEndSignals     SIGTERM and SIGHUP only note the signal; the event
//                       loop ends the program cleanly (EndOnSignal).
//   ReportAtExit        registered with the platform's exit hooks: restores
//                       the terminal and prints what a fatal report drew on
//                       the (undrawn) local screen model, so the sysop can
//                       read it after the program ended.
#pragma once

namespace fenk::manager::ui {

void SaveStartModes();
void SuspendScreen();
void ResumeScreen();
void RestoreTerminal();

void CatchEndSignals();
// The signal caught, 0 when none.
int CaughtEndSignal();

// Marks the local screen model as empty, so that only a fatal report drawn
// after this is printed at exit; registers the exit hook.
void ReportAtExit();

}  // namespace fenk::manager::ui
