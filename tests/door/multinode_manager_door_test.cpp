// The sysop runs the manager while callers are inside the database: a Type 1
// import and then an erase of PHONES while three doors (fenk and fenkfos
// mixed, each on its own line) list and search it. No door ends with a store
// error; a door either waits (the busy notice) or shows records, and every
// listing by name holds each record at most once, in rising order. A listing
// begun after the import holds every imported line exactly once; one begun
// after the erase finds the database empty. The checker passes every file.
//
// FENK_MULTINODE_LONG=1 imports ten times as many lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "door/caller_output.h"
#include "door/caller_talk.h"
#include "manager/setup_home.h"
#include "support/caller_harness.h"

namespace fenk::manager::setuptest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using test::CallerSession;
using test::EnterPrompt;
using test::Lines;
using test::PagePrompt;
using test::SessionOptions;
using test::Talk;
using test::TrimRight;
using namespace form;

const std::string Menu = "Selection :";
const std::string StartPrompt = " Or Press Enter to Display from the Begining :";
const std::string Empty = "This Data Base is Empty";
const std::string Busy = "Database busy with another node, please wait...";

std::string PhoneLine(const std::string& name, const std::string& city) {
  std::string text = name;
  text.resize(20, ' ');
  return text + city;
}

// The names of the phone lines a listing or search showed, in order: the
// first 20 columns of the lines that hold one of this test's names.
std::vector<std::string> ShownPhones(const std::string& output) {
  static const std::regex name("^(Seed [0-9]{2}|Imp [0-9]{4})$");
  std::vector<std::string> names;
  for (const std::string& line : Lines(output)) {
    const std::string first = TrimRight(line.substr(0, 20));
    if (std::regex_match(first, name)) names.push_back(first);
  }
  return names;
}

// What one door saw.
struct Seen {
  int listings = 0, searches = 0, busyNotices = 0, emptyAnswers = 0, duringImport = 0;
  std::vector<std::string> afterImport;  // a whole listing by name begun after the import
  bool emptyAfterErase = false;
  std::vector<std::string> faults;
};

// 0 while the import runs, 1 once it is done, 2 once the erase is done.
struct Phases {
  std::atomic<int> phase{0};
  std::atomic<int> atMenu{0}, listedAfterImport{0};
};

// Lists (by name or city) and searches until a listing by name begun after
// the import and one begun after the erase were seen; false when the door
// stopped answering (the failure recorded by Talk).
bool Browse(CallerSession& s, int node, Phases& phases, Seen& seen) {
  Talk talk(s);
  if (!talk.Wait(Menu)) return false;
  ++phases.atMenu;
  bool listedAfterImport = false;
  for (int round = 0; !seen.emptyAfterErase; ++round) {
    const int phase = phases.phase;
    // By name once a phase changed (after at least one search); otherwise
    // by name, by city and a search in turn.
    bool byName = false, search = false;
    if ((phase == 2 && seen.searches > 0) || (phase == 1 && !listedAfterImport))
      byName = true;
    else if (seen.searches == 0 || round % 3 == 2)
      search = true;
    else
      byName = round % 3 == 0;
    std::string output, page;
    int at = -1;
    if (search) {
      talk.Type("S");
      at = talk.WaitAny({"Input :", Empty}, &page);
      if (at < 0) return false;
      if (at == 0) talk.Type(node % 2 ? "imp\r" : "seed+lakewood\r");
      ++seen.searches;
    } else {
      talk.Type(byName ? "1" : "2");
      at = talk.WaitAny({StartPrompt, Empty}, &page);
      if (at < 0) return false;
      if (at == 0) talk.Type("\r");
      ++seen.listings;
    }
    output = page;
    const bool empty = at == 1;
    while (true) {
      const int end = talk.WaitAny({PagePrompt, EnterPrompt}, &page);
      if (end < 0) return false;
      output += page;
      talk.Type("\r");
      if (end == 1) break;
    }
    if (!talk.Wait(Menu)) return false;
    seen.busyNotices += test::Count(output, Busy);
    seen.emptyAnswers += empty;
    if (phase == 0) ++seen.duringImport;
    if (!byName) continue;
    const std::vector<std::string> names = ShownPhones(output);
    for (size_t i = 1; i < names.size(); ++i)
      if (names[i - 1] >= names[i]) seen.faults.push_back(names[i - 1] + " before " + names[i]);
    if (phase == 1 && !listedAfterImport) {
      seen.afterImport = names;
      listedAfterImport = true;
      ++phases.listedAfterImport;
    }
    if (phase == 2) {
      seen.emptyAfterErase = empty && names.empty();
      if (!seen.emptyAfterErase) seen.faults.push_back("a listing after the erase showed " + std::to_string(names.size()));
      break;
    }
  }
  talk.Type("x");
  return true;
}

// Waits, without deciding anything by time, until ready() holds; false
// after a minute.
template <typename Ready>
bool Await(Ready ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class ManagerWithDoors : public SetupHome {
 protected:
  void SetUp() override {
    SetupHome::SetUp();
    port_.Dialog(DialogId::TitleEditor, {{0, "Many Nodes"}}, CommandOk);
    ASSERT_THAT(BoxesOf(cmTitleEdit), IsEmpty());
  }
  std::vector<std::string> BoxesOf(int command) {
    port_.ClearRecords();
    EXPECT_TRUE(RunCommand(state_, port_, port_, command)) << command;
    return port_.BoxTexts();
  }
  void Pick(const std::string& setupFile) { port_.Dialog(DialogId::Selector, {{0, setupFile}}, CommandOk); }

  SessionOptions Door(const std::string& program, const std::string& first, int node) const {
    SessionOptions o;
    o.program = program;
    o.home = home_;
    o.args = {"PHONES.1"};
    o.workDir = home_ + "/node" + std::to_string(node);
    fs::create_directory(o.workDir);
    o.dropFile = test::DropFile{};
    o.dropFile->firstName = first;
    o.dropFile->lastName = "CALLER";
    o.dropFile->level = "10";
    o.timeoutMs = 60000;
    return o;
  }

  void ExpectSound() {
    EXPECT_THAT(CheckDataFile(Home("PHONES.DAT"), DataRecordSize), IsEmpty());
    Entries(Home("PHONES2.IDX"), 15);  // the checker runs on each index read
  }
};

TEST_F(ManagerWithDoors, AnImportAndAnEraseWhileThreeDoorsListAndSearch) {
  const int imported = test::LongRun() ? 2000 : 200;
  // PHONES: Name in columns 1-20, City from 21; three seed lines.
  port_.Dialog(DialogId::Type1Definition,
               {{Type1Name, "phones"}, {Type1Title, "Phone List"}, {Type1Header, "Name                City"},
                {Type1ReadLevel, "10"}},
               CommandOk);
  port_.Dialog(DialogId::Type1Keys, {{0, "Name"}, {1, "20"}, {2, "1"}, {3, "City"}, {4, "15"}, {5, "21"}},
               CommandYes);
  ASSERT_THAT(BoxesOf(cmNewType1), IsEmpty());
  std::vector<std::string> expected;
  std::string seeds;
  for (int n = 1; n <= 3; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "Seed %02d", n);
    expected.push_back(name);
    seeds += PhoneLine(name, "Lakewood") + "\r\n";
  }
  WriteFile(work_ + "/SEEDS.TXT", seeds);
  Pick("PHONES.1CL");
  port_.Dialog(DialogId::FileToImport, {{0, "SEEDS.TXT"}}, CommandOk);
  port_.Answer(CommandYes);
  ASSERT_THAT(BoxesOf(cmImportType1), ElementsAre(StartsWith("Based on PHONES.1CL"), "3 Lines Imported into PHONES"));

  std::string lines;
  for (int n = 1; n <= imported; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "Imp %04d", n);
    expected.push_back(name);
    lines += PhoneLine(name, n % 2 ? "Boston" : "Denver") + "\r\n";
  }
  std::sort(expected.begin(), expected.end());
  WriteFile(work_ + "/IN.TXT", lines);

  const char* const programs[] = {"fenk", "fenkfos", "fenk"};
  const char* const names[] = {"ANN", "BOB", "CY"};
  std::vector<std::unique_ptr<CallerSession>> sessions;
  for (int i = 0; i < 3; ++i) sessions.push_back(std::make_unique<CallerSession>(Door(programs[i], names[i], i + 1)));
  Phases phases;
  Seen seen[3];
  std::vector<std::thread> doors;
  for (int i = 0; i < 3; ++i) doors.emplace_back([&, i] { Browse(*sessions[size_t(i)], i + 1, phases, seen[i]); });

  // The import starts once every door is in the database.
  ASSERT_TRUE(Await([&] { return phases.atMenu == 3; }));
  Pick("PHONES.1CL");
  port_.Dialog(DialogId::FileToImport, {{0, "IN.TXT"}}, CommandOk);
  port_.Answer(CommandYes);
  port_.Answer(CommandYes);
  EXPECT_THAT(BoxesOf(cmImportType1),
              ElementsAre(StartsWith("Based on PHONES.1CL"), "PHONES DataBase contains Data  Add to that database ????",
                          std::to_string(imported) + " Lines Imported into PHONES"));
  phases.phase = 1;
  // The erase once every door listed what the import left (the doors go on
  // listing and searching while it runs).
  const bool listed = Await([&] { return phases.listedAfterImport == 3; });
  EXPECT_TRUE(listed);
  std::vector<Entry> keys = Entries(Home("PHONES1.IDX"), 15);
  EXPECT_EQ(keys.size(), expected.size());
  ExpectSound();
  Pick("PHONES.1CL");
  port_.Answer(CommandYes);
  EXPECT_THAT(BoxesOf(cmEraseData), ElementsAre("Erase Data in Database, retain setup "));
  phases.phase = 2;
  for (std::thread& t : doors) t.join();

  EXPECT_THAT(Entries(Home("PHONES1.IDX"), 15), IsEmpty());
  EXPECT_THAT(Entries(Home("PHONES2.IDX"), 15), IsEmpty());
  ExpectSound();
  int busy = 0, duringImport = 0, actions = 0;
  for (size_t i = 0; i < sessions.size(); ++i) {
    CallerSession& s = *sessions[i];
    SCOPED_TRACE(std::string(programs[i]) + " of " + names[i]);
    EXPECT_EQ(s.waitForExit(), 0);
    const std::string out = s.rawReceived();
    EXPECT_EQ(out.find("Runtime error"), std::string::npos) << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
    const std::string err = s.stderrText();
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("runtime error:"), std::string::npos) << err;
    EXPECT_FALSE(s.localScreen().Contains("Turbo Access Error")) << s.localScreen().Text();
    EXPECT_FALSE(fs::exists(home_ + "/node" + std::to_string(i + 1) + "/TACCESS.ERR"));
    EXPECT_THAT(seen[i].faults, IsEmpty());
    if (listed) {
      EXPECT_EQ(seen[i].afterImport, expected);
    }
    EXPECT_TRUE(seen[i].emptyAfterErase);
    EXPECT_GT(seen[i].searches, 0);
    busy += seen[i].busyNotices;
    duringImport += seen[i].duringImport;
    actions += seen[i].listings + seen[i].searches;
  }
  EXPECT_FALSE(fs::exists(home_ + "/TACCESS.ERR"));
  RecordProperty("busy_notices", busy);
  RecordProperty("actions", actions);
  RecordProperty("during_import", duringImport);
}

}  // namespace
}  // namespace fenk::manager::setuptest
