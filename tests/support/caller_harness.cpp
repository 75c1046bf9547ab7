/*
 * Runs a door program as a child process and plays its caller. Start makes a temporary home,
 * writes the drop file and any extra files, sets up the caller line (pty, socket pair, stdio or a
 * handed-over descriptor) and pipes for the virtual clock, local keys and a dump sync socket, then
 * forks and executes the program with FENK_* settings. A reader thread polls the line and the
 * console. Under mutex_ it appends bytes to wire_ (as they arrived) and raw_ (after telnet
 * decoding when telnet is used), then notifies changed_. Tests type keys, advance the clock, wait
 * for text, quiet or exit, and ask for local screen dumps. waitFor consumes matches in order
 * through searchFrom_.
 */
#include "caller_harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libtelnet.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace fenk::test {
namespace fs = std::filesystem;
namespace {

// These are the descriptor numbers the child sees, and the FENK_* variables name them. In the
// child, every descriptor above ChildLocalKeysFd is closed before exec.
constexpr int ChildLineFd = 3, ChildClockFd = 4, ChildSyncFd = 5, ChildLocalKeysFd = 6;

// What a telnet client agrees to when the door asks: the door echoes and
// both sides suppress go-ahead.
const telnet_telopt_t ClientOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

// Renders bytes for failure messages. LF shows as "\n" followed by a real newline, so the output
// follows the door's lines. CR shows as "\r", and other control and non-ASCII bytes show as \xNN.
std::string Printable(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const uint8_t ch = static_cast<uint8_t>(c);
    if (ch == '\n') {
      out += "\\n\n";
    } else if (ch == '\r') {
      out += "\\r";
    } else if (ch < 32 || ch >= 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", ch);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

// Retries partial writes and EINTR. It stops quietly on any other error or a zero-byte write, for
// instance after the child has closed its end (SIGPIPE is ignored).
void WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void MakeRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return;
  // Raw mode passes bytes through the pty unchanged, with no echo and no CR/LF translation.
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
}

// A pty pair: master and slave descriptors and the slave's path.
bool OpenPty(int& master, int& slave, std::string& path) {
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
  char name[128];
  if (ptsname_r(master, name, sizeof name) != 0) return false;
  path = name;
  slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return false;
  // The harness keeps the slave open itself. A pty master therefore never reads as closed while
  // the session holds it (see waitForExit and hangUp).
  MakeRaw(slave);
  return true;
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  // Resetting to -1 makes a second close, such as from the destructor, do nothing.
  fd = -1;
}

void TelnetEvent(telnet_t*, telnet_event_t* event, void* userData) {
  // userData is the pair of the decoded-text buffer and the line descriptor. Decoded data is
  // appended to the buffer, and bytes libtelnet wants sent (option answers, escaped keys) are
  // written to the line. Callers hold mutex_ while libtelnet runs.
  auto* sink = static_cast<std::pair<std::string*, int>*>(userData);
  if (event->type == TELNET_EV_DATA) sink->first->append(event->data.buffer, event->data.size);
  if (event->type == TELNET_EV_SEND) WriteAll(sink->second, std::string_view(event->data.buffer, event->data.size));
}

}  // namespace

// ---- DropFile ---------------------------------------------------------------

std::vector<std::string> DropFile::Lines() const {
  // Thirteen lines in this fixed order, the last always "0".
  return {bbsName, sysopFirstName, sysopLastName, port, baud, line6, firstName, lastName, location, graphics,
          level, minutes, "0"};
}

std::string DropFile::Text() const {
  std::string out;
  // Every line ends in CR LF, including the last.
  for (const std::string& line : Lines()) out += line + "\r\n";
  return out;
}

// ---- LocalScreen ------------------------------------------------------------

std::string LocalScreen::Row(int row) const {
  if (row < 1 || row > static_cast<int>(rows.size())) return std::string();
  return rows[static_cast<size_t>(row - 1)];
}

std::string LocalScreen::RowTrimmed(int row) const {
  std::string out = Row(row);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

uint8_t LocalScreen::Attr(int row, int col) const {
  // Out-of-range positions give attribute 0.
  if (row < 1 || row > static_cast<int>(attrs.size()) || col < 1 || col > 80) return 0;
  return attrs[static_cast<size_t>(row - 1)][static_cast<size_t>(col - 1)];
}

std::string LocalScreen::Text() const {
  std::vector<std::string> lines;
  for (int r = 1; r <= static_cast<int>(rows.size()); ++r) lines.push_back(RowTrimmed(r));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

bool LocalScreen::Contains(std::string_view text) const { return Count(text) > 0; }

// Matches may overlap because the search resumes one byte after each hit: "aa" occurs three times
// in "aaaa".
int LocalScreen::Count(std::string_view text) const {
  int count = 0;
  for (const std::string& row : rows)
    for (size_t pos = row.find(text); pos != std::string::npos; pos = row.find(text, pos + 1)) ++count;
  return count;
}

// Expects a "FENK-SCREEN 1" line, then labelled numbers (each label is read into word and
// dropped): cursor column and row, window left, top, right and bottom, and the bell count. Then
// come rows of 320 hex digits, 80 character bytes followed by 80 attribute bytes. A wrong header
// or a short row gives an invalid screen, and so do fewer than 25 rows.
LocalScreen LocalScreen::Parse(const std::string& dump) {
  LocalScreen s;
  std::istringstream in(dump);
  std::string header;
  if (!std::getline(in, header) || header != "FENK-SCREEN 1") return s;
  std::string word;
  in >> word >> s.cursorColumn >> s.cursorRow >> word >> s.windowLeft >> s.windowTop >> s.windowRight >>
      s.windowBottom >> word >> s.bells;
  std::string line;
  // Consumes the rest of the numbers line so the first row is read whole.
  std::getline(in, line);
  const auto hex = [](const std::string& text, size_t at) {
    return static_cast<uint8_t>(std::stoi(text.substr(at, 2), nullptr, 16));
  };
  while (std::getline(in, line) && s.rows.size() < 25) {
    if (line.size() < 320) return LocalScreen{};
    std::string text;
    std::vector<uint8_t> attr;
    for (size_t i = 0; i < 80; ++i) text += static_cast<char>(hex(line, i * 2));
    for (size_t i = 0; i < 80; ++i) attr.push_back(hex(line, 160 + i * 2));
    s.rows.push_back(text);
    s.attrs.push_back(attr);
  }
  s.valid = s.rows.size() == 25;
  return s;
}

// ---- CallerSession ----------------------------------------------------------

CallerSession::CallerSession(SessionOptions options) : options_(std::move(options)) {
  // A program that has ended leaves its pipes and sockets closed; writing to
  // them must fail, not kill the test.
  signal(SIGPIPE, SIG_IGN);
  // Start reports setup failures with ADD_FAILURE and returns early, so construction itself never
  // fails.
  Start();
}

CallerSession::~CallerSession() {
  if (pid_ > 0 && !exited_) {
    // The child is killed and waited for, so the destructor does not wait on a program still
    // running.
    kill(pid_, SIGKILL);
    Reap(true);
  }
  // ReaderLoop returns only on a wake byte or a poll error, so without this byte join would not
  // return.
  if (wakeFd_[1] >= 0) WriteAll(wakeFd_[1], "x");
  if (reader_.joinable()) reader_.join();
  for (int* fd : {&lineFd_, &ptySlaveFd_, &clockFd_, &syncFd_, &localKeysFd_, &consoleFd_, &consoleSlaveFd_,
                  &wakeFd_[0], &wakeFd_[1]})
    CloseFd(*fd);
  if (telnet_) telnet_free(telnet_);
  std::error_code ec;
  if (!tempDir_.empty()) fs::remove_all(tempDir_, ec);
}

std::string CallerSession::ResolveProgram() const {
  const std::string& name = options_.program;
  // A name with a slash is used as given. Otherwise the known build subdirectories are tried, then
  // the whole build tree. As a last resort binaryDir/name is returned even if it does not exist,
  // so execve fails and the child exits with 127.
  if (name.find('/') != std::string::npos) return name;
  fs::path binaryDir = options_.binaryDir;
  if (binaryDir.empty()) {
    std::error_code ec;
    // Test programs live in <build>/tests.
    binaryDir = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path();
  }
  for (const char* sub : {"src/door/app", "src/terminal/probe", "src/manager/app", "src/tools", "src", "."}) {
    const fs::path candidate = binaryDir / sub / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(binaryDir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file() && it->path().filename() == name && access(it->path().c_str(), X_OK) == 0)
      return it->path().string();
  return (binaryDir / name).string();
}

void CallerSession::Start() {
  char tmpl[] = "/tmp/fenk-session-XXXXXX";
  if (!mkdtemp(tmpl)) {
    ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    return;
  }
  tempDir_ = tmpl;
  home_ = options_.home;
  if (home_.empty()) {
    home_ = tempDir_ + "/home";
    fs::create_directories(home_);
  }
  workDir_ = options_.workDir.empty() ? home_ : options_.workDir;
  if (options_.dropFile) {
    std::ofstream out(fs::path(workDir_) / options_.dropFile->fileName, std::ios::binary);
    out << options_.dropFile->Text();
  }
  // Extra files are written into the working directory byte for byte.
  for (const auto& [name, bytes] : options_.files) std::ofstream(fs::path(workDir_) / name, std::ios::binary) << bytes;

  // The caller line.
  int childLine = -1;
  std::string lineSetting;
  if (options_.lineDescriptor >= 0) {
    // A handed-over descriptor is duplicated for the child, and lineFd_ stays -1, so the harness
    // neither reads nor types on it.
    childLine = fcntl(options_.lineDescriptor, F_DUPFD_CLOEXEC, 0);
    lineSetting = "fd:" + std::to_string(ChildLineFd) + (options_.endpoint == Endpoint::Telnet ? "" : ":raw");
  } else if (options_.endpoint == Endpoint::Pty) {
    std::string path;
    if (!OpenPty(lineFd_, ptySlaveFd_, path)) {
      ADD_FAILURE() << "cannot open a pty: " << std::strerror(errno);
      return;
    }
    lineSetting = path;
  } else {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
      ADD_FAILURE() << "socketpair: " << std::strerror(errno);
      return;
    }
    lineFd_ = sv[0];
    childLine = sv[1];
    lineSetting = options_.endpoint == Endpoint::Stdio    ? "stdio"
                  : options_.endpoint == Endpoint::Telnet ? "fd:" + std::to_string(ChildLineFd)
                                                          : "fd:" + std::to_string(ChildLineFd) + ":raw";
  }
  // telnetTarget_ is a member because libtelnet keeps its address for every later event, so it
  // must live as long as telnet_.
  if (options_.endpoint == Endpoint::Telnet && lineFd_ >= 0) {
    telnetTarget_ = {&raw_, lineFd_};
    telnet_ = telnet_init(ClientOptions, TelnetEvent, 0, &telnetTarget_);
  }

  int clockPipe[2], keysPipe[2], sync[2];
  if (pipe2(clockPipe, O_CLOEXEC) != 0 || pipe2(keysPipe, O_CLOEXEC) != 0 ||
      socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sync) != 0 || pipe2(wakeFd_, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  // The harness keeps the write ends of the clock and keys pipes and one end of the sync socket.
  // The other ends go to the child.
  clockFd_ = clockPipe[1];
  localKeysFd_ = keysPipe[1];
  syncFd_ = sync[0];

  std::string consolePath;
  if (options_.localConsole && !OpenPty(consoleFd_, consoleSlaveFd_, consolePath)) {
    ADD_FAILURE() << "cannot open a pty for the console";
    return;
  }

  // The child's stderr, and its stdout unless the line is stdio, goes to this file, which
  // stderrText reads.
  const std::string errPath = tempDir_ + "/stderr.txt";
  const int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

  // Environment: ours without any FENK setting, then the session's.
  std::vector<std::string> env;
  // Inherited FENK variables are dropped so that the host environment cannot steer the session.
  // The session's own settings follow, with options_.env added last.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "FENK", 4) != 0) env.emplace_back(*e);
  env.push_back("FENK=" + home_);
  if (options_.comPort > 0) env.push_back("FENK_COM" + std::to_string(options_.comPort) + "=" + lineSetting);
  env.push_back("FENK_CLOCK=virtual:" + options_.clockStart);
  env.push_back("FENK_CLOCK_CONTROL=" + std::to_string(ChildClockFd));
  env.push_back("FENK_SCREEN_DUMP=" + tempDir_ + "/screen.dump");
  env.push_back("FENK_SCREEN_SYNC_FD=" + std::to_string(ChildSyncFd));
  // The sysop types on the console's terminal when there is one, else on a pipe.
  if (consolePath.empty())
    env.push_back("FENK_LOCAL_KEYS_FD=" + std::to_string(ChildLocalKeysFd));
  else
    env.push_back("FENK_CONSOLE=" + consolePath);
  for (const auto& [name, value] : options_.env) env.push_back(name + "=" + value);

  const std::string program = ResolveProgram();
  std::vector<std::string> args{program};
  args.insert(args.end(), options_.args.begin(), options_.args.end());
  // argv and envp are built before fork because the child may only make async-signal-safe calls.
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string dir = workDir_;
  const bool stdioLine = options_.endpoint == Endpoint::Stdio;

  pid_ = fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls from here on.
    if (chdir(dir.c_str()) != 0) _exit(126);
    // Every needed descriptor is first copied to 100 or above. This keeps the dup2 calls onto 0 to
    // 6 below from overwriting a source that a later dup2 still needs, such as a pipe end that
    // happens to be descriptor 4.
    const int high = 100;
    const int line = childLine >= 0 ? fcntl(childLine, F_DUPFD, high) : -1;
    const int clockRead = fcntl(clockPipe[0], F_DUPFD, high);
    const int syncChild = fcntl(sync[1], F_DUPFD, high);
    const int keysRead = fcntl(keysPipe[0], F_DUPFD, high);
    const int err = errFd >= 0 ? fcntl(errFd, F_DUPFD, high) : -1;
    const int null = open("/dev/null", O_RDWR);
    if (stdioLine) {
      dup2(line, 0);
      dup2(line, 1);
    } else {
      dup2(null, 0);
      dup2(err >= 0 ? err : null, 1);
      if (line >= 0) dup2(line, ChildLineFd);
    }
    dup2(err >= 0 ? err : null, 2);
    dup2(clockRead, ChildClockFd);
    dup2(syncChild, ChildSyncFd);
    dup2(keysRead, ChildLocalKeysFd);
    // This closes the copies at 100 and up and any harness descriptors the child still holds,
    // leaving only 0 to 6.
    for (int fd = ChildLocalKeysFd + 1; fd < 1024; ++fd) close(fd);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The parent drops the child's ends, so the harness sees end of file once the child ends.
  if (childLine >= 0) close(childLine);
  close(clockPipe[0]);
  close(keysPipe[0]);
  close(sync[1]);
  if (errFd >= 0) close(errFd);
  if (pid_ < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return;
  }
  // Without an owned line there is nothing to wait on, so waits treat the line as already closed.
  lineClosed_ = lineFd_ < 0;  // a handed-over connection is not ours to read
  reader_ = std::thread([this] { ReaderLoop(); });
}

void CallerSession::Received(const char* data, size_t size) {
  // wire_ keeps every byte received. With telnet, raw_ gets only the decoded data through
  // TelnetEvent, and telnet_recv may write option answers back to the line.
  std::lock_guard<std::mutex> lock(mutex_);
  wire_.append(data, size);
  if (telnet_)
    telnet_recv(telnet_, data, size);
  else
    raw_.append(data, size);
}

void CallerSession::ReaderLoop() {
  bool lineOpen = lineFd_ >= 0, consoleOpen = consoleFd_ >= 0;
  for (;;) {
    // A descriptor of -1 makes poll skip that entry. The one-second timeout only re-checks
    // readingStopped_ and the open flags. While reading is stopped, the door's output stays unread
    // in the line, which waitQuiet counts.
    pollfd p[3] = {{wakeFd_[0], POLLIN, 0}, {lineOpen && !readingStopped_ ? lineFd_ : -1, POLLIN, 0},
                   {consoleOpen ? consoleFd_ : -1, POLLIN, 0}};
    const int r = poll(p, 3, 1000);
    if (r < 0 && errno == EINTR) continue;
    // A wake byte or a poll error ends the thread.
    if (r < 0 || (p[0].revents & POLLIN)) return;
    char buf[4096];
    if (p[1].revents && !readingStopped_) {
      const ssize_t n = read(lineFd_, buf, sizeof buf);
      if (n > 0) {
        Received(buf, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        lineOpen = false;
        std::lock_guard<std::mutex> lock(mutex_);
        lineClosed_ = true;
      }
      changed_.notify_all();
    }
    if (p[2].revents) {
      const ssize_t n = read(consoleFd_, buf, sizeof buf);
      if (n > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        console_.append(buf, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        consoleOpen = false;
      }
      changed_.notify_all();
    }
  }
}

void CallerSession::SendToDoor(std::string_view bytes) {
  // Without an owned line, keys are dropped.
  if (lineFd_ < 0) return;
  WriteAll(lineFd_, bytes);
}

void CallerSession::type(std::string_view keys) {
  // telnet_send escapes the keys for telnet and writes them through TelnetEvent. The lock is
  // needed because the reader thread also drives telnet_.
  if (telnet_) {
    std::lock_guard<std::mutex> lock(mutex_);
    telnet_send(telnet_, keys.data(), keys.size());
    return;
  }
  SendToDoor(keys);
}

// Bypasses telnet encoding even on a telnet line.
void CallerSession::typeRaw(std::string_view bytes) { SendToDoor(bytes); }

void CallerSession::typeLocal(std::string_view keys) {
  // With a local console the sysop's keys go to its pty, otherwise to the local keys pipe.
  WriteAll(options_.localConsole ? consoleFd_ : localKeysFd_, keys);
}

void CallerSession::hangUp() {
  if (lineFd_ < 0) return;
  // A pty hangs up only when the harness closes both its master and its slave, and the reader
  // polling the master must be stopped first.
  if (options_.endpoint == Endpoint::Pty) {
    // The reader must let go of the master before it is closed.
    WriteAll(wakeFd_[1], "x");
    if (reader_.joinable()) reader_.join();
    char drain;
    // The wake byte is drained so the restarted reader does not quit on it at once.
    while (read(wakeFd_[0], &drain, 1) == 1) {
      pollfd p{wakeFd_[0], POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) break;
    }
    CloseFd(ptySlaveFd_);
    CloseFd(lineFd_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      lineClosed_ = true;
    }
    // The new reader finds lineFd_ at -1 and only watches the console and the wake pipe.
    reader_ = std::thread([this] { ReaderLoop(); });
    return;
  }
  // For a socket, shutdown gives the door end of file while the descriptor stays open, and the
  // reader then marks the line closed.
  shutdown(lineFd_, SHUT_RDWR);
}

void CallerSession::stopReading() { readingStopped_ = true; }

void CallerSession::advanceClock(std::chrono::milliseconds by) {
  // The clock moves only once the door waits for input, so no time passes while it is still
  // working. For 1500 ms, advanceClockNow sends "+1500\n".
  if (waitForInput()) advanceClockNow(by);
}

void CallerSession::advanceClockNow(std::chrono::milliseconds by) {
  WriteAll(clockFd_, "+" + std::to_string(by.count()) + "\n");
}

CallerSession::Sync CallerSession::RequestDump() {
  // Once the child has ended, no request is sent.
  if (Reap(false) || syncFd_ < 0) return Sync::Ended;
  // Drop a late answer to an earlier request, then ask.
  char stale[16];
  for (;;) {
    pollfd p{syncFd_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || read(syncFd_, stale, sizeof stale) <= 0) break;
  }
  // The request is the single byte "d", and a one-byte reply means the door answered.
  WriteAll(syncFd_, "d");
  pollfd p{syncFd_, POLLIN, 0};
  const int r = poll(&p, 1, options_.timeoutMs);
  char answer = 0;
  const ssize_t n = r > 0 ? read(syncFd_, &answer, 1) : -1;
  if (n == 1) return Sync::Answered;
  // End of file, or a reset when the program ended with the request unread:
  // either way its exit dump is complete.
  if (n == 0 || (r > 0 && n < 0)) {
    Reap(true);
    return Sync::Ended;
  }
  // poll gave nothing within timeoutMs.
  return Sync::TimedOut;
}

bool CallerSession::waitForInput() {
  // An ended program returns false without a test failure, and only a timeout fails the test.
  const Sync sync = RequestDump();
  if (sync == Sync::TimedOut)
    ADD_FAILURE() << "the door did not come to wait for input; the caller received:\n"
                  << Printable(rawReceived());
  return sync == Sync::Answered;
}

bool CallerSession::Reap(bool wait) {
  // Once exited, the result stays true. A non-blocking call polls, and wait blocks until the child
  // ends. A child killed by a signal gets exit code -1.
  if (pid_ <= 0 || exited_) return exited_;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, wait ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    exited_ = true;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return exited_;
}

bool CallerSession::running() { return pid_ > 0 && !Reap(false); }

bool CallerSession::tryWaitFor(std::string_view text, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::optional<std::chrono::steady_clock::time_point> endedAt;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // The search starts after the last match, so each match consumes text: finding a 3-byte text
    // at offset 10 sets searchFrom_ to 13.
    const size_t pos = raw_.find(text, searchFrom_);
    if (pos != std::string::npos) {
      searchFrom_ = pos + text.size();
      return true;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // Once the program has ended, what it sent is read within a moment.
    if (!endedAt) {
      // mutex_ is released around Reap. After the program ends, the search goes on until the line
      // closes or for 300 ms.
      lock.unlock();
      if (Reap(false)) endedAt = now;
      lock.lock();
    } else if (lineClosed_ || now - *endedAt > std::chrono::milliseconds(300)) {
      return false;
    }
    // Wakes when the reader notifies, or every 20 ms to re-check the deadline and the child.
    changed_.wait_for(lock, std::chrono::milliseconds(20));
  }
}

bool CallerSession::waitFor(std::string_view text) { return waitFor(text, options_.timeoutMs); }

bool CallerSession::waitFor(std::string_view text, int timeoutMs) {
  // On failure, searchFrom_ is unchanged, and the report shows what arrived since the last match
  // along with the rendered caller screen.
  if (tryWaitFor(text, timeoutMs)) return true;
  std::string received;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    received = raw_.substr(searchFrom_);
  }
  ADD_FAILURE() << "waited for \"" << Printable(text) << "\"" << (exited_ ? " (the program has ended)" : "")
                << "; received since the last match:\n"
                << Printable(received) << "\ncaller's screen:\n"
                << callerScreen().Text();
  return false;
}

// Returns once nothing new has arrived for quietMs. At timeoutMs it gives up without a failure.
void CallerSession::waitQuiet(int quietMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.timeoutMs);
  std::unique_lock<std::mutex> lock(mutex_);
  // Once the caller stops reading, what the door sends piles up unread in
  // the line: that counts as sending too.
  auto sent = [this] {
    int unread = 0;
    // FIONREAD gives the bytes waiting unread in the line.
    if (readingStopped_ && lineFd_ >= 0 && ioctl(lineFd_, FIONREAD, &unread) != 0) unread = 0;
    return raw_.size() + static_cast<size_t>(unread);
  };
  size_t size = sent();
  auto lastChange = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < deadline) {
    changed_.wait_for(lock, std::chrono::milliseconds(10));
    const auto now = std::chrono::steady_clock::now();
    if (sent() != size) {
      size = sent();
      lastChange = now;
    } else if (now - lastChange >= std::chrono::milliseconds(quietMs)) {
      return;
    }
  }
}

int CallerSession::waitForExit() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.timeoutMs);
  // Polls every 5 ms until the child ends or timeoutMs passes, and returns -1 with a failure on
  // timeout.
  while (!Reap(false)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << "the program did not end; the caller received:\n"
                    << Printable(rawReceived()) << "\ncaller's screen:\n"
                    << callerScreen().Text();
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // What the program sent before it ended is read before we answer.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::unique_lock<std::mutex> lock(mutex_);
  size_t size = wire_.size();
  auto lastChange = std::chrono::steady_clock::now();
  // Then gives the reader up to 2 s to read to end of file, unless reading was stopped.
  while (!lineClosed_ && !readingStopped_ && std::chrono::steady_clock::now() < until) {
    changed_.wait_for(lock, std::chrono::milliseconds(10));
    const auto now = std::chrono::steady_clock::now();
    if (wire_.size() != size) {
      size = wire_.size();
      lastChange = now;
    } else if (options_.endpoint == Endpoint::Pty && now - lastChange > std::chrono::milliseconds(100)) {
      break;  // our own hold on the pty keeps it from ever reading as closed
    }
  }
  return exitCode_;
}

std::string CallerSession::rawReceived() {
  std::lock_guard<std::mutex> lock(mutex_);
  return raw_;
}

std::string CallerSession::wireReceived() {
  std::lock_guard<std::mutex> lock(mutex_);
  return wire_;
}

AnsiScreen CallerSession::callerScreen() {
  // Each call builds a fresh screen from every decoded byte received since the start.
  AnsiScreen screen;
  screen.Feed(rawReceived());
  return screen;
}

std::string CallerSession::consoleOutput() {
  std::lock_guard<std::mutex> lock(mutex_);
  return console_;
}

std::string CallerSession::stderrText() {
  // Holds the child's stderr, and its stdout unless the line is stdio.
  std::ifstream in(tempDir_ + "/stderr.txt", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

LocalScreen CallerSession::localScreen() {
  // An ended program still leaves its last dump behind, so only a timeout is treated as failure.
  if (RequestDump() == Sync::TimedOut) {
    ADD_FAILURE() << "the door did not answer for its local screen (it answers while waiting for input)";
    return LocalScreen{};
  }
  std::ifstream in(tempDir_ + "/screen.dump", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  LocalScreen screen = LocalScreen::Parse(text.str());
  if (!screen.valid) ADD_FAILURE() << "no local screen dump in " << tempDir_;
  return screen;
}

}  // namespace fenk::test
