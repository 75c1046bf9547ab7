// What the door's output costs on the caller's line: a listing of a 10,000
// record Type 1 database, without page pauses, sent by fenk and by fenkfos
// to a caller on a packet socket pair (each packet is one write of the
// door, so the packets count its writes), against writing the same bytes
// directly: in 4 KiB writes, and one write per byte.
//
//   caller_line_bench [records] [runs]
//
// The door runs on the virtual clock with a harness descriptor that never
// moves it, as the tests run it: the half-second pauses between pages cost
// no real time, and the times are the door's own work and its writes. The
// time runs from the key that starts the listing to the prompt after it.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_clock.h"
#include "formats/database_files.h"
#include "formats/setup_files.h"
#include "store/store.h"

extern char** environ;

namespace {

using namespace fenk;
namespace fs = std::filesystem;

std::string Record(int i) {
  return "Entry " + std::to_string(100000 + i) + " the quick brown fox jumps over the lazy dog again";
}

std::string MakeHome(int records) {
  char pattern[] = "/tmp/fenk-line-bench-XXXXXX";
  const std::string home = mkdtemp(pattern);
  std::ofstream(home + "/FENK.TTL") << "Bench Club\r\n";
  std::ofstream(home + "/DORINFO1.DEF")
      << "BENCH BBS\r\nSAM\r\nSYSOP\r\nCOM1\r\n38400 BAUD,N,8,1\r\n 0\r\nJOHN\r\nCALLER\r\nSPRINGFIELD\r\n0\r\n"
         "100\r\n60\r\n";
  Type1Setup setup;
  setup.DbName = "LIST";
  setup.Title = "Long List";
  setup.DisplayHeader = "Name       Remarks";
  setup.KeyPrompt[0] = "Name";
  setup.KeyPosition[0] = 1;
  setup.KeyLength[0] = 12;
  setup.ReadLevel = 1;
  InitRecordStore();
  WriteType1Setup(home + "/LIST.1CL", setup);
  Type1Files files;
  if (!MakeType1Files(setup, home) || !OpenType1Files(setup, home, files)) {
    std::fprintf(stderr, "cannot make the database in %s\n", home.c_str());
    std::exit(1);
  }
  for (int i = 1; i <= records; ++i) ImportType1Line(setup, files, Record(i));
  CloseType1Files(setup, files);
  return home;
}

struct Figures {
  size_t bytes = 0;
  long writes = 0;
  double wall = 0, cpu = 0;  // cpu: the writer's (the door's) user + system time
  std::string output;
};

// Reads packets from fd until text has arrived at or after from; counts them.
bool ReadUntil(int fd, std::string& received, long& packets, const std::string& text, size_t from = 0) {
  std::vector<char> buf(1 << 16);
  while (received.find(text, from) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) return false;
    const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
    if (n <= 0) return false;
    received.append(buf.data(), static_cast<size_t>(n));
    ++packets;
  }
  return true;
}

double ChildCpu(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

Figures RunDoor(const std::string& program, const std::string& home, int records) {
  int line[2], clock[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, line) != 0 || pipe2(clock, O_CLOEXEC) != 0) {
    std::perror("socketpair");
    std::exit(1);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, line[1], 3);
  posix_spawn_file_actions_adddup2(&actions, clock[0], 4);
  posix_spawn_file_actions_addchdir_np(&actions, home.c_str());
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "FENK", 4) != 0) env.emplace_back(*e);
  env.push_back("FENK=" + home);
  env.push_back("FENK_COM1=fd:3:raw");
  env.push_back("FENK_CLOCK=virtual:2026-12-12T10:00:00");
  env.push_back("FENK_CLOCK_CONTROL=4");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string path = std::string(FENK_DOOR_APP_DIR) + "/" + program;
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
    std::fprintf(stderr, "cannot start %s\n", path.c_str());
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  close(line[1]);
  close(clock[0]);
  const int fd = line[0];

  std::string received;
  long packets = 0;
  auto type = [fd](const std::string& keys) { send(fd, keys.data(), keys.size(), 0); };
  bool ok = ReadUntil(fd, received, packets, "Selection:");
  type("A");
  ok = ok && ReadUntil(fd, received, packets, "Selection :");
  size_t mark = received.size();
  type("P");  // no pauses
  ok = ok && ReadUntil(fd, received, packets, "Selection :", mark);
  mark = received.size();
  type("1");
  ok = ok && ReadUntil(fd, received, packets, "Begining :", mark);
  const size_t start = received.size();
  const long startPackets = packets;
  rusage before{};
  getrusage(RUSAGE_CHILDREN, &before);
  const bench::Stamp t0 = bench::Now();
  type("\r");
  ok = ok && ReadUntil(fd, received, packets, " Press Enter to Continue :", start);
  const bench::Span span = bench::Since(t0);
  Figures f;
  f.output = received.substr(start);
  f.bytes = f.output.size();
  f.writes = packets - startPackets;
  f.wall = span.wall;
  // The rest of the session, then the door's own CPU time.
  const size_t end = received.size();
  type("\r");
  ok = ok && ReadUntil(fd, received, packets, "Selection :", end);
  type("X");
  std::vector<char> buf(1 << 16);
  while (recv(fd, buf.data(), buf.size(), 0) > 0) {
  }
  int status = 0;
  waitpid(pid, &status, 0);
  rusage after{};
  getrusage(RUSAGE_CHILDREN, &after);
  f.cpu = ChildCpu(after) - ChildCpu(before);  // the whole session's, mostly the listing
  close(fd);
  close(clock[1]);
  if (!ok || f.output.find(Record(records)) == std::string::npos) {
    std::fprintf(stderr, "%s: the listing did not arrive whole\n", program.c_str());
    std::exit(1);
  }
  return f;
}

// The same bytes written by this process straight to a packet socket pair,
// in blocks of the given size; a thread reads them as the caller.
Figures WriteDirectly(const std::string& bytes, size_t block) {
  int line[2];
  socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, line);
  size_t got = 0;
  std::thread reader([&] {
    std::vector<char> buf(1 << 16);
    ssize_t n;
    while (got < bytes.size() && (n = recv(line[0], buf.data(), buf.size(), 0)) > 0) got += static_cast<size_t>(n);
  });
  Figures f;
  const bench::Stamp t0 = bench::Now();
  for (size_t at = 0; at < bytes.size(); at += block) {
    const size_t n = std::min(block, bytes.size() - at);
    if (send(line[1], bytes.data() + at, n, 0) != static_cast<ssize_t>(n)) break;
    ++f.writes;
  }
  reader.join();
  const bench::Span span = bench::Since(t0);
  f.bytes = got;
  f.wall = span.wall;
  f.cpu = span.cpu;
  close(line[0]);
  close(line[1]);
  return f;
}

void Row(const char* name, const Figures& f) {
  std::printf("%-28s %9zu %8ld %10.1f %9.3f %9.3f\n", name, f.bytes, f.writes,
              f.writes ? static_cast<double>(f.bytes) / static_cast<double>(f.writes) : 0.0, f.wall, f.cpu);
}

}  // namespace

int main(int argc, char** argv) {
  const int records = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const std::string home = MakeHome(records);
  std::printf("Type 1 listing of %d records, no pauses, best of %d runs\n", records, runs);
  std::printf("%-28s %9s %8s %10s %9s %9s\n", "", "bytes", "writes", "bytes/wr", "wall s", "cpu s");
  auto best = [runs](auto run) {
    Figures f = run();
    for (int i = 1; i < runs; ++i) {
      Figures g = run();
      if (g.wall < f.wall) f = g;
    }
    return f;
  };
  const Figures uart = best([&] { return RunDoor("fenk", home, records); });
  const Figures fossil = best([&] { return RunDoor("fenkfos", home, records); });
  if (uart.output != fossil.output) std::printf("note: fenk and fenkfos sent different bytes\n");
  Row("fenk", uart);
  Row("fenkfos", fossil);
  Row("direct, 4 KiB writes", best([&] { return WriteDirectly(uart.output, 4096); }));
  Row("direct, one write per byte", best([&] { return WriteDirectly(uart.output, 1); }));
  std::printf("(door cpu: the whole session's user + system time of the door)\n");
  fs::remove_all(home);
  return 0;
}
