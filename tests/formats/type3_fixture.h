// A home directory with one Type 3 database: the table CUSTOMER.DBF
// (ID N 6, NAME C 30, CITY C 12, NOTES M 10, SINCE D 8), its setup with NAME
// and SINCE as keys, and the indexes made as the manager makes them.
// Records are added, edited and killed the way the door's dialogs do it.
#pragma once
#include <map>
#include <set>

#include "dbase/dbase_fixture.h"
#include "formats/type3_database.h"
#include "store/checker.h"
#include "store/store.h"

namespace fenk::type3test {

using dbasetest::ReadBytes;
using dbasetest::WriteBytes;
namespace fs = std::filesystem;

using Entry = std::pair<std::string, int32_t>;

class Type3Test : public dbasetest::DbaseTest {
 protected:
  void SetUp() override {
    DbaseTest::SetUp();
    InitRecordStore(64);
  }
  void TearDown() override {
    CloseType3Database(db_);
    DbaseTest::TearDown();
  }

  static std::vector<DbfFieldSpec> CustomerFields() {
    return {{"ID", 'N', 6}, {"NAME", 'C', 30}, {"CITY", 'C', 12}, {"NOTES", 'M', 10}, {"SINCE", 'D', 8}};
  }

  // The table with its rows, a setup whose handling letters are given in
  // field order, and the indexes made (placeholders) unless told otherwise.
  void MakeDatabase(const std::vector<std::vector<std::string>>& rows, const std::string& handling = "OKONK",
                    bool makeIndexes = true, DbfWriteOptions options = {}) {
    MakeTable("CUSTOMER.DBF", CustomerFields(), rows, options);
    setup_ = Type3Setup{};
    setup_.DbfPath = "D:\\ELSEWHERE\\CUSTOMER.DBF";
    for (size_t i = 0; i < handling.size(); ++i) {
      setup_.Fields[i].Handling = handling[i];
      setup_.Fields[i].Label = "Field " + std::to_string(i + 1);
      setup_.Fields[i].Line = uint8_t(i + 1);
      setup_.Fields[i].Column = 1;
    }
    if (!makeIndexes) return;
    DbfTable table;
    OpenDbfFile(table, Path("CUSTOMER.DBF"));
    ASSERT_TRUE(table.DbfOpen);
    ASSERT_TRUE(MakeType3Indexes(setup_, table, dir_));
    CloseDbfFile(table);
  }

  void Open() { OpenType3Database(db_, setup_, dir_); }

  // A new record as the add dialog stores it; its number.
  int32_t Add(const std::vector<std::string>& values, const std::string& caller) {
    Open();
    ClearRecordBuffer(db_.table);
    for (size_t i = 0; i < values.size(); ++i) PutFieldText(db_.table, int(i) + 1, values[i]);
    int32_t n = 0;
    EXPECT_TRUE(SaveDbfRecord(db_.table, 'A', n));
    UpdateRecordKeys(db_, 'A', n, Type3RecordKeys{}, caller);
    CloseType3Database(db_);
    return n;
  }

  // Field i of record n changed to text, as the edit dialog saves it.
  void Edit(int32_t n, int i, const std::string& text) {
    Open();
    ASSERT_TRUE(LoadRecordFields(db_.table, n, db_.handling()));
    const Type3RecordKeys old = RecordKeysOf(db_);
    PutFieldText(db_.table, i, text);
    ASSERT_TRUE(SaveDbfRecord(db_.table, 'E', n));
    UpdateRecordKeys(db_, 'E', n, old, "SOMEONE");
    CloseType3Database(db_);
  }

  void Kill(int32_t n) {
    Open();
    ASSERT_TRUE(LoadRecordFields(db_.table, n, db_.handling()));
    const Type3RecordKeys keys = RecordKeysOf(db_);
    db_.table.RecordBuffer[0] = dbf::DeletedFlag;
    ASSERT_TRUE(SaveDbfRecord(db_.table, 'E', n));
    RemoveRecordKeys(db_, n, keys);
    CloseType3Database(db_);
  }

  // Every entry of an index file, in order.
  std::vector<Entry> Entries(const std::string& name, int keyLength) {
    StoreIndex index;
    OpenIndex(index, Path(name), keyLength, true);
    EXPECT_TRUE(StoreOk) << name;
    std::vector<Entry> entries;
    if (!StoreOk) return entries;
    int32_t reference = 0;
    StoreKey key;
    for (NextKey(index, reference, key); StoreOk; NextKey(index, reference, key)) entries.emplace_back(key, reference);
    CloseIndex(index);
    return entries;
  }

  void ExpectSoundIndex(const std::string& name, int keyLength) {
    EXPECT_EQ(CheckIndexFile(Path(name), keyLength, true), std::vector<std::string>{}) << name;
  }

  Type3Setup setup_;
  Type3Database db_;
};

}  // namespace fenk::type3test
