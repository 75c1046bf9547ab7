// The door's program body: start-up, the command line, the loading of the
// setups, the main loop, the main menu and the ending. fenk and fenkfos both
// call RunDoor after choosing their serial layer.
#pragma once
#include <string>
#include <vector>

namespace fenk {

// A local session without a keyboard (no drop file names a caller and
// standard input is no terminal): nobody could ever answer, so the door ends
// at once with this exit code.
constexpr int NoLocalKeyboardExit = 1;

// The whole run; returns the program's exit code: 0, or NoLocalKeyboardExit.
int RunDoor(int argc, char** argv);

// HomeDir from the environment variable FENK (a final separator dropped),
// else the current directory.
void TakeHomeDir();
// FENK.TTL and every *.1CL, *.2CL, *.3CL of HomeDir into the slots. False
// when FENK.TTL is missing (the door then ends). A setup file that cannot be
// read ends the program with the run-time error report. Setups beyond the
// ninth of a type are ignored.
bool LoadSetups();
// "/M" and the database argument (arguments without the program name).
void EvaluateCommandLine(const std::vector<std::string>& args);
// The database argument ("PHONES.2", "phones.2cl"): sets DbType, DbNumber and
// StartDatabase. An argument that names no setup is treated as absent.
void EvaluateDatabaseArgument(const std::string& argument);

// The main loop until QuitRequested or SessionOver.
void MainLoop();
// One pass of the main loop.
void MainLoopPass();
// The main menu and the caller's choice.
void MainMenu();

// The closing text written on the local screen at the end.
std::string ClosingText();

}  // namespace fenk
