// The caller harness: runs a door program as a child process with a caller
// on its line, in virtual time, so that a test reads like a caller's session:
//
//   CallerSession s({.program = "fenk", .dropFile = DropFile{.graphics = "1"}});
//   ASSERT_TRUE(s.waitFor("Selection:"));
//   s.type("A");
//   s.advanceClock(std::chrono::minutes(3));
//   EXPECT_EQ(s.callerScreen().Bells(), 10);
//   s.type("X");
//   EXPECT_EQ(s.waitForExit(), 0);
//
// The child gets:
//   FENK            the home directory (a fresh temporary one unless given)
//   FENK_COM<n>     its caller line: fd:3:raw (socketpair), fd:3 (socketpair
//                   speaking telnet), stdio (a socketpair on 0 and 1) or the
//                   slave of a pty (a tty endpoint); none with comPort 0, for
//                   a host that names the line in its drop file (the line is
//                   still descriptor 3, or 0 and 1)
//   FENK_CLOCK      virtual:<clockStart>; FENK_CLOCK_CONTROL=4: the harness
//                   moves the clock with advanceClock, nothing else does
//   FENK_SCREEN_DUMP, FENK_SCREEN_SYNC_FD=5: the local screen model, dumped
//                   on request (answered when the door waits for input) and
//                   at exit; read back with localScreen()
//   FENK_LOCAL_KEYS_FD=6: keys typed on the sysop's keyboard (typeLocal),
//                   unless there is a local console
//   FENK_CONSOLE    with localConsole, the slave of a pty that plays the
//                   sysop's terminal: the door draws its local screen there
//                   (kept in consoleOutput()) and typeLocal types there
// Its current directory is workDir (the home by default), where the drop file
// is written. Standard error goes to a file (stderrText()).
//
// Every wait has a real-time safety limit (timeoutMs); a wait that runs out
// fails the test with what the caller has received so far.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "ansi_screen.h"

#ifdef FENK_BINARY_DIR
#define FENK_HARNESS_BINARY_DIR FENK_BINARY_DIR
#else
#define FENK_HARNESS_BINARY_DIR ""
#endif

struct telnet_t;

namespace fenk::test {

// The lines of "Dorinfo1.def", as a BBS writes them.
struct DropFile {
  std::string bbsName = "FENK TEST BBS";
  std::string sysopFirstName = "SAM";
  std::string sysopLastName = "SYSOP";
  std::string port = "COM1";
  std::string baud = "2400 BAUD,N,8,1";
  std::string line6 = " 0";
  std::string firstName = "JOHN";
  std::string lastName = "CALLER";
  std::string location = "SPRINGFIELD, IL";
  std::string graphics = "0";  // "1": ANSI colour
  std::string level = "100";
  std::string minutes = "60";
  std::string fileName = "DORINFO1.DEF";

  std::vector<std::string> Lines() const;
  std::string Text() const;  // CR LF after every line
};

enum class Endpoint {
  Socketpair,  // fd:N:raw
  Telnet,      // fd:N on a socket: the door speaks telnet
  Stdio,       // standard input and output
  Pty,         // a pty slave given as a device path
};

struct SessionOptions {
  std::string program = "fenk";  // a program of the build tree, or a path
  std::vector<std::string> args;
  std::string home;     // empty: a fresh temporary directory, removed at the end
  std::string workDir;  // empty: the home
  std::optional<DropFile> dropFile = DropFile{};
  std::string clockStart = "2026-12-12T10:00:00";
  Endpoint endpoint = Endpoint::Socketpair;
  int comPort = 1;  // 0: no FENK_COMn at all
  // Further files written in the working directory before the start (name,
  // bytes), such as a host's DOOR32.SYS.
  std::vector<std::pair<std::string, std::string>> files;
  // An existing connection (a socket accepted from a real client) to hand to
  // the door as its line instead of a socketpair; the endpoint then only says
  // whether it speaks telnet. The harness neither reads nor closes it.
  int lineDescriptor = -1;
  bool localConsole = false;
  std::vector<std::pair<std::string, std::string>> env;  // more settings for the child
  int timeoutMs = 30000;
  std::string binaryDir = FENK_HARNESS_BINARY_DIR;
};

// The door's local screen model as dumped by the door.
struct LocalScreen {
  bool valid = false;
  std::vector<std::string> rows;             // 25 rows of 80 characters
  std::vector<std::vector<uint8_t>> attrs;   // 25 x 80
  int cursorColumn = 0, cursorRow = 0;
  int windowLeft = 0, windowTop = 0, windowRight = 0, windowBottom = 0;
  long bells = 0;

  std::string Row(int row) const;             // 1-based
  std::string RowTrimmed(int row) const;
  uint8_t Attr(int row, int col) const;       // 1-based
  int Foreground(int row, int col) const { return Attr(row, col) & 0x0F; }
  int Background(int row, int col) const { return (Attr(row, col) >> 4) & 0x07; }
  std::string Text() const;                   // trimmed rows, one per line
  bool Contains(std::string_view text) const;
  int Count(std::string_view text) const;     // occurrences over all rows
  static LocalScreen Parse(const std::string& dump);
};

class CallerSession {
 public:
  explicit CallerSession(SessionOptions options);
  ~CallerSession();
  CallerSession(const CallerSession&) = delete;
  CallerSession& operator=(const CallerSession&) = delete;

  // Keys from the caller, as they go on the wire (in telnet mode a 0xFF is
  // doubled; line ends are sent exactly as given).
  void type(std::string_view keys);
  // Raw bytes on the caller's wire, telnet mode or not.
  void typeRaw(std::string_view bytes);
  // Keys from the sysop's keyboard: terminal sequences such as "\x1bh" (Alt-H).
  void typeLocal(std::string_view keys);
  // The caller hangs up (closes the line).
  void hangUp();
  // The caller stops reading the line (a stalled reader, a dead peer): from
  // now on what the door sends stays in the line's buffers.
  void stopReading();
  // Moves the door's clock on, once the door waits for input (so that a
  // prompt just seen and the input after it are not told apart by the clock).
  void advanceClock(std::chrono::milliseconds by);
  // Moves the clock on at once, whatever the door is doing.
  void advanceClockNow(std::chrono::milliseconds by);
  // Returns once the door waits for input (true), or has ended (false);
  // fails the test when neither happens in time.
  bool waitForInput();

  // Waits until text appears in what the caller received after the previous
  // match; fails the test (and returns false) when it does not in time.
  bool waitFor(std::string_view text);
  bool waitFor(std::string_view text, int timeoutMs);
  // As waitFor, without failing the test.
  bool tryWaitFor(std::string_view text, int timeoutMs);
  // Waits until the door has sent nothing for quietMs of real time.
  void waitQuiet(int quietMs = 200);
  // Waits for the program to end; fails the test on time-out. The exit code,
  // or -1 when it did not end or ended by a signal.
  int waitForExit();
  bool running();
  int exitCode() const { return exitCode_; }

  std::string rawReceived();   // the door's output bytes (telnet commands removed)
  std::string wireReceived();  // everything on the wire
  AnsiScreen callerScreen();   // rawReceived() shown on an ANSI terminal
  LocalScreen localScreen();   // the door's local screen model
  std::string consoleOutput(); // what the sysop's terminal got (localConsole)
  std::string stderrText();
  const std::string& home() const { return home_; }
  const std::string& workDir() const { return workDir_; }
  pid_t pid() const { return pid_; }

 private:
  void Start();
  void ReaderLoop();
  void Received(const char* data, size_t size);
  bool Reap(bool wait);
  std::string ResolveProgram() const;
  void SendToDoor(std::string_view bytes);
  enum class Sync { Answered, Ended, TimedOut };
  Sync RequestDump();

  SessionOptions options_;
  std::string home_, workDir_, tempDir_;
  bool ownsHome_ = false;
  pid_t pid_ = -1;
  int exitCode_ = -1;
  bool exited_ = false;
  int lineFd_ = -1;       // our side of the caller line
  int ptySlaveFd_ = -1;   // held open so that the pty master stays readable
  int clockFd_ = -1;
  int syncFd_ = -1;
  int localKeysFd_ = -1;
  int consoleFd_ = -1;    // master of the sysop's terminal
  int consoleSlaveFd_ = -1;
  int wakeFd_[2] = {-1, -1};
  telnet_t* telnet_ = nullptr;
  std::pair<std::string*, int> telnetTarget_{nullptr, -1};  // decoded data, line

  std::mutex mutex_;
  std::condition_variable changed_;
  std::string raw_, wire_, console_;
  size_t searchFrom_ = 0;
  bool lineClosed_ = false;
  std::atomic<bool> readingStopped_{false};
  std::thread reader_;
};

}  // namespace fenk::test
