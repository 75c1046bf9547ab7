// Helpers of the shell tests: a temporary home, environment settings undone
// at the end of a test, the child program's report, and running a piece of
// a test in a forked process (for runs that end the program or signal their
// process group).
#pragma once
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fenk::shell::testing {

inline const std::string ChildProgramPath = FENK_SHELL_TEST_CHILD;

class TempHome {
 public:
  TempHome() {
    char pattern[] = "/tmp/fenk_shell_XXXXXX";
    const char* dir = mkdtemp(pattern);
    path_ = dir ? dir : "";
  }
  ~TempHome() {
    if (!path_.empty()) {
      const std::string cmd = "rm -rf '" + path_ + "'";
      if (std::system(cmd.c_str()) != 0) {
      }
    }
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& text = "data") const {
    std::ofstream(File(name), std::ios::binary) << text;
  }
  bool Has(const std::string& name) const {
    struct stat st {};
    return lstat(File(name).c_str(), &st) == 0;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(File(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::string path_;
};

// Sets environment variables for one test and puts the old values back.
class EnvSetting {
 public:
  EnvSetting() = default;
  ~EnvSetting() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }
  EnvSetting(const EnvSetting&) = delete;
  EnvSetting& operator=(const EnvSetting&) = delete;

  void Set(const std::string& name, const std::string& value) {
    Save(name);
    setenv(name.c_str(), value.c_str(), 1);
  }
  void Unset(const std::string& name) {
    Save(name);
    unsetenv(name.c_str());
  }

 private:
  void Save(const std::string& name) {
    const char* v = getenv(name.c_str());
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The child program's report as lines.
inline std::vector<std::string> ReportLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The value of the first "key=value" line of a report; "(none)" when absent.
inline std::string ReportValue(const std::vector<std::string>& lines, const std::string& key) {
  for (const std::string& l : lines)
    if (l.compare(0, key.size() + 1, key + "=") == 0) return l.substr(key.size() + 1);
  return "(none)";
}

struct ForkResult {
  bool exited = false;
  int exitCode = -1;
  int signal = 0;
  std::string output;  // what the body wrote to its report descriptor
};

// Runs body in a forked process in its own process group; body gets a
// descriptor to report on and its return value is the exit code.
template <typename Body>
ForkResult RunForked(Body body) {
  int p[2];
  ForkResult result;
  if (pipe(p) != 0) return result;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    setpgid(0, 0);
    const int code = body(p[1]);
    std::fflush(nullptr);
    _exit(code);
  }
  close(p[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0) result.output.append(buf, size_t(n));
  close(p[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  result.exited = WIFEXITED(status);
  if (result.exited) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

inline void Send(int fd, const std::string& text) {
  if (write(fd, text.data(), text.size()) < 0) _exit(97);
}

}  // namespace fenk::shell::testing
