// The rollback journal: a change cut off at any step of its write path is
// undone by the next process to take the lock (or was done whole), a torn
// journal tail is ignored, playing back twice is harmless, and normal
// changes and reads leave no journal behind.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>

#include "store/checker.h"
#include "store/journal.h"
#include "store/store_fixture.h"
#include "store/store_lock.h"

namespace fenk::storetest {
namespace {

namespace fs = std::filesystem;

constexpr int RecordSize = 16;
constexpr int KeyLength = 8;
constexpr const char* JournalName = "DB.JNL";

struct Database {
  StoreLock lock;
  StoreFile data;
  StoreIndex index;

  void Open() {
    OpenStoreLock(lock, StoreLockFileName("", "DB"));
    OpenFile(data, "DB.DAT", RecordSize);
    AttachStoreFile(lock, data);
    OpenIndex(index, "DB1.IDX", KeyLength, true);
    AttachStoreIndex(lock, index);
  }
  void Close() {
    CloseStoreLock(lock);
    CloseIndex(index);
    CloseFile(data);
  }
  void Add(const std::string& key) {
    uint8_t record[RecordSize] = {};
    std::memcpy(record, key.data(), std::min<size_t>(key.size(), RecordSize));
    int32_t n = 0;
    AddRec(data, n, record);
    StoreKey k = key;
    AddKey(index, n, k);
  }
  bool Remove(const std::string& key) {
    StoreKey k = key;
    int32_t n = 0;
    SearchKey(index, n, k);
    if (!StoreOk || k != key) return false;
    DeleteKey(index, n, k);
    DeleteRec(data, n);
    return true;
  }
};

std::string Key(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "K%05d", i);
  return text;
}

// Every file of the directory but the lock file (its generation moves).
using Files = std::map<std::string, Bytes>;
Files Snapshot() {
  Files files;
  for (const auto& entry : fs::directory_iterator("."))
    if (entry.path().extension() != ".LCK") files[entry.path().filename()] = ReadBytes(entry.path());
  return files;
}

void Restore(const Files& files) {
  for (const auto& entry : fs::directory_iterator("."))
    if (entry.path().extension() != ".LCK" && !files.count(entry.path().filename())) fs::remove(entry.path());
  for (const auto& [name, bytes] : files) WriteBytes(name, bytes);
}

// A journal with something in it: a change is open or was cut off.
bool JournalHolds() { return fs::exists(JournalName) && fs::file_size(JournalName) > 0; }

std::vector<std::string> Faults() {
  std::vector<std::string> faults = CheckDataFile("DB.DAT", RecordSize);
  for (const std::string& f : CheckIndexFile("DB1.IDX", KeyLength, true)) faults.push_back("DB1.IDX: " + f);
  return faults;
}

uint64_t Generation() {
  const Bytes lock = ReadBytes("DB.LCK");
  uint64_t value = 0;
  for (size_t i = 0; i < 8 && i < lock.size(); ++i) value |= uint64_t(lock[i]) << (8 * i);
  return value;
}

uint32_t Crc(uint32_t crc, const uint8_t* p, size_t n) {
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

void Put32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Journal records as docs/crash-safety.md gives them; check false spoils
// the record's check.
Bytes JournalRecord(uint32_t nonce, uint32_t kind, int64_t value, const Bytes& bytes, bool check = true) {
  Bytes r;
  Put32(r, kind);
  Put32(r, 0);
  Put32(r, uint32_t(value));
  Put32(r, uint32_t(uint64_t(value) >> 32));
  Put32(r, uint32_t(bytes.size()));
  r.insert(r.end(), bytes.begin(), bytes.end());
  uint8_t n[4];
  for (int i = 0; i < 4; ++i) n[i] = uint8_t(nonce >> (8 * i));
  Put32(r, check ? Crc(Crc(0, n, 4), r.data(), r.size()) : 0x12345678u);
  return r;
}

Bytes JournalHeader(uint32_t nonce) {
  Bytes h = {'F', 'E', 'N', 'K', 'J', 'N', 'L', '1'};
  Put32(h, 1);
  Put32(h, nonce);
  Put32(h, 4096);
  Put32(h, Crc(0, h.data(), h.size()));
  return h;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The changes cut off: each is one whole change as the programs make them.
enum class Change { Section, Batch, MadeAnew };

void MakeChange(Change kind) {
  Database db;
  if (kind == Change::MadeAnew) {
    // The manager's erase: files made anew under the lock, then filled.
    StoreDatabaseChange change(StoreLockFileName("", "DB"));
    if (!change.held()) std::_Exit(2);
    StoreFile data;
    StoreIndex index;
    MakeFile(data, "DB.DAT", RecordSize);
    MakeIndex(index, "DB1.IDX", KeyLength, true);
    uint8_t record[RecordSize] = {};
    for (int i = 0; i < 30; ++i) {
      int32_t n = 0;
      AddRec(data, n, record);
      StoreKey key = Key(5000 + i);
      AddKey(index, n, key);
    }
    CloseIndex(index);
    CloseFile(data);
    return;
  }
  db.Open();
  if (kind == Change::Section) {
    StoreChange change(db.lock);
    for (int i = 0; i < 40; ++i) db.Remove(Key(i * 5));
    for (int i = 0; i < 90; ++i) db.Add(Key(1000 + i * 7 % 90));
  } else {
    // An import: writes outside a section hold the lock to the close.
    for (int i = 0; i < 120; ++i) db.Add(Key(3000 + i));
  }
  db.Close();
}

class JournalTest : public StoreTest {
 protected:
  // A small cache, so that pages are written in the middle of a change too.
  int CacheSlots() const override { return 4; }

  void SetUp() override {
    StoreTest::SetUp();
    if (HasFatalFailure()) return;
    StoreFile data;
    StoreIndex index;
    MakeFile(data, "DB.DAT", RecordSize);
    MakeIndex(index, "DB1.IDX", KeyLength, true);
    CloseIndex(index);
    CloseFile(data);
    Database db;
    db.Open();
    {
      StoreChange change(db.lock);
      for (int i = 0; i < 300; ++i) db.Add(Key(i));
    }
    db.Close();
    ASSERT_TRUE(Faults().empty());
    baseline_ = Snapshot();
  }

  // The change in a child that ends at step `crashAt` of the write path
  // (0: never); its exit status.
  int RunCut(Change kind, int64_t crashAt) {
    const pid_t pid = fork();
    if (pid == 0) {
      InitRecordStore(4);
      if (crashAt > 0) SetStoreCrashStep(StoreJournalSteps() + crashAt);
      MakeChange(kind);
      std::_Exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The next process to open the database finds what was left.
  static void OpenAndClose() {
    Database db;
    db.Open();
    db.Close();
  }

  Files baseline_;
};

// Every step of the write path is a place to be cut off: afterwards the
// files are as before the change or as after it, byte for byte, and sound.
class JournalCutTest : public JournalTest, public ::testing::WithParamInterface<Change> {};

TEST_P(JournalCutTest, ACutAtAnyStepLeavesTheChangeWholeOrUndone) {
  ASSERT_EQ(RunCut(GetParam(), 0), 0);
  const Files after = Snapshot();
  ASSERT_NE(after, baseline_);
  EXPECT_TRUE(after.at(JournalName).empty());
  const bool every = std::getenv("FENK_CRASH_LONG") != nullptr;
  int undone = 0, done = 0;
  for (int64_t step = 1;; step += (every || step < 12) ? 1 : 5) {
    Restore(baseline_);
    const uint64_t generation = Generation();
    const int status = RunCut(GetParam(), step);
    if (status == 0) break;
    ASSERT_EQ(status, StoreCrashExitCode) << "step " << step;
    const bool hot = JournalHolds();
    OpenAndClose();
    Files now = Snapshot();
    // A cut after the commit may leave a file kept aside: the change is done.
    std::erase_if(now, [](const auto& file) { return file.first.find(".JNL-") != std::string::npos; });
    EXPECT_TRUE(now.at(JournalName).empty()) << "step " << step;
    EXPECT_EQ(Faults(), std::vector<std::string>{}) << "step " << step;
    if (now == baseline_) {
      ++undone;
      if (hot) {
        EXPECT_GT(Generation(), generation) << "step " << step;
      }
    } else {
      ++done;
      EXPECT_TRUE(now == after) << "step " << step << ": neither before nor after the change";
    }
  }
  EXPECT_GT(undone, 3);
  RecordProperty("cutsAfterTheCommit", done);
}

INSTANTIATE_TEST_SUITE_P(Changes, JournalCutTest, ::testing::Values(Change::Section, Change::Batch, Change::MadeAnew),
                         [](const auto& param) {
                           switch (param.param) {
                             case Change::Section: return std::string("Section");
                             case Change::Batch: return std::string("Batch");
                             default: return std::string("MadeAnew");
                           }
                         });

TEST_F(JournalTest, ANormalChangeLeavesNoJournalAndAReadStepWritesNone) {
  Database db;
  db.Open();
  int32_t n = 0;
  StoreKey key = Key(10);
  SearchKey(db.index, n, key);
  uint8_t record[RecordSize];
  GetRec(db.data, n, record);
  EXPECT_FALSE(JournalHolds());
  EndStoreSteps();
  {
    StoreChange change(db.lock);
    SearchKey(db.index, n, key);
    EXPECT_FALSE(JournalHolds()) << "nothing written yet";
    db.Add(Key(9999));
    EXPECT_TRUE(JournalHolds()) << "the record went to the file";
  }
  EXPECT_FALSE(JournalHolds());
  {
    StoreChange change(db.lock);  // a change that writes nothing
  }
  db.Close();
  for (const auto& entry : fs::directory_iterator("."))
    if (entry.path().filename() != JournalName) {
      EXPECT_EQ(entry.path().filename().string().find("JNL"), std::string::npos) << entry.path();
    }
  EXPECT_TRUE(Faults().empty());
}

TEST_F(JournalTest, TheJournalSwitchedOffWritesNone) {
  SetStoreJournalEnabled(false);
  Database db;
  db.Open();
  {
    StoreChange change(db.lock);
    db.Add(Key(9999));
    EXPECT_FALSE(JournalHolds());
  }
  db.Close();
  SetStoreJournalEnabled(true);
}

// A journal made by hand over the sound files: the records up to the first
// one whose check fails are played back, none after it.
TEST_F(JournalTest, RecordsArePlayedBackUpToTheFirstWhoseCheckFails) {
  const uint32_t nonce = 0x5EED;
  const Bytes before = ReadBytes("DB.DAT");
  const std::string name = "DB.DAT";
  WriteBytes(JournalName, JournalHeader(nonce) +
                              JournalRecord(nonce, 1, int64_t(before.size()), Bytes(name.begin(), name.end())) +
                              JournalRecord(nonce, 2, 0, Bytes(8, 0xEE)) +
                              JournalRecord(nonce, 2, 8, Bytes(8, 0xDD), false) +
                              JournalRecord(nonce, 2, 16, Bytes(8, 0xCC)));
  OpenAndClose();
  Bytes expected = before;
  std::fill(expected.begin(), expected.begin() + 8, 0xEE);
  EXPECT_EQ(ReadBytes("DB.DAT"), expected);
  EXPECT_FALSE(JournalHolds());
}

// A journal left by a process that died inside a change, with records
// added after it: one whose check fails and one cut short. Neither was ever
// synced, so neither may be played back.
class HotJournalTest : public JournalTest {
 protected:
  void SetUp() override {
    JournalTest::SetUp();
    if (HasFatalFailure()) return;
    const pid_t pid = fork();
    if (pid == 0) {
      InitRecordStore(4);
      Database db;
      db.Open();
      BeginStoreChange(db.lock);
      for (int i = 0; i < 60; ++i) db.Remove(Key(i));
      for (int i = 0; i < 120; ++i) db.Add(Key(2000 + i));
      std::_Exit(0);  // dies holding the lock: pages written, files half changed
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(JournalHolds());
    ASSERT_NE(Snapshot(), baseline_);
    hot_ = ReadBytes(JournalName);
  }

  uint32_t Nonce() const { return uint32_t(hot_[12]) | uint32_t(hot_[13]) << 8 | uint32_t(hot_[14]) << 16 | uint32_t(hot_[15]) << 24; }

  Bytes hot_;
};

TEST_F(HotJournalTest, ATornTailIsIgnored) {
  const Bytes garbage(64, 0xEE);
  Bytes cut = JournalRecord(Nonce(), 2, 0, garbage);
  cut.resize(cut.size() - 10);
  WriteBytes(JournalName, hot_ + JournalRecord(Nonce(), 2, 0, garbage, false) + cut);
  OpenAndClose();
  EXPECT_EQ(Snapshot(), baseline_);
  EXPECT_TRUE(Faults().empty());
}

TEST_F(HotJournalTest, PlayingBackTwiceIsHarmless) {
  OpenAndClose();
  EXPECT_EQ(Snapshot(), baseline_);
  // A crash in the middle of playing back leaves the journal: it runs again
  // over files that are partly or wholly back already.
  WriteBytes(JournalName, hot_);
  OpenAndClose();
  EXPECT_EQ(Snapshot(), baseline_);
  EXPECT_TRUE(Faults().empty());
}

TEST_F(HotJournalTest, AJournalCutInsideItsHeaderIsRemovedAndNothingPlayedBack) {
  const Files left = Snapshot();
  WriteBytes(JournalName, Bytes(hot_.begin(), hot_.begin() + 10));
  OpenAndClose();
  Files expected = left;
  expected[JournalName].clear();
  EXPECT_EQ(Snapshot(), expected);
}

// A reader takes the lock shared: it plays the journal back too, and the
// appended records are gone (the files are cut back to their sizes).
TEST_F(HotJournalTest, AReaderRecoversBeforeItReads) {
  EXPECT_GT(fs::file_size("DB.DAT"), baseline_.at("DB.DAT").size());
  Database db;
  db.Open();
  StoreKey key = Key(0);
  int32_t n = 0;
  SearchKey(db.index, n, key);
  EXPECT_EQ(key, Key(0));
  EXPECT_EQ(CountUsedRecords(db.data), 300);
  db.Close();
  EXPECT_EQ(fs::file_size("DB.DAT"), baseline_.at("DB.DAT").size());
}

}  // namespace
}  // namespace fenk::storetest
