// The manager's Type 3 index build against the floor of reading the table
// and sorting its keys, in one run.
//
//   type3_build_bench [N] [directory|-]
//
// Writes a dBase table of N records of 100 bytes (a 30-character name, a
// date, a city, a 6-digit right-aligned number, a note; name, date and number
// are key fields; about 1% of the records deleted, a few numbers blank), makes
// its indexes and times BuildType3Indexes. The floor: read the table file,
// write every key as a line "k<TAB>key<TAB>record" to a text file, then
// `LC_ALL=C sort` that file; read + write and sort are timed apart, the floor
// is their sum. Then the indexes are built again the obvious way, one AddKey
// after another, and both sets of files are compared byte for byte; each
// index is also walked and checked against the sorted keys.
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "dbase/dbf_table.h"
#include "dbase/dbf_writer.h"
#include "formats/setup_files.h"
#include "formats/type3_database.h"
#include "store/store.h"

namespace {

namespace fs = std::filesystem;
using namespace fenk;

constexpr const char* TableName = "PEOPLE.DBF";
constexpr int KeyFieldNumbers[3] = {1, 2, 4};  // NAME, BORN, NUMBER

using fenk::bench::Now;
using fenk::bench::Since;
using fenk::bench::Span;
using fenk::bench::Stamp;

double ChildrenCpu() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double PeakMiB(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
}

// Names from small lists so that the name key has duplicates too; dates
// from about 20,000 days and numbers below 10,000 have many.
bool WriteTable(const std::string& path, int count) {
  std::mt19937_64 rng(4711);
  auto word = [&](int length) {
    std::string w(1, static_cast<char>('A' + rng() % 26));
    for (int i = 1; i < length; ++i) w += static_cast<char>('a' + rng() % 26);
    return w;
  };
  std::vector<std::string> surnames(5000), given(800), cities(300);
  for (auto& s : surnames) s = word(4 + static_cast<int>(rng() % 9));
  for (auto& s : given) s = word(3 + static_cast<int>(rng() % 7));
  for (auto& s : cities) s = word(4 + static_cast<int>(rng() % 12));

  DbfTableWriter writer;
  if (!writer.Create(path, {{"NAME", 'C', 30}, {"BORN", 'D', 8}, {"CITY", 'C', 25}, {"NUMBER", 'N', 6},
                            {"NOTE", 'C', 30}}))
    return false;
  std::vector<std::string> values(5);
  char date[16];
  for (int n = 0; n < count; ++n) {
    values[0] = surnames[rng() % surnames.size()] + ", " + given[rng() % given.size()];
    const int day = static_cast<int>(rng() % 20000);
    std::snprintf(date, sizeof date, "%04d%02d%02d", 1940 + day / 365, 1 + day % 365 / 31, 1 + day % 31 % 28);
    values[1] = date;
    values[2] = cities[rng() % cities.size()];
    values[3] = rng() % 200 == 0 ? std::string() : std::to_string(rng() % 10000);
    values[4] = word(5 + static_cast<int>(rng() % 20));
    if (!writer.Add(values, rng() % 100 == 0)) return false;
  }
  return writer.Finish();
}

Type3Setup MakeSetup() {
  Type3Setup setup;
  setup.DbfPath = std::string("C:\\DOORS\\") + TableName;
  setup.Title = std::string("People");
  const char handling[5] = {'K', 'K', 'N', 'K', 'N'};
  for (int i = 0; i < 5; ++i) setup.Fields[i].Handling = handling[i];
  return setup;
}

// The floor's first part: the table file read in large runs, every key cut
// by the build's rules (the door's key form) and written as a line.
int64_t WriteKeyLines(const std::string& tablePath, const DbfTable& shape, const std::string& linesPath) {
  std::FILE* in = std::fopen(tablePath.c_str(), "rb");
  std::FILE* out = std::fopen(linesPath.c_str(), "wb");
  if (!in || !out) return -1;
  const size_t recordLength = static_cast<size_t>(shape.RecordLength);
  std::vector<char> run(recordLength * 10000);
  std::fseek(in, shape.HeaderLength, SEEK_SET);
  int64_t lines = 0;
  int32_t record = 0;
  char line[64];
  for (int32_t left = shape.recordsAvailable; left > 0;) {
    const size_t want = std::min<size_t>(static_cast<size_t>(left), run.size() / recordLength);
    if (std::fread(run.data(), recordLength, want, in) != want) return -1;
    left -= static_cast<int32_t>(want);
    for (size_t j = 0; j < want; ++j) {
      const char* r = run.data() + j * recordLength;
      ++record;
      if (r[0] == '*') continue;
      for (int k = 0; k < 3; ++k) {
        const int i = KeyFieldNumbers[k];
        const char* field = r + shape.fieldStart[static_cast<size_t>(i)];
        int length = shape.field(i).length();
        while (length > 0 && field[length - 1] == ' ') --length;
        std::string number;
        if (shape.field(i).type() == 'N') {
          number = CleanNumberText(std::string(field, static_cast<size_t>(length)));
          field = number.data();
          length = static_cast<int>(number.size());
        }
        length = std::min(length, MaxKeyLen);
        if (length == 0) continue;
        int at = 0;
        line[at++] = static_cast<char>('1' + k);
        line[at++] = '\t';
        for (int c = 0; c < length; ++c) line[at++] = field[c] >= 'a' && field[c] <= 'z' ? field[c] - 32 : field[c];
        at += std::snprintf(line + at, sizeof line - static_cast<size_t>(at), "\t%010d\n", record);
        std::fwrite(line, 1, static_cast<size_t>(at), out);
        ++lines;
      }
    }
  }
  std::fclose(in);
  return std::fclose(out) == 0 ? lines : -1;
}

// The obvious build: the indexes made as MakeType3Indexes makes them, the
// placeholder deleted, then every key of every live record added in record
// order, the keys taken by DoorKeyOf from a record read on its own.
void BuildOneByOne(const Type3Setup& setup, DbfTable& table, const std::string& homeDir) {
  MakeType3Indexes(setup, table, homeDir);
  const std::string shortName = Type3ShortName(setup.DbfPath.str());
  StoreIndex index[3];
  for (int k = 0; k < 3; ++k) {
    OpenIndex(index[k], Type3KeyIndexName(homeDir, shortName, k + 1), Type3KeyLength(table, KeyFieldNumbers[k]), true);
    StoreKey key = PlaceholderKey;
    int32_t reference = 1;
    DeleteKey(index[k], reference, key);
  }
  for (int32_t n = 1; n <= table.recordsAvailable; ++n) {
    if (!ReadDbfRecord(table, n)) continue;
    for (int k = 0; k < 3; ++k) {
      StoreKey key = DoorKeyOf(table, KeyFieldNumbers[k]);
      if (!key.empty()) AddKey(index[k], n, key);
    }
  }
  for (auto& i : index) CloseIndex(i);
}

std::vector<char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Walks the three indexes in key order and compares every entry with the
// sorted lines; true when all agree.
bool WalkMatchesSort(const Type3Setup& setup, const DbfTable& table, const std::string& homeDir,
                     const std::string& sortedPath) {
  std::FILE* in = std::fopen(sortedPath.c_str(), "rb");
  if (!in) return false;
  const std::string shortName = Type3ShortName(setup.DbfPath.str());
  char line[64];
  char expected[64];
  bool same = true;
  for (int k = 0; k < 3 && same; ++k) {
    StoreIndex index;
    OpenIndex(index, Type3KeyIndexName(homeDir, shortName, k + 1), Type3KeyLength(table, KeyFieldNumbers[k]), true);
    int32_t reference = 0;
    StoreKey key;
    for (NextKey(index, reference, key); StoreOk && same; NextKey(index, reference, key)) {
      std::snprintf(expected, sizeof expected, "%d\t%s\t%010d\n", k + 1, key.c_str(), reference);
      same = std::fgets(line, sizeof line, in) && std::strcmp(line, expected) == 0;
    }
    CloseIndex(index);
  }
  same = same && !std::fgets(line, sizeof line, in);
  std::fclose(in);
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
  if (count < 1) {
    std::fprintf(stderr, "usage: type3_build_bench [N] [directory|-]\n");
    return 2;
  }
  std::string dir;
  bool removeDir = false;
  if (argc > 2 && std::string(argv[2]) != "-") {
    dir = argv[2];
  } else {
    char pattern[] = "/tmp/fenk-t3bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    dir = pattern;
    removeDir = true;
  }
  const std::string home = dir + "/home", reference = dir + "/reference";
  fs::create_directories(home);
  fs::create_directories(reference);
  const std::string tablePath = home + "/" + TableName;
  const std::string linesPath = dir + "/keys.txt", sortedPath = dir + "/sorted.txt";

  Stamp start = Now();
  if (!WriteTable(tablePath, count)) {
    std::fprintf(stderr, "cannot write %s\n", tablePath.c_str());
    return 1;
  }
  const Span written = Since(start);

  InitRecordStore();
  const Type3Setup setup = MakeSetup();
  DbfTable table;
  OpenDbfFile(table, tablePath);
  if (!table.DbfOpen || !MakeType3Indexes(setup, table, home)) {
    std::fprintf(stderr, "cannot open the table or make its indexes\n");
    return 1;
  }
  const double rssBefore = PeakMiB(RUSAGE_SELF);

  start = Now();
  const Type3BuildResult built = BuildType3Indexes(setup, tablePath, home);
  const Span build = Since(start);
  const double rssBuild = PeakMiB(RUSAGE_SELF);

  start = Now();
  const int64_t lines = WriteKeyLines(tablePath, table, linesPath);
  const Span extract = Since(start);
  const double childCpu = ChildrenCpu();
  start = Now();
  const std::string command = "LC_ALL=C sort -o '" + sortedPath + "' '" + linesPath + "'";
  const int sortStatus = std::system(command.c_str());
  Span sort = Since(start);
  sort.cpu = ChildrenCpu() - childCpu;
  const double rssSort = PeakMiB(RUSAGE_CHILDREN);

  start = Now();
  BuildOneByOne(setup, table, reference);
  const Span oneByOne = Since(start);

  const std::string shortName = Type3ShortName(setup.DbfPath.str());
  bool identical = true;
  std::vector<std::string> names;
  for (int k = 1; k <= 3; ++k) names.push_back(shortName + std::to_string(k) + ".IDX");
  names.push_back(shortName + "O.IDX");
  std::printf("N = %d records of %d bytes, %d live, table %.1f MiB (written in %.2f s)\n", count,
              table.RecordLength, built.records, static_cast<double>(fs::file_size(tablePath)) / 1048576.0,
              written.wall);
  std::printf("%-34s %9s %9s\n", "phase", "wall", "cpu");
  auto row = [](const char* phase, const Span& s) { std::printf("%-34s %8.3fs %8.3fs\n", phase, s.wall, s.cpu); };
  row("BuildType3Indexes", build);
  row("floor: read + write key lines", extract);
  row("floor: LC_ALL=C sort (cpu: child)", sort);
  const Span floor{extract.wall + sort.wall, extract.cpu + sort.cpu};
  row("floor", floor);
  row("one AddKey after another", oneByOne);
  std::printf("%-34s %8.2fx %8.2fx   (target at most 2x)\n", "build / floor", build.wall / floor.wall,
              build.cpu / floor.cpu);
  std::printf("keys added %lld, key lines %lld, sort exit %d\n", static_cast<long long>(built.keysAdded),
              static_cast<long long>(lines), sortStatus);
  std::printf("peak memory: %.1f MiB before the build, %.1f MiB after it; sort %.1f MiB\n", rssBefore, rssBuild,
              rssSort);
  for (size_t n = 0; n < names.size(); ++n) {
    const std::vector<char> a = ReadFile(home + "/" + names[n]), b = ReadFile(reference + "/" + names[n]);
    const bool same = a == b;
    identical = identical && same;
    const int keyLength = n < 3 ? Type3KeyLength(table, KeyFieldNumbers[n]) : MaxKeyLen;
    std::printf("%-12s key %2d %12zu bytes %8zu pages   %s\n", names[n].c_str(), keyLength, a.size(),
                a.size() / static_cast<size_t>(IndexRecordSize(keyLength)) - 1, same ? "identical" : "DIFFER");
  }
  const bool walked = WalkMatchesSort(setup, table, home, sortedPath);
  CloseDbfFile(table);
  std::printf("byte identity with the one-by-one build: %s; index walk %s the sorted keys\n",
              identical ? "yes" : "NO", walked ? "matches" : "DIFFERS FROM");
  if (removeDir) fs::remove_all(dir);
  return identical && walked && sortStatus == 0 && lines == built.keysAdded ? 0 : 1;
}
