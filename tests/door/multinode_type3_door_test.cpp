// Several doors on one Type 3 database at once: three callers add, edit and
// kill records of a dBase table with memos while a fourth browses, lists and
// searches it, each through its own door (fenk and fenkfos mixed); seeded.
// Afterwards the checker passes every index file, every change a caller was
// not told was refused is in the table exactly once (adds with their memos,
// edits under their new names, kills gone), every key points at a live
// record filed under its value, every owner entry at a live record of its
// owner, and no door ended with a store error.
//
// FENK_MULTINODE_LONG=1 makes every caller do ten times as much.
#include <atomic>
#include <map>
#include <random>

#include "door/caller_talk.h"
#include "door/type3_fixture.h"

namespace fenk::type3door {
namespace {

using test::LongRun;
using test::NodeCaller;
using test::Nodes;
using test::StartNodes;
using test::ShownNames;
using test::Talk;
using test::Upper;

const std::string Menu = " Selection :";
const std::string StartPlace = " Or Press Enter to Display from the Begining :";
const std::string EditPick = "Enter Ln# of Record to Edit  or Press Enter to Continue or Press Escape :";
const std::string KillPick = "Enter Ln# of Record to Delete  or Press Enter to Continue or Press Escape :";
const std::string EditConfirm = " Press (E)dit or Escape :";
const std::string KillConfirm = "Press (K) to Kill Record or Press Escape :";
const std::string SaveRecord = " Press (S)ave Record, (E)dit Record or Escape :";
const std::string NoMemo = " Press (A)dd Memo or (N)o Change :";
const std::string HasMemo = " Press (E)dit, (D)elete or (N)o Change :";
const std::string SearchPrompt = " Input a Search String or two words separated by a + sign\r\n Input :";
const std::string NothingSaved = "Database busy, nothing was saved";
const std::string RecordChanged = "Record changed by another caller, nothing was saved";
const std::string Busy = "Database busy with another node, please wait...";

const char* const Cities[] = {"Austin", "Boston", "Chicago", "Denver", "Fresno", "Gary"};

struct Record {
  std::string name, city, memo, owner;  // owner "" for the sysop's seeds
};

struct Changes {
  std::vector<Record> added;
  std::vector<std::pair<std::string, std::string>> renamed;  // name shown, name saved
  std::vector<std::string> killed;
  int refused = 0, busyNotices = 0;
};

// The rows (line number, name) of a pick list page.
std::vector<std::pair<int, std::string>> PickRows(const std::string& output) {
  std::vector<std::pair<int, std::string>> rows;
  for (const std::string& line : Lines(output)) {
    if (line.size() < 7 || !isdigit(static_cast<unsigned char>(line[0])) || line.rfind("Ln#", 0) == 0) continue;
    rows.push_back({std::stoi(line.substr(0, 5)), TrimRight(line.substr(5, 22))});
  }
  return rows;
}

class Writer {
 public:
  Writer(CallerSession& s, int id, const std::string& owner, uint32_t seed)
      : talk_(s), id_(id), owner_(owner), random_(seed) {}

  void Run(int actions, Changes& changes) {
    if (!talk_.Wait(Menu)) return;
    for (int n = 0; n < actions; ++n) {
      const int roll = Pick(10);
      const bool ok = roll < 5 ? Add(changes) : roll < 8 ? Edit(changes) : Kill(changes);
      if (!ok) return;
    }
    talk_.Type("x");
  }

 private:
  int Pick(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }
  std::string NewName(char what) {
    char text[24];
    std::snprintf(text, sizeof text, "W%d %c%04d", id_, what, ++counter_);
    return text;
  }
  bool Saved(const std::string& output, Changes& changes) {
    changes.busyNotices += Count(output, Busy);
    const bool refused = output.find(NothingSaved) != std::string::npos || output.find(RecordChanged) != std::string::npos;
    if (refused) ++changes.refused;
    return !refused;
  }

  bool Add(Changes& changes) {
    Record r{NewName('A'), Cities[Pick(6)], "", owner_};
    const std::string memo = Pick(2) ? "memo of " + r.name : "";
    // The door stores a memo's lines with CR LF between them and a CR after the last.
    if (!memo.empty()) r.memo = memo + "\r";
    talk_.Type("a");
    for (const auto& [prompt, value] : {std::pair<std::string, std::string>{"Secret :", ""},
                                        {"Name :", r.name},
                                        {"City :", r.city},
                                        {"Joined :", "05/07/1996"},
                                        {"Dues Paid :", "7.50"},
                                        {"Id :", std::to_string(id_)},
                                        {"Phone :", "555-0100"}}) {
      if (!talk_.Wait(prompt)) return false;
      talk_.Type(value + "\r");
    }
    if (!talk_.Wait(NoMemo)) return false;
    if (memo.empty()) {
      talk_.Type("n");
    } else {
      talk_.Type("a");
      talk_.Type(memo + "\r\r");
      if (!talk_.Wait("(S)ave Memo:")) return false;
      talk_.Type("s");
    }
    if (!talk_.Wait(SaveRecord)) return false;
    talk_.Type("s");
    std::string output;
    if (!talk_.Wait(Menu, &output)) return false;
    if (Saved(output, changes)) changes.added.push_back(r);
    return true;
  }

  // Starts a pick list at a random place and picks a row of its first page.
  // shown: the name of the record shown, "" when none was (nothing listed,
  // or the row's record gone); the door is then back at the menu.
  bool Choose(char command, const std::string& pick, const std::string& confirm, std::string& shown) {
    shown.clear();
    talk_.Type(std::string(1, command));
    if (!talk_.Wait(StartPlace)) return false;
    static const char* const starts[] = {"", "", "S", "W1", "W2", "W3"};
    talk_.Type(std::string(starts[Pick(6)]) + "\r");
    std::string page;
    const int at = talk_.WaitAny({pick, Menu}, &page);
    if (at != 0) return at == 1;
    const std::vector<std::pair<int, std::string>> rows = PickRows(page);
    if (rows.empty()) {
      talk_.Type(Esc);
      return talk_.Wait(Menu);
    }
    talk_.Type(std::to_string(rows[size_t(Pick(int(rows.size())))].first) + "\r");
    std::string record;
    const int got = talk_.WaitAny({confirm, pick}, &record);
    if (got < 0) return false;
    if (got == 1) {
      // The row's record is gone: nothing shown, the list again.
      if (!ShownNames(record).empty()) ADD_FAILURE() << "a record shown without its prompt:\n" << record;
      talk_.Type(Esc);
      return talk_.Wait(Menu);
    }
    const std::vector<std::string> names = ShownNames(record);
    shown = names.empty() ? "" : names.back();
    if (shown.empty()) ADD_FAILURE() << "a record offered without its name:\n" << record;
    return true;
  }

  bool Edit(Changes& changes) {
    std::string shown;
    if (!Choose('e', EditPick, EditConfirm, shown)) return false;
    if (shown.empty()) return true;
    talk_.Type("e");
    const std::string name = NewName('E');
    for (const auto& [prompt, value] : {std::pair<std::string, std::string>{"Secret :", ""},
                                        {"Name :", name},
                                        {"City :", ""},
                                        {"Joined :", ""},
                                        {"Dues Paid :", ""},
                                        {"Id :", ""},
                                        {"Phone :", ""}}) {
      if (!talk_.Wait(prompt)) return false;
      talk_.Type(value + "\r");
    }
    if (talk_.WaitAny({NoMemo, HasMemo}) < 0) return false;
    talk_.Type("n");
    if (!talk_.Wait(SaveRecord)) return false;
    talk_.Type("s");
    std::string output;
    if (!talk_.Wait(EditPick, &output)) return false;
    if (Saved(output, changes)) changes.renamed.push_back({shown, name});
    talk_.Type(Esc);
    return talk_.Wait(Menu);
  }

  bool Kill(Changes& changes) {
    std::string shown;
    if (!Choose('k', KillPick, KillConfirm, shown)) return false;
    if (shown.empty()) return true;
    talk_.Type("k");
    std::string output;
    if (!talk_.Wait(KillPick, &output)) return false;
    if (Saved(output, changes)) changes.killed.push_back(shown);
    talk_.Type(Esc);
    return talk_.Wait(Menu);
  }

  Talk talk_;
  int id_;
  std::string owner_;
  std::mt19937 random_;
  int counter_ = 0;
};

struct Reading {
  int browses = 0, listings = 0, searches = 0;
  // A browse row viewed: the row's name and the name of the record shown
  // (another node may have renamed it since; table records are never reused).
  std::vector<std::pair<std::string, std::string>> viewed;
  std::vector<std::string> faults;
};

// Browses (viewing a row now and then), lists by name and searches until
// the writers are done. A record viewed from a browse row is the row's.
void Read(CallerSession& s, uint32_t seed, const std::atomic<bool>& writersDone, Reading& reading) {
  Talk talk(s);
  std::mt19937 random(seed);
  if (!talk.Wait(Menu)) return;
  while (!writersDone || reading.browses == 0 || reading.listings == 0 || reading.searches == 0) {
    const int what = reading.browses == 0 ? 0 : reading.listings == 0 ? 1 : reading.searches == 0 ? 2 : int(random() % 3);
    std::string output;
    if (what == 0) {
      ++reading.browses;
      talk.Type("b");
      if (!talk.Wait(StartPlace)) return;
      talk.Type("\r");
      bool atMenu = false;
      for (int page = 0; page < 3 && !atMenu; ++page) {
        const int at = talk.WaitAny({ViewPrompt, Menu}, &output);
        if (at < 0) return;
        atMenu = at == 1;
        if (atMenu) break;
        const std::vector<std::pair<std::string, std::string>> rows = test::BrowseRows(output);
        if (rows.empty() || random() % 2) {
          talk.Type("\r");
          continue;
        }
        const auto& row = rows[random() % rows.size()];
        talk.Type(row.first + "\r");
        if (!talk.Wait(ViewPrompt, &output)) return;
        // The row's record, or nothing when another node killed it since.
        const std::vector<std::string> names = ShownNames(output);
        if (!names.empty()) reading.viewed.push_back({row.second, names.back()});
        talk.Type(Esc);
        break;
      }
      if (!atMenu && talk.WaitAny({Menu, ViewPrompt}) == 1) {
        talk.Type(Esc);
        if (!talk.Wait(Menu)) return;
      }
    } else if (what == 1) {
      ++reading.listings;
      talk.Type("1");
      if (!talk.Wait(StartPlace)) return;
      talk.Type("\r");
      for (;;) {
        const int at = talk.WaitAny({PagePrompt, EnterPrompt, Menu}, &output);
        if (at < 0) return;
        if (at == 2) break;
        talk.Type("\r");
        if (at == 1 && !talk.Wait(Menu)) return;
        if (at == 1) break;
      }
    } else {
      ++reading.searches;
      static const char* const words[] = {"w1", "w2 a", "e0", "s 00", "memo", "austin"};
      talk.Type("s");
      if (!talk.Wait(SearchPrompt)) return;
      talk.Type(std::string(words[random() % 6]) + "\r");
      for (;;) {
        const int at = talk.WaitAny({PagePrompt, EnterPrompt, Menu}, &output);
        if (at < 0) return;
        if (at == 2) break;
        talk.Type("\r");
      }
    }
  }
  talk.Type("x");
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

TEST(MultinodeType3Doors, ThreeWritersAndAReaderOnOneTableWithMemos) {
  const int actions = LongRun() ? 300 : 30;
  const uint32_t seed = 1996;
  Type3Home home;
  std::map<std::string, Record> expected;  // by name
  std::vector<Member> seeds;
  for (int n = 1; n <= 30; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "S %04d", n);
    Member m{name, Cities[n % 6]};
    m.notes = n % 3 ? "" : "seed memo " + std::to_string(n);
    seeds.push_back(m);
    expected[m.name] = Record{m.name, m.city, m.notes, ""};
  }
  home.Make(seeds);
  if (::testing::Test::HasFatalFailure()) return;

  const NodeCaller callers[] = {{"fenk", "WANDA", "ONE", 100},
                                {"fenkfos", "WALT", "TWO", 100},
                                {"fenk", "WILMA", "THREE", 100},
                                {"fenkfos", "RITA", "READER", 10}};
  Nodes nodes = StartNodes(home, callers);
  std::vector<std::string>& workDirs = nodes.workDirs;
  std::vector<std::unique_ptr<CallerSession>>& sessions = nodes.sessions;

  Changes changes[3];
  Reading reading;
  std::atomic<bool> writersDone{false};
  std::vector<std::thread> writers;
  for (int w = 0; w < 3; ++w)
    writers.emplace_back([&, w] {
      Writer writer(*sessions[size_t(w)], w + 1, Upper(callers[w].first + " " + callers[w].last).substr(0, 15),
                    seed + uint32_t(w));
      writer.Run(actions, changes[w]);
    });
  std::thread reader([&] { Read(*sessions[3], seed + 3, writersDone, reading); });
  for (std::thread& t : writers) t.join();
  writersDone = true;
  reader.join();

  for (size_t i = 0; i < sessions.size(); ++i) {
    CallerSession& s = *sessions[i];
    SCOPED_TRACE(std::string(callers[i].program) + " of " + callers[i].first);
    EXPECT_EQ(s.waitForExit(), 0);
    const std::string out = s.rawReceived();
    EXPECT_EQ(out.find("Runtime error"), std::string::npos) << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
    const std::string err = s.stderrText();
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("runtime error:"), std::string::npos) << err;
    EXPECT_FALSE(s.localScreen().Contains("Turbo Access Error")) << s.localScreen().Text();
  }
  for (const std::string& dir : workDirs) EXPECT_FALSE(fs::exists(dir + "/TACCESS.ERR")) << dir;
  EXPECT_FALSE(fs::exists(home.path() + "/TACCESS.ERR"));

  // The model: seeds, plus the confirmed adds, renames (in chains) and kills.
  for (const Changes& c : changes)
    for (const Record& r : c.added) expected[r.name] = r;
  std::vector<std::pair<std::string, std::string>> renames;
  std::map<std::string, std::string> renamedTo;
  std::set<std::string> takenAway;
  for (const Changes& c : changes) {
    renames.insert(renames.end(), c.renamed.begin(), c.renamed.end());
    for (const auto& [from, to] : c.renamed) renamedTo[from] = to;
    for (const std::string& name : c.killed) EXPECT_TRUE(takenAway.insert(name).second) << name << " taken twice";
  }
  while (!renames.empty()) {
    auto ready = std::find_if(renames.begin(), renames.end(), [&](const auto& e) { return expected.count(e.first) > 0; });
    if (ready == renames.end()) {
      for (const auto& e : renames) ADD_FAILURE() << "an edit of " << e.first << ", which never was, was confirmed";
      break;
    }
    Record edited = expected[ready->first];
    edited.name = ready->second;
    expected[edited.name] = edited;
    EXPECT_TRUE(takenAway.insert(ready->first).second) << ready->first << " taken twice";
    renames.erase(ready);
  }
  for (const std::string& name : takenAway) {
    EXPECT_TRUE(expected.count(name) > 0) << name << " was taken away but never was";
    expected.erase(name);
  }

  EXPECT_EQ(home.CheckIndexes(), std::vector<std::string>{});
  // The live records of the table, by number.
  std::map<int32_t, Record> live;
  const int32_t count = home.HeaderCount();
  for (int32_t n = 1; n <= count; ++n) {
    const std::string bytes = home.RecordBytes(n);
    if (bytes.empty() || bytes[0] != ' ') continue;
    live[n] = Record{Trim(home.FieldOf(bytes, 1)), Trim(home.FieldOf(bytes, 2)), home.MemoText(n, 7), ""};
  }
  std::map<std::string, int> present;
  for (const auto& [n, r] : live) {
    ++present[r.name];
    const auto e = expected.find(r.name);
    if (e == expected.end()) {
      ADD_FAILURE() << "record " << n << " \"" << r.name << "\" should not be there";
      continue;
    }
    EXPECT_EQ(r.city, e->second.city) << r.name;
    EXPECT_EQ(r.memo, e->second.memo) << r.name;
  }
  for (const auto& [name, r] : expected) EXPECT_EQ(present[name], 1) << name;

  // Keys: each live record once under its value in the name and city
  // indexes, and nothing else there.
  for (int k = 1; k <= 2; ++k) {
    std::map<int32_t, int> seen;
    for (const auto& [key, ref] : home.Entries(k)) {
      const auto r = live.find(ref);
      if (r == live.end()) {
        ADD_FAILURE() << "index " << k << " key \"" << key << "\" names no live record " << ref;
        continue;
      }
      ++seen[ref];
      EXPECT_EQ(key, Upper(k == 1 ? r->second.name : r->second.city).substr(0, 15)) << "record " << ref;
    }
    for (const auto& [n, r] : live) EXPECT_EQ(seen[n], 1) << "index " << k << " holds " << r.name;
  }
  // Owner entries: live records, of the caller who added them.
  std::map<std::string, std::string> owners;  // name -> owner key
  for (const auto& [name, r] : expected) owners[name] = r.owner;
  std::set<int32_t> owned;
  for (const auto& [key, ref] : home.Entries(0)) {
    const auto r = live.find(ref);
    if (r == live.end()) {
      ADD_FAILURE() << "owner entry \"" << key << "\" names no live record " << ref;
      continue;
    }
    EXPECT_TRUE(owned.insert(ref).second) << "record " << ref << " has two owner entries";
    EXPECT_EQ(key, owners[r->second.name]) << r->second.name;
  }
  for (const auto& [n, r] : live) EXPECT_EQ(owned.count(n) > 0, !owners[r.name].empty()) << r.name;

  int added = 0, renamed = 0, killed = 0, refused = 0, busy = 0;
  for (const Changes& c : changes) {
    added += int(c.added.size());
    renamed += int(c.renamed.size());
    killed += int(c.killed.size());
    refused += c.refused;
    busy += c.busyNotices;
  }
  std::printf("multinode Type 3 doors: %d actions a writer; confirmed %d adds, %d edits, %d kills; %d refused, "
              "%d busy lines; reader: %d browses, %d listings, %d searches; %zu records at the end\n",
              actions, added, renamed, killed, refused, busy, reading.browses, reading.listings, reading.searches,
              live.size());
  EXPECT_GT(added, 0);
  // A viewed row showed its own record, under its name then or a later one.
  for (const auto& [row, shown] : reading.viewed) {
    std::string name = row;
    for (int hops = 0; name != shown && renamedTo.count(name) && hops < 1000; ++hops) name = renamedTo[name];
    EXPECT_EQ(name, shown) << "a browse row of " << row << " showed " << shown;
  }
  EXPECT_EQ(reading.faults, std::vector<std::string>{});
}

}  // namespace
}  // namespace fenk::type3door
