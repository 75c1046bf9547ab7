// A temporary home directory and a separate current directory for the
// import, export and upkeep tests, with helpers that read the files back:
// raw data records, every entry of an index, and the store checker's verdict.
//
//   class MyTest : public TransferHome {};
//   TEST_F(MyTest, X) {
//     WriteWorkFile("IN.TXT", "a,b,\r\n");     // relative to the current directory
//     auto bytes = DataRecordBytes("PHONES.DAT", 1);
//     EXPECT_THAT(IndexEntries("PHONES1.IDX", 15), ElementsAre(Entry{"A", 1}));
//   }
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "formats/setup_files.h"
#include "manager/loaded_setup.h"
#include "store/checker.h"
#include "store/store.h"

namespace fenk::manager::testing {

namespace fs = std::filesystem;

using RecordBytes = std::array<uint8_t, DataRecordSize>;

struct Entry {
  std::string key;
  int32_t reference = 0;
  bool operator==(const Entry& other) const { return key == other.key && reference == other.reference; }
};
inline std::ostream& operator<<(std::ostream& out, const Entry& e) {
  return out << "{\"" << e.key << "\", " << e.reference << "}";
}

// A Type 1 data record laid out by hand: length byte, text, zeros.
inline RecordBytes Type1RecordBytes(const std::string& text) {
  RecordBytes bytes{};
  bytes[0] = static_cast<uint8_t>(text.size());
  std::memcpy(&bytes[1], text.data(), text.size());
  return bytes;
}

inline void PutLong(RecordBytes& bytes, size_t at, int32_t value) {
  const auto u = static_cast<uint32_t>(value);
  for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(u >> (8 * i));
}

// A Type 2 line record by hand: text at 0 (length byte + 80), NextLine at 81,
// FirstLine at 85, three zero bytes.
inline RecordBytes Type2LineBytes(const std::string& text, int32_t next, int32_t first) {
  RecordBytes bytes = Type1RecordBytes(text);
  PutLong(bytes, 81, next);
  PutLong(bytes, 85, first);
  return bytes;
}

class TransferHome : public ::testing::Test {
 protected:
  void SetUp() override {
    InitRecordStore();
    static int serial = 0;
    root_ = fs::temp_directory_path() /
            ("fenk-transfer-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "work");
    oldCwd_ = fs::current_path();
    fs::current_path(root_ / "work");
    state.HomeDir = (root_ / "home").string();
  }
  void TearDown() override {
    fs::current_path(oldCwd_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  std::string Home(const std::string& name) const { return (root_ / "home" / name).string(); }
  std::string Work(const std::string& name) const { return (root_ / "work" / name).string(); }

  static void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  static std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void WriteWorkFile(const std::string& name, const std::string& bytes) const { WriteBytes(Work(name), bytes); }

  // Records of a data file in the home directory: count (header included)
  // and the raw bytes of record n.
  int32_t DataRecordCount(const std::string& name) const {
    return static_cast<int32_t>(fs::file_size(Home(name)) / DataRecordSize);
  }
  RecordBytes DataRecordBytes(const std::string& name, int32_t n) const {
    const std::string bytes = ReadBytes(Home(name));
    RecordBytes record{};
    EXPECT_GE(bytes.size(), size_t(n + 1) * DataRecordSize) << name << " has no record " << n;
    if (bytes.size() >= size_t(n + 1) * DataRecordSize)
      std::memcpy(record.data(), bytes.data() + size_t(n) * DataRecordSize, DataRecordSize);
    return record;
  }

  // Every entry of an index in the home directory, in index order.
  std::vector<Entry> IndexEntries(const std::string& name, int keyLength) const {
    std::vector<Entry> entries;
    StoreIndex index;
    OpenIndex(index, Home(name), keyLength, true);
    EXPECT_TRUE(StoreOk) << name << " does not open";
    if (!StoreOk) return entries;
    int32_t reference = 0;
    StoreKey key;
    for (NextKey(index, reference, key); StoreOk; NextKey(index, reference, key)) entries.push_back({key, reference});
    CloseIndex(index);
    return entries;
  }

  // The store checker's faults for the data file and the given indexes.
  std::vector<std::string> CheckFiles(const std::string& dataName,
                                      const std::vector<std::pair<std::string, int>>& indexes) const {
    std::vector<std::string> faults;
    for (const std::string& f : CheckDataFile(Home(dataName), DataRecordSize)) faults.push_back(dataName + ": " + f);
    for (const auto& [name, keyLength] : indexes)
      for (const std::string& f : CheckIndexFile(Home(name), keyLength, true)) faults.push_back(name + ": " + f);
    return faults;
  }

  ManagerState state;

 private:
  fs::path root_;
  fs::path oldCwd_;
};

}  // namespace fenk::manager::testing
