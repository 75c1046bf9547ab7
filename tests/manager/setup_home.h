// A temporary home directory (HomeDir) and a separate current directory for
// the setup tests, a started ManagerState and a FakePort, and helpers that
// build expected file bytes field by field and read files and indexes back.
//
//   class MyTest : public SetupHome {};
//   TEST_F(MyTest, X) {
//     port_.Dialog(DialogId::Type1Definition, {{form::Type1Name, "phones"}}, CommandOk);
//     Run(cmNewType1);
//     EXPECT_EQ(FileBytes(Home("PHONES.1CL")), expected);
//   }
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "manager/fake_port.h"
#include "manager/loaded_setup.h"
#include "manager/manager_commands.h"
#include "store/checker.h"
#include "store/store.h"

namespace fenk::manager::setuptest {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Layout helpers: a string of capacity n at offset (length byte, text, zero
// fill), a little-endian LongInt, a byte.
inline void PutText(Bytes& b, size_t offset, size_t capacity, const std::string& text) {
  EXPECT_LE(text.size(), capacity);
  b[offset] = uint8_t(text.size());
  std::memcpy(b.data() + offset + 1, text.data(), text.size());
}
inline void PutLong(Bytes& b, size_t offset, int32_t value) {
  const uint32_t u = uint32_t(value);
  for (int i = 0; i < 4; ++i) b[offset + size_t(i)] = uint8_t(u >> (8 * i));
}

struct Entry {
  std::string key;
  int32_t reference = 0;
  bool operator==(const Entry& o) const { return key == o.key && reference == o.reference; }
};
inline std::ostream& operator<<(std::ostream& os, const Entry& e) {
  return os << "{\"" << e.key << "\", " << e.reference << "}";
}

class SetupHome : public ::testing::Test {
 protected:
  void SetUp() override {
    InitRecordStore(256);
    char homeTemplate[] = "/tmp/fenk-setup-home-XXXXXX";
    char workTemplate[] = "/tmp/fenk-setup-work-XXXXXX";
    ASSERT_NE(::mkdtemp(homeTemplate), nullptr);
    ASSERT_NE(::mkdtemp(workTemplate), nullptr);
    home_ = homeTemplate;
    work_ = workTemplate;
    oldCwd_ = fs::current_path();
    fs::current_path(work_);
    StartManager(state_, home_);
  }
  void TearDown() override {
    fs::current_path(oldCwd_);
    fs::remove_all(home_);
    fs::remove_all(work_);
  }

  std::string Home(const std::string& name) const { return home_ + "/" + name; }
  void Run(int command) { ASSERT_TRUE(RunCommand(state_, port_, port_, command)); }

  static Bytes FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static bool Exists(const std::string& path) { return fs::exists(path); }
  // The files of the home directory, sorted.
  std::vector<std::string> HomeFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(home_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<Entry> Entries(const std::string& path, int keyLength) {
    std::vector<Entry> entries;
    StoreIndex index;
    OpenIndex(index, path, keyLength, true);
    EXPECT_TRUE(StoreOk) << path;
    if (!StoreOk) return entries;
    int32_t reference = 0;
    StoreKey key;
    NextKey(index, reference, key);
    while (StoreOk) {
      entries.push_back({key, reference});
      NextKey(index, reference, key);
    }
    CloseIndex(index);
    EXPECT_EQ(CheckIndexFile(path, keyLength, true), std::vector<std::string>{}) << path;
    return entries;
  }

  std::string home_, work_;
  fs::path oldCwd_;
  ManagerState state_;
  FakePort port_;
};

}  // namespace fenk::manager::setuptest
