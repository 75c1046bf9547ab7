// The Type 1 workload on SQLite for the store benchmarks: one table of the
// 92-byte records with their three keys, an index on each key, journal and
// synchronous off, an import in one transaction.
#pragma once
#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "type1_lines.h"

namespace fenk::bench {

inline void SqliteCheck(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

inline void SqliteExec(sqlite3* db, const char* sql) {
  SqliteCheck(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql);
}

// cacheKiB 0: SQLite's default page cache.
inline sqlite3* OpenSqlite(const std::string& path, int cacheKiB) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: cannot open %s\n", path.c_str());
    std::exit(1);
  }
  SqliteExec(db, "PRAGMA journal_mode=OFF");
  SqliteExec(db, "PRAGMA synchronous=OFF");
  if (cacheKiB > 0) SqliteExec(db, ("PRAGMA cache_size=-" + std::to_string(cacheKiB)).c_str());
  return db;
}

// Makes the table and its indexes, adds lines in one transaction.
class SqliteImport {
 public:
  explicit SqliteImport(sqlite3* db) : db_(db) {
    SqliteExec(db, "CREATE TABLE rec(id INTEGER PRIMARY KEY, data BLOB, k1 TEXT, k2 TEXT, k3 TEXT)");
    SqliteExec(db, "CREATE INDEX i1 ON rec(k1)");
    SqliteExec(db, "CREATE INDEX i2 ON rec(k2)");
    SqliteExec(db, "CREATE INDEX i3 ON rec(k3)");
    SqliteExec(db, "BEGIN");
    SqliteCheck(sqlite3_prepare_v2(db, "INSERT INTO rec(data, k1, k2, k3) VALUES(?1, ?2, ?3, ?4)", -1, &insert_,
                                   nullptr),
                db, "prepare insert");
  }
  SqliteImport(const SqliteImport&) = delete;
  SqliteImport& operator=(const SqliteImport&) = delete;

  void Add(const char* line) {
    MakeRecord(line, record_);
    sqlite3_bind_blob(insert_, 1, record_.data(), RecordSize, SQLITE_STATIC);
    for (int k = 0; k < 3; ++k) {
      CutKey(line, Keys[k], keys_[k]);
      sqlite3_bind_text(insert_, 2 + k, keys_[k].data(), static_cast<int>(keys_[k].size()), SQLITE_STATIC);
    }
    SqliteCheck(sqlite3_step(insert_), db_, "insert");
    sqlite3_reset(insert_);
  }

  void Commit() {
    sqlite3_finalize(insert_);
    insert_ = nullptr;
    SqliteExec(db_, "COMMIT");
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* insert_ = nullptr;
  std::array<uint8_t, RecordSize> record_;
  std::string keys_[3];
};

}  // namespace fenk::bench
