// The Type 1 import workload on the record store and on SQLite, in one run.
//
//   store_bench [N] [cache slots] [directory] [sqlite cache KiB]
//
// N lines of 67 characters become one 92-byte record each, with three keys
// cut from columns 1-15, 26-37 and 40-54, upper-cased, duplicates allowed,
// added to three indexes. Then index 1 is walked, reading every record, and
// 100,000 searches with random two-letter keys are made on it. SQLite does
// the same with one table and three indexes (journal off, synchronous off,
// the import in one transaction; its page cache at its default size unless a
// size is given). Prints both timings and their ratios.
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "sqlite_type1.h"
#include "type1_lines.h"
#include "store/store.h"

namespace {

constexpr int Searches = 100000;
using fenk::bench::Now;
using fenk::bench::SqliteCheck;
using fenk::bench::Since;
using fenk::bench::Span;
using fenk::bench::Stamp;
using fenk::bench::CutKey;
using fenk::bench::Keys;
using fenk::bench::LineLength;
using fenk::bench::MakeLines;
using fenk::bench::MakeRecord;
using fenk::bench::RecordSize;

// Folds the bytes into the hash as 64-bit FNV-1a does: xor each byte in, then multiply by the FNV
// prime. The store and SQLite fold the same bytes in the same order, so equal hashes mean the same
// records in the same order.
uint64_t Mix(uint64_t hash, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
  return hash;
}

// Both hashes start at the FNV offset basis, so a store result and an SQLite result can be
// compared field by field; walked counts the records the walk read.
struct Result {
  Span import, walk, search;
  int64_t walked = 0;
  uint64_t walkHash = 14695981039346656037ull, searchHash = 14695981039346656037ull;
};

// Three timed phases: import, walk, search. Each phase opens what it needs and closes it again, so
// each pays its own opens and the walk reads what the import's closes wrote.
Result RunStore(const std::vector<char>& lines, int count, const std::vector<std::string>& probes,
                const std::string& dir) {
  using namespace fenk;
  Result r;
  const std::string dataName = dir + "/BENCH.DAT";
  auto indexName = [&](int k) { return dir + "/BENCH" + std::to_string(k + 1) + ".IDX"; };
  std::array<uint8_t, RecordSize> record;
  std::string key;

  Stamp start = Now();
  StoreFile data;
  StoreIndex index[3];
  MakeFile(data, dataName, RecordSize);
  for (int k = 0; k < 3; ++k) MakeIndex(index[k], indexName(k), Keys[k].length, true);
  // The record number AddRec returns is the reference added under each of the three keys cut from
  // the same line.
  for (int n = 0; n < count; ++n) {
    const char* line = &lines[static_cast<size_t>(n) * LineLength];
    MakeRecord(line, record);
    int32_t number;
    AddRec(data, number, record.data());
    for (int k = 0; k < 3; ++k) {
      CutKey(line, Keys[k], key);
      AddKey(index[k], number, key);
    }
  }
  for (int k = 0; k < 3; ++k) CloseIndex(index[k]);
  CloseFile(data);
  r.import = Since(start);

  start = Now();
  OpenFile(data, dataName, RecordSize);
  OpenIndex(index[0], indexName(0), Keys[0].length, true);
  int32_t reference;
  // StoreOk reflects the last NextKey, so the walk stops at the first NextKey that finds no
  // further key in index 1.
  for (NextKey(index[0], reference, key); StoreOk; NextKey(index[0], reference, key)) {
    GetRec(data, reference, record.data());
    r.walkHash = Mix(r.walkHash, record.data(), record.size());
    ++r.walked;
  }
  CloseIndex(index[0]);
  CloseFile(data);
  r.walk = Since(start);

  start = Now();
  OpenIndex(index[0], indexName(0), Keys[0].length, true);
  for (const std::string& probe : probes) {
    key = probe;
    SearchKey(index[0], reference, key);
    // Only a successful search folds its reference in. The comparison in main needs the store's
    // reference and SQLite's id to be the same number for every probe.
    if (StoreOk) r.searchHash = Mix(r.searchHash, &reference, sizeof reference);
  }
  CloseIndex(index[0]);
  r.search = Since(start);
  return r;
}

// Set from the fourth argument in main before either run; OpenDb passes it to every SQLite open of
// the three phases.
int sqliteCacheKiB = 0;  // 0: SQLite's default

sqlite3* OpenDb(const std::string& path) { return fenk::bench::OpenSqlite(path, sqliteCacheKiB); }

// Mirrors RunStore phase for phase, reopening the database before each phase, so both engines pay
// comparable opens.
Result RunSqlite(const std::vector<char>& lines, int count, const std::vector<std::string>& probes,
                 const std::string& dir) {
  Result r;
  const std::string path = dir + "/bench.db";

  Stamp start = Now();
  sqlite3* db = OpenDb(path);
  {
    fenk::bench::SqliteImport import(db);
    for (int n = 0; n < count; ++n) import.Add(&lines[static_cast<size_t>(n) * LineLength]);
    import.Commit();
  }
  sqlite3_close(db);
  r.import = Since(start);

  start = Now();
  db = OpenDb(path);
  sqlite3_stmt* walk = nullptr;
  // INDEXED BY makes prepare fail, and SqliteCheck exit, if i1 cannot serve the query, rather than
  // letting SQLite pick another plan.
  SqliteCheck(sqlite3_prepare_v2(db, "SELECT data FROM rec INDEXED BY i1 ORDER BY k1", -1, &walk, nullptr), db,
        "prepare walk");
  while (sqlite3_step(walk) == SQLITE_ROW) {
    r.walkHash = Mix(r.walkHash, sqlite3_column_blob(walk, 0), static_cast<size_t>(sqlite3_column_bytes(walk, 0)));
    ++r.walked;
  }
  sqlite3_finalize(walk);
  sqlite3_close(db);
  r.walk = Since(start);

  start = Now();
  db = OpenDb(path);
  sqlite3_stmt* seek = nullptr;
  // Returns the id of the first row whose k1 sorts at or after the probe. For probe "QZ" that is
  // the first key starting "QZ" or later, or no row if every key sorts before it.
  SqliteCheck(sqlite3_prepare_v2(db, "SELECT id FROM rec WHERE k1 >= ?1 ORDER BY k1 LIMIT 1", -1, &seek, nullptr), db,
        "prepare search");
  for (const std::string& probe : probes) {
    // The probe string lives until the step ends, so SQLITE_STATIC needs no copy. The reset
    // further down rearms the statement for the next probe.
    sqlite3_bind_text(seek, 1, probe.data(), static_cast<int>(probe.size()), SQLITE_STATIC);
    if (sqlite3_step(seek) == SQLITE_ROW) {
      const int32_t id = static_cast<int32_t>(sqlite3_column_int64(seek, 0));
      r.searchHash = Mix(r.searchHash, &id, sizeof id);
    }
    sqlite3_reset(seek);
  }
  sqlite3_finalize(seek);
  sqlite3_close(db);
  r.search = Since(start);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int slots = argc > 2 ? std::atoi(argv[2]) : fenk::DefaultPageCacheSlots;
  std::string dir;
  bool removeDir = false;
  // Read before the directory is settled, since OpenDb uses it only later.
  if (argc > 4) sqliteCacheKiB = std::atoi(argv[4]);
  // A directory argument of "-" asks for a temporary directory, the same as giving none, so a
  // later SQLite cache size can still be given.
  if (argc > 3 && std::string(argv[3]) != "-") {
    dir = argv[3];
  } else {
    char pattern[] = "/tmp/fenk-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    // mkdtemp fills in the X's of pattern in place, so pattern now names the made directory.
    dir = pattern;
    removeDir = true;
  }
  if (count < 1 || slots < 1) {
    std::fprintf(stderr, "usage: store_bench [N] [cache slots] [directory|-] [sqlite cache KiB]\n");
    return 2;
  }

  const std::vector<char> lines = MakeLines(count);
  std::vector<std::string> probes;
  // A fixed seed gives the same 100,000 two-letter probes on every run, and both engines search
  // the same list.
  std::mt19937 rng(777);
  for (int i = 0; i < Searches; ++i)
    probes.push_back({static_cast<char>('A' + rng() % 26), static_cast<char>('A' + rng() % 26)});

  // Sets the page cache's slot count before any store file is made.
  fenk::InitRecordStore(slots);
  const Result ours = RunStore(lines, count, probes, dir);
  const Result theirs = RunSqlite(lines, count, probes, dir);

  std::printf("N = %d lines, page cache slots = %d, sqlite cache %s\n", count, slots,
              sqliteCacheKiB > 0 ? (std::to_string(sqliteCacheKiB) + " KiB").c_str() : "default");
  std::printf("%-8s %10s %10s %7s   %10s %10s %7s\n", "phase", "store", "sqlite", "ratio", "store cpu", "sqlite cpu",
              "ratio");
  auto row = [](const char* phase, const Span& a, const Span& b) {
    // Each ratio is store over SQLite: above 1 means the store took longer.
    std::printf("%-8s %9.3fs %9.3fs %7.3f   %9.3fs %9.3fs %7.3f\n", phase, a.wall, b.wall, a.wall / b.wall, a.cpu, b.cpu,
                a.cpu / b.cpu);
  };
  row("import", ours.import, theirs.import);
  row("walk", ours.walk, theirs.walk);
  row("search", ours.search, theirs.search);
  // Both walks must have read every one of the count records, and both hashes must match.
  // Otherwise the exit status is 1.
  const bool same = ours.walked == count && theirs.walked == count && ours.walkHash == theirs.walkHash &&
                    ours.searchHash == theirs.searchHash;
  std::printf("results %s (walked %lld and %lld records)\n", same ? "agree" : "DIFFER",
              static_cast<long long>(ours.walked), static_cast<long long>(theirs.walked));
  if (removeDir) std::filesystem::remove_all(dir);
  return same ? 0 : 1;
}
