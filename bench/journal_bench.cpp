// The cost of crash safety (the rollback journal and its syncs) against the
// same work with the journal switched off, in one run.
//
//   journal_bench [N] [adds] [directory|-]
//
// Type 2 adds: `adds` (default 200) single records added one change each,
// as the door's Add does, to a Type 2 database that already holds 2,000;
// the time of each change is taken and shown as mean, median, 95th
// percentile and maximum. Import: N lines (default 1,000,000) of 67
// characters imported into new Type 1 files with three keys, as the
// manager's import stores them; wall and CPU time. Each measure runs with
// the journal off, then on, on files of their own. The directory (default a
// new one under /tmp) must be on the disk whose syncs are to be weighed.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "formats/database_files.h"
#include "store/checker.h"
#include "store/journal.h"
#include "store/store.h"

namespace {

namespace fs = std::filesystem;
using namespace fenk;
using fenk::bench::Now;
using fenk::bench::Since;
using fenk::bench::Span;

constexpr int LineLength = 67;
constexpr int Prefill = 2000;

void WriteLines(const std::string& path, int count) {
  std::mt19937_64 rng(12345);
  auto word = [&](char* out, int length) {
    out[0] = static_cast<char>('A' + rng() % 26);
    for (int i = 1; i < length; ++i) out[i] = static_cast<char>('a' + rng() % 26);
  };
  std::vector<std::array<char, 12>> cities(2000);
  for (auto& c : cities) {
    c.fill(' ');
    word(c.data(), 4 + static_cast<int>(rng() % 8));
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<char> line(LineLength + 2);
  for (int n = 0; n < count; ++n) {
    std::fill(line.begin(), line.end(), ' ');
    word(line.data(), 3 + static_cast<int>(rng() % 8));
    std::copy_n(cities[rng() % cities.size()].data(), 12, line.data() + 25);
    word(line.data() + 39, 5 + static_cast<int>(rng() % 10));
    for (int i = 55; i < LineLength; ++i) line[size_t(i)] = static_cast<char>('0' + rng() % 10);
    line[LineLength] = '\r';
    line[LineLength + 1] = '\n';
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
  }
}

Type1Setup ImportSetup() {
  Type1Setup setup;
  setup.DbName = "BENCH";
  const char* prompts[3] = {"Name", "City", "Street"};
  const int positions[3] = {1, 26, 40}, lengths[3] = {15, 12, 15};
  for (int k = 0; k < 3; ++k) {
    setup.KeyPrompt[k] = prompts[k];
    setup.KeyPosition[k] = static_cast<uint8_t>(positions[k]);
    setup.KeyLength[k] = static_cast<uint8_t>(lengths[k]);
  }
  return setup;
}

// Two lines, two keyed fields: a name and a city, as a member list has.
Type2Setup AddSetup() {
  Type2Setup setup;
  setup.DbName = "MEMBERS";
  setup.LineCount = 2;
  auto field = [&setup](int i, int j, int length, uint8_t kind) {
    setup.Lines[i - 1].FieldPrompt[j - 1] = "Field";
    setup.Lines[i - 1].FieldLength[j - 1] = static_cast<uint8_t>(length);
    setup.Lines[i - 1].FieldKind[j - 1] = kind;
  };
  field(1, 1, 25, FieldKey);
  field(1, 2, 30, FieldOptional);
  field(2, 1, 20, FieldKey);
  field(2, 2, 14, FieldRequired);
  return setup;
}

void Fill(std::mt19937& rng, std::string values[MaxType2Lines][MaxLineFields]) {
  auto word = [&](int length) {
    std::string w(size_t(length), ' ');
    for (char& c : w) c = static_cast<char>('a' + rng() % 26);
    w[0] = static_cast<char>('A' + rng() % 26);
    return w;
  };
  values[0][0] = word(8) + " " + word(10);
  values[0][1] = word(20);
  values[1][0] = word(9);
  values[1][1] = "555-" + std::to_string(1000 + rng() % 9000);
}

struct AddFigures {
  double mean = 0, median = 0, p95 = 0, max = 0;  // ms
};

AddFigures RunAdds(const std::string& home, int adds) {
  const Type2Setup setup = AddSetup();
  Type2Files files;
  if (!MakeType2Files(setup, home) || !OpenType2Files(setup, home, files)) {
    std::fprintf(stderr, "cannot make the Type 2 database in %s\n", home.c_str());
    std::exit(1);
  }
  std::mt19937 rng(7);
  std::string values[MaxType2Lines][MaxLineFields];
  for (int i = 0; i < Prefill; ++i) {
    Fill(rng, values);
    AddType2Values(setup, files, values, "CALLER " + std::to_string(i % 50));
  }
  EndStoreSteps();
  std::vector<double> times;
  for (int i = 0; i < adds; ++i) {
    Fill(rng, values);
    const auto start = Now();
    {
      StoreChange change(files.lock);
      AddType2Values(setup, files, values, "CALLER " + std::to_string(i % 50));
    }
    times.push_back(Since(start).wall * 1000);
  }
  CloseType2Files(files);
  std::sort(times.begin(), times.end());
  AddFigures f;
  for (double t : times) f.mean += t / double(times.size());
  f.median = times[times.size() / 2];
  f.p95 = times[std::min(times.size() - 1, times.size() * 95 / 100)];
  f.max = times.back();
  return f;
}

Span RunImport(const std::string& home, const std::string& lines) {
  const Type1Setup setup = ImportSetup();
  Type1Files files;
  if (!MakeType1Files(setup, home) || !OpenType1Files(setup, home, files)) {
    std::fprintf(stderr, "cannot make the Type 1 database in %s\n", home.c_str());
    std::exit(1);
  }
  const auto start = Now();
  ImportType1File(setup, files, lines);
  CloseType1Files(setup, files);  // the change ends here: synced, journal emptied
  const Span span = Since(start);
  if (!CheckIndexFile(KeyIndexName(home, "BENCH", 1), 15, true).empty()) {
    std::fprintf(stderr, "the imported index is not sound\n");
    std::exit(1);
  }
  return span;
}

std::string Fresh(const std::string& base, const char* name) {
  const std::string dir = base + "/" + name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int adds = argc > 2 ? std::atoi(argv[2]) : 200;
  std::string base = argc > 3 && std::string(argv[3]) != "-" ? argv[3] : "";
  const bool ownDir = base.empty();
  if (ownDir) {
    char pattern[] = "/tmp/fenk-journal-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    base = pattern;
  }
  InitRecordStore();
  const std::string lines = base + "/IMPORT.TXT";
  WriteLines(lines, count);

  AddFigures add[2];
  Span import[2];
  for (int on = 0; on <= 1; ++on) {
    SetStoreJournalEnabled(on == 1);
    add[on] = RunAdds(Fresh(base, on ? "adds-on" : "adds-off"), adds);
    import[on] = RunImport(Fresh(base, on ? "import-on" : "import-off"), lines);
  }
  SetStoreJournalEnabled(true);

  std::printf("Type 2 add (%d records held, %d adds), ms per add:\n", Prefill, adds);
  std::printf("  %-12s %8s %8s %8s %8s\n", "journal", "mean", "median", "p95", "max");
  for (int on = 0; on <= 1; ++on)
    std::printf("  %-12s %8.3f %8.3f %8.3f %8.3f\n", on ? "on" : "off", add[on].mean, add[on].median, add[on].p95,
                add[on].max);
  std::printf("Import of %d lines into new Type 1 files (3 keys):\n", count);
  std::printf("  %-12s %10s %10s\n", "journal", "wall s", "CPU s");
  for (int on = 0; on <= 1; ++on)
    std::printf("  %-12s %10.2f %10.2f\n", on ? "on" : "off", import[on].wall, import[on].cpu);
  std::printf("  ratio on/off: wall %.2f, CPU %.2f\n", import[1].wall / import[0].wall, import[1].cpu / import[0].cpu);
  if (ownDir) fs::remove_all(base);
  return 0;
}
