// A long seeded run of adds, edits (memos included) and kills on one Type 3
// database, checked against a simple model: every key index holds exactly
// one entry per live record and non-empty key, no entry of a killed record,
// the owner index exactly the live records callers other than SYSOP added,
// every memo reads back as written, every index passes the checker, and the
// three peer readers read the table as the model has it.
// FENK_TYPE3_RANDOM_STEPS and FENK_TYPE3_RANDOM_SEED lengthen or move the
// run by hand.
#include <algorithm>
#include <cstdio>
#include <random>
#include <sstream>

#include "formats/type3_fixture.h"

namespace fenk::type3test {
namespace {

// Two names differ only in case and give the same key once capitalised; two run past the
// 15-character key and are filed cut.
const char* const Names[] = {"Ann Smith", "bob jones", "Bartholomew Longname-Smith", "ann smith", "Carl",
                             "Dora Dumont-Delacroix", "eve"};
const char* const Cities[] = {"Boston", "Austin", "", "Springfield"};
// SYSOP adds no owner entry, and the third caller is longer than the 15-character owner key.
const char* const Callers[] = {"SYSOP", "JOHN CALLER", "MARY SMITH-JONES-LONGNAME", "EDNA EDITOR"};

// A killed record stays in the model with live false, so loading it is expected to fail and the
// listing prints it as deleted.
struct ModelRecord {
  bool live = true;
  std::string owner;           // non-SYSOP caller who added it
  std::string id, name, city, since, memo;  // as stored (memo: the stored text)
};

// Models the door's name key: trailing blanks go first, then all but the first 15 characters, then
// a to z are capitalised; Bartholomew Longname-Smith gives BARTHOLOMEW LON.
std::string Upper15(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  text = text.substr(0, 15);
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

// An unset or empty variable gives the fallback; any other text goes through atoi, so text without
// a leading number gives 0.
int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

class Type3RandomTest : public Type3Test, public ::testing::WithParamInterface<uint8_t> {
 protected:
  std::mt19937 rng_;
  std::map<int32_t, ModelRecord> model_;

  // A uniform draw from 0 to n - 1, so n must be at least 1; AnyLive checks for an empty list
  // before calling it.
  size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  bool Chance(int percent) { return int(Pick(100)) < percent; }
  // 1 to 999, written with no blanks in front, the form in which the door files a number.
  std::string Id() { return std::to_string(1 + Pick(999)); }
  // Blank 15 percent of the time, so some records have no date key; days stop at 28 so every month
  // accepts them.
  std::string Since() {
    if (Chance(15)) return "";
    char text[32];
    std::snprintf(text, sizeof text, "%04u%02u%02u", unsigned(1990 + Pick(30)), unsigned(1 + Pick(12)),
                  unsigned(1 + Pick(28)));
    return text;
  }
  // One to twelve lines, each made of 1 to 70 copies of one letter and ending in CR LF.
  std::string Memo() {
    std::string text;
    const size_t lines = 1 + Pick(12);
    for (size_t i = 0; i < lines; ++i) text += std::string(1 + Pick(70), char('a' + Pick(26))) + "\r\n";
    // Perl XBase looks for the two 1Ah bytes block by block, so it misreads
    // any dBASE III memo (dBASE's own too) whose text ends on a block's last
    // byte; the run leaves that one length out.
    if ((text.size() - 1) % dbf::MemoBlockSize == dbf::MemoBlockSize - 1) text.insert(0, "x");
    return text;
  }

  // Field texts of the record being saved, into RecordBuffer.
  void Put(const ModelRecord& r) {
    // NOTES, field 4, is left out here; a memo goes through WriteMemo instead.
    PutFieldText(db_.table, 1, r.id);
    PutFieldText(db_.table, 2, r.name);
    PutFieldText(db_.table, 3, r.city);
    PutFieldText(db_.table, 5, r.since);
  }

  // Adds as the add dialog does: the buffer is cleared and filled, any memo is written before
  // SaveDbfRecord, and the keys and owner entry are filed under the number the save returns.
  void AddOne() {
    ModelRecord r;
    r.id = Id();
    r.name = Names[Pick(std::size(Names))];
    r.city = Cities[Pick(std::size(Cities))];
    r.since = Since();
    const std::string caller = Callers[Pick(std::size(Callers))];
    Open();
    ClearRecordBuffer(db_.table);
    Put(r);
    if (Chance(50)) {
      const std::string memo = Memo();
      ASSERT_TRUE(WriteMemo(db_.table, 4, memo));
      // The memo ends in CR LF; the model expects it to read back without its last byte, the LF.
      r.memo = memo.substr(0, memo.size() - 1);
    }
    int32_t n = 0;
    ASSERT_TRUE(SaveDbfRecord(db_.table, 'A', n));
    UpdateRecordKeys(db_, 'A', n, Type3RecordKeys{}, caller);
    CloseType3Database(db_);
    // The owner is kept cut to 15 characters, as the owner index files it.
    if (caller != SysopName) r.owner = caller.substr(0, 15);
    model_[n] = r;
  }

  int32_t AnyLive() {
    std::vector<int32_t> live;
    for (const auto& [n, r] : model_)
      if (r.live) live.push_back(n);
    // 0 stands for no live record, since record numbers start at 1.
    return live.empty() ? 0 : live[Pick(live.size())];
  }

  void EditOne() {
    int32_t n = AnyLive();
    if (n == 0) return;
    ModelRecord& r = model_[n];
    Open();
    ASSERT_TRUE(LoadRecordFields(db_.table, n, db_.handling()));
    // The old keys are read from the loaded record before any field changes, so UpdateRecordKeys
    // can remove exactly those; the model's owner stays the adder's although EDNA EDITOR is
    // passed.
    const Type3RecordKeys old = RecordKeysOf(db_);
    if (Chance(50)) r.id = Id();
    if (Chance(50)) r.name = Names[Pick(std::size(Names))];
    if (Chance(30)) r.since = Since();
    Put(r);
    if (Chance(40)) {
      const std::string memo = Memo();
      ASSERT_TRUE(WriteMemo(db_.table, 4, memo));
      r.memo = memo.substr(0, memo.size() - 1);
    }
    ASSERT_TRUE(SaveDbfRecord(db_.table, 'E', n));
    UpdateRecordKeys(db_, 'E', n, old, "EDNA EDITOR");
    CloseType3Database(db_);
  }

  void KillOne() {
    int32_t n = AnyLive();
    if (n == 0) return;
    Open();
    ASSERT_TRUE(LoadRecordFields(db_.table, n, db_.handling()));
    // The keys are read before the deletion flag is set; the record is then saved as an edit and
    // its keys and owner entry are removed.
    const Type3RecordKeys keys = RecordKeysOf(db_);
    db_.table.RecordBuffer[0] = dbf::DeletedFlag;
    ASSERT_TRUE(SaveDbfRecord(db_.table, 'E', n));
    RemoveRecordKeys(db_, n, keys);
    CloseType3Database(db_);
    model_[n].live = false;
  }

  // Key k's expected entries: ID (as the door keys a number, also after the
  // manager's build), NAME, SINCE.
  std::vector<Entry> Expected(int k) {
    std::vector<Entry> entries;
    for (const auto& [n, r] : model_) {
      if (!r.live) continue;
      // Under KKOOK, key 1 is ID, key 2 is NAME and key 3 is SINCE; a blank key is filed nowhere.
      std::string key = k == 1 ? r.id : k == 2 ? Upper15(r.name) : r.since;
      if (!key.empty()) entries.emplace_back(key, n);
    }
    // Sorting by key and then by record number gives the order the index is expected to list its
    // entries in, equal keys included.
    std::sort(entries.begin(), entries.end());
    return entries;
  }

  void CheckAll() {
    // Indexed by key number with slot 0 unused: the ID width of 6, the name key of 15 and the date
    // of 8.
    const int lengths[] = {0, 6, 15, 8};
    for (int k = 1; k <= 3; ++k) {
      SCOPED_TRACE("key " + std::to_string(k));
      const std::string name = "CUSTOME" + std::to_string(k) + ".IDX";
      ASSERT_EQ(Entries(name, lengths[k]), Expected(k));
      ExpectSoundIndex(name, lengths[k]);
    }
    std::vector<Entry> owners;
    for (const auto& [n, r] : model_)
      if (r.live && !r.owner.empty()) owners.emplace_back(r.owner, n);
    std::sort(owners.begin(), owners.end());
    ASSERT_EQ(Entries("CUSTOMEO.IDX", 15), owners);
    ExpectSoundIndex("CUSTOMEO.IDX", 15);
    Open();
    for (const auto& [n, r] : model_) {
      // LoadRecordFields is expected to fail for a killed record and succeed for a live one.
      ASSERT_EQ(LoadRecordFields(db_.table, n, db_.handling()), r.live) << n;
      if (!r.live) continue;
      // A record with a memo has exactly one memo slot, read back as slot 1.
      ASSERT_EQ(db_.table.MemoCount, r.memo.empty() ? 0 : 1) << n;
      if (r.memo.empty()) continue;
      std::string text;
      ASSERT_EQ(ReadMemoText(db_.table, 1, text), MemoRead::Ok);
      ASSERT_EQ(text, r.memo) << n;
    }
    CloseType3Database(db_);
  }

  // The model as one line per record, the way the peer scripts print it.
  std::string ModelListing() {
    std::ostringstream out;
    for (const auto& [n, r] : model_) {
      out << n << "|" << (r.live ? "live" : "deleted");
      // Only the memo's length is listed, because each peer prints a length rather than the text.
      if (r.live) out << "|" << r.id << "|" << r.name << "|" << r.city << "|" << r.since << "|" << r.memo.size();
      out << "\n";
    }
    return out.str();
  }

  // Reports the first line where a peer's listing differs, not both whole.
  static void ExpectSameListing(const std::string& peer, const std::string& got, const std::string& expected) {
    std::istringstream a(got), b(expected);
    std::string x, y;
    int line = 0;
    while (true) {
      // When one text runs out first, moreA and moreB differ, and that line is reported as the
      // first difference.
      const bool moreA = bool(std::getline(a, x)), moreB = bool(std::getline(b, y));
      ++line;
      if (!moreA && !moreB) return;
      if (x != y || moreA != moreB) {
        ADD_FAILURE() << peer << ", line " << line << ": read \"" << x << "\", the model has \"" << y << "\"";
        return;
      }
    }
  }

  std::string Run(const std::string& command) {
    std::string output;
    // popen runs the command through the shell, and each command adds 2>&1, so a peer's error text
    // lands in its listing; a non-zero status is appended as a line no model listing has.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "popen failed";
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    const int status = pclose(pipe);
    if (status != 0) output += "\nexit status " + std::to_string(status);
    return output;
  }
};

// Each peer prints: number|live|ID|NAME|CITY|SINCE|memo length, or
// number|deleted.
const char* const DbfreadScript = R"(
import sys
from dbfread import DBF
t = DBF(sys.argv[1], load=True, encoding='latin-1', char_decode_errors='strict')
rows = [(r, True) for r in t.records] + [(r, False) for r in t.deleted]
# dbfread keeps live and deleted records apart: put them back in file order
order = []
import struct
with open(sys.argv[1], 'rb') as f:
    head = f.read(32)
    count, hlen, rlen = struct.unpack('<IHH', head[4:12])
    f.seek(hlen)
    for i in range(count):
        order.append(f.read(rlen)[:1] != b'*')
live = iter(t.records); dead = iter(t.deleted)
for i, alive in enumerate(order, 1):
    if not alive:
        next(dead); print(f"{i}|deleted"); continue
    r = next(live)
    since = r['SINCE'].strftime('%Y%m%d') if r['SINCE'] else ''
    # dbfread reads a dBASE IV memo's length as the text's length alone, so
    # it also returns the two 1Ah bytes and padding that follow the text.
    memo = (r['NOTES'] or '').split('\x1a')[0]
    print(f"{i}|live|{r['ID']}|{r['NAME']}|{r['CITY']}|{since}|{len(memo)}")
)";

// Names and cities lose trailing blanks and the ID is printed through int, so each line matches
// the model's listing.
const char* const PythonDbfScript = R"(
import sys, dbf
t = dbf.Table(sys.argv[1], codepage='cp437')
t.open(dbf.READ_ONLY)
for i, r in enumerate(t, 1):
    if dbf.is_deleted(r):
        print(f"{i}|deleted"); continue
    since = r.since.strftime('%Y%m%d') if r.since else ''
    memo = r.notes or ''
    print(f"{i}|live|{int(r.id)}|{r.name.rstrip()}|{r.city.rstrip()}|{since}|{len(memo)}")
t.close()
)";

// XBase numbers records from 0, so each line prints $i + 1; undefined notes and dates print as
// empty, with length 0.
const char* const XBaseScript = R"(
use XBase;
my $t = XBase->new($ARGV[0]) or die XBase->errstr;
for my $i (0 .. $t->last_record) {
  my ($deleted, $id, $name, $city, $notes, $since) = $t->get_record($i, qw(ID NAME CITY NOTES SINCE));
  if ($deleted) { printf "%d|deleted\n", $i + 1; next; }
  $notes = '' unless defined $notes;
  $since = '' unless defined $since;
  printf "%d|live|%d|%s|%s|%s|%d\n", $i + 1, $id, $name, $city, $since, length($notes);
}
)";

TEST_P(Type3RandomTest, ChangesAgreeWithTheModel) {
  const int steps = EnvInt("FENK_TYPE3_RANDOM_STEPS", 400);
  // The seed adds the version byte, so the two versions run different sequences.
  rng_.seed(uint32_t(EnvInt("FENK_TYPE3_RANDOM_SEED", 0) + GetParam()));
  DbfWriteOptions options;
  options.version = GetParam();
  std::vector<std::vector<std::string>> rows;
  for (int i = 1; i <= 30; ++i) {
    ModelRecord r;
    r.id = Id();
    r.name = Names[Pick(std::size(Names))];
    r.city = Cities[Pick(std::size(Cities))];
    r.since = Since();
    rows.push_back({r.id, r.name, r.city, "", r.since});
    model_[i] = r;
  }
  // The 30 starting rows have no memo, and since the build files them, they have no owner entry
  // either.
  MakeDatabase(rows, "KKOOK", true, options);
  ASSERT_EQ(BuildType3Indexes(setup_, Path("CUSTOMER.DBF"), dir_).records, 30);
  CheckAll();
  for (int step = 1; step <= steps && !HasFatalFailure(); ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    // About 45 percent of steps are adds, 35 percent edits and 20 percent kills.
    const size_t what = Pick(100);
    if (what < 45)
      AddOne();
    else if (what < 80)
      EditOne();
    else
      KillOne();
    // A full check runs every 50 steps, and the loop stops at the first fatal failure.
    if (step % 50 == 0) CheckAll();
  }
  CheckAll();

  const std::string table = Path("CUSTOMER.DBF");
  const std::string expected = ModelListing();
  // Debian's interpreter: the peers are Debian packages.
  WriteBytes(Path("read_dbfread.py"), DbfreadScript);
  WriteBytes(Path("read_pydbf.py"), PythonDbfScript);
  WriteBytes(Path("read_xbase.pl"), XBaseScript);
  // The dbfread script puts live and deleted records back in file order, using each record's first
  // byte.
  ExpectSameListing("dbfread", Run("/usr/bin/python3 " + Path("read_dbfread.py") + " " + table + " 2>&1"), expected);
  // python3-dbf reads dBASE III tables only.
  if (GetParam() == dbf::VersionIII)
    ExpectSameListing("dbf", Run("/usr/bin/python3 " + Path("read_pydbf.py") + " " + table + " 2>&1"), expected);
  ExpectSameListing("XBase", Run("/usr/bin/perl " + Path("read_xbase.pl") + " " + table + " 2>&1"), expected);
}

// One instance per version byte, named dBaseIII and dBaseIV.
INSTANTIATE_TEST_SUITE_P(Versions, Type3RandomTest, ::testing::Values(dbf::VersionIII, dbf::VersionIVSql),
                         [](const auto& p) { return p.param == dbf::VersionIII ? "dBaseIII" : "dBaseIV"; });

}  // namespace
}  // namespace fenk::type3test
