// fenkmgr end to end: the real program in a tmux pane of 80x25 (LANG
// C.UTF-8, TERM xterm-256color), keys sent one at a time, each followed by a
// wait for the screen to change (or for a text), the screen read with
// capture-pane. The pane runs fenkmgr, then reports its exit code and
// whether the terminal is back in canonical mode with echo.
#pragma once
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fenk::test {

inline std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// The line of a screen (read with its colours or not) that holds text.
inline std::string LineWith(const std::string& screen, const std::string& text) {
  const size_t at = screen.find(text);
  if (at == std::string::npos) return {};
  const size_t begin = screen.rfind('\n', at);
  const size_t end = screen.find('\n', at);
  return screen.substr(begin == std::string::npos ? 0 : begin + 1,
                       end == std::string::npos ? std::string::npos : end - begin - 1);
}

inline bool HaveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

#ifndef FENK_DOOR_PROGRAM
#define FENK_DOOR_PROGRAM FENK_BINARY_DIR "/src/door/app/fenk"
#endif

// The manager as installed, in bin: a copy of fenkmgr with "fenk" beside it
// leading to the built door, which is where the shell finds the door.
inline void InstallManager(const std::filesystem::path& bin) {
  std::filesystem::create_directories(bin);
  std::filesystem::copy_file(FENK_MANAGER_PROGRAM, bin / "fenkmgr");
  std::filesystem::create_symlink(FENK_DOOR_PROGRAM, bin / "fenk");
}

// How the pane starts the manager; the defaults run the built fenkmgr in
// its home.
struct SessionOptions {
  std::string program = FENK_MANAGER_PROGRAM;
  std::filesystem::path startDir;  // empty: the home
  std::string env;                 // more arguments of env(1): "-u NAME" first, then "NAME=value"
  std::string then;                // a shell command the pane runs after the manager ended
};

class ManagerSession {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ManagerSession(const std::filesystem::path& home, const SessionOptions& options = {}) : home_(home) {
    static int serial = 0;
    socket_ = "fenkmgr-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    const std::string start = options.startDir.empty() ? home.string() : options.startDir.string();
    // The pane's shell outlives a Ctrl-C meant for a child of the manager
    // (a caught signal is default again in the programs it starts).
    const std::string inner = "trap 'echo PANE-INT' INT; cd '" + start +
                              "' && env " + options.env + " LANG=C.UTF-8 TERM=xterm-256color FENK='" + home.string() +
                              "' '" + options.program + "'; echo \"EXIT=$?\"; " +
                              "stty -a | grep -q -- ' -icanon' || echo MODES=cooked; " + options.then +
                              (options.then.empty() ? "" : "; ") + "exec sleep 120";
    Tmux("-f /dev/null new-session -d -s m -x 80 -y 25 \"sh -c '" + Escape(inner) + "'\"");
  }
  ~ManagerSession() { Tmux("kill-server"); }
  ManagerSession(const ManagerSession&) = delete;
  ManagerSession& operator=(const ManagerSession&) = delete;

  std::string Screen() { return Tmux("capture-pane -p -t m"); }
  // With colours: a focus change shows only in them.
  std::string Look() { return Tmux("capture-pane -p -e -t m"); }

  // Waits until the screen holds text; false after the time-out.
  bool WaitFor(const std::string& text, double seconds = 10) {
    const auto end = Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (Clock::now() < end) {
      if (Screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return false;
  }

  // Sends one key (tmux's key name) and waits for the screen to change.
  void Key(const std::string& key, bool expectChange = true) {
    const std::string before = Look();
    Tmux("send-keys -t m " + key);
    if (!expectChange) return;
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end && Look() == before) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Each character one key; a blank is not waited for, since one at the end
  // of a line does not show (the keys still arrive in order).
  void Type(const std::string& text) {
    for (const char c : text) Key(std::string("'") + c + "'", c != ' ');
  }

  // The manager's process: the child of the pane's shell.
  pid_t ManagerPid() {
    const std::string shell = Tmux("display -p -t m '#{pane_pid}'");
    std::ifstream children("/proc/" + std::to_string(std::stol(shell)) + "/task/" +
                           std::to_string(std::stol(shell)) + "/children");
    long pid = 0;
    children >> pid;
    return pid_t(pid);
  }

 private:
  static std::string Escape(const std::string& s) {
    std::string out;
    for (const char c : s) {
      if (c == '\'') out += "'\\''";
      else if (c == '"' || c == '$' || c == '\\') out += std::string("\\") + c;
      else out += c;
    }
    return out;
  }
  std::string Tmux(const std::string& args) { return RunCommand("tmux -L " + socket_ + " " + args + " 2>/dev/null"); }

  std::filesystem::path home_;
  std::string socket_;
};

}  // namespace fenk::test
