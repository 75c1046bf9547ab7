// The sysop's console: draws the local screen model (platform/screen.h) on a
// terminal and reads the local keyboard from it.
//
// Which terminal (ConsoleOpen):
//   local mode   the program's own terminal: output on standard output when
//                it is a terminal, keys from standard input when it is one.
//   remote mode  the terminal named by FENK_CONSOLE (a tty path); else
//                standard output when it is a terminal and not the caller's
//                line (keys then from standard input if it is that same
//                terminal); else nothing is drawn and there is no keyboard.
//                The caller's descriptor must be given in remote mode, so
//                that the local screen never goes to the caller.
//
// Keys come in the PC BIOS form: an ordinary key gives its code; an extended
// key gives 0 and then its scan code on the next read. Terminal sequences are
// decoded: ESC followed by a letter or digit is that Alt key (ESC h is Alt-H,
// 0 then 35), arrows, Home/End, PgUp/PgDn, Ins/Del and F1-F12 give their
// scan codes, DEL (127) is Backspace (8), NUL is Ctrl-@ (0 then 3), and an
// ESC with nothing after it
// within a moment is the Esc key (27); from a pipe, an ESC with nothing
// written after it yet is the Esc key at once. UTF-8 characters that code
// page 437 holds arrive as their code page 437 byte.
//
// For tests and end-to-end harnesses, keys can be typed without a terminal:
//   ConsoleInjectKeys(bytes)  queues terminal bytes, decoded as above;
//   FENK_LOCAL_KEYS_FD=N      ConsoleOpen reads the local keyboard from
//                             descriptor N (a pipe) instead of a terminal;
//                             the bytes are decoded as above.
#pragma once
#include <cstdint>
#include <string>

namespace fenk::platform {

// Picks the terminal, puts its input in raw mode and draws the whole screen.
// Registers ConsoleClose to run at program exit. A second call reopens.
void ConsoleOpen(bool localMode, int callerFd /* -1 if none */);
// Attaches to the given descriptors (input may be -1), for tests.
void ConsoleOpenOn(int inFd, int outFd);
// Draws the last frame, restores the terminal's modes; safe to call twice.
void ConsoleClose();

// Draws what changed in the screen model since the last refresh, moves the
// cursor, and rings the terminal's bell for new bells. Cheap when nothing
// changed; does nothing when no terminal is drawn.
void ConsoleRefresh();
bool ConsoleDrawn();

bool ConsoleKeyWaiting();
// The next key (waits for one). -1 when no key can come: no keyboard and
// nothing queued.
int ConsoleReadKey();
// Descriptor to poll for local keys while idle; -1 when there is none.
int ConsoleFd();

void ConsoleInjectKeys(const std::string& bytes);

// The Unicode text (UTF-8) of a code page 437 character as drawn.
std::string Cp437ToUtf8(uint8_t ch);

}  // namespace fenk::platform
