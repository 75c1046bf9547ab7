// Shared helpers of the store tests: a fixture that runs each test in its own
// temporary directory on a virtual clock, file byte helpers, a reader of the
// fatal report and little-endian record builders.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/runtime_error.h"
#include "platform/screen.h"
#include "store/store.h"

namespace fenk::storetest {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void PutInt32(Bytes& b, size_t at, int32_t v) { std::memcpy(&b[at], &v, 4); }
inline void PutInt16(Bytes& b, size_t at, int16_t v) { std::memcpy(&b[at], &v, 2); }
inline int32_t GetInt32(const Bytes& b, size_t at) {
  int32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}

// A header record as the layout gives it.
inline Bytes HeaderRecord(int recordSize, int32_t freeHead, int32_t freeCount, int32_t root) {
  Bytes b(static_cast<size_t>(recordSize), 0);
  PutInt32(b, 0, freeHead);
  PutInt32(b, 4, freeCount);
  PutInt32(b, 8, root);
  PutInt16(b, 12, static_cast<int16_t>(recordSize));
  return b;
}

// Item i (1-based) of an index page record of key length L.
inline size_t ItemOffset(int keyLength, int i) { return 5 + static_cast<size_t>(i - 1) * (keyLength + 9); }

// Fields of page `page` of an index file image.
struct PageView {
  int count;
  int32_t leftChild;
  std::vector<std::string> keys;
  std::vector<int32_t> references;
  std::vector<int32_t> children;
};

inline PageView ViewPage(const Bytes& file, int keyLength, int32_t page) {
  const size_t size = static_cast<size_t>(IndexRecordSize(keyLength));
  const size_t base = static_cast<size_t>(page) * size;
  PageView v;
  v.count = file.at(base);
  v.leftChild = GetInt32(file, base + 1);
  for (int i = 1; i <= v.count; ++i) {
    const size_t at = base + ItemOffset(keyLength, i);
    v.references.push_back(GetInt32(file, at));
    v.children.push_back(GetInt32(file, at + 4));
    v.keys.emplace_back(reinterpret_cast<const char*>(&file.at(at + 9)), file.at(at + 8));
  }
  return v;
}

// Written by the exit hook of a test that ends in a fatal error, so that the
// parent can look at the child's screen.
constexpr const char* ScreenDumpFile = "SCREEN.DMP";

inline void DumpScreenAtExit() {
  namespace screen = platform::screen;
  std::ofstream out(ScreenDumpFile, std::ios::binary);
  for (int row = 1; row <= screen::Rows; ++row) out << screen::RowText(row) << '\n';
  out << screen::BellCount() << ' ' << screen::CursorColumn() << ' ' << screen::CursorRow() << ' '
      << static_cast<int>(screen::CellAt(10, 8).attr) << ' ' << static_cast<int>(screen::TextAttr()) << '\n';
}

struct ScreenDump {
  std::vector<std::string> rows;  // rows[1..25]
  int bells = 0, cursorColumn = 0, cursorRow = 0, messageAttr = 0, textAttr = 0;
};

inline ScreenDump ReadScreenDump() {
  ScreenDump d;
  std::ifstream in(ScreenDumpFile, std::ios::binary);
  d.rows.emplace_back();
  std::string line;
  for (int row = 1; row <= platform::screen::Rows && std::getline(in, line); ++row) d.rows.push_back(line);
  in >> d.bells >> d.cursorColumn >> d.cursorRow >> d.messageAttr >> d.textAttr;
  return d;
}

// Runs `statement` in a child process that must end with exit code 0 (the
// store's fatal error), leaving TACCESS.ERR and the screen dump behind.
#define EXPECT_STORE_FATAL(statement)                          \
  EXPECT_EXIT(                                                 \
      {                                                        \
        ::fenk::platform::AtProgramExit(&DumpScreenAtExit);    \
        statement;                                             \
      },                                                       \
      ::testing::ExitedWithCode(0), "")

// The fixed time of the virtual clock and the first report line it gives.
inline platform::DateTime FixedTime() {
  platform::DateTime t;
  t.year = 2026;
  t.month = 3;
  t.day = 4;
  t.hour = 13;
  t.minute = 5;
  t.second = 9;
  return t;
}
constexpr const char* FixedTimeLine = "Turbo Access Fatal Error generated at  13:5:9 3/4/2026";

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "fast");
    char pattern[] = "/tmp/fenk-store-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    oldDir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    platform::UseVirtualClock(FixedTime());
    platform::screen::Reset();
    InitRecordStore(CacheSlots());
  }

  void TearDown() override {
    std::filesystem::current_path(oldDir_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  virtual int CacheSlots() const { return DefaultPageCacheSlots; }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
  std::filesystem::path oldDir_;
};

// Lines of a CR LF text, without their line ends.
inline std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < text.size()) {
    const size_t end = text.find("\r\n", from);
    if (end == std::string::npos) {
      lines.push_back(text.substr(from) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(from, end - from));
    from = end + 2;
  }
  return lines;
}

}  // namespace fenk::storetest
