// Shared by the Type 3 door tests: a home directory with one Type 3 database
// made at test time (a dBase table and its memo file written with the table
// writer, the sysop's setup, the key indexes made and built as the manager
// does it, owner entries), readers for its files after a session (indexes,
// the store's checker, table bytes, the log, the dBase peers' reading of the
// table), and the options to start the door as a caller or as the local
// sysop.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dbase/dbf_writer.h"
#include "door/caller_output.h"
#include "formats/setup_files.h"
#include "formats/type3_database.h"
#include "store/checker.h"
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
  std::string homePattern = "/tmp/fenk-type3-XXXXXX";  // for mkdtemp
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
    std::vector<char> pattern(design_.homePattern.begin(), design_.homePattern.end());
    pattern.push_back('\0');
    path_ = mkdtemp(pattern.data());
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

  // The store's checker on every key index and the owner index: one line
  // per fault, none when all are sound.
  std::vector<std::string> CheckIndexes() const {
    std::vector<std::string> faults;
    for (int k = 0; k <= KeyCount(); ++k) {
      const std::string file =
          k == 0 ? Type3OwnerIndexName(path_, shortName()) : Type3KeyIndexName(path_, shortName(), k);
      for (const std::string& f : CheckIndexFile(file, KeyLength(k), true)) faults.push_back(file + ": " + f);
    }
    return faults;
  }

  // ---- Reading the table, the memo file and the log after a session ----

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string TableBytes() const { return ReadFile(tablePath()); }
  // The memo file the table uses (the table's name with DBT for DBF, in its case).
  std::string memoPath() const { return MemoFileNameFor(tablePath()); }
  std::string MemoBytes() const { return ReadFile(memoPath()); }
  uint8_t Version() const { return uint8_t(TableBytes().at(0)); }
  int32_t HeaderCount() const {
    const std::string t = TableBytes();
    return int32_t(dbf::Get32(reinterpret_cast<const uint8_t*>(t.data()) + dbf::RecordCountOffset));
  }
  // Record n (from 1) as stored, deletion flag first.
  std::string RecordBytes(int32_t n) const {
    const std::string t = TableBytes();
    const uint8_t* h = reinterpret_cast<const uint8_t*>(t.data());
    const size_t headerLength = dbf::Get16(h + dbf::HeaderLengthOffset), recordLength = dbf::Get16(h + dbf::RecordLengthOffset);
    const size_t at = headerLength + size_t(n - 1) * recordLength;
    EXPECT_LE(at + recordLength, t.size()) << "record " << n;
    return at + recordLength <= t.size() ? t.substr(at, recordLength) : std::string();
  }
  // Field c (0-based column of the design) of a record's bytes, or of record
  // n as stored.
  std::string FieldOf(const std::string& record, size_t c) const {
    size_t at = 1;
    for (size_t i = 0; i < c; ++i) at += size_t(design_.columns[i].spec.length);
    return at < record.size() ? record.substr(at, size_t(design_.columns[c].spec.length)) : std::string();
  }
  std::string FieldBytes(int32_t n, size_t c) const { return FieldOf(RecordBytes(n), c); }
  // The memo text of record n's memo field c as the door's file layer reads
  // it; empty when the field names no memo.
  std::string MemoText(int32_t n, size_t c) const {
    DbfTable table;
    OpenDbfFile(table, tablePath());
    std::string text;
    if (table.DbfOpen && LoadRecordFields(table, n, std::string(20, 'O'))) {
      const int slot = table.MemoSlotOfField[c + 1];
      if (slot >= 1) {
        EXPECT_EQ(ReadMemoText(table, slot, text), MemoRead::Ok) << "record " << n;
      }
    }
    CloseDbfFile(table);
    return text;
  }

  // Every file of the home directory, byte for byte (the drop file left out).
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(path_)) {
      const std::string name = entry.path().filename().string();
      if (name == "DORINFO1.DEF") continue;
      files[name] = ReadFile(entry.path().string());
    }
    return files;
  }

  // The activity log, or "" when there is none.
  std::string Log() const {
    for (const auto& entry : fs::directory_iterator(path_)) {
      std::string upper = entry.path().filename().string();
      for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      if (upper == "FENK.LOG") return ReadFile(entry.path().string());
    }
    return "";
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

// ---- The dBase peers on the table ---------------------------------------------

// Debian's dBase readers, run as the scripts of tests/dbase/peers ("read DIR
// TABLE", JSON out) with Debian's interpreters: python3-dbfread, Perl XBase
// (libdbd-xbase-perl) and python3-dbf (dBASE III tables only).
enum class Peer { Dbfread, XBase, PythonDbf };

inline const char* PeerName(Peer peer) {
  return peer == Peer::Dbfread ? "dbfread" : peer == Peer::XBase ? "Perl XBase" : "python3-dbf";
}

// Standard output (and error) of a shell command, with its exit status when
// that is not 0.
inline std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "popen failed";
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  const int status = pclose(pipe);
  if (status != 0) output += "\nexit status " + std::to_string(status);
  return output;
}

// Turns a peer's JSON into lines that read well in a failure: "version V
// count C deleted D", then one line per live record in file order, its
// values joined by "|" as the peer scripts normalise them (C and M as the
// hex of their bytes, N with the field's decimals, D as YYYYMMDD, L as T or
// F), "-" for no value.
inline const char* const PeerFlattenScript = R"(
import json, sys
text = sys.stdin.read()
try:
    d = json.loads(text)
except ValueError:
    sys.stdout.write('the peer failed: ' + text)
    sys.exit(0)
if 'records' in d:
    live = [r['values'] for r in d['records'] if not r['deleted']]
    dead = sum(1 for r in d['records'] if r['deleted'])
else:
    live = d['live']
    dead = len(d['deleted'])
print('version %d count %d deleted %d' % (int(d['version']), int(d['count']), dead))
for values in live:
    print('|'.join('-' if v is None else v for v in values))
)";

// The peer's reading of the home's table, as lines (above).
inline std::string PeerListing(const Type3Home& home, Peer peer) {
  // The filter's script, written once per test program and removed at its end.
  struct ScriptFile {
    std::string path;
    ScriptFile() {
      char pattern[] = "/tmp/fenk-peer-flatten-XXXXXX";
      const int fd = mkstemp(pattern);
      if (fd < 0) return;
      const std::string script = PeerFlattenScript;
      EXPECT_EQ(write(fd, script.data(), script.size()), ssize_t(script.size()));
      close(fd);
      path = pattern;
    }
    ~ScriptFile() {
      if (!path.empty()) unlink(path.c_str());
    }
  };
  static const ScriptFile flatten;
  const std::string peers = std::string(FENK_SOURCE_DIR) + "/tests/dbase/peers/";
  const std::string table = fs::path(home.tablePath()).filename().string();
  const std::string run = peer == Peer::XBase ? "/usr/bin/perl " + peers + "xbase_peer.pl"
                          : peer == Peer::Dbfread ? "/usr/bin/python3 " + peers + "dbfread_peer.py"
                                                  : "/usr/bin/python3 " + peers + "pydbf_peer.py";
  return RunCommand("(" + run + " read '" + home.path() + "' '" + table + "' 2>&1) | /usr/bin/python3 " + flatten.path);
}

inline std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// One value as the peers give it: from the value as stored (C, N, D, L) or,
// for a memo field, from the memo's text.
inline std::string PeerValue(const DbfFieldSpec& spec, const std::string& value) {
  std::string v = value;
  while (!v.empty() && v.back() == ' ') v.pop_back();
  switch (spec.type) {
    case 'N': {
      const size_t first = v.find_first_not_of(' ');
      if (first == std::string::npos) return "-";
      char text[64];
      std::snprintf(text, sizeof text, "%.*f", spec.decimals, std::strtod(v.c_str() + first, nullptr));
      return text;
    }
    case 'D': return v.empty() ? "-" : v;
    case 'L': {
      const char c = v.empty() ? ' ' : char(toupper(static_cast<unsigned char>(v[0])));
      return c == 'T' || c == 'Y' ? "T" : c == 'F' || c == 'N' ? "F" : "-";
    }
    case 'M': return value.empty() ? "-" : Hex(value);
    default: return Hex(v);
  }
}

// What every peer must read: the version byte, the header's count, the
// deleted records, and the live records' values in file order (memo
// fields: the memo text, empty for none).
inline std::string PeerExpected(const Type3Home& home, int version, int32_t count, int deleted,
                                const std::vector<std::vector<std::string>>& liveRows) {
  std::ostringstream out;
  out << "version " << version << " count " << count << " deleted " << deleted << "\n";
  for (const auto& row : liveRows) {
    for (size_t c = 0; c < home.design().columns.size(); ++c) {
      if (c > 0) out << "|";
      out << PeerValue(home.design().columns[c].spec, c < row.size() ? row[c] : std::string());
    }
    out << "\n";
  }
  return out.str();
}

// The peers that read the home's table (python3-dbf only dBASE III ones)
// agree with expected; a failure names the first line that differs.
inline void ExpectPeersRead(const Type3Home& home, const std::string& expected) {
  const uint8_t version = home.Version();
  std::vector<Peer> peers = {Peer::Dbfread, Peer::XBase};
  if (version == dbf::VersionIII || version == dbf::VersionIIIMemo) peers.push_back(Peer::PythonDbf);
  for (Peer peer : peers) {
    const std::string got = PeerListing(home, peer);
    std::istringstream a(got), b(expected);
    std::string x, y;
    for (int line = 1;; ++line) {
      const bool moreA = bool(std::getline(a, x)), moreB = bool(std::getline(b, y));
      if (!moreA && !moreB) break;
      if (moreA != moreB || x != y) {
        ADD_FAILURE() << PeerName(peer) << ", line " << line << ": read \"" << (moreA ? x : "(nothing)")
                      << "\", expected \"" << (moreB ? y : "(nothing)") << "\"\nwhole reading:\n" << got;
        break;
      }
    }
  }
}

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
