// The door's Type 1 search (S at the display menu: every record read in the
// first key's order and matched against the caller's text) against SQLite's
// LIKE scan in the same key order, in one run.
//
//   type1_search_bench [N] [text] [directory|-]
//
// A Type 1 database of N lines of store_bench (default 1,000,000) with the
// three keys of the benchmark is filled through the manager's import, and
// SQLite gets the same records (one table, three indexes). The door runs
// its menu in-process in a local session on the virtual clock, so the
// half-second pauses after every 500 records searched cost nothing; it is
// given S, the text and the Enter that ends the listing. SQLite runs
// SELECT data FROM rec INDEXED BY i1 WHERE CAST(data AS TEXT) LIKE '%text%'
// ORDER BY k1 (the records are blobs, which LIKE does not match as text).
// Both find the lines a plain scan finds.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "door/database_menus.h"
#include "door/door_state.h"
#include "door/type1_menu.h"
#include "formats/database_files.h"
#include "formats/setup_files.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "sqlite_type1.h"
#include "store/store.h"
#include "terminal/terminal.h"
#include "type1_lines.h"
#include "util/utilities.h"

namespace {

namespace fs = std::filesystem;
using namespace fenk;
using namespace fenk::bench;

Type1Setup BenchSetup() {
  Type1Setup setup;
  setup.DbName = "BENCH";
  setup.Title = "Bench";
  setup.DisplayHeader = "Name       Street";
  const char* prompts[3] = {"Name", "City", "Street"};
  for (int k = 0; k < 3; ++k) {
    setup.KeyPrompt[k] = prompts[k];
    setup.KeyPosition[k] = static_cast<uint8_t>(Keys[k].position);
    setup.KeyLength[k] = static_cast<uint8_t>(Keys[k].length);
  }
  setup.ReadLevel = 1;
  return setup;
}

// Lines on the screen model that hold the text (the door's found records).
int ShownLines(const std::string& text) {
  namespace screen = platform::screen;
  int found = 0;
  for (int row = 1; row <= screen::Rows; ++row) {
    std::string line = screen::RowText(row);
    UpperCaseText(line);
    if (line.find(text) != std::string::npos && line.find("INPUT") == std::string::npos) ++found;
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
  std::string text = argc > 2 ? argv[2] : "QZX";
  std::string dir;
  bool removeDir = false;
  if (argc > 3 && std::string(argv[3]) != "-") {
    dir = argv[3];
  } else {
    char pattern[] = "/tmp/fenk-search-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    dir = pattern;
    removeDir = true;
  }
  if (count < 1 || text.empty()) {
    std::fprintf(stderr, "usage: type1_search_bench [N] [text] [directory|-]\n");
    return 2;
  }
  UpperCaseText(text);

  // The same lines into both, and the count a plain scan finds.
  InitRecordStore();
  const Type1Setup setup = BenchSetup();
  if (!MakeType1Files(setup, dir)) return 1;
  Type1Files files;
  if (!OpenType1Files(setup, dir, files)) return 1;
  sqlite3* db = OpenSqlite(dir + "/bench.db", 0);
  int expected = 0;
  {
    SqliteImport import(db);
    LineMaker maker;
    std::string line(LineLength, ' ');
    Type1Search search;
    search.text = text;
    for (int n = 0; n < count; ++n) {
      maker.Next(line.data());
      ImportType1Line(setup, files, line);
      import.Add(line.data());
      if (Type1SearchMatches(search, line)) ++expected;
    }
    import.Commit();
  }
  CloseType1Files(setup, files);
  sqlite3_close(db);

  // The door, as a local caller at the display menu.
  platform::UseVirtualClock(platform::DateTime{1996, 5, 7, 12, 0, 0, 0, 2});
  InitTerminal();
  ResetDoorState();
  LocalMode = true;
  HomeDir = dir;
  Type1Setups[0] = setup;
  Type1Count = 1;
  DbType = '1';
  DbNumber = 1;
  PauseOn = false;
  InitRecordStore();  // a fresh cache, as a door starts with
  TypeAhead = "S" + text + "\r\r";
  const int64_t virtualStart = platform::MonotonicMs();
  Stamp start = Now();
  Type1Menu();
  const Span ours = Since(start);
  const double pausedSeconds = static_cast<double>(platform::MonotonicMs() - virtualStart) / 1000.0;
  const int shown = ShownLines(text);

  // SQLite: the LIKE scan in key order.
  start = Now();
  db = OpenSqlite(dir + "/bench.db", 0);
  sqlite3_stmt* scan = nullptr;
  const char* sql = "SELECT data FROM rec INDEXED BY i1 WHERE CAST(data AS TEXT) LIKE ?1 ORDER BY k1";
  SqliteCheck(sqlite3_prepare_v2(db, sql, -1, &scan, nullptr), db, "prepare scan");
  const std::string pattern = "%" + text + "%";
  sqlite3_bind_text(scan, 1, pattern.data(), static_cast<int>(pattern.size()), SQLITE_STATIC);
  int theirs = 0;
  while (sqlite3_step(scan) == SQLITE_ROW) ++theirs;
  sqlite3_finalize(scan);
  sqlite3_close(db);
  const Span sqliteSpan = Since(start);

  std::printf("N = %d records, search for \"%s\": %d found by a plain scan, %d by SQLite, %d shown by the door "
              "(screen: last page only)\n",
              count, text.c_str(), expected, theirs, shown);
  std::printf("%-8s %10s %10s %7s   %10s %10s %7s\n", "phase", "door", "sqlite", "ratio", "door cpu", "sqlite cpu",
              "ratio");
  std::printf("%-8s %9.3fs %9.3fs %7.3f   %9.3fs %9.3fs %7.3f\n", "search", ours.wall, sqliteSpan.wall,
              ours.wall / sqliteSpan.wall, ours.cpu, sqliteSpan.cpu, ours.cpu / sqliteSpan.cpu);
  std::printf("the door's pauses on the virtual clock (not in its time): %.1f s\n", pausedSeconds);
  if (removeDir) fs::remove_all(dir);
  return theirs == expected ? 0 : 1;
}
