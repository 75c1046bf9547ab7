// The manager's Type 1 import against SQLite importing the same lines, in
// one run.
//
//   manager_import_bench [N] [directory|-]
//
// Writes a text file of N lines of 67 characters (the phone-list lines of
// store_bench) and a Type 1 database BENCH whose three keys are columns 1-15,
// 26-37 and 40-54. The manager's import runs the whole command as the sysop
// starts it (ImportType1Data: preview question answered Yes, the working
// box, the import through the Type 1 maker, the closing message). SQLite
// reads the same file line by line and stores each line as the same 92-byte
// record with its three upper-cased keys: one table, three indexes, one
// transaction, journal and synchronous off. Both timings include reading the
// text file. Afterwards the door-side import (ImportType1File on a second
// home) must give the same files byte for byte, and the store checker must
// pass the manager's files.
#include <sqlite3.h>
#include <stdlib.h>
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
#include "formats/database_files.h"
#include "formats/setup_files.h"
#include "manager/loaded_setup.h"
#include "manager/manager_port.h"
#include "manager/transfer.h"
#include "store/checker.h"
#include "store/store.h"

namespace {

namespace fs = std::filesystem;
using namespace fenk;

constexpr int LineLength = 67;
struct KeyColumns {
  int position;  // 1-based column
  int length;
};
constexpr KeyColumns Keys[3] = {{1, 15}, {26, 12}, {40, 15}};
constexpr const char* ImportName = "IMPORT.TXT";

using fenk::bench::Now;
using fenk::bench::Since;
using fenk::bench::Span;
using fenk::bench::Stamp;

// The store benchmark's lines: a name, a city from a small set (many
// duplicate keys), a street, a number; mixed case. Written with CR LF.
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
    line[11] = ',';
    word(line.data() + 13, 1);
    std::memcpy(line.data() + 25, cities[rng() % cities.size()].data(), 12);
    word(line.data() + 39, 5 + static_cast<int>(rng() % 10));
    for (int i = 55; i < LineLength; ++i) line[size_t(i)] = static_cast<char>('0' + rng() % 10);
    line[LineLength] = '\r';
    line[LineLength + 1] = '\n';
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
  }
}

Type1Setup BenchSetup() {
  Type1Setup setup;
  setup.DbName = "BENCH";
  setup.Title = "Benchmark";
  const char* prompts[3] = {"Name", "City", "Street"};
  for (int k = 0; k < 3; ++k) {
    setup.KeyPrompt[k] = prompts[k];
    setup.KeyPosition[k] = static_cast<uint8_t>(Keys[k].position);
    setup.KeyLength[k] = static_cast<uint8_t>(Keys[k].length);
  }
  setup.ReadLevel = 1;
  return setup;
}

// Answers every question Yes and keeps the last message shown.
class BenchPort : public manager::UiPort {
 public:
  manager::Command RunDialog(const manager::DialogRequest&, manager::Form&) override { return manager::CommandCancel; }
  manager::Command MessageBox(manager::BoxKind kind, const std::string& text) override {
    last = text;
    return kind == manager::BoxKind::Question ? manager::CommandYes : manager::CommandOk;
  }
  void ShowWorkingBox() override {}
  void RemoveWorkingBox() override {}
  void ShowBusyBox(const std::string&) override {}
  void RemoveBusyBox() override {}
  std::string last;
};

Span RunManager(const std::string& home, std::string& closing) {
  const Type1Setup setup = BenchSetup();
  if (WriteType1Setup(home + "/BENCH.1CL", setup) != 0 || !MakeType1Files(setup, home)) {
    std::fprintf(stderr, "cannot make the database in %s\n", home.c_str());
    std::exit(1);
  }
  manager::ManagerState state;
  state.HomeDir = home;
  state.type1 = setup;
  state.LoadedType = 1;
  state.LoadedFile = "BENCH.1CL";
  state.FileNameField = ImportName;
  BenchPort port;
  const Stamp start = Now();
  manager::ImportType1Data(state, port);
  const Span span = Since(start);
  closing = port.last;
  return span;
}

// The door side's import of the same file (the demo maker's and the door
// tools' way), for the comparison of the files.
void RunDoorSide(const std::string& home) {
  const Type1Setup setup = BenchSetup();
  Type1Files files;
  if (!MakeType1Files(setup, home) || !OpenType1Files(setup, home, files)) std::exit(1);
  ImportType1File(setup, files, ImportName);
  CloseType1Files(setup, files);
}

void CutKey(const std::string& line, const KeyColumns& columns, std::string& key) {
  key = static_cast<size_t>(columns.position) <= line.size()
            ? line.substr(static_cast<size_t>(columns.position - 1), static_cast<size_t>(columns.length))
            : std::string();
  if (key.size() > 15) key.resize(15);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

void Exec(sqlite3* db, const char* sql) { Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql); }

Span RunSqlite(const std::string& dir, int64_t& rows) {
  const Stamp start = Now();
  sqlite3* db = nullptr;
  if (sqlite3_open((dir + "/bench.db").c_str(), &db) != SQLITE_OK) std::exit(1);
  Exec(db, "PRAGMA journal_mode=OFF");
  Exec(db, "PRAGMA synchronous=OFF");
  Exec(db, "CREATE TABLE rec(id INTEGER PRIMARY KEY, data BLOB, k1 TEXT, k2 TEXT, k3 TEXT)");
  Exec(db, "CREATE INDEX i1 ON rec(k1)");
  Exec(db, "CREATE INDEX i2 ON rec(k2)");
  Exec(db, "CREATE INDEX i3 ON rec(k3)");
  Exec(db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO rec(data, k1, k2, k3) VALUES(?1, ?2, ?3, ?4)", -1, &insert, nullptr), db,
        "prepare insert");
  std::ifstream in(ImportName, std::ios::binary);
  std::string line, keys[3];
  std::array<uint8_t, DataRecordSize> record;
  rows = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 79) line.resize(79);
    if (line.find_first_not_of(' ') == std::string::npos) continue;
    record.fill(0);
    record[0] = static_cast<uint8_t>(line.size());
    std::memcpy(&record[1], line.data(), line.size());
    sqlite3_bind_blob(insert, 1, record.data(), DataRecordSize, SQLITE_STATIC);
    for (int k = 0; k < 3; ++k) {
      CutKey(line, Keys[k], keys[k]);
      sqlite3_bind_text(insert, 2 + k, keys[k].data(), static_cast<int>(keys[k].size()), SQLITE_STATIC);
    }
    Check(sqlite3_step(insert), db, "insert");
    sqlite3_reset(insert);
    ++rows;
  }
  sqlite3_finalize(insert);
  Exec(db, "COMMIT");
  sqlite3_close(db);
  return Since(start);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
  std::string dir;
  bool removeDir = false;
  if (argc > 2 && std::string(argv[2]) != "-") {
    dir = argv[2];
  } else {
    char pattern[] = "/tmp/fenk-import-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    dir = pattern;
    removeDir = true;
  }
  if (count < 1) {
    std::fprintf(stderr, "usage: manager_import_bench [N] [directory|-]\n");
    return 2;
  }
  const std::string home = dir + "/home", doorHome = dir + "/door";
  fs::create_directories(home);
  fs::create_directories(doorHome);
  fs::current_path(dir);  // import files are named relative to the current directory
  WriteLines(ImportName, count);

  InitRecordStore();
  std::string closing;
  const Span ours = RunManager(home, closing);
  int64_t rows = 0;
  const Span theirs = RunSqlite(dir, rows);

  RunDoorSide(doorHome);
  bool identical = true;
  std::vector<std::pair<std::string, int>> files = {{"BENCH.DAT", 0}};
  for (int k = 1; k <= 3; ++k) files.push_back({"BENCH" + std::to_string(k) + ".IDX", Keys[k - 1].length});
  size_t faults = 0;
  for (const auto& [name, keyLength] : files) {
    identical = identical && ReadFile(home + "/" + name) == ReadFile(doorHome + "/" + name);
    faults += keyLength == 0 ? CheckDataFile(home + "/" + name, DataRecordSize).size()
                             : CheckIndexFile(home + "/" + name, std::min(keyLength, MaxKeyLen), true).size();
  }

  std::printf("N = %d lines; manager: \"%s\"; sqlite rows %lld\n", count, closing.c_str(),
              static_cast<long long>(rows));
  std::printf("%-8s %10s %10s %7s   %10s %10s %7s\n", "phase", "manager", "sqlite", "ratio", "mgr cpu", "sqlite cpu",
              "ratio");
  std::printf("%-8s %9.3fs %9.3fs %7.3f   %9.3fs %9.3fs %7.3f\n", "import", ours.wall, theirs.wall,
              ours.wall / theirs.wall, ours.cpu, theirs.cpu, ours.cpu / theirs.cpu);
  std::printf("files %s the door-side import; store checker: %zu faults; target ratio <= 0.5 %s\n",
              identical ? "identical to" : "DIFFER from", faults, ours.wall / theirs.wall <= 0.5 ? "met" : "MISSED");
  fs::current_path("/");
  if (removeDir) fs::remove_all(dir);
  return identical && faults == 0 && rows == count ? 0 : 1;
}
