// Rebuilding a database's indexes from its data file: after damage of every
// kind (keys dropped, bytes edited, an index cut short or gone, entries of
// killed records) the rebuilt indexes pass the checker and find every record
// by each key exactly once, keyed as the writers key it; owner entries that
// name no record are dropped. Also fenkcheck --rebuild-indexes end to end.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "formats/database_files.h"
#include "store/checker.h"
#include "store/store.h"
#include "store/store_lock.h"

namespace fenk {
namespace {

namespace fs = std::filesystem;
using Entries = std::vector<std::pair<std::string, int32_t>>;

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncating replaces the whole file, so an edited copy from ReadBytes goes back in full.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Opens the index alone, apart from any database, and lists its (key, reference) pairs in key
// order; a failed open is reported as a test failure.
Entries IndexEntries(const std::string& path, int keyLength) {
  StoreIndex index;
  OpenIndex(index, path, keyLength, true);
  EXPECT_TRUE(StoreOk) << path;
  Entries entries;
  int32_t reference = 0;
  StoreKey key;
  for (NextKey(index, reference, key); StoreOk; NextKey(index, reference, key)) entries.emplace_back(key, reference);
  CloseIndex(index);
  return entries;
}

// Each live record once, under the key its text gives.
void ExpectEveryRecordOnce(const Entries& entries, const std::map<int32_t, std::string>& keyOf,
                           const std::string& what) {
  // seen counts entries per record; an entry for a record that is not live stops the check at
  // once, and the closing loop makes each live record appear exactly once, so a missing entry
  // (count 0) and a duplicate (count 2) both fail.
  std::map<int32_t, int> seen;
  for (const auto& [key, reference] : entries) {
    ++seen[reference];
    ASSERT_TRUE(keyOf.count(reference)) << what << ": entry for record " << reference << ", which is not live";
    EXPECT_EQ(key, keyOf.at(reference)) << what << ": record " << reference;
  }
  for (const auto& [reference, key] : keyOf) EXPECT_EQ(seen[reference], 1) << what << ": record " << reference;
}

class RebuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/fenk-rebuild-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    InitRecordStore(16);
  }
  void TearDown() override {
    // The wait handler is set by a free function, not the fixture, so it is cleared here to keep
    // one test's handler out of the next.
    SetStoreWaitHandler(nullptr);
    fs::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
};

// ---- Type 1 -------------------------------------------------------------------

Type1Setup PhoneSetup() {
  // Keys 1 and 3 only: key 2 is left unset, so the rebuild has to step over a gap and, as the test
  // checks, must not make PHONES2.IDX.
  Type1Setup setup;
  setup.DbName = "PHONES";
  setup.KeyPrompt[0] = "Name";
  setup.KeyPosition[0] = 1;
  setup.KeyLength[0] = 20;
  setup.KeyPrompt[2] = "City";  // key 3 without key 2
  setup.KeyPosition[2] = 12;
  setup.KeyLength[2] = 6;
  return setup;
}

struct Type1Damage {
  const char* name;
  // Called with the database closed; returns the records killed.
  std::function<std::vector<int32_t>(const std::string& dir)> damage;
};

// gtest prints each parameter through this, by its name, instead of as raw bytes.
void PrintTo(const Type1Damage& damage, std::ostream* out) { *out << damage.name; }

class Type1Rebuild : public RebuildTest, public ::testing::WithParamInterface<Type1Damage> {
 protected:
  // 150 lines: two levels of pages in each index, with duplicate keys.
  void Fill() {
    ASSERT_TRUE(MakeType1Files(setup_, dir_));
    Type1Files files;
    ASSERT_TRUE(OpenType1Files(setup_, dir_, files));
    // Since 37 and 150 have no common factor, each name number 0 to 149 appears once but out of
    // order (i = 1 gives name0037, i = 2 name0074); i % 7 gives seven cities repeated, the
    // duplicates in key 3.
    for (int i = 0; i < 150; ++i) {
      char line[64];
      std::snprintf(line, sizeof line, "name%04d   city%02d  555-%04d", (i * 37) % 150, i % 7, i);
      // On a fresh file the i-th line becomes record i + 1.
      ASSERT_EQ(ImportType1Line(setup_, files, line), i + 1);
    }
    CloseType1Files(setup_, files);
  }

  Type1Setup setup_ = PhoneSetup();
};

// Kills records through the store, leaving their keys behind.
std::vector<int32_t> KillRecords(const std::string& dir, std::vector<int32_t> numbers) {
  StoreFile data;
  OpenFile(data, dir + "/PHONES.DAT", DataRecordSize);
  for (int32_t n : numbers) DeleteRec(data, n);
  CloseFile(data);
  return numbers;
}

const Type1Damage type1Damages[] = {
    {"KeysDropped",
     [](const std::string& dir) {
       StoreIndex index;
       OpenIndex(index, dir + "/PHONES1.IDX", 15, true);
       // Each pass deletes the lowest key and resets the position so the next NextKey starts from
       // the lowest again: 40 records lose their key 1 entry.
       for (int i = 0; i < 40; ++i) {
         int32_t reference = 0;
         StoreKey key;
         NextKey(index, reference, key);
         DeleteKey(index, reference, key);
         ResetIndexPosition(index);
       }
       CloseIndex(index);
       return std::vector<int32_t>{};
     }},
    {"BytesEditedInEveryPage",
     [](const std::string& dir) {
       std::string bytes = ReadBytes(dir + "/PHONES3.IDX");
       // Page size is taken for key 3's length 6; the loop starts one page in, leaving the first
       // page alone, and edits each whole page after it.
       const size_t page = static_cast<size_t>(IndexRecordSize(6));
       for (size_t at = page; at + page <= bytes.size(); at += page) {
         bytes[at] = static_cast<char>(90);  // item count above 72
         bytes[at + 5 + 9] = 'Q';            // first key's text
       }
       WriteBytes(dir + "/PHONES3.IDX", bytes);
       return std::vector<int32_t>{};
     }},
    {"IndexCutShort",
     [](const std::string& dir) {
       // Cutting key 1's index to half its size plus 7 bytes loses its later pages.
       fs::resize_file(dir + "/PHONES1.IDX", fs::file_size(dir + "/PHONES1.IDX") / 2 + 7);
       return std::vector<int32_t>{};
     }},
    {"IndexGone",
     [](const std::string& dir) {
       fs::remove(dir + "/PHONES3.IDX");
       return std::vector<int32_t>{};
     }},
    {"KeysOfKilledRecords", [](const std::string& dir) { return KillRecords(dir, {3, 77, 150, 4}); }},
};

TEST_P(Type1Rebuild, EveryRecordFoundByEachKeyOnce) {
  Fill();
  // The damage runs with the database closed and reports which records it killed, empty for damage
  // to indexes only.
  const std::vector<int32_t> killed = GetParam().damage(dir_);

  const RebuildReport report = RebuildType1Indexes(setup_, dir_);
  ASSERT_TRUE(report.done) << ::testing::PrintToString(report.lines);
  // The first report line counts live and free records: the four killed records give "146 records
  // (4 free records)", no kills give "150 records (0 free records)"; the singular is used only for
  // exactly one.
  EXPECT_EQ(report.lines.front(), Path("PHONES.DAT") + ": " + std::to_string(150 - killed.size()) + " records (" +
                                      std::to_string(killed.size()) + (killed.size() == 1 ? " free record)" : " free records)"));
  // The rebuild must leave the data file passing the checker.
  EXPECT_TRUE(CheckDataFile(Path("PHONES.DAT"), DataRecordSize).empty());

  std::map<int32_t, std::string> records;
  StoreFile data;
  OpenFile(data, Path("PHONES.DAT"), DataRecordSize);
  // Killed records are skipped: their data records are free and must not be in any index.
  for (int32_t n = 1; n <= 150; ++n) {
    if (std::find(killed.begin(), killed.end(), n) != killed.end()) continue;
    Type1Record record;
    GetRec(data, n, &record);
    records[n] = record.Text.str();
  }
  CloseFile(data);
  // For each index, the checker must find no faults, and each live record must be in it once,
  // under the key Type1Key makes from its text.
  for (int k : {1, 3}) {
    const std::string index = Path("PHONES" + std::to_string(k) + ".IDX");
    EXPECT_EQ(CheckIndexFile(index, Type1KeyLength(setup_, k), true), std::vector<std::string>{}) << index;
    std::map<int32_t, std::string> keyOf;
    for (const auto& [n, text] : records) keyOf[n] = Type1Key(setup_, k, text);
    ExpectEveryRecordOnce(IndexEntries(index, Type1KeyLength(setup_, k)), keyOf, index);
  }
  EXPECT_FALSE(fs::exists(Path("PHONES2.IDX")));
}

// The damage name is the test name's suffix, so each kind of damage passes or fails on its own.
INSTANTIATE_TEST_SUITE_P(Damage, Type1Rebuild, ::testing::ValuesIn(type1Damages),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- Type 2 -------------------------------------------------------------------

// Two lines; Key fields on both.
Type2Setup MemberSetup() {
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
  field(2, 1, 8, FieldKey);
  return setup;
}

class Type2Rebuild : public RebuildTest {
 protected:
  // 90 records of two lines, each owned by one of five callers; records
  // killed properly (keys and owner entry go) and killed by their data
  // records alone (keys and owner entry stay), a stray owner entry naming a
  // line 2 and one naming a record never made; then index 2's pages edited.
  void MakeDamagedDatabase() {
    ASSERT_TRUE(MakeType2Files(setup_, dir_));
    Type2Files files;
    ASSERT_TRUE(OpenType2Files(setup_, dir_, files));
    for (int r = 0; r < 90; ++r) {
      std::string values[MaxType2Lines][MaxLineFields];
      values[0][0] = "member " + std::to_string((r * 13) % 90);
      values[0][1] = "note";
      values[1][0] = "z" + std::to_string(r % 9);
      const int32_t first = AddType2Values(setup_, files, values, owners_[size_t(r % 5)]);
      firsts_.push_back(first);
      ownerOf_[first] = owners_[size_t(r % 5)];
    }
    for (int r : {5, 40}) {  // killed the proper way
      Type2RecordLines lines;
      ReadType2Record(setup_, files, firsts_[size_t(r)], lines);
      // RemoveType2Record takes the lines, the keys and the owner entry together.
      RemoveType2Record(setup_, files, firsts_[size_t(r)], lines);
      killed_.push_back(firsts_[size_t(r)]);
    }
    for (int r : {11, 89}) {  // only the line records go
      const int32_t first = firsts_[size_t(r)];
      Type2RecordLines lines;
      ReadType2Record(setup_, files, first, lines);
      DeleteRec(files.data, lines[1].NextLine);
      DeleteRec(files.data, first);
      killed_.push_back(first);
    }
    // Killed records must have no owner entry after the rebuild.
    for (int32_t first : killed_) ownerOf_.erase(first);
    StoreKey stray = "MALLORY";
    Type2RecordLines lines;
    ReadType2Record(setup_, files, firsts_[20], lines);
    strayLine_ = lines[1].NextLine;
    AddKey(files.owner, strayLine_, stray);  // a line 2, no record
    stray = "TRUDY";
    AddKey(files.owner, 100000, stray);  // beyond the file
    CloseType2Files(files);

    std::string bytes = ReadBytes(Path("MEMBERS2.IDX"));
    const size_t page = static_cast<size_t>(IndexRecordSize(8));
    // The loop starts one page in and edits each whole page after it, so the checker is expected
    // to fault index 2 before the rebuild.
    for (size_t at = page; at + page <= bytes.size(); at += page) bytes[at + 5 + 4] = '\x55';  // a child pointer
    WriteBytes(Path("MEMBERS2.IDX"), bytes);
  }

  Type2Setup setup_ = MemberSetup();
  const std::vector<std::string> owners_ = {"JANE ROE", "BOB SMITH", "AL ADAMS", "SYSOP", ""};
  std::vector<int32_t> firsts_;
  std::vector<int32_t> killed_;
  std::map<int32_t, std::string> ownerOf_;
  int32_t strayLine_ = 0;
};

TEST_F(Type2Rebuild, KeysAndOwnersOfLiveRecordsOnly) {
  MakeDamagedDatabase();
  // Without a fault seen here, a clean index afterwards would prove nothing.
  ASSERT_FALSE(CheckIndexFile(Path("MEMBERS2.IDX"), 8, true).empty());

  const RebuildReport report = RebuildType2Indexes(setup_, dir_);
  ASSERT_TRUE(report.done) << ::testing::PrintToString(report.lines);
  // 90 records less 4 killed leave 86, each with two line records: 172.
  EXPECT_EQ(report.lines.front(), Path("MEMBERS.DAT") + ": 86 records in 172 line records");
  // In key order: the owner entry of record 11, killed by its data records
  // alone (record 89's owner "" has none), and the two strays.
  const std::string dropped = Path("MEMBERSO.IDX") + ": 3 entries dropped, naming no record (" +
                              std::to_string(firsts_[11]) + ", " + std::to_string(strayLine_) + ", 100000)";
  EXPECT_NE(std::find(report.lines.begin(), report.lines.end(), dropped), report.lines.end())
      << ::testing::PrintToString(report.lines);

  Type2Files files;
  ASSERT_TRUE(OpenType2Files(setup_, dir_, files));
  std::map<int32_t, std::string> key1, key2;
  for (size_t r = 0; r < firsts_.size(); ++r) {
    const int32_t first = firsts_[r];
    if (std::find(killed_.begin(), killed_.end(), first) != killed_.end()) continue;
    Type2RecordLines lines;
    ReadType2Record(setup_, files, first, lines);
    std::string values[MaxLineFields];
    SplitLineValues(lines[1].Text.str(), values);
    key1[first] = MakeKey(values[0]);
    SplitLineValues(lines[2].Text.str(), values);
    key2[first] = MakeKey(values[0]).substr(0, 8);
  }
  CloseType2Files(files);
  // The owner index is checked with key length 15, as keys 1 and 2 are.
  for (const auto& [name, length] : {std::pair{"MEMBERS1.IDX", 15}, {"MEMBERS2.IDX", 8}, {"MEMBERSO.IDX", 15}})
    EXPECT_EQ(CheckIndexFile(Path(name), length, true), std::vector<std::string>{}) << name;
  ExpectEveryRecordOnce(IndexEntries(Path("MEMBERS1.IDX"), 15), key1, "key 1");
  ExpectEveryRecordOnce(IndexEntries(Path("MEMBERS2.IDX"), 8), key2, "key 2");

  // Entries are expected only for owners other than "" and SYSOP, the callers that get no owner
  // entry when a record is added.
  std::map<int32_t, std::string> owned;
  for (const auto& [first, owner] : ownerOf_)
    if (!owner.empty() && owner != "SYSOP") owned[first] = owner;
  ExpectEveryRecordOnce(IndexEntries(Path("MEMBERSO.IDX"), 15), owned, "owners");
}

TEST_F(Type2Rebuild, ADamagedOwnerIndexGivesWhatItsPagesHold) {
  MakeDamagedDatabase();
  std::string bytes = ReadBytes(Path("MEMBERSO.IDX"));
  // Owner names are not among the line texts, so the rebuilt owner entries have to come from the
  // old index; with its root lost, they are expected read from its pages, and every live owned
  // record still found once.
  bytes[8] = '\x7f';  // the root page beyond the file: the tree is lost
  WriteBytes(Path("MEMBERSO.IDX"), bytes);
  const RebuildReport report = RebuildType2Indexes(setup_, dir_);
  ASSERT_TRUE(report.done);
  EXPECT_NE(std::find_if(report.lines.begin(), report.lines.end(),
                         [](const std::string& line) { return line.find("saved from a damaged index") != std::string::npos; }),
            report.lines.end());
  EXPECT_EQ(CheckIndexFile(Path("MEMBERSO.IDX"), 15, true), std::vector<std::string>{});
  std::map<int32_t, std::string> owned;
  for (const auto& [first, owner] : ownerOf_)
    if (!owner.empty() && owner != "SYSOP") owned[first] = owner;
  ExpectEveryRecordOnce(IndexEntries(Path("MEMBERSO.IDX"), 15), owned, "owners");
}

// ---- Refusals -------------------------------------------------------------------

TEST_F(RebuildTest, ADataFileWithFaultsChangesNothing) {
  Type1Setup setup = PhoneSetup();
  ASSERT_TRUE(MakeType1Files(setup, dir_));
  std::string data = ReadBytes(Path("PHONES.DAT"));
  // With the data file faulty, the rebuild must refuse before writing any index: the junk
  // PHONES1.IDX has to stay as it was.
  data[0] = 5;  // a free-list link beyond the file
  data[1] = data[2] = data[3] = 0;
  WriteBytes(Path("PHONES.DAT"), data);
  WriteBytes(Path("PHONES1.IDX"), "not an index");
  const RebuildReport report = RebuildType1Indexes(setup, dir_);
  EXPECT_FALSE(report.done);
  EXPECT_EQ(report.lines, std::vector<std::string>{Path("PHONES.DAT") +
                                                   ": the data file has faults (fenkcheck " + Path("PHONES.DAT") +
                                                   " 92 lists them); nothing was changed"});
  EXPECT_EQ(ReadBytes(Path("PHONES1.IDX")), "not an index");
}

TEST_F(RebuildTest, ADatabaseInUseIsLeftAlone) {
  Type2Setup setup = MemberSetup();
  ASSERT_TRUE(MakeType2Files(setup, dir_));
  const std::string index = ReadBytes(Path("MEMBERS1.IDX"));
  // The handler returns false, so the rebuild is expected to give up on the lock held below rather
  // than wait.
  SetStoreWaitHandler([](int64_t, bool) { return false; });
  // Holding the database's lock file for the rest of the test stands for another program changing
  // it.
  StoreDatabaseChange other(StoreLockFileName(dir_, "MEMBERS"));
  ASSERT_TRUE(other.held());
  const RebuildReport report = RebuildType2Indexes(setup, dir_);
  EXPECT_FALSE(report.done);
  EXPECT_EQ(report.lines, std::vector<std::string>{"MEMBERS: another program is changing the database; nothing was changed"});
  // The refused rebuild leaves the index byte for byte as it was.
  EXPECT_EQ(ReadBytes(Path("MEMBERS1.IDX")), index);
}

// ---- fenkcheck --rebuild-indexes ---------------------------------------------------

struct ProgramRun {
  int code;
  std::string output;
};

// Runs the built tool through the shell, stderr merged into the output; code is -1 if popen fails
// or the program did not exit normally.
ProgramRun Fenkcheck(const std::string& arguments) {
  const std::string command = std::string(FENK_BINARY_DIR) + "/src/tools/fenkcheck " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ProgramRun run{-1, ""};
  if (pipe == nullptr) return run;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
  const int status = pclose(pipe);
  // WEXITSTATUS is only read after a normal exit; an end by signal gives -1.
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST_F(Type2Rebuild, FenkcheckRebuildsByTheSetupFile) {
  MakeDamagedDatabase();
  ASSERT_EQ(WriteType2Setup(Path("members.2cl"), setup_), 0);  // found whatever its case
  const ProgramRun run = Fenkcheck("--rebuild-indexes " + dir_ + " MEMBERS");
  EXPECT_EQ(run.code, 0) << run.output;
  // The rebuilt index 2 holds one key per live record: 86.
  EXPECT_NE(run.output.find(Path("MEMBERS2.IDX") + ": made anew, 86 keys\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("MEMBERS: indexes rebuilt\n"), std::string::npos) << run.output;
  EXPECT_EQ(CheckIndexFile(Path("MEMBERS2.IDX"), 8, true), std::vector<std::string>{});
}

TEST_F(RebuildTest, FenkcheckRefusals) {
  // A database with no setup file gives exit code 1; each malformed command line below (no
  // arguments, one, an extra option, three) gives 2.
  const ProgramRun missing = Fenkcheck("--rebuild-indexes " + dir_ + " NOSUCH");
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.output.find("no setup file"), std::string::npos) << missing.output;
  for (const char* bad : {"--rebuild-indexes", "--rebuild-indexes a", "--rebuild-indexes -i a b", "--rebuild-indexes a b c"})
    EXPECT_EQ(Fenkcheck(bad).code, 2) << bad;
}

}  // namespace
}  // namespace fenk
