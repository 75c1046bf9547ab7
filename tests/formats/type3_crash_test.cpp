// A Type 3 save cut off at every step of its write path: memo (the memo file
// made by it), table record and header, key and owner entries are all
// undone by the next open, or the save is whole.
#include <sys/wait.h>
#include <unistd.h>

#include "formats/type3_fixture.h"
#include "store/journal.h"

namespace fenk::type3test {
namespace {

using Files = std::map<std::string, std::string>;

class Type3CrashTest : public Type3Test {
 protected:
  Files Snapshot() const {
    Files files;
    for (const auto& entry : fs::directory_iterator(dir_))
      if (entry.path().extension() != ".LCK") files[entry.path().filename()] = ReadBytes(entry.path());
    return files;
  }

  void Restore(const Files& files) const {
    for (const auto& entry : fs::directory_iterator(dir_))
      if (entry.path().extension() != ".LCK" && !files.count(entry.path().filename())) fs::remove(entry.path());
    for (const auto& [name, bytes] : files) WriteBytes(Path(name), bytes);
  }

  // The door's save of an add: memo, record, keys and owner entry in one
  // change; ended at step crashAt of the write path (0: never).
  int SaveInChild(int64_t crashAt) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (crashAt > 0) SetStoreCrashStep(StoreJournalSteps() + crashAt);
      Open();
      {
        StoreChange change(db_.lock);
        ClearRecordBuffer(db_.table);
        PutFieldText(db_.table, 1, "42");
        PutFieldText(db_.table, 2, "Zebulon Quay");
        PutFieldText(db_.table, 3, "Oslo");
        PutFieldText(db_.table, 5, "20260301");
        if (!WriteMemo(db_.table, 4, "A note kept with the record.\r")) std::_Exit(3);
        int32_t n = 0;
        if (!SaveDbfRecord(db_.table, 'A', n)) std::_Exit(4);
        UpdateRecordKeys(db_, 'A', n, Type3RecordKeys{}, "KAREN ANDERSON");
      }
      CloseType3Database(db_);
      std::_Exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(Type3CrashTest, ASaveCutAtAnyStepIsWholeOrUndone) {
  MakeDatabase({{"1", "Karen Anderson", "Boston", "", "20250101"}, {"2", "Tom Baker", "Leeds", "", "20240202"}});
  Open();
  CloseType3Database(db_);
  const Files before = Snapshot();
  ASSERT_EQ(SaveInChild(0), 0);
  const Files after = Snapshot();
  ASSERT_NE(after.at("CUSTOMER.DBF"), before.at("CUSTOMER.DBF"));
  ASSERT_TRUE(after.count("CUSTOMER.DBT") && !before.count("CUSTOMER.DBT")) << "the save makes the memo file";
  int undone = 0;
  for (int64_t step = 1;; ++step) {
    Restore(before);
    const int status = SaveInChild(step);
    if (status == 0) break;
    ASSERT_EQ(status, StoreCrashExitCode) << "step " << step;
    Open();
    CloseType3Database(db_);
    const Files now = Snapshot();
    if (now == before) {
      ++undone;
    } else {
      EXPECT_TRUE(now == after) << "step " << step << ": neither before nor after the save";
    }
    ExpectSoundIndex("CUSTOME1.IDX", 15);
    ExpectSoundIndex("CUSTOMEO.IDX", 15);
  }
  EXPECT_GT(undone, 3);
}

}  // namespace
}  // namespace fenk::type3test
