// What the lock protocol costs one node alone: the same work with the
// database's lock (steps and change sections as the door and the manager
// take them) and without it (the files opened bare, as one process may).
//
//   multinode_bench [import lines] [type 2 adds] [listing records] [dir]
//
// Workloads: the store's Type 1 import (one change for the whole import, as
// the manager), a walk of index 1 reading every record in steps of 22
// entries, 100,000 SearchKey calls of one step each; Type 2 adds, each
// opening the files, storing one three-line record in one change and
// closing (as the door); a listing of a Type 2 database in key order, one
// step per page of 22 records.
//
// Steps end as a search batch ends in the door (YieldStoreSteps: the lock
// is kept while no other process asks for it). A step that ends because
// the door idles releases the lock for real; the last row prices that:
// each search ended by EndStoreSteps, a lock and an unlock each.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "bench_clock.h"
#include "formats/database_files.h"
#include "formats/setup_files.h"
#include "store/store.h"
#include "store/store_lock.h"

namespace {

using namespace fenk;
// Process CPU time: the other programs on the machine move it less than
// the wall time, and the lock's system calls count in it.
struct Clock {
  static bench::Stamp now() { return bench::Now(); }
};

double Seconds(const bench::Stamp& from) { return bench::Since(from).cpu; }

std::string Line(std::mt19937& random) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string text(67, ' ');
  for (char& c : text) c = letters[random() % 26];
  return text;
}

struct Type1Bare {
  StoreFile data;
  StoreIndex keys[3];
};

struct StoreFigures {
  double import = 0, walk = 0, search = 0, searchReleased = 0;
};

StoreFigures StoreWorkload(const std::string& dir, int lines, bool locked) {
  StoreFigures f;
  const std::string name = dir + "/BENCH" + (locked ? "L" : "B");
  StoreLock lock;
  Type1Bare db;
  MakeFile(db.data, name + ".DAT", 92);
  for (int k = 0; k < 3; ++k) MakeIndex(db.keys[k], name + char('1' + k) + ".IDX", 15, true);
  if (locked) {
    OpenStoreLock(lock, name + ".LCK");
    AttachStoreFile(lock, db.data);
    for (StoreIndex& index : db.keys) AttachStoreIndex(lock, index);
  }
  std::mt19937 random(7);
  auto start = Clock::now();
  if (locked) BeginStoreChange(lock);
  uint8_t record[92] = {};
  for (int i = 0; i < lines; ++i) {
    const std::string text = Line(random);
    record[0] = 67;
    std::memcpy(record + 1, text.data(), 67);
    int32_t n = 0;
    AddRec(db.data, n, record);
    for (int k = 0; k < 3; ++k) {
      StoreKey key = text.substr(size_t(k) * 25, 15);
      AddKey(db.keys[k], n, key);
    }
  }
  if (locked) EndStoreChange(lock);
  f.import = Seconds(start);

  start = Clock::now();
  int32_t r = 0;
  StoreKey key;
  ResetIndexPosition(db.keys[0]);
  int64_t seen = 0;
  for (NextKey(db.keys[0], r, key); StoreOk; NextKey(db.keys[0], r, key)) {
    GetRec(db.data, r, record);
    if (++seen % 22 == 0 && locked) YieldStoreSteps();
  }
  if (locked) EndStoreSteps();
  f.walk = Seconds(start);

  auto searches = [&](void (*endStep)()) {
    const auto from = Clock::now();
    for (int i = 0; i < 100000; ++i) {
      StoreKey probe = {char('A' + random() % 26), char('A' + random() % 26)};
      SearchKey(db.keys[1], r, probe);
      if (locked) endStep();
    }
    return Seconds(from);
  };
  f.search = searches(&YieldStoreSteps);
  f.searchReleased = searches(&EndStoreSteps);
  if (locked) CloseStoreLock(lock);
  CloseFile(db.data);
  for (StoreIndex& index : db.keys) CloseIndex(index);
  return f;
}

Type2Setup BenchSetup(const std::string& name) {
  Type2Setup s;
  s.DbName = name;
  s.LineCount = 3;
  auto field = [&s](int i, int j, const char* prompt, int length, uint8_t kind) {
    s.Lines[i - 1].FieldPrompt[j - 1] = prompt;
    s.Lines[i - 1].FieldLength[j - 1] = uint8_t(length);
    s.Lines[i - 1].FieldKind[j - 1] = kind;
    s.Lines[i - 1].FieldLabel[j - 1] = prompt;
  };
  field(1, 1, "Name", 20, FieldKey);
  field(1, 2, "Handle", 12, FieldOptional);
  field(2, 1, "City", 15, FieldKey);
  field(2, 2, "Phone", 14, FieldRequired);
  field(3, 1, "Interests", 30, FieldOptional);
  return s;
}

// The files of a Type 2 database opened bare: no lock file, no steps.
void OpenBare(const Type2Setup& setup, const std::string& dir, Type2Files& files) {
  OpenFile(files.data, DataFileName(dir, setup.DbName), DataRecordSize);
  files.keyCount = 2;
  for (int k = 1; k <= 2; ++k)
    OpenIndex(files.keys[size_t(k)], KeyIndexName(dir, setup.DbName, k), 15, true);
  OpenIndex(files.owner, OwnerIndexName(dir, setup.DbName), MaxKeyLen, true);
}

void CloseBare(Type2Files& files) {
  CloseFile(files.data);
  CloseIndex(files.owner);
  for (int k = 1; k <= files.keyCount; ++k) CloseIndex(files.keys[size_t(k)]);
}

struct Type2Figures {
  double adds = 0, listing = 0;
};

Type2Figures Type2Workload(const std::string& dir, int adds, int listed, bool locked) {
  Type2Figures f;
  const Type2Setup setup = BenchSetup(locked ? "LOCKED" : "BARE");
  MakeType2Files(setup, dir);
  std::mt19937 random(11);
  auto texts = [&random] {
    Type2RecordTexts t;
    std::string v[MaxLineFields];
    v[0] = Line(random).substr(0, 20);
    t[1] = JoinLineValues(v);
    v[0] = Line(random).substr(0, 15);
    v[1] = "555-0100";
    t[2] = JoinLineValues(v);
    v[0] = "Interests";
    v[1].clear();
    t[3] = JoinLineValues(v);
    return t;
  };
  // The listing's database first, filled in one go.
  {
    Type2Files files;
    if (locked) {
      OpenType2Files(setup, dir, files);
      {
        StoreChange change(files.lock);
        for (int i = 0; i < listed; ++i) StoreType2Record(setup, files, texts(), "CALLER");
      }
      CloseType2Files(files);
    } else {
      OpenBare(setup, dir, files);
      for (int i = 0; i < listed; ++i) StoreType2Record(setup, files, texts(), "CALLER");
      CloseBare(files);
    }
  }
  auto start = Clock::now();
  for (int i = 0; i < adds; ++i) {
    Type2Files files;
    if (locked) {
      OpenType2Files(setup, dir, files);
      {
        StoreChange change(files.lock);
        StoreType2Record(setup, files, texts(), "CALLER");
      }
      CloseType2Files(files);
    } else {
      OpenBare(setup, dir, files);
      StoreType2Record(setup, files, texts(), "CALLER");
      CloseBare(files);
    }
  }
  f.adds = Seconds(start);

  start = Clock::now();
  Type2Files files;
  if (locked) OpenType2Files(setup, dir, files); else OpenBare(setup, dir, files);
  int32_t r = 0;
  StoreKey key;
  int64_t shown = 0;
  Type2RecordLines lines;
  for (NextKey(files.keys[1], r, key); StoreOk; NextKey(files.keys[1], r, key)) {
    ReadType2Record(setup, files, r, lines);
    if (++shown % 22 == 0 && locked) YieldStoreSteps();
  }
  if (locked) CloseType2Files(files); else CloseBare(files);
  f.listing = Seconds(start);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int lines = argc > 1 ? std::atoi(argv[1]) : 200000;
  const int adds = argc > 2 ? std::atoi(argv[2]) : 2000;
  const int listed = argc > 3 ? std::atoi(argv[3]) : 10000;
  std::string dir = argc > 4 ? argv[4] : "";
  bool made = false;
  if (dir.empty()) {
    char pattern[] = "/tmp/fenk-multinode-XXXXXX";
    dir = mkdtemp(pattern);
    made = true;
  }
  InitRecordStore();
  std::printf("%-40s %10s %10s %8s\n", "workload (CPU time)", "bare s", "locked s", "ratio");
  auto row = [](const char* what, double bare, double locked) {
    std::printf("%-40s %10.3f %10.3f %8.3f\n", what, bare, locked, locked / bare);
  };
  // Each run three times, the best of three, so that a run disturbed by the
  // rest of the machine counts less.
  StoreFigures sb{1e9, 1e9, 1e9, 1e9}, sl{1e9, 1e9, 1e9, 1e9};
  Type2Figures tb{1e9, 1e9}, tl{1e9, 1e9};
  for (int round = 0; round < 3; ++round) {
    const StoreFigures b = StoreWorkload(dir, lines, false);
    const StoreFigures l = StoreWorkload(dir, lines, true);
    sb = {std::min(sb.import, b.import), std::min(sb.walk, b.walk), std::min(sb.search, b.search),
          std::min(sb.searchReleased, b.searchReleased)};
    sl = {std::min(sl.import, l.import), std::min(sl.walk, l.walk), std::min(sl.search, l.search),
          std::min(sl.searchReleased, l.searchReleased)};
    const Type2Figures c = Type2Workload(dir, adds, listed, false);
    const Type2Figures d = Type2Workload(dir, adds, listed, true);
    tb = {std::min(tb.adds, c.adds), std::min(tb.listing, c.listing)};
    tl = {std::min(tl.adds, d.adds), std::min(tl.listing, d.listing)};
  }
  row("store: import (one change)", sb.import, sl.import);
  row("store: walk, steps of 22", sb.walk, sl.walk);
  row("store: 100,000 searches, a step each", sb.search, sl.search);
  row("type 2: adds (open, change, close)", tb.adds, tl.adds);
  row("type 2: listing, steps of 22", tb.listing, tl.listing);
  row("store: 100,000 searches, each released", sb.searchReleased, sl.searchReleased);
  if (made) std::filesystem::remove_all(dir);
  return 0;
}
