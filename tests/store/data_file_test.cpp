// Data files: records, the free list, the header across close and open.
#include <array>

#include "store_fixture.h"

namespace fenk::storetest {
namespace {

using Record = std::array<uint8_t, 92>;

Record Filled(uint8_t value) {
  Record r;
  r.fill(value);
  return r;
}

class DataFileTest : public StoreTest {};

TEST_F(DataFileTest, FreshFileIsOneHeaderRecord) {
  StoreFile f;
  MakeFile(f, "PHONES.DAT", 92);
  ASSERT_TRUE(StoreOk);
  // Record 0 is the header, so a new file has a record count of 1 and no used records.
  EXPECT_EQ(f.recordCount, 1);
  EXPECT_EQ(CountUsedRecords(f), 0);
  CloseFile(f);
  EXPECT_EQ(ReadBytes("PHONES.DAT"), HeaderRecord(92, -1, 0, 0));
}

TEST_F(DataFileTest, AddRecAppendsThenReusesLastDeletedFirst) {
  StoreFile f;
  MakeFile(f, "PHONES.DAT", 92);
  int32_t n = 0;
  // A fresh file has an empty free list, so records are appended as 1, 2 and 3.
  for (int32_t expected : {1, 2, 3}) {
    AddRec(f, n, Filled(static_cast<uint8_t>(expected)).data());
    EXPECT_EQ(n, expected);
  }
  DeleteRec(f, 2);
  DeleteRec(f, 3);
  EXPECT_EQ(CountUsedRecords(f), 1);
  // Deleting 2 then 3 leaves 3 at the head linking to 2; reuse takes 3, then 2, and only then
  // appends 4.
  for (int32_t expected : {3, 2, 4}) {
    AddRec(f, n, Filled(static_cast<uint8_t>(10 + expected)).data());
    EXPECT_EQ(n, expected);
  }
  EXPECT_EQ(f.firstFree, -1);
  EXPECT_EQ(CountUsedRecords(f), 4);
  Record r;
  GetRec(f, 3, r.data());
  // Record 3 was last written in the second loop, with 10 + 3.
  EXPECT_EQ(r, Filled(13));
  CloseFile(f);
}

TEST_F(DataFileTest, DeletedRecordLinksToPreviousHead) {
  StoreFile f;
  MakeFile(f, "PHONES.DAT", 92);
  int32_t n;
  for (int i = 0; i < 3; ++i) AddRec(f, n, Filled(0xAA).data());
  DeleteRec(f, 1);
  DeleteRec(f, 3);
  Record r;
  GetRec(f, 1, r.data());
  // A deleted record's first four bytes hold the old head: record 1 went onto an empty list (-1),
  // record 3 onto record 1.
  EXPECT_EQ(GetInt32(Bytes(r.begin(), r.end()), 0), -1);
  GetRec(f, 3, r.data());
  EXPECT_EQ(GetInt32(Bytes(r.begin(), r.end()), 0), 1);
  CloseFile(f);
}

TEST_F(DataFileTest, HeaderSurvivesCloseAndOpen) {
  StoreFile f;
  MakeFile(f, "PHONES.DAT", 92);
  int32_t n;
  for (int i = 0; i < 5; ++i) AddRec(f, n, Filled(static_cast<uint8_t>(i)).data());
  DeleteRec(f, 4);
  DeleteRec(f, 2);
  CloseFile(f);

  StoreFile g;
  OpenFile(g, "PHONES.DAT", 92);
  ASSERT_TRUE(StoreOk);
  // Deleting 4 then 2 leaves head 2 with two free records, and the header plus five records make
  // six.
  EXPECT_EQ(g.firstFree, 2);
  EXPECT_EQ(g.freeCount, 2);
  EXPECT_EQ(g.recordCount, 6);
  EXPECT_EQ(CountUsedRecords(g), 3);
  AddRec(g, n, Filled(1).data());
  EXPECT_EQ(n, 2);
  AddRec(g, n, Filled(1).data());
  EXPECT_EQ(n, 4);
  // Reuse follows the list 2, then 4; with it empty, the next record is appended as 6.
  AddRec(g, n, Filled(1).data());
  EXPECT_EQ(n, 6);
  CloseFile(g);
}

TEST_F(DataFileTest, RecordCountFollowsTheFileLength) {
  StoreFile f;
  MakeFile(f, "PHONES.DAT", 92);
  int32_t n;
  AddRec(f, n, Filled(1).data());
  CloseFile(f);
  // Records appended by another program count, though the header does not know them.
  Bytes bytes = ReadBytes("PHONES.DAT");
  // Two extra 92-byte records of byte 7 grow the file from 2 records to 4 without touching the
  // header.
  bytes.resize(bytes.size() + 2 * 92, 7);
  WriteBytes("PHONES.DAT", bytes);
  OpenFile(f, "PHONES.DAT", 92);
  EXPECT_EQ(f.recordCount, 4);
  AddRec(f, n, Filled(1).data());
  // With the free list empty, the new record gets the number equal to the record count read from
  // the file length.
  EXPECT_EQ(n, 4);
  CloseFile(f);
}

TEST_F(DataFileTest, PutRecOverwritesInPlace) {
  StoreFile f;
  MakeFile(f, "PHONES.DAT", 20);
  int32_t n;
  std::array<uint8_t, 20> a{}, b{}, out{};
  a.fill(1);
  b.fill(2);
  AddRec(f, n, a.data());
  AddRec(f, n, a.data());
  PutRec(f, 1, b.data());
  GetRec(f, 1, out.data());
  EXPECT_EQ(out, b);
  GetRec(f, 2, out.data());
  EXPECT_EQ(out, a);
  CloseFile(f);
  // The header record is as long as a data record: three records of 20 bytes make 60.
  EXPECT_EQ(ReadBytes("PHONES.DAT").size(), 60u);
}

TEST_F(DataFileTest, OpenMissingFileIsSoft) {
  StoreFile f;
  OpenFile(f, "NOTHERE.DAT", 92);
  EXPECT_FALSE(StoreOk);
  // A missing file clears StoreOk with status 2 and no fatal report; MakeFile afterwards sets the
  // status back to 0.
  EXPECT_EQ(StoreStatus, 2);
  MakeFile(f, "NOTHERE.DAT", 92);
  EXPECT_TRUE(StoreOk);
  EXPECT_EQ(StoreStatus, 0);
  CloseFile(f);
}

TEST_F(DataFileTest, MakeFileThatCannotBeCreatedIsSoft) {
  StoreFile f;
  MakeFile(f, "NODIR/X.DAT", 92);
  EXPECT_FALSE(StoreOk);
  // A path whose directory does not exist only clears StoreOk and leaves the status 0.
  EXPECT_EQ(StoreStatus, 0);
}

TEST_F(DataFileTest, NamesAreMatchedIgnoringCase) {
  StoreFile f;
  MakeFile(f, "Phones.Dat", 92);
  CloseFile(f);
  OpenFile(f, "PHONES.DAT", 92);
  EXPECT_TRUE(StoreOk);
  CloseFile(f);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.push_back(entry.path().filename());
  // Opening under another case found the existing file and made no second one; the name keeps the
  // case given to MakeFile.
  EXPECT_EQ(names, std::vector<std::string>{"Phones.Dat"});
}

TEST_F(DataFileTest, DescriptorIsClearedOnReuse) {
  StoreFile f;
  MakeFile(f, "A.DAT", 92);
  int32_t n;
  AddRec(f, n, Filled(1).data());
  AddRec(f, n, Filled(1).data());
  DeleteRec(f, 1);
  CloseFile(f);
  MakeFile(f, "B.DAT", 30);
  // The old file's free list, free count, record count and record size must not carry over into
  // the reused descriptor.
  EXPECT_EQ(f.firstFree, -1);
  EXPECT_EQ(f.freeCount, 0);
  EXPECT_EQ(f.recordCount, 1);
  EXPECT_EQ(f.recordSize, 30);
  CloseFile(f);
}

}  // namespace
}  // namespace fenk::storetest
