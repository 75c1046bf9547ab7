// Shared by the Type 2 door tests: a home directory with one Type 2
// database made and filled the way the manager and the door do it, readers
// for its files after a session, and small helpers to start the door and
// read what a caller saw.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "door/caller_output.h"
#include "formats/database_files.h"
#include "formats/setup_files.h"
#include "store/checker.h"
#include "store/store.h"
#include "support/caller_harness.h"

namespace fenk::type2test {

namespace fs = std::filesystem;
using test::CallerSession;
using test::DropFile;
using test::SessionOptions;

using test::Count;
using test::EnterPrompt;
using test::Esc;
using test::Leave;
using test::Lines;
using test::Pad;
using test::PagePrompt;
using test::QuitAndLeave;
using test::Since;
using test::StartListing;
using test::TrimRight;
using test::Visible;

inline const std::string Sep = "\xBA";  // ends every value in a line text

// The prompts of the pick lists that choose a record to edit or kill.
inline const std::string EditPrompt = "Enter Ln# of Record to Edit  or Press Enter to Continue or Press Escape :";
inline const std::string DeletePrompt = "Enter Ln# of Record to Delete  or Press Enter to Continue or Press Escape :";
inline const std::string StartPrompt = " Press Enter to Browse from begining :";

// Values of a record: [i][j] is field j + 1 of line i + 1.
using Values = std::vector<std::vector<std::string>>;

// A record of the people directory below.
inline Values Person(const std::string& name, const std::string& city, const std::string& interests = "",
                     const std::string& handle = "", const std::string& phone = "555-0100") {
  return {{name, handle}, {city, phone}, {interests}};
}

// Two digits, so that numbered names sort in number order.
inline std::string Two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// The people directory used by most tests: three lines, keys Name (line 1)
// and City (line 2), a required phone, optional handle and interests.
inline Type2Setup PeopleSetup() {
  Type2Setup s;
  s.DbName = "PEOPLE";
  s.Title = "People Directory";
  s.ReadLevel = 10;
  s.WriteLevel = 20;
  s.EditLevel = 100;
  auto field = [&s](int i, int j, const char* prompt, int length, uint8_t kind, const char* label, int column) {
    Type2Line& line = s.Lines[i - 1];
    line.FieldPrompt[j - 1] = prompt;
    line.FieldLength[j - 1] = static_cast<uint8_t>(length);
    line.FieldKind[j - 1] = kind;
    line.FieldLabel[j - 1] = label;
    line.LabelColumn[j - 1] = static_cast<uint8_t>(column);
  };
  field(1, 1, "Full Name", 20, FieldKey, "Name", 0);
  field(1, 2, "Handle", 12, FieldOptional, "Handle", 34);
  field(2, 1, "City", 15, FieldKey, "City", 0);
  field(2, 2, "Phone", 14, FieldRequired, "Phone", 34);
  field(3, 1, "Interests", 30, FieldOptional, "Interests", 0);
  s.LineCount = 3;
  return s;
}

class Type2Home {
 public:
  explicit Type2Home(const Type2Setup& setup = PeopleSetup()) : setup_(setup) {
    char pattern[] = "/tmp/fenk-type2-XXXXXX";
    path_ = mkdtemp(pattern);
    InitRecordStore();
    WriteTitleFile(path_ + "/FENK.TTL", "Type 2 Test Board");
    EXPECT_EQ(WriteType2Setup(path_ + "/" + Type2SetupFileName(setup_), setup_), 0);
    EXPECT_TRUE(MakeType2Files(setup_, path_));
  }
  ~Type2Home() { fs::remove_all(path_); }
  Type2Home(const Type2Home&) = delete;
  Type2Home& operator=(const Type2Home&) = delete;

  const std::string& path() const { return path_; }
  const Type2Setup& setup() const { return setup_; }
  std::string name() const { return setup_.DbName.str(); }
  int lineCount() const { return setup_.LineCount; }

  // Stores records as the manager's read-in and the demo do.
  std::vector<int32_t> AddAll(const std::vector<Values>& records, const std::string& owner = "SYSOP") {
    Type2Files files;
    EXPECT_TRUE(OpenType2Files(setup_, path_, files));
    std::vector<int32_t> numbers;
    for (const Values& v : records) {
      std::string values[MaxType2Lines][MaxLineFields];
      for (size_t i = 0; i < v.size(); ++i)
        for (size_t j = 0; j < v[i].size(); ++j) values[i][j] = v[i][j];
      numbers.push_back(AddType2Values(setup_, files, values, owner));
    }
    CloseType2Files(files);
    return numbers;
  }
  int32_t Add(const Values& record, const std::string& owner = "SYSOP") { return AddAll({record}, owner)[0]; }

  void Help(const std::string& text) const { std::ofstream(path_ + "/" + name() + ".HLP") << text << "\r\n"; }

  // ---- Reading the files after a session ----

  Type2LineRecord Line(int32_t n) const {
    Type2LineRecord line;
    std::ifstream in(DataFileName(path_, name()), std::ios::binary);
    in.seekg(int64_t(n) * DataRecordSize);
    in.read(reinterpret_cast<char*>(&line), sizeof line);
    EXPECT_TRUE(in.good()) << "record " << n;
    return line;
  }
  // The line texts of a record, following NextLine.
  std::vector<std::string> Texts(int32_t first) const {
    std::vector<std::string> texts;
    for (int32_t n = first; n != 0 && texts.size() < 6; n = Line(n).NextLine) texts.push_back(Line(n).Text.str());
    return texts;
  }
  int32_t RecordCount() const {
    return static_cast<int32_t>(fs::file_size(DataFileName(path_, name())) / DataRecordSize);
  }
  // Record numbers on the data file's free list.
  std::set<int32_t> FreeRecords() const {
    std::set<int32_t> free;
    int32_t n = 0;
    std::ifstream in(DataFileName(path_, name()), std::ios::binary);
    in.read(reinterpret_cast<char*>(&n), 4);
    while (n > 0 && free.insert(n).second) {
      in.seekg(int64_t(n) * DataRecordSize);
      in.read(reinterpret_cast<char*>(&n), 4);
    }
    return free;
  }
  // Entries (key, reference) of key index k (1..5), or of the owner index (k = 0), in order.
  std::vector<std::pair<std::string, int32_t>> Entries(int k) const {
    StoreIndex index;
    std::string file = k == 0 ? OwnerIndexName(path_, name()) : KeyIndexName(path_, name(), k);
    OpenIndex(index, file, KeyLength(k), true);
    EXPECT_TRUE(StoreOk) << file;
    std::vector<std::pair<std::string, int32_t>> entries;
    if (!StoreOk) return entries;
    int32_t reference = 0;
    StoreKey key;
    for (NextKey(index, reference, key); StoreOk; NextKey(index, reference, key)) entries.push_back({key, reference});
    CloseIndex(index);
    return entries;
  }
  int KeyCount() const { return static_cast<int>(Type2KeyFields(setup_).size()); }
  int KeyLength(int k) const { return k == 0 ? MaxKeyLen : Type2KeyLength(setup_, Type2KeyFields(setup_)[k - 1]); }

  // The checker's findings on the data file and every index.
  std::vector<std::string> CheckAll() const {
    std::vector<std::string> faults = CheckDataFile(DataFileName(path_, name()), DataRecordSize);
    for (int k = 0; k <= KeyCount(); ++k) {
      std::string file = k == 0 ? OwnerIndexName(path_, name()) : KeyIndexName(path_, name(), k);
      for (const std::string& f : CheckIndexFile(file, KeyLength(k), true)) faults.push_back(file + ": " + f);
    }
    return faults;
  }

  // The activity log, or "" when there is none.
  std::string Log() const {
    for (const auto& entry : fs::directory_iterator(path_)) {
      std::string file = entry.path().filename().string();
      std::string upper = file;
      for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      if (upper == "FENK.LOG") {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
      }
    }
    return "";
  }

 private:
  Type2Setup setup_;
  std::string path_;
};

// A caller started straight in the database (args PEOPLE.2), or at the main
// menu with no args. No ANSI, so the output is plain text.
inline SessionOptions CallerOptions(const Type2Home& home, const std::string& first, const std::string& last,
                                    int level, bool startInDatabase = true) {
  SessionOptions o;
  o.home = home.path();
  if (startInDatabase) o.args = {home.name() + ".2"};
  o.dropFile = DropFile{};
  o.dropFile->firstName = first;
  o.dropFile->lastName = last;
  o.dropFile->level = std::to_string(level);
  return o;
}

// The sysop at the local keyboard: no drop file (one left by an earlier
// caller's session is removed).
inline SessionOptions LocalOptions(const Type2Home& home, bool startInDatabase = true) {
  for (const auto& entry : fs::directory_iterator(home.path())) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (name == "DORINFO1.DEF") fs::remove(entry.path());
  }
  SessionOptions o;
  o.home = home.path();
  if (startInDatabase) o.args = {home.name() + ".2"};
  o.dropFile.reset();
  return o;
}

// Local sessions: the local screen, once it shows text (the door answers
// for its screen while it waits for input, so typed keys are taken first).
inline test::LocalScreen LocalWaitFor(CallerSession& s, const std::string& text, int timeoutMs = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  test::LocalScreen screen;
  do {
    screen = s.localScreen();
    if (screen.Contains(text)) return screen;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline);
  ADD_FAILURE() << "local screen never showed \"" << text << "\":\n" << screen.Text();
  return screen;
}

}  // namespace fenk::type2test
