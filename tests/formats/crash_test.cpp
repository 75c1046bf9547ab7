// Type 2 changes killed at random moments: a child adds, edits and kills
// records through the writers, and stores batches as the manager's read-in
// does, logging each change before it starts and again once it returned.
// After every SIGKILL the next open plays back what the child left, the
// checker passes every file, every change the child was told was done is
// there, and the one in progress is there whole or not at all.
// FENK_CRASH_LONG=1 kills many more times.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "formats/database_files.h"
#include "store/checker.h"
#include "store/journal.h"
#include "store/store.h"

namespace fenk {
namespace {

namespace fs = std::filesystem;

using Versions = std::map<std::string, int>;  // tag -> version of each record

const std::string Sep = "\xBA";
constexpr const char* Owner = "CALLER ONE";
constexpr int BatchSize = 25;

Type2Setup CrashSetup() {
  Type2Setup setup;
  setup.DbName = "CRASH";
  setup.LineCount = 2;
  auto field = [&setup](int i, int j, int length, uint8_t kind) {
    setup.Lines[i - 1].FieldPrompt[j - 1] = "Field";
    setup.Lines[i - 1].FieldLength[j - 1] = static_cast<uint8_t>(length);
    setup.Lines[i - 1].FieldKind[j - 1] = kind;
  };
  field(1, 1, 10, FieldKey);
  field(1, 2, 10, FieldOptional);
  field(2, 1, 20, FieldKey);
  field(2, 2, 40, FieldOptional);
  return setup;
}

std::string Tag(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "T%07d", n);
  return text;
}

// The values of a record's version: its name key moves with the version.
void ValuesOf(const std::string& tag, int version, std::string values[MaxType2Lines][MaxLineFields]) {
  values[0][0] = tag;
  values[0][1] = "V" + std::to_string(version);
  values[1][0] = "N" + std::to_string(version % 13) + tag;
  values[1][1] = std::string(size_t(version % 37), char('a' + version % 26));
}

Type2RecordTexts TextsOf(const std::string& tag, int version) {
  std::string values[MaxType2Lines][MaxLineFields];
  ValuesOf(tag, version, values);
  Type2RecordTexts texts;
  for (int i = 1; i <= MaxType2Lines; ++i) texts[i] = JoinLineValues(values[i - 1]);
  return texts;
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at; (at = text.find(Sep, from)) != std::string::npos; from = at + Sep.size())
    parts.push_back(text.substr(from, at - from));
  parts.push_back(text.substr(from));
  return parts;
}

// Every record by its first key: tag -> (record number, version). A record
// whose lines are not those of its version is a failure of the caller's.
struct Found {
  int32_t first = 0;
  int version = 0;
  bool whole = true;
};

std::map<std::string, Found> ReadAll(const Type2Setup& setup, Type2Files& files) {
  std::map<std::string, Found> records;
  ResetIndexPosition(files.keys[1]);
  int32_t reference = 0;
  StoreKey key;
  for (NextKey(files.keys[1], reference, key); StoreOk; NextKey(files.keys[1], reference, key)) {
    Type2RecordLines lines;
    ReadType2Record(setup, files, reference, lines);
    const std::vector<std::string> line1 = Split(lines[1].Text.str());
    Found found;
    found.first = reference;
    found.version = line1.size() > 1 && line1[1].size() > 1 ? std::atoi(line1[1].c_str() + 1) : -1;
    const Type2RecordTexts texts = TextsOf(key, found.version);
    found.whole = line1[0] == key && lines[1].Text.str() == texts[1] && lines[2].Text.str() == texts[2];
    records[key] = found;
  }
  ResetIndexPosition(files.keys[1]);
  return records;
}

// One line per change: "P <what>" before it starts, "C" once it returned.
void Log(int fd, const std::string& line) {
  const std::string text = line + "\n";
  if (::write(fd, text.data(), text.size()) != ssize_t(text.size())) std::_Exit(30);
}

[[noreturn]] void Changer(const std::string& dir, const std::string& logPath, unsigned seed, int firstTag) {
  InitRecordStore(64);
  const Type2Setup setup = CrashSetup();
  const int log = ::open(logPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  Type2Files files;
  if (log < 0 || !OpenType2Files(setup, dir, files)) std::_Exit(31);
  std::map<std::string, Found> records = ReadAll(setup, files);
  EndStoreSteps();
  std::mt19937 random(seed);
  int next = firstTag;
  auto pick = [&]() {
    auto it = records.begin();
    std::advance(it, random() % records.size());
    return it;
  };
  for (;;) {
    const unsigned choice = random() % 20;
    if (choice < 8 || records.size() < 5) {
      const std::string tag = Tag(next++);
      Log(log, "P A " + tag + " 0");
      int32_t first = 0;
      {
        StoreChange change(files.lock);
        if (!change.held()) std::_Exit(32);
        first = StoreType2Record(setup, files, TextsOf(tag, 0), Owner);
      }
      Log(log, "C");
      records[tag] = Found{first, 0, true};
    } else if (choice < 14) {
      auto it = pick();
      const int version = it->second.version + 1;
      Log(log, "P E " + it->first + " " + std::to_string(version));
      {
        StoreChange change(files.lock);
        if (!change.held()) std::_Exit(33);
        Type2RecordLines lines;
        ReadType2Record(setup, files, it->second.first, lines);
        RewriteType2Record(setup, files, it->second.first, lines, TextsOf(it->first, version));
      }
      Log(log, "C");
      it->second.version = version;
    } else if (choice < 19) {
      auto it = pick();
      Log(log, "P K " + it->first);
      {
        StoreChange change(files.lock);
        if (!change.held()) std::_Exit(34);
        Type2RecordLines lines;
        ReadType2Record(setup, files, it->second.first, lines);
        RemoveType2Record(setup, files, it->second.first, lines);
      }
      Log(log, "C");
      records.erase(it);
    } else {
      // The read-in's way: stores outside a section hold the lock until
      // the steps end, so the batch is one change.
      Log(log, "P B " + Tag(next) + " " + std::to_string(BatchSize));
      std::vector<std::pair<std::string, int32_t>> added;
      for (int i = 0; i < BatchSize; ++i) {
        const std::string tag = Tag(next++);
        std::string values[MaxType2Lines][MaxLineFields];
        ValuesOf(tag, 0, values);
        added.emplace_back(tag, AddType2Values(setup, files, values, Owner));
      }
      EndStoreSteps();
      Log(log, "C");
      for (const auto& [tag, first] : added) records[tag] = Found{first, 0, true};
    }
  }
}

// Applies one logged change to the expected versions.
void Apply(const std::string& change, Versions& versions) {
  std::istringstream in(change);
  std::string what, tag;
  int number = 0;
  in >> what >> tag >> number;
  if (what == "A") versions[tag] = 0;
  if (what == "E") versions[tag] = number;
  if (what == "K") versions.erase(tag);
  if (what == "B")
    for (int i = 0; i < number; ++i) versions[Tag(std::atoi(tag.c_str() + 1) + i)] = 0;
}

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/fenk-crash-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    InitRecordStore(64);
    SetStoreSync(true);  // as on a sysop's machine, whatever the test run says
    ASSERT_TRUE(MakeType2Files(setup_, dir_));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Opens the database as the next program would, then checks every file.
  Versions OpenAndCheck(const std::string& when) {
    Versions versions;
    Type2Files files;
    EXPECT_TRUE(OpenType2Files(setup_, dir_, files)) << when;
    if (::testing::Test::HasFailure()) return versions;
    const std::map<std::string, Found> records = ReadAll(setup_, files);
    for (const auto& [tag, found] : records) {
      EXPECT_TRUE(found.whole) << when << ": record " << tag << " is not as its version " << found.version;
      versions[tag] = found.version;
    }
    // Every record has its two lines and one owner entry: nothing else.
    EXPECT_EQ(CountUsedRecords(files.data), int32_t(2 * records.size())) << when;
    int owners = 0;
    ResetIndexPosition(files.owner);
    int32_t reference = 0;
    StoreKey key;
    for (NextKey(files.owner, reference, key); StoreOk; NextKey(files.owner, reference, key)) ++owners;
    EXPECT_EQ(owners, int(records.size())) << when;
    CloseType2Files(files);
    std::vector<std::string> faults = CheckDataFile(DataFileName(dir_, setup_.DbName), DataRecordSize);
    const std::vector<Type2KeyField> fields = Type2KeyFields(setup_);
    for (int k = 1; k <= int(fields.size()); ++k) {
      const std::string name = KeyIndexName(dir_, setup_.DbName, k);
      for (const std::string& f : CheckIndexFile(name, Type2KeyLength(setup_, fields[size_t(k - 1)]), true))
        faults.push_back(name + ": " + f);
    }
    const std::string owner = OwnerIndexName(dir_, setup_.DbName);
    for (const std::string& f : CheckIndexFile(owner, MaxKeyLen, true)) faults.push_back(owner + ": " + f);
    EXPECT_EQ(faults, std::vector<std::string>{}) << when;
    EXPECT_EQ(fs::file_size(dir_ + "/CRASH.JNL"), 0u) << when;
    return versions;
  }

  std::string dir_;
  Type2Setup setup_ = CrashSetup();
};

TEST_F(CrashTest, KilledChangesAreWholeOrAbsentAndEveryConfirmedOneStays) {
  const int kills = std::getenv("FENK_CRASH_LONG") ? 400 : 20;
  const std::string logPath = dir_ + "/CHANGES.LOG";
  std::mt19937 random(20261213);
  Versions expected;
  int pendingDone = 0, pendingUndone = 0;
  for (int run = 0; run < kills; ++run) {
    std::ofstream(logPath, std::ios::trunc).close();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) Changer(dir_, logPath, 1000u + unsigned(run), run * 100000 + 1);
    ::usleep(useconds_t(15000 + random() % 60000));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << WEXITSTATUS(status);

    std::ifstream log(logPath);
    std::string line, pending;
    while (std::getline(log, line)) {
      if (line.rfind("P ", 0) == 0) pending = line.substr(2);
      if (line == "C") {
        Apply(pending, expected);
        pending.clear();
      }
    }
    const std::string when = "kill " + std::to_string(run) + (pending.empty() ? "" : " during " + pending);
    const Versions found = OpenAndCheck(when);
    if (::testing::Test::HasFailure()) return;
    Versions withPending = expected;
    if (!pending.empty()) Apply(pending, withPending);
    if (found == expected && found != withPending) ++pendingUndone;
    if (found == withPending && found != expected) ++pendingDone;
    ASSERT_TRUE(found == expected || found == withPending)
        << when << ": " << found.size() << " records, " << expected.size() << " confirmed";
    expected = found;
  }
  RecordProperty("inProgressUndone", pendingUndone);
  RecordProperty("inProgressDone", pendingDone);
  EXPECT_GT(expected.size(), 0u);
}

}  // namespace
}  // namespace fenk
