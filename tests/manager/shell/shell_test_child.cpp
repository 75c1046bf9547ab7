// The child program the shell tests run as the door and as the interactive
// shell. What it does comes from its environment, so that the same program
// serves every test:
//   FENK_TEST_ACTIONS   comma-separated actions, done in order:
//     report            appends what it sees to FENK_TEST_REPORT (below)
//     marker            creates the file FENK_TEST_MARKER
//     truncate-swap     cuts the file FENK_TEST_SWAPFILE to 10 bytes
//     scribble-swap     changes one byte of FENK_TEST_SWAPFILE in place
//     scribble-ems      changes one byte of the parent's expanded memory
//     limit-parent      lowers the parent's address space limit to nothing
//     interrupt-group   sends SIGINT to its process group (Ctrl-C), then
//                       creates FENK_TEST_MARKER if it is still alive
//     chdir-away        changes its own directory to /
// Report lines: "args=a|b", "cwd=DIR", "env NAME=value" or "env NAME unset"
// for PROMPT, PS1, PROMPT_COMMAND, MYPROMPT (a line end as "\n"); "sigint=dfl|ign|handler",
// "sigquit=...", "blocked=N", "swapfile=yes|no" and "swapmode=OCT" for
// FENK_TEST_SWAPFILE, "arena=PERMS" for the parent's mapping holding the
// address FENK_TEST_ADDRESS (hex).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string Disposition(int sig) {
  struct sigaction sa {};
  sigaction(sig, nullptr, &sa);
  if (sa.sa_handler == SIG_DFL) return "dfl";
  if (sa.sa_handler == SIG_IGN) return "ign";
  return "handler";
}

std::string ParentMapping(const std::string& hexAddress) {
  const unsigned long address = std::strtoul(hexAddress.c_str(), nullptr, 16);
  std::ifstream maps("/proc/" + std::to_string(getppid()) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long from = 0, to = 0;
    char perms[8] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %7s", &from, &to, perms) == 3 && address >= from && address < to)
      return perms;
  }
  return "none";
}

// A value on one report line: line ends shown as "\n".
std::string OneLine(const std::string& v) {
  std::string out;
  for (char c : v) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

void Report(int argc, char** argv) {
  std::ostringstream out;
  out << "args=";
  for (int i = 1; i < argc; ++i) out << (i > 1 ? "|" : "") << argv[i];
  out << "\n";
  char cwd[4096];
  out << "cwd=" << (getcwd(cwd, sizeof cwd) ? cwd : "?") << "\n";
  for (const char* name : {"PROMPT", "PS1", "PROMPT_COMMAND", "MYPROMPT"}) {
    const char* v = std::getenv(name);
    if (v)
      out << "env " << name << "=" << OneLine(v) << "\n";
    else
      out << "env " << name << " unset\n";
  }
  out << "sigint=" << Disposition(SIGINT) << "\nsigquit=" << Disposition(SIGQUIT) << "\n";
  sigset_t mask;
  sigprocmask(SIG_SETMASK, nullptr, &mask);
  int blocked = 0;
  for (int s = 1; s < 32; ++s) blocked += sigismember(&mask, s) == 1;
  out << "blocked=" << blocked << "\n";
  struct stat st {};
  const std::string swap = Env("FENK_TEST_SWAPFILE");
  const bool exists = !swap.empty() && stat(swap.c_str(), &st) == 0;
  out << "swapfile=" << (exists ? "yes" : "no") << "\n";
  if (exists) out << "swapmode=" << std::oct << (st.st_mode & 0777) << std::dec << "\n";
  if (!Env("FENK_TEST_ADDRESS").empty()) out << "arena=" << ParentMapping(Env("FENK_TEST_ADDRESS")) << "\n";
  std::ofstream(Env("FENK_TEST_REPORT"), std::ios::app) << out.str();
}

void FlipByte(int fd, off_t at) {
  unsigned char b = 0;
  if (pread(fd, &b, 1, at) != 1) b = 0;
  b ^= 0x5A;
  if (pwrite(fd, &b, 1, at) != 1) std::exit(3);
}

// The expanded memory's pages are a memory file the parent holds open.
void ScribbleEms() {
  const std::string dir = "/proc/" + std::to_string(getppid()) + "/fd";
  DIR* d = opendir(dir.c_str());
  if (!d) std::exit(4);
  while (dirent* e = readdir(d)) {
    const std::string path = dir + "/" + e->d_name;
    char target[256] = {};
    if (readlink(path.c_str(), target, sizeof target - 1) <= 0) continue;
    if (std::strstr(target, "memfd:FENK EMS") == nullptr) continue;
    const int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) std::exit(5);
    FlipByte(fd, 100);
    close(fd);
  }
  closedir(d);
}

void Touch(const std::string& path) { std::ofstream(path) << "x"; }

}  // namespace

int main(int argc, char** argv) {
  std::stringstream actions(Env("FENK_TEST_ACTIONS"));
  std::string action;
  while (std::getline(actions, action, ',')) {
    if (action == "report") {
      Report(argc, argv);
    } else if (action == "marker") {
      Touch(Env("FENK_TEST_MARKER"));
    } else if (action == "truncate-swap") {
      if (truncate(Env("FENK_TEST_SWAPFILE").c_str(), 10) != 0) return 2;
    } else if (action == "scribble-swap") {
      const int fd = open(Env("FENK_TEST_SWAPFILE").c_str(), O_RDWR);
      if (fd < 0) return 2;
      FlipByte(fd, 100);
      close(fd);
    } else if (action == "scribble-ems") {
      ScribbleEms();
    } else if (action == "limit-parent") {
      struct rlimit limit {};
      if (prlimit(getppid(), RLIMIT_AS, nullptr, &limit) != 0) return 6;
      limit.rlim_cur = 0;
      if (prlimit(getppid(), RLIMIT_AS, &limit, nullptr) != 0) return 6;
    } else if (action == "interrupt-group") {
      kill(0, SIGINT);
      Touch(Env("FENK_TEST_MARKER"));
    } else if (action == "chdir-away") {
      if (chdir("/") != 0) return 2;
    }
  }
  return 0;
}
