// Shared by the Type 3 door tests: a home directory with one Type 3 database
// made at test time (a dBase table and its memo file written with the table
// writer, the sysop's setup, the key indexes made and built as the manager
// does it, owner entries), readers for its indexes after a session, and the
// options to start the door as a caller or as the local sysop.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dbase/dbf_writer.h"
#include "door/caller_output.h"
#include "formats/setup_files.h"
#include "formats/type3_database.h"
#include "store/store.h"
#include "support/caller_harness.h"

namespace fenk::type3door {

namespace fs = std::filesystem;
using test::CallerSession;
using test::DropFile;
using test::SessionOptions;

using test::Count;
using test::EnterPrompt;
using test::Esc;
using test::Leave;
using test::Lines;
using test::Pad;
using test::PagePrompt;
using test::QuitAndLeave;
using test::Since;
using test::StartListing;
using test::TrimRight;

inline const std::string Bar = "\xB3";  // │ in front of every layout line
inline const std::string ViewPrompt =
    "Enter Ln# of Record to View  or Press Enter to Continue or Press Escape :";

// One field of a test table: how the table describes it and where the
// sysop's layout puts it (line 0 column 0: not shown).
struct Type3Column {
  DbfFieldSpec spec;
  char handling = 'O';
  std::string label;
  int line = 0, column = 0;
};

struct Type3Design {
  std::string table = "MEMBERS.DBF";              // its file in the home
  std::string dbfPath = "C:\\BBS\\DATA\\MEMBERS.DBF";  // as the setup names it
  std::string title = "Club Members";
  int readLevel = 10, writeLevel = 20, editLevel = 100;
  std::vector<Type3Column> columns;
  bool memoFile = true;                           // a memo version and its .DBT
  MemoForm memoForm = MemoForm::III;
};

// The members table most tests use. Keys: Name (1), City (2), Joined (3, a
// date). The memo field takes the memo text itself (empty: no memo); Secret
// is in the table but placed at line 0 column 0, so never shown.
//   line 1: Name at 0, City at 30        line 2: Joined at 0, Dues Paid at 30
//   line 3: Id at 0, Phone at 30         line 4: Notes at 0
inline Type3Design MembersDesign() {
  Type3Design d;
  d.columns = {
      {{"SECRET", 'C', 10}, 'O', "Secret", 0, 0},
      {{"NAME", 'C', 20}, 'K', "Name", 1, 0},
      {{"CITY", 'C', 12}, 'K', "City", 1, 30},
      {{"JOINED", 'D', 8}, 'K', "Joined", 2, 0},
      {{"DUES", 'N', 7, 2}, 'O', "Dues Paid", 2, 30},
      {{"ID", 'N', 5}, 'O', "Id", 3, 0},
      {{"PHONE", 'C', 14}, 'O', "Phone", 3, 30},
      {{"NOTES", 'M', 10}, 'O', "Notes", 4, 0},
  };
  return d;
}

// A members row, as stored (dates YYYYMMDD).
struct Member {
  std::string name, city, joined = "19960507", dues = "7.50", id = "1", phone = "555-0100", notes = "", secret = "";
  std::vector<std::string> Values() const { return {secret, name, city, joined, dues, id, phone, notes}; }
};

// How the key indexes are left.
enum class Indexes {
  Built,             // made and built: the placeholder removed, every key in
  Unbuilt,           // made only: each key index holds the placeholder alone
  BuiltKeepingPlaceholder,  // built, the placeholder added back after the keys
};

class Type3Home {
 public:
  explicit Type3Home(Type3Design design = MembersDesign()) : design_(std::move(design)) {
    char pattern[] = "/tmp/fenk-type3-XXXXXX";
    path_ = mkdtemp(pattern);
    InitRecordStore();
    WriteTitleFile(path_ + "/FENK.TTL", "Type 3 Test Board");
    WriteSetup();
  }
  ~Type3Home() { fs::remove_all(path_); }
  Type3Home(const Type3Home&) = delete;
  Type3Home& operator=(const Type3Home&) = delete;

  const std::string& path() const { return path_; }
  const Type3Design& design() const { return design_; }
  // The short name: setup, indexes, help file and the door's argument.
  std::string shortName() const { return Type3ShortName(design_.dbfPath); }
  std::string argument() const { return shortName() + ".3"; }
  std::string tablePath() const { return path_ + "/" + design_.table; }

  // Writes the table (its memos first), then makes the indexes. Rows whose
  // index (0-based) is in `deleted` are written as deleted records.
  void MakeRows(const std::vector<std::vector<std::string>>& rows, Indexes indexes = Indexes::Built,
            const std::set<size_t>& deleted = {}, DbfWriteOptions options = {}) {
    std::vector<int> memoColumns;
    for (size_t c = 0; c < design_.columns.size(); ++c)
      if (design_.columns[c].spec.type == 'M') memoColumns.push_back(int(c));
    std::vector<std::string> memos;
    for (const auto& row : rows)
      for (int c : memoColumns)
        if (size_t(c) < row.size() && !row[size_t(c)].empty()) memos.push_back(row[size_t(c)]);
    std::vector<int32_t> blocks;
    if (design_.memoFile) {
      ASSERT_TRUE(WriteMemoFile(MemoFileNameFor(tablePath()), design_.memoForm, memos, blocks, "MEMBERS"));
      if (options.version == dbf::VersionIII)
        options.version = design_.memoForm == MemoForm::IV ? dbf::VersionIVMemo : dbf::VersionIIIMemo;
    }
    std::vector<DbfFieldSpec> fields;
    for (const Type3Column& c : design_.columns) fields.push_back(c.spec);
    DbfTableWriter writer;
    ASSERT_TRUE(writer.Create(tablePath(), fields, options));
    size_t memo = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
      std::vector<std::string> values = rows[r];
      for (int c : memoColumns) {
        if (size_t(c) >= values.size() || values[size_t(c)].empty()) continue;
        values[size_t(c)] = design_.memoFile ? MemoFieldText(design_.memoForm, blocks[memo]) : "";
        ++memo;
      }
      ASSERT_TRUE(writer.Add(values, deleted.count(r) != 0));
    }
    ASSERT_TRUE(writer.Finish());
    MakeIndexes(indexes);
  }
  void Make(const std::vector<Member>& members, Indexes indexes = Indexes::Built,
            const std::set<size_t>& deleted = {}) {
    std::vector<std::vector<std::string>> rows;
    for (const Member& m : members) rows.push_back(m.Values());
    MakeRows(rows, indexes, deleted);
  }

  // Makes the indexes (placeholders) and builds them as told.
  void MakeIndexes(Indexes indexes) {
    DbfTable table;
    OpenDbfFile(table, tablePath());
    ASSERT_TRUE(table.DbfOpen) << table.Type3ErrorText;
    ASSERT_TRUE(MakeType3Indexes(setup_, table, path_));
    CloseDbfFile(table);
    if (indexes == Indexes::Unbuilt) return;
    ASSERT_TRUE(BuildType3Indexes(setup_, tablePath(), path_).tableOpened);
    if (indexes != Indexes::BuiltKeepingPlaceholder) return;
    for (int k = 1; k <= KeyCount(); ++k) {
      StoreIndex index;
      OpenIndex(index, Type3KeyIndexName(path_, shortName(), k), KeyLength(k), true);
      ASSERT_TRUE(StoreOk);
      StoreKey key = PlaceholderKey;
      AddKey(index, 1, key);
      CloseIndex(index);
    }
  }

  // An owner entry: record n was added by caller (upper case, as the door
  // keeps caller names).
  void Owner(int32_t n, const std::string& caller) {
    StoreIndex owner;
    OpenIndex(owner, Type3OwnerIndexName(path_, shortName()), MaxKeyLen, true);
    ASSERT_TRUE(StoreOk);
    StoreKey key = caller.substr(0, 15);
    AddKey(owner, n, key);
    CloseIndex(owner);
  }

  void Levels(int read, int write, int edit) {
    design_.readLevel = read;
    design_.writeLevel = write;
    design_.editLevel = edit;
    WriteSetup();
  }

  void Help(const std::string& text, const std::string& dir = "") const {
    std::ofstream((dir.empty() ? path_ : dir) + "/" + shortName() + ".HLP") << text << "\r\n";
  }

  const Type3Setup& setup() const { return setup_; }

  // ---- Reading the indexes after a session ----

  int KeyCount() const {
    int keys = 0;
    for (const Type3Column& c : design_.columns) keys += IsKeyHandling(c.handling) ? 1 : 0;
    return std::min(keys, MaxKeys);
  }
  int KeyLength(int k) const {
    if (k == 0) return MaxKeyLen;
    int seen = 0;
    for (const Type3Column& c : design_.columns)
      if (IsKeyHandling(c.handling) && ++seen == k) return std::clamp(c.spec.length, 1, MaxKeyLen);
    return MaxKeyLen;
  }
  // Entries (key, record) of key index k (1..5), or of the owner index (k = 0), in order.
  std::vector<std::pair<std::string, int32_t>> Entries(int k) const {
    StoreIndex index;
    const std::string file =
        k == 0 ? Type3OwnerIndexName(path_, shortName()) : Type3KeyIndexName(path_, shortName(), k);
    OpenIndex(index, file, KeyLength(k), true);
    EXPECT_TRUE(StoreOk) << file;
    std::vector<std::pair<std::string, int32_t>> entries;
    if (!StoreOk) return entries;
    int32_t reference = 0;
    StoreKey key;
    for (NextKey(index, reference, key); StoreOk; NextKey(index, reference, key)) entries.push_back({key, reference});
    CloseIndex(index);
    return entries;
  }

 private:
  void WriteSetup() {
    setup_ = Type3Setup{};
    setup_.DbfPath = design_.dbfPath;
    setup_.Title = design_.title;
    setup_.ReadLevel = design_.readLevel;
    setup_.WriteLevel = design_.writeLevel;
    setup_.EditLevel = design_.editLevel;
    for (size_t i = 0; i < design_.columns.size() && i < size_t(MaxType3Fields); ++i) {
      const Type3Column& c = design_.columns[i];
      setup_.Fields[i].Handling = c.handling;
      setup_.Fields[i].Label = c.label;
      setup_.Fields[i].Line = uint8_t(c.line);
      setup_.Fields[i].Column = uint8_t(c.column);
    }
    EXPECT_EQ(WriteType3Setup(path_ + "/" + Type3SetupFileName(setup_), setup_), 0);
  }

  Type3Design design_;
  Type3Setup setup_;
  std::string path_;
};

// A caller started straight in the database (its argument), or at the main
// menu. No ANSI, so the output is plain text.
inline SessionOptions CallerOptions(const Type3Home& home, const std::string& first, const std::string& last,
                                    int level, bool startInDatabase = true) {
  SessionOptions o;
  o.home = home.path();
  if (startInDatabase) o.args = {home.argument()};
  o.dropFile = DropFile{};
  o.dropFile->firstName = first;
  o.dropFile->lastName = last;
  o.dropFile->level = std::to_string(level);
  return o;
}

// The sysop at the local keyboard: no drop file (one left by an earlier
// caller's session is removed).
inline SessionOptions LocalOptions(const Type3Home& home, bool startInDatabase = true) {
  for (const auto& entry : fs::directory_iterator(home.path())) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (name == "DORINFO1.DEF") fs::remove(entry.path());
  }
  SessionOptions o;
  o.home = home.path();
  if (startInDatabase) o.args = {home.argument()};
  o.dropFile.reset();
  return o;
}

// Local sessions: the local screen, once it shows text.
inline test::LocalScreen LocalWaitFor(CallerSession& s, const std::string& text, int timeoutMs = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  test::LocalScreen screen;
  do {
    screen = s.localScreen();
    if (screen.Contains(text)) return screen;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline);
  ADD_FAILURE() << "local screen never showed \"" << text << "\":\n" << screen.Text();
  return screen;
}

}  // namespace fenk::type3door
