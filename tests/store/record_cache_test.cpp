// The read cache of data file records: a read always gives the bytes the
// file holds now, after writes through any descriptor of this process and
// after another process's change under the database's lock.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <functional>

#include "store/store_fixture.h"
#include "store/store_lock.h"

namespace fenk::storetest {
namespace {

constexpr int RecordSize = 92;
using Record = std::array<uint8_t, RecordSize>;

Record Filled(int seed) {
  Record r;
  for (int i = 0; i < RecordSize; ++i) r[i] = static_cast<uint8_t>(seed * 7 + i);
  return r;
}

Record Read(StoreFile& file, int32_t number) {
  Record r{};
  GetRec(file, number, r.data());
  return r;
}

// Record n holds Filled(n).
void MakeRecords(const std::string& name, int count, int recordSize = RecordSize) {
  StoreFile file;
  MakeFile(file, name, recordSize);
  for (int n = 1; n <= count; ++n) {
    Record r = Filled(n);
    int32_t number;
    AddRec(file, number, r.data());
  }
  CloseFile(file);
}

class RecordCacheTest : public StoreTest {};

// Every record, read in a scattered order across many blocks, is the one on
// disk; record sizes that do and do not divide a block.
TEST_F(RecordCacheTest, ScatteredReadsGiveTheFileBytes) {
  for (int size : {RecordSize, 17, 64}) {
    SCOPED_TRACE(size);
    const int count = 3000;
    MakeRecords("SIZES.DAT", count, size);
    const Bytes disk = ReadBytes("SIZES.DAT");
    StoreFile file;
    OpenFile(file, "SIZES.DAT", size);
    for (int i = 0; i < 2 * count; ++i) {
      const int32_t n = 1 + static_cast<int32_t>((static_cast<int64_t>(i) * 1237) % count);
      Record r{};
      GetRec(file, n, r.data());
      ASSERT_TRUE(std::equal(r.begin(), r.begin() + size, disk.begin() + static_cast<long>(n) * size)) << n;
    }
    CloseFile(file);
  }
}

// A record cut short by the end of the file reads as before: its bytes,
// then zeros; one wholly beyond the end is the read error.
TEST_F(RecordCacheTest, TheEndOfTheFileReadsAsWithoutTheCache) {
  MakeRecords("SHORT.DAT", 10);
  Bytes disk = ReadBytes("SHORT.DAT");
  disk.resize(disk.size() - 50);
  WriteBytes("SHORT.DAT", disk);
  StoreFile file;
  OpenFile(file, "SHORT.DAT", RecordSize);
  EXPECT_EQ(Read(file, 9), Filled(9));
  Record cut = Filled(10);
  std::fill(cut.begin() + (RecordSize - 50), cut.end(), 0);
  EXPECT_EQ(Read(file, 10), cut);
  EXPECT_EQ(Read(file, 9), Filled(9));
  EXPECT_STORE_FATAL(Read(file, 11));
  CloseFile(file);
}

// After each change made by this process, through the descriptor read from
// or through another one on the same file, the next read sees it.
TEST_F(RecordCacheTest, ReadsAfterAWriteOfThisProcessSeeTheNewBytes) {
  struct Case {
    const char* name;
    std::function<void(StoreFile& reader, StoreFile& other)> change;
    int32_t record;
  };
  const Record changed = Filled(99);
  const Case cases[] = {
      {"PutRec through the same descriptor",
       [&](StoreFile& reader, StoreFile&) { PutRec(reader, 5, changed.data()); }, 5},
      {"PutRec through another descriptor",
       [&](StoreFile&, StoreFile& other) { PutRec(other, 6, changed.data()); }, 6},
      {"DeleteRec writes the free link",
       [&](StoreFile& reader, StoreFile&) { DeleteRec(reader, 5); }, 5},
      {"AddRec past the end read before",
       [&](StoreFile&, StoreFile& other) {
         int32_t n;
         AddRec(other, n, changed.data());
         ASSERT_EQ(n, 41);
       },
       41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeRecords("WRITE.DAT", 40);
    StoreFile reader, other;
    OpenFile(reader, "WRITE.DAT", RecordSize);
    OpenFile(other, "WRITE.DAT", RecordSize);
    for (int32_t n = 1; n <= 40; ++n) ASSERT_EQ(Read(reader, n), Filled(n));
    c.change(reader, other);
    // The other descriptor's header is not this one's: the count of
    // records is what a range check would read.
    reader.recordCount = std::max(reader.recordCount, other.recordCount);
    const Bytes disk = ReadBytes("WRITE.DAT");
    ASSERT_GE(disk.size(), static_cast<size_t>(c.record + 1) * RecordSize);
    Record expected;
    std::copy_n(disk.begin() + static_cast<long>(c.record) * RecordSize, RecordSize, expected.begin());
    ASSERT_NE(expected, Filled(c.record));
    EXPECT_EQ(Read(reader, c.record), expected);
    EXPECT_EQ(Read(reader, 7), Filled(7));
    CloseFile(other);
    CloseFile(reader);
  }
}

// A descriptor that gets the number of one closed before is not read from
// the closed file's blocks.
TEST_F(RecordCacheTest, AReusedHandleDoesNotSeeTheClosedFile) {
  MakeRecords("OLD.DAT", 20);
  {
    StoreFile made;
    MakeFile(made, "NEW.DAT", RecordSize);
    for (int n = 1; n <= 20; ++n) {
      Record r = Filled(100 + n);
      int32_t number;
      AddRec(made, number, r.data());
    }
    CloseFile(made);
  }
  StoreFile file;
  OpenFile(file, "OLD.DAT", RecordSize);
  EXPECT_EQ(Read(file, 3), Filled(3));
  const int handle = file.handle;
  CloseFile(file);
  OpenFile(file, "NEW.DAT", RecordSize);
  ASSERT_EQ(file.handle, handle);
  EXPECT_EQ(Read(file, 3), Filled(103));
  CloseFile(file);
}

// Another process changes records under the database's lock between two read
// steps of this one: the next step reads the new bytes, and a step with no
// change between keeps reading what it read.
TEST_F(RecordCacheTest, ReadsAfterAnotherProcessChangedTheDatabaseSeeTheNewBytes) {
  MakeRecords("SHARED.DAT", 200);
  StoreLock lock;
  StoreFile data;
  OpenStoreLock(lock, StoreLockFileName("", "SHARED"));
  OpenFile(data, "SHARED.DAT", RecordSize);
  AttachStoreFile(lock, data);
  for (int32_t n = 1; n <= 200; ++n) ASSERT_EQ(Read(data, n), Filled(n));
  EndStoreSteps();

  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      StoreLock childLock;
      StoreFile childData;
      OpenStoreLock(childLock, StoreLockFileName("", "SHARED"));
      OpenFile(childData, "SHARED.DAT", RecordSize);
      AttachStoreFile(childLock, childData);
      if (!BeginStoreChange(childLock)) std::_Exit(3);
      const Record r = Filled(1000 + round);
      PutRec(childData, 10 * round, r.data());
      int32_t added;
      AddRec(childData, added, r.data());
      EndStoreChange(childLock);
      CloseStoreLock(childLock);
      CloseFile(childData);
      std::_Exit(added == 200 + round ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Read(data, 10 * round), Filled(1000 + round));
    EXPECT_EQ(Read(data, 200 + round), Filled(1000 + round));
    EXPECT_EQ(Read(data, 10 * round + 1), Filled(10 * round + 1));
    EndStoreSteps();
  }
  CloseStoreLock(lock);
  CloseFile(data);
}

}  // namespace
}  // namespace fenk::storetest
