// The store's Type 1 import against SQLite's at several sizes, in one run.
//
//   store_import_bench [--slots N] [--dir D] [lines ...]
//
// Default sizes 1,000,000 and 4,000,000 lines; give 10000000 to run the
// largest (several minutes). The lines of store_bench are written once per
// size to a text file; each import then reads that file (so both pay the
// same reading) and runs in a child process of its own, so that its peak
// memory, the high-water mark of its resident set, is its own. The store
// imports as the manager does: one data file and three indexes with
// duplicate keys, closed at the end; SQLite as in store_bench (one table,
// three indexes, one transaction, journal and synchronous off, its default
// cache). --slots gives the page cache's slot count (default: the store's
// memory budget); a second store column with --compare N runs the store
// again with N slots.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "sqlite_type1.h"
#include "store/store.h"
#include "type1_lines.h"

namespace {

namespace fs = std::filesystem;
using namespace fenk;
using namespace fenk::bench;

constexpr size_t FileLine = LineLength + 1;  // with its LF
constexpr size_t LinesPerRead = 16384;

void WriteLines(const std::string& path, int count) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  LineMaker maker;
  std::vector<char> line(FileLine);
  line[LineLength] = '\n';
  for (int n = 0; n < count; ++n) {
    maker.Next(line.data());
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
  }
}

// Calls add for every line of the file, LinesPerRead lines per read.
template <typename Add>
void ReadLines(const std::string& path, Add add) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::exit(3);
  std::vector<char> buffer(FileLine * LinesPerRead);
  for (;;) {
    size_t have = 0;
    while (have < buffer.size()) {
      const ssize_t got = ::read(fd, buffer.data() + have, buffer.size() - have);
      if (got <= 0) break;
      have += static_cast<size_t>(got);
    }
    for (size_t at = 0; at + FileLine <= have; at += FileLine) add(&buffer[at]);
    if (have < buffer.size()) break;
  }
  ::close(fd);
}

void StoreImport(const std::string& dir, const std::string& linesPath, int slots) {
  InitRecordStore(slots);
  StoreFile data;
  StoreIndex index[3];
  MakeFile(data, dir + "/BENCH.DAT", RecordSize);
  for (int k = 0; k < 3; ++k) MakeIndex(index[k], dir + "/BENCH" + std::to_string(k + 1) + ".IDX", Keys[k].length, true);
  std::array<uint8_t, RecordSize> record;
  std::string key;
  ReadLines(linesPath, [&](const char* line) {
    MakeRecord(line, record);
    int32_t number;
    AddRec(data, number, record.data());
    for (int k = 0; k < 3; ++k) {
      CutKey(line, Keys[k], key);
      AddKey(index[k], number, key);
    }
  });
  for (int k = 0; k < 3; ++k) CloseIndex(index[k]);
  CloseFile(data);
}

void SqliteImportFile(const std::string& dir, const std::string& linesPath) {
  sqlite3* db = OpenSqlite(dir + "/bench.db", 0);
  {
    SqliteImport import(db);
    ReadLines(linesPath, [&](const char* line) { import.Add(line); });
    import.Commit();
  }
  sqlite3_close(db);
}

struct Figures {
  Span time;
  double peakMiB = 0;
};

// Runs work in a child; its times come back through a pipe, its peak
// resident set from wait4.
template <typename Work>
Figures InChild(Work work) {
  int fds[2];
  if (::pipe(fds) != 0) std::exit(3);
  const pid_t pid = ::fork();
  if (pid < 0) std::exit(3);
  if (pid == 0) {
    ::close(fds[0]);
    const Stamp start = Now();
    work();
    const Span span = Since(start);
    if (::write(fds[1], &span, sizeof span) != static_cast<ssize_t>(sizeof span)) std::_Exit(4);
    std::_Exit(0);
  }
  ::close(fds[1]);
  Figures f;
  if (::read(fds[0], &f.time, sizeof f.time) != static_cast<ssize_t>(sizeof f.time)) std::exit(4);
  ::close(fds[0]);
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(4);
  f.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int slots = DefaultPageCacheSlots;
  int compareSlots = 0;
  std::string dir;
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--slots" && i + 1 < argc)
      slots = std::atoi(argv[++i]);
    else if (arg == "--compare" && i + 1 < argc)
      compareSlots = std::atoi(argv[++i]);
    else if (arg == "--dir" && i + 1 < argc)
      dir = argv[++i];
    else if (std::atoi(arg.c_str()) > 0)
      sizes.push_back(std::atoi(arg.c_str()));
    else {
      std::fprintf(stderr, "usage: store_import_bench [--slots N] [--compare N] [--dir D] [lines ...]\n");
      return 2;
    }
  }
  if (sizes.empty()) sizes = {1000000, 4000000};
  bool removeDir = false;
  if (dir.empty()) {
    char pattern[] = "/tmp/fenk-import-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    dir = pattern;
    removeDir = true;
  }

  std::printf("page cache slots %d (%.0f MiB of pages)%s\n", slots, slots * double(PageSlotBytes) / (1 << 20),
              compareSlots ? (", compared with " + std::to_string(compareSlots)).c_str() : "");
  std::printf("%10s %10s %10s %7s %9s %9s %9s %11s %11s", "lines", "store", "sqlite", "ratio", "store cpu",
              "sqlite cpu", "ratio", "store MiB", "sqlite MiB");
  if (compareSlots) std::printf(" %10s %7s %9s", "compared", "ratio", "MiB");
  std::printf(" %12s\n", "index pages");
  for (int count : sizes) {
    const std::string linesPath = dir + "/LINES.TXT";
    WriteLines(linesPath, count);
    const Figures ours = InChild([&] { StoreImport(dir, linesPath, slots); });
    int64_t pages = 0;
    for (int k = 0; k < 3; ++k)
      pages += static_cast<int64_t>(fs::file_size(dir + "/BENCH" + std::to_string(k + 1) + ".IDX")) /
               IndexRecordSize(Keys[k].length);
    const Figures theirs = InChild([&] { SqliteImportFile(dir, linesPath); });
    std::printf("%10d %9.2fs %9.2fs %7.3f %8.2fs %8.2fs %9.3f %11.1f %11.1f", count, ours.time.wall,
                theirs.time.wall, ours.time.wall / theirs.time.wall, ours.time.cpu, theirs.time.cpu,
                ours.time.cpu / theirs.time.cpu, ours.peakMiB, theirs.peakMiB);
    if (compareSlots) {
      const Figures other = InChild([&] { StoreImport(dir, linesPath, compareSlots); });
      std::printf(" %9.2fs %7.3f %9.1f", other.time.wall, other.time.wall / theirs.time.wall, other.peakMiB);
    }
    std::printf(" %12lld\n", static_cast<long long>(pages));
    std::fflush(stdout);
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
  }
  if (removeDir) fs::remove_all(dir);
  return 0;
}
