// A temporary directory with small dBase tables written by the project's own
// table writer, and helpers to read files back as bytes.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dbase/dbf_table.h"
#include "dbase/dbf_writer.h"
#include "platform/clock.h"

namespace fenk::dbasetest {

namespace fs = std::filesystem;

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

class DbaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::DateTime start;
    start.year = 2026;
    start.month = 12;
    start.day = 13;
    platform::UseVirtualClock(start);
    char pattern[] = "/tmp/fenk-dbase-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    CloseDbfFile(table_);
    fs::remove_all(dir_);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // A table of the given fields and records (values in field order).
  std::string MakeTable(const std::string& name, const std::vector<DbfFieldSpec>& fields,
                        const std::vector<std::vector<std::string>>& records, DbfWriteOptions options = {}) {
    DbfTableWriter writer;
    const std::string path = Path(name);
    EXPECT_TRUE(writer.Create(path, fields, options));
    for (const auto& r : records) EXPECT_TRUE(writer.Add(r));
    EXPECT_TRUE(writer.Finish());
    return path;
  }

  // NAME C 20, AMOUNT N 8.2, SINCE D 8, OK L 1, NOTES M 10.
  static std::vector<DbfFieldSpec> MixedFields() {
    return {{"NAME", 'C', 20}, {"AMOUNT", 'N', 8, 2}, {"SINCE", 'D', 8}, {"OK", 'L', 1}, {"NOTES", 'M', 10}};
  }

  std::string dir_;
  DbfTable table_;
};

}  // namespace fenk::dbasetest
