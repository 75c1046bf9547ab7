// Several processes on one database under its lock: random adds and deletes
// of records and keys, reads checked inside their steps, walks that go on
// across other processes' changes; at the end the files hold exactly what
// the shared log of changes says, and the checker finds nothing.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "platform/file_io.h"
#include "store/checker.h"
#include "store/store_fixture.h"
#include "store/store_lock.h"

namespace fenk::storetest {
namespace {

constexpr int RecordSize = 16;  // the key (8), the writer's number, its count
constexpr int KeyLength = 8;
constexpr const char* DataName = "SHARED.DAT";
constexpr const char* IndexName = "SHARED1.IDX";
constexpr const char* LogName = "CHANGES.LOG";

struct Record {
  char key[KeyLength];
  int32_t writer;
  int32_t count;
};
static_assert(sizeof(Record) == RecordSize);

std::string KeyOf(const Record& record) { return std::string(record.key, strnlen(record.key, KeyLength)); }

struct Database {
  StoreLock lock;
  StoreFile data;
  StoreIndex index;

  void Open() {
    OpenStoreLock(lock, StoreLockFileName("", "SHARED"));
    OpenFile(data, DataName, RecordSize);
    AttachStoreFile(lock, data);
    OpenIndex(index, IndexName, KeyLength, true);
    AttachStoreIndex(lock, index);
  }
  void Close() {
    CloseStoreLock(lock);
    CloseIndex(index);
    CloseFile(data);
  }
};

std::string RandomKey(std::mt19937& random) {
  char text[16];
  std::snprintf(text, sizeof text, "K%05u", unsigned(random() % 3000));
  return text;
}

// A failed check in a child: its exit code tells the parent which.
[[noreturn]] void Fail(int code) { std::_Exit(code); }

// The log line is written inside the change, so the log's order is the
// order of the changes.
void Log(int logFd, char what, int32_t reference, const std::string& key) {
  const std::string line = std::string(1, what) + " " + std::to_string(reference) + " " + key + "\n";
  if (::write(logFd, line.data(), line.size()) != ssize_t(line.size())) Fail(20);
}

void Worker(int writer, unsigned seed, int operations) {
  InitRecordStore(48);  // a small cache: pages come and go within a change
  std::mt19937 random(seed);
  const int logFd = ::open(LogName, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (logFd < 0) Fail(21);
  Database db;
  db.Open();
  int added = 0;
  for (int op = 0; op < operations; ++op) {
    const unsigned choice = random() % 10;
    if (choice < 5) {
      if (!BeginStoreChange(db.lock)) Fail(22);
      Record record{};
      const std::string key = RandomKey(random);
      std::memcpy(record.key, key.data(), KeyLength);
      record.writer = writer;
      record.count = ++added;
      int32_t n = 0;
      AddRec(db.data, n, &record);
      StoreKey k = key;
      AddKey(db.index, n, k);
      if (!StoreOk) Fail(23);
      Log(logFd, 'A', n, key);
      EndStoreChange(db.lock);
    } else if (choice < 8) {
      if (!BeginStoreChange(db.lock)) Fail(24);
      StoreKey key = RandomKey(random);
      int32_t n = 0;
      SearchKey(db.index, n, key);
      if (StoreOk) {
        Record record{};
        GetRec(db.data, n, &record);
        if (KeyOf(record) != key) Fail(25);
        const StoreKey removed = key;
        DeleteKey(db.index, n, key);
        if (!StoreOk) Fail(26);
        DeleteRec(db.data, n);
        Log(logFd, 'D', n, removed);
      }
      EndStoreChange(db.lock);
    } else {
      // A walk of a few steps: inside a step every entry names a live record
      // with its key; across steps the order never goes back.
      StoreKey key = RandomKey(random);
      int32_t n = 0;
      SearchKey(db.index, n, key);
      std::string lastKey;
      int32_t lastReference = 0;
      for (int step = 0; step < 4 && StoreOk; ++step) {
        for (int i = 0; i < 10; ++i) {
          // The entry is read in the step that returned it: between steps
          // another process may have deleted its record.
          if (step > 0 || i > 0) NextKey(db.index, n, key);
          if (!StoreOk) break;
          Record record{};
          GetRec(db.data, n, &record);
          if (KeyOf(record) != key) Fail(27);
          if (key < lastKey || (key == lastKey && n <= lastReference)) Fail(28);
          lastKey = key;
          lastReference = n;
        }
        // Steps of a walk end as a search batch does: the lock is kept
        // unless a writer asks for it.
        YieldStoreSteps();
      }
      EndStoreSteps();
    }
  }
  db.Close();
  ::close(logFd);
  std::_Exit(0);
}

class MultiNodeStoreTest : public StoreTest {};

TEST_F(MultiNodeStoreTest, ProcessesChangingOneDatabaseLeaveWhatTheLogSays) {
  {
    StoreFile data;
    MakeFile(data, DataName, RecordSize);
    CloseFile(data);
    StoreIndex index;
    MakeIndex(index, IndexName, KeyLength, true);
    CloseIndex(index);
    WriteBytes(LogName, {});
  }
  const char* longer = std::getenv("FENK_MULTINODE_LONG");
  const int operations = longer ? 6000 : 600;
  constexpr int Workers = 4;
  std::vector<pid_t> children;
  for (int w = 1; w <= Workers; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) Worker(w, 1000u + unsigned(w), operations);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "worker " << pid;
  }

  // The model: the log replayed in order.
  std::set<std::pair<std::string, int32_t>> model;
  std::istringstream log(ReadText(LogName));
  char what;
  int32_t n;
  std::string key;
  int adds = 0;
  while (log >> what >> n >> key) {
    if (what == 'A') {
      ++adds;
      EXPECT_TRUE(model.insert({key, n}).second) << "record " << n << " handed out twice";
    } else {
      EXPECT_EQ(model.erase({key, n}), 1u) << "deleted " << key << " " << n << " that was not there";
    }
  }
  EXPECT_GT(adds, Workers * operations / 4);

  EXPECT_EQ(CheckDataFile(DataName, RecordSize), std::vector<std::string>{});
  EXPECT_EQ(CheckIndexFile(IndexName, KeyLength, true), std::vector<std::string>{});

  Database db;
  db.Open();
  std::set<std::pair<std::string, int32_t>> stored;
  int32_t r = 0;
  StoreKey k;
  ResetIndexPosition(db.index);
  NextKey(db.index, r, k);
  while (StoreOk) {
    Record record{};
    GetRec(db.data, r, &record);
    EXPECT_EQ(KeyOf(record), k) << "record " << r;
    stored.insert({k, r});
    NextKey(db.index, r, k);
  }
  EXPECT_EQ(stored, model);
  EXPECT_EQ(CountUsedRecords(db.data), int32_t(model.size()));
  db.Close();
}

// Another process's change between two steps: the cached pages and the
// header are dropped, and a walk goes on after the entry it returned last.
TEST_F(MultiNodeStoreTest, AWalkGoesOnAfterItsLastEntryWhenAnotherProcessChangedTheIndex) {
  {
    StoreFile data;
    MakeFile(data, DataName, RecordSize);
    CloseFile(data);
    StoreIndex index;
    MakeIndex(index, IndexName, KeyLength, true);
    CloseIndex(index);
  }
  Database db;
  db.Open();
  ASSERT_TRUE(BeginStoreChange(db.lock));
  for (int i = 0; i < 400; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "K%05d", i * 2);
    StoreKey key = text;
    Record record{};
    std::memcpy(record.key, text, KeyLength);
    int32_t n = 0;
    AddRec(db.data, n, &record);
    AddKey(db.index, n, key);
  }
  EndStoreChange(db.lock);

  int32_t r = 0;
  StoreKey key = "K00100";
  SearchKey(db.index, r, key);
  ASSERT_TRUE(StoreOk);
  EndStoreSteps();

  // Another process removes the entry returned and the one after it, and
  // adds one just after it: enough to split and merge pages under the path.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    InitRecordStore(16);
    Database other;
    other.Open();
    if (!BeginStoreChange(other.lock)) std::_Exit(1);
    for (const char* gone : {"K00100", "K00102"}) {
      StoreKey k = gone;
      int32_t n = 0;
      SearchKey(other.index, n, k);
      DeleteKey(other.index, n, k);
      DeleteRec(other.data, n);
    }
    for (int i = 0; i < 120; ++i) {
      char text[16];
      std::snprintf(text, sizeof text, "K%05dX", 101 + 2 * i);
      StoreKey k = std::string(text).substr(0, KeyLength);
      Record record{};
      std::memcpy(record.key, k.data(), k.size());
      int32_t n = 0;
      AddRec(other.data, n, &record);
      AddKey(other.index, n, k);
    }
    EndStoreChange(other.lock);
    other.Close();
    std::_Exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  NextKey(db.index, r, key);
  ASSERT_TRUE(StoreOk);
  EXPECT_EQ(key, "K00101X");
  NextKey(db.index, r, key);
  EXPECT_EQ(key, "K00103X");
  // The data file's header came back too: its free list is the other's.
  EXPECT_EQ(CountUsedRecords(db.data), 400 - 2 + 120);
  db.Close();
  EXPECT_EQ(CheckIndexFile(IndexName, KeyLength, true), std::vector<std::string>{});
  EXPECT_EQ(CheckDataFile(DataName, RecordSize), std::vector<std::string>{});
}

// A reader that only closes never writes a header back over a writer's.
TEST_F(MultiNodeStoreTest, ClosingAfterReadingWritesNoHeader) {
  StoreFile data;
  MakeFile(data, DataName, RecordSize);
  CloseFile(data);
  StoreIndex index;
  MakeIndex(index, IndexName, KeyLength, true);
  CloseIndex(index);
  Database reader;
  reader.Open();
  int32_t r = 0;
  StoreKey key;
  NextKey(reader.index, r, key);
  EndStoreSteps();
  {
    Database writer;
    writer.Open();
    ASSERT_TRUE(BeginStoreChange(writer.lock));
    for (int i = 0; i < 100; ++i) {
      StoreKey k = "KEY" + std::to_string(i);
      AddKey(writer.index, i + 1, k);
    }
    EndStoreChange(writer.lock);
    writer.Close();
  }
  const Bytes before = ReadBytes(IndexName);
  reader.Close();
  EXPECT_EQ(ReadBytes(IndexName), before);
  EXPECT_EQ(CheckIndexFile(IndexName, KeyLength, true), std::vector<std::string>{});
}

// ---- Locks kept between steps ----------------------------------------------------

// Gives up a wait after ten seconds, so that a lock never let go fails the
// test sooner than after the programs' thirty (a change syncs its files, which
// takes a while on a busy disk).
bool ShortWait(int64_t waitedMs, bool) { return waitedMs < 10000; }

// One process's index of a database of its own name (no data file).
struct Index {
  StoreLock lock;
  StoreIndex index;
  explicit Index(const std::string& name) {
    OpenStoreLock(lock, StoreLockFileName("", name));
    OpenIndex(index, name + "1.IDX", KeyLength, true);
    AttachStoreIndex(lock, index);
  }
  ~Index() {
    CloseStoreLock(lock);
    CloseIndex(index);
  }
  bool Has(const std::string& key) {
    StoreKey k = key;
    int32_t r = 0;
    SearchKey(index, r, k);
    return StoreOk && k == key;
  }
  bool Add(const std::string& key, int32_t r) {
    StoreChange change(lock);
    if (!change.held()) return false;
    StoreKey k = key;
    AddKey(index, r, k);
    return StoreOk;
  }
};

void MakeIndexFile(const std::string& name, int keys) {
  StoreIndex index;
  MakeIndex(index, name + "1.IDX", KeyLength, true);
  for (int i = 0; i < keys; ++i) {
    StoreKey k = "K" + std::to_string(1000 + i);
    AddKey(index, i + 1, k);
  }
  CloseIndex(index);
}

// Whether another open of the lock file could take it exclusively now.
bool FreeForAWriter(const std::string& name) {
  const int fd = ::open(StoreLockFileName("", name).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = platform::TryLockFile(fd, platform::LockKind::Exclusive);
  ::close(fd);
  return free;
}

class KeptLockTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    SetStoreWaitHandler(&ShortWait);
  }
  void TearDown() override {
    SetStoreWaitHandler(nullptr);
    StoreTest::TearDown();
  }
};

// A step ended by YieldStoreSteps keeps the lock; idling (EndStoreSteps)
// lets it go; a writer in another process that asks gets it while the
// reader goes on stepping, and the reader's next step sees its change.
TEST_F(KeptLockTest, AKeptLockGoesToAProcessThatAsks) {
  MakeIndexFile("KEPT", 300);
  Index reader("KEPT");
  ASSERT_TRUE(reader.Has("K1000"));
  YieldStoreSteps();
  EXPECT_FALSE(FreeForAWriter("KEPT"));
  EndStoreSteps();
  EXPECT_TRUE(FreeForAWriter("KEPT"));
  ASSERT_TRUE(reader.Has("K1001"));
  YieldStoreSteps();

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    SetStoreWaitHandler(&ShortWait);
    Index writer("KEPT");
    std::_Exit(writer.Add("NEW", 999) ? 0 : 1);
  }
  int status = 0, steps = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    ASSERT_TRUE(reader.Has("K1002"));
    YieldStoreSteps();
    ++steps;
    ::usleep(200);
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the writer gave up after " << steps << " of the reader's steps";
  EXPECT_TRUE(reader.Has("NEW"));
  EndStoreSteps();
}

// Two processes each keeping one database and each waiting for the
// other's: both let go of what they keep before they wait, so both get in.
TEST_F(KeptLockTest, ProcessesKeepingEachOthersDatabaseBothGetIn) {
  MakeIndexFile("LEFT", 10);
  MakeIndexFile("RIGHT", 10);
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    SetStoreWaitHandler(&ShortWait);
    Index left("LEFT"), right("RIGHT");
    EndStoreSteps();
    if (!right.Has("K1000")) std::_Exit(2);
    YieldStoreSteps();
    char c = 'r';
    if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) std::_Exit(3);
    std::_Exit(left.Add("CHILD", 77) ? 0 : 1);
  }
  Index left("LEFT"), right("RIGHT");
  EndStoreSteps();
  ASSERT_TRUE(left.Has("K1000"));
  YieldStoreSteps();
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_FALSE(FreeForAWriter("LEFT"));
  ASSERT_FALSE(FreeForAWriter("RIGHT"));
  ASSERT_EQ(::write(go[1], &c, 1), 1);
  EXPECT_TRUE(right.Add("PARENT", 78));
  // As a program idles next: when the first try took RIGHT at once, LEFT is
  // still kept here, and waitpid is no store wait.
  EndStoreSteps();
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(left.Has("CHILD"));
  EXPECT_TRUE(right.Has("PARENT"));
  EndStoreSteps();
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}

// A lock file of eight bytes (the generation alone) keeps its generation:
// it grows to sixteen, the ask count after it, and a change moves the
// generation on from where it was.
TEST_F(KeptLockTest, AnEightByteLockFileKeepsItsGeneration) {
  MakeIndexFile("OLD", 3);
  Bytes generation(8, 0);
  generation[0] = 41;
  generation[5] = 1;
  WriteBytes("OLD.LCK", generation);
  {
    Index db("OLD");
    ASSERT_TRUE(db.Add("MORE", 4));
  }
  const Bytes after = ReadBytes("OLD.LCK");
  ASSERT_EQ(after.size(), 16u);
  Bytes expected = generation;
  expected[0] = 42;
  EXPECT_EQ(Bytes(after.begin(), after.begin() + 8), expected);
  EXPECT_EQ(CheckIndexFile("OLD1.IDX", KeyLength, true), std::vector<std::string>{});
}

}  // namespace
}  // namespace fenk::storetest
