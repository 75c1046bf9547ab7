// Several doors on one home at once. Three callers add, edit and kill
// records of one Type 2 database while a fourth lists and searches it, each
// through its own door (fenk and fenkfos mixed) on its own line; seeded.
// Afterwards every file is sound, every change a caller was not told was
// refused is in the files exactly once (adds present, kills absent, edits
// with their new values), nothing else changed, and no door ended with a
// store error. Listings taken while the others changed the database show
// their records in strictly rising key order: none twice, none out of place.
//
// FENK_MULTINODE_LONG=1 makes every caller do ten times as much.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <random>

#include "door/caller_talk.h"
#include "door/type2_fixture.h"

namespace fenk::type2test {
namespace {

using test::ShownNames;

const std::string AddSave = "Press (S)ave, (E)dit or Escape :";
const std::string EditSave = " Press (S)ave Record, (E)dit Record or Escape :";
const std::string EditConfirm = "Press (E) to Edit or Press Escape :";
const std::string KillConfirm = "Press (K) to Kill Record or Press Escape :";
const std::string Menu = "Selection :";
const std::string SearchPrompt = " Input a Search String or two words separated by a + sign\r\n Input :";
const std::string NothingSaved = "Database busy, nothing was saved";
const std::string RecordChanged = "Record changed by another caller, nothing was saved";
const std::string Busy = "Database busy with another node, please wait...";

using test::LongRun;
using test::NodeCaller;
using test::Nodes;
using test::StartNodes;
using test::Talk;
using test::Upper;

// ---- The model: what callers were told was saved ---------------------------------

struct Record {
  std::string name, handle, city, phone, interests, owner;  // owner "" for the sysop's seeds
};

// One writer's confirmed changes, by name (every name ever given is new).
struct Changes {
  std::vector<Record> added;
  std::vector<std::pair<std::string, Record>> edited;  // name shown, the record as saved
  std::vector<std::string> killed;
  int refused = 0, busyNotices = 0, actions = 0;
};

// The record named in a record display: "Name: " up to the next label.
std::string ShownName(const std::string& output) {
  const size_t at = output.rfind("Name: ");
  if (at == std::string::npos) return "";
  std::string name = output.substr(at + 6, 20);
  const size_t end = name.find_first_of("\r\n");
  if (end != std::string::npos) name.resize(end);
  return TrimRight(name);
}

// The rows (line number, key) of a pick list page.
std::vector<std::pair<int, std::string>> PickRows(const std::string& output) {
  std::vector<std::pair<int, std::string>> rows;
  for (const std::string& line : Lines(output)) {
    if (line.size() < 27 || !isdigit(static_cast<unsigned char>(line[0]))) continue;
    rows.push_back({std::stoi(line.substr(0, 5)), TrimRight(line.substr(5, 22))});
  }
  return rows;
}

const char* const Cities[] = {"Austin", "Boston", "Chicago", "Denver", "El Paso", "Fresno", "Gary", "Houston"};

// ---- A writer: adds, edits and kills at random --------------------------------------

class Writer {
 public:
  Writer(CallerSession& s, int id, const std::string& owner, uint32_t seed)
      : talk_(s), id_(id), owner_(owner), random_(seed) {}

  void Run(int actions, Changes& changes) {
    if (!talk_.Wait(Menu)) return;
    for (int n = 0; n < actions; ++n) {
      ++changes.actions;
      const int roll = Pick(10);
      const bool ok = roll < 5 ? Add(changes) : roll < 8 ? Edit(changes) : Kill(changes);
      if (!ok) return;
    }
    talk_.Type("x");
  }

 private:
  int Pick(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }
  std::string City() { return Cities[Pick(8)]; }
  std::string NewName(char what) {
    char text[24];
    std::snprintf(text, sizeof text, "W%d %c%04d", id_, what, ++counter_);
    return text;
  }

  // What the change's output said: saved (true) or refused.
  bool Saved(const std::string& output, Changes& changes) {
    changes.busyNotices += Count(output, Busy);
    const bool refused = output.find(NothingSaved) != std::string::npos || output.find(RecordChanged) != std::string::npos;
    if (refused) ++changes.refused;
    return !refused;
  }

  bool Add(Changes& changes) {
    Record r{NewName('A'), Pick(2) ? "h" + std::to_string(id_) : "", City(), "555-" + std::to_string(1000 + Pick(9000)),
             Pick(2) ? "likes " + City() : "", owner_};
    talk_.Type("a");
    for (const auto& [prompt, value] : {std::pair<std::string, std::string>{"Full Name :", r.name},
                                        {"Handle :", r.handle},
                                        {"City :", r.city},
                                        {"Phone :", r.phone},
                                        {"Interests :", r.interests}}) {
      if (!talk_.Wait(prompt)) return false;
      talk_.Type(value + "\r");
    }
    if (!talk_.Wait(AddSave)) return false;
    talk_.Type("s");
    std::string output;
    if (!talk_.Wait(Menu, &output)) return false;
    if (Saved(output, changes)) changes.added.push_back(r);
    return true;
  }

  // Starts a pick list at a random place and picks a row of its first page;
  // false when the door did not answer. chosen_ tells whether a record was
  // shown (else the list was left), shown is its name.
  bool Choose(char command, const std::string& listPrompt, const std::string& confirm, std::string& shown) {
    shown.clear();
    chosen_ = false;
    talk_.Type(std::string(1, command));
    if (!talk_.Wait(StartPrompt)) return false;
    static const char* const starts[] = {"", "", "S", "W1", "W2", "W3"};
    talk_.Type(std::string(starts[Pick(6)]) + "\r");
    std::string page;
    const int at = talk_.WaitAny({listPrompt, Menu}, &page);
    if (at < 0) return false;
    if (at == 1) return true;  // nothing from there on
    const std::vector<std::pair<int, std::string>> rows = PickRows(page);
    if (rows.empty()) {
      talk_.Type(Esc);
      return talk_.Wait(Menu);
    }
    talk_.Type(std::to_string(rows[size_t(Pick(int(rows.size())))].first) + "\r");
    std::string record;
    if (!talk_.Wait(confirm, &record)) return false;
    shown = ShownName(record);
    chosen_ = true;
    return true;
  }

  // Leaves a record shown without a name (one killed a moment ago reads
  // as nothing): its required fields could not be kept as they are.
  bool LeaveEmpty(const std::string& listPrompt) {
    talk_.Type(Esc);
    if (!talk_.Wait(listPrompt)) return false;
    talk_.Type(Esc);
    return talk_.Wait(Menu);
  }

  bool Edit(Changes& changes) {
    std::string shown;
    if (!Choose('e', EditPrompt, EditConfirm, shown)) return false;
    if (chosen_ && shown.empty()) return LeaveEmpty(EditPrompt);
    if (!chosen_) return true;
    talk_.Type("e");
    // A new phone too: a record number picked a moment ago may show lines
    // of records another node killed or added since, with a required field
    // empty (the save is then refused).
    const std::string name = NewName('E'), city = City(), phone = "555-" + std::to_string(1000 + Pick(9000));
    for (const auto& [prompt, value] : {std::pair<std::string, std::string>{"Full Name :", name},
                                        {"Handle :", ""},
                                        {"City :", city},
                                        {"Phone :", phone},
                                        {"Interests :", ""}}) {
      if (!talk_.Wait(prompt)) return false;
      talk_.Type(value + "\r");
    }
    if (!talk_.Wait(EditSave)) return false;
    talk_.Type("s");
    std::string output;
    if (!talk_.Wait(EditPrompt, &output)) return false;
    if (Saved(output, changes)) changes.edited.push_back({shown, Record{name, "", city, phone, "", ""}});
    talk_.Type(Esc);
    return talk_.Wait(Menu);
  }

  bool Kill(Changes& changes) {
    std::string shown;
    if (!Choose('k', DeletePrompt, KillConfirm, shown)) return false;
    if (chosen_ && shown.empty()) return LeaveEmpty(DeletePrompt);
    if (!chosen_) return true;
    talk_.Type("k");
    std::string output;
    if (!talk_.Wait(DeletePrompt, &output)) return false;
    if (Saved(output, changes)) changes.killed.push_back(shown);
    talk_.Type(Esc);
    return talk_.Wait(Menu);
  }

  Talk talk_;
  int id_;
  std::string owner_;
  std::mt19937 random_;
  int counter_ = 0;
  bool chosen_ = false;
};

// ---- The reader: listings and searches until the writers are done ------------------

struct Reading {
  int listings = 0, searches = 0, pages = 0;
  std::vector<std::string> faults;
};

void Read(CallerSession& s, uint32_t seed, const std::atomic<bool>& writersDone, Reading& reading) {
  Talk talk(s);
  std::mt19937 random(seed);
  if (!talk.Wait(Menu)) return;
  // At least one listing and one search, however quick the writers were.
  while (!writersDone || reading.listings == 0 || reading.searches == 0) {
    const bool search = reading.listings > 0 && (reading.searches == 0 || random() % 3 == 0);
    std::string output;
    bool byCity = false;
    if (search) {
      static const char* const words[] = {"w1", "w2 a", "e0", "s 00", "likes+austin", "555"};
      talk.Type("s");
      if (!talk.Wait(SearchPrompt)) return;
      talk.Type(std::string(words[random() % 6]) + "\r");
      ++reading.searches;
    } else {
      byCity = random() % 3 == 0;
      talk.Type(byCity ? "2" : "1");
      if (!talk.Wait(" Or Press Enter to Display from the Begining :")) return;
      talk.Type("\r");
      ++reading.listings;
    }
    // Page on to the end, or stop after a few pages now and then.
    const int stopAfter = random() % 4 == 0 ? 1 + int(random() % 3) : 1 << 30;
    std::string listing;
    for (int page = 1;; ++page) {
      const int at = talk.WaitAny({PagePrompt, EnterPrompt}, &output);
      if (at < 0) return;
      listing += output;
      ++reading.pages;
      if (at == 1) {
        talk.Type("\r");
        break;
      }
      talk.Type(page >= stopAfter ? Esc : "\r");
      if (page >= stopAfter) break;
    }
    if (!talk.Wait(Menu)) return;
    // A listing by name shows strictly rising keys (no name is ever given
    // twice); a search goes by record number, a listing by city may repeat
    // a city.
    if (search || byCity) continue;
    const std::vector<std::string> names = ShownNames(listing);
    for (size_t i = 1; i < names.size(); ++i)
      if (!(MakeKey(names[i - 1]) < MakeKey(names[i])))
        reading.faults.push_back("listing " + std::to_string(reading.listings) + " shows " + names[i] + " after " +
                                 names[i - 1]);
  }
  talk.Type("q");
  if (talk.Wait("M A I N    M E N U") && talk.Wait("Selection:")) talk.Type("x");
}

// ---- The files afterwards ---------------------------------------------------------

struct DataImage {
  std::vector<Type2LineRecord> records;  // [0] is the header
  std::set<int32_t> free;

  explicit DataImage(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    Type2LineRecord r;
    while (in.read(reinterpret_cast<char*>(&r), sizeof r)) records.push_back(r);
    if (records.empty()) return;
    int32_t n = 0;
    std::memcpy(&n, &records[0], 4);
    while (n > 0 && n < count() && free.insert(n).second) std::memcpy(&n, &records[size_t(n)], 4);
  }
  int32_t count() const { return static_cast<int32_t>(records.size()); }
  bool live(int32_t n) const { return n >= 1 && n < count() && free.count(n) == 0; }
};

// The records of the files, by first line, each with its values; faults for
// broken chains, lines outside every record, keys and owner entries that do
// not name a live record under its own value or owner.
std::map<int32_t, Record> ReadRecords(const Type2Home& home, const std::map<std::string, std::string>& owners,
                                      std::vector<std::string>& faults) {
  const DataImage data(DataFileName(home.path(), home.name()));
  std::map<int32_t, Record> records;
  std::set<int32_t> inChains;
  for (int32_t n = 1; n < data.count(); ++n) {
    if (!data.live(n) || data.records[size_t(n)].FirstLine != 0) continue;
    std::vector<int32_t> lines{n};
    int32_t next = data.records[size_t(n)].NextLine;
    while (next != 0 && lines.size() < 3) {
      if (!data.live(next) || data.records[size_t(next)].FirstLine != n) {
        faults.push_back("record " + std::to_string(n) + " chains to line " + std::to_string(next) +
                         ", which is dead or names another first line");
        break;
      }
      lines.push_back(next);
      next = data.records[size_t(next)].NextLine;
    }
    if (lines.size() != 3 || next != 0) {
      faults.push_back("record " + std::to_string(n) + " is incomplete: " + std::to_string(lines.size()) + " lines");
      continue;
    }
    for (int32_t line : lines)
      if (!inChains.insert(line).second) faults.push_back("line " + std::to_string(line) + " is in two records");
    std::string v[3][MaxLineFields];
    for (int i = 0; i < 3; ++i) SplitLineValues(data.records[size_t(lines[size_t(i)])].Text.str(), v[i]);
    records[n] = Record{v[0][0], v[0][1], v[1][0], v[1][1], v[2][0], ""};
  }
  for (int32_t n = 1; n < data.count(); ++n)
    if (data.live(n) && inChains.count(n) == 0) faults.push_back("orphan line " + std::to_string(n));

  // Name (index 1) and City (index 2): each record once, under its value.
  for (int k = 1; k <= 2; ++k) {
    std::map<int32_t, int> seen;
    for (const auto& [key, ref] : home.Entries(k)) {
      auto record = records.find(ref);
      if (record == records.end()) {
        faults.push_back("index " + std::to_string(k) + " key \"" + key + "\" names no live first line " +
                         std::to_string(ref));
        continue;
      }
      ++seen[ref];
      const std::string& value = k == 1 ? record->second.name : record->second.city;
      if (MakeKey(value) != key)
        faults.push_back("index " + std::to_string(k) + " key \"" + key + "\" names record " + std::to_string(ref) +
                         " of value \"" + value + "\"");
    }
    for (const auto& [first, record] : records)
      if (seen[first] != 1)
        faults.push_back("index " + std::to_string(k) + " holds " + record.name + " " + std::to_string(seen[first]) +
                         " times");
  }
  // Owner entries: live records, once each, of the owner the model names.
  for (const auto& [key, ref] : home.Entries(0)) {
    auto record = records.find(ref);
    if (record == records.end()) {
      faults.push_back("owner entry \"" + key + "\" names no live record " + std::to_string(ref));
      continue;
    }
    if (!record->second.owner.empty()) faults.push_back("record " + record->second.name + " has two owner entries");
    record->second.owner = key;
    auto owner = owners.find(record->second.name);
    if (owner != owners.end() && owner->second != key)
      faults.push_back("owner entry \"" + key + "\" on " + record->second.name + " of " + owner->second);
  }
  return records;
}

// ---- The test -------------------------------------------------------------------------

TEST(MultinodeDoors, ThreeWritersAndAReaderOnOneType2Database) {
  const int actions = LongRun() ? 400 : 40;
  const uint32_t seed = 4711;
  Type2Home home;
  std::vector<Values> seeds;
  std::map<std::string, Record> expected;  // by name
  for (int n = 1; n <= 40; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "S %04d", n);
    Record r{name, "", Cities[n % 8], "555-" + std::to_string(2000 + n), n % 3 ? "" : "likes Austin", ""};
    seeds.push_back({{r.name, r.handle}, {r.city, r.phone}, {r.interests}});
    expected[r.name] = r;
  }
  home.AddAll(seeds);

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
      Writer writer(*sessions[size_t(w)], w + 1, callers[w].first + " " + callers[w].last, seed + uint32_t(w));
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

  // The model: seeds, plus what was added, edited and killed as confirmed.
  // Every name is given once, so each may be taken away (edited or killed)
  // at most once; two confirmed changes of one record shown the same would
  // be a lost change.
  std::map<std::string, std::string> owners;  // name -> owner, for the callers' records
  for (const Changes& c : changes)
    for (const Record& r : c.added) owners[r.name] = Upper(r.owner.substr(0, 15));
  std::set<std::string> takenAway;
  std::vector<std::pair<std::string, Record>> edits;
  for (const Changes& c : changes) {
    for (const Record& r : c.added) expected[r.name] = r;
    for (const auto& e : c.edited) edits.push_back(e);
    for (const std::string& name : c.killed) EXPECT_TRUE(takenAway.insert(name).second) << name << " taken twice";
  }
  // Edits apply in chains (a record edited again under its new name).
  while (!edits.empty()) {
    auto ready = std::find_if(edits.begin(), edits.end(), [&](const auto& e) { return expected.count(e.first) > 0; });
    if (ready == edits.end()) {
      for (const auto& e : edits) ADD_FAILURE() << "an edit of " << e.first << ", which never was, was confirmed";
      break;
    }
    Record edited = expected[ready->first];
    edited.name = ready->second.name;
    edited.city = ready->second.city;
    edited.phone = ready->second.phone;
    expected[edited.name] = edited;
    if (owners.count(ready->first)) owners[edited.name] = owners[ready->first];
    EXPECT_TRUE(takenAway.insert(ready->first).second) << ready->first << " taken twice";
    edits.erase(ready);
  }
  for (const std::string& name : takenAway) {
    EXPECT_TRUE(expected.count(name) > 0) << name << " was taken away but never was";
    expected.erase(name);
  }

  EXPECT_EQ(home.CheckAll(), std::vector<std::string>{});
  std::vector<std::string> faults;
  const std::map<int32_t, Record> records = ReadRecords(home, owners, faults);
  EXPECT_EQ(faults, std::vector<std::string>{});
  std::map<std::string, int> present;
  for (const auto& [first, r] : records) {
    ++present[r.name];
    auto e = expected.find(r.name);
    if (e == expected.end()) {
      ADD_FAILURE() << "record " << first << " \"" << r.name << "\" should not be there";
      continue;
    }
    EXPECT_EQ(r.city, e->second.city) << r.name;
    EXPECT_EQ(r.handle, e->second.handle) << r.name;
    EXPECT_EQ(r.phone, e->second.phone) << r.name;
    EXPECT_EQ(r.interests, e->second.interests) << r.name;
    const auto owner = owners.find(r.name);
    EXPECT_EQ(r.owner, owner == owners.end() ? "" : owner->second) << r.name;
  }
  for (const auto& [name, r] : expected) EXPECT_EQ(present[name], 1) << name;

  int added = 0, edited = 0, killed = 0, refused = 0, busy = 0;
  for (const Changes& c : changes) {
    added += int(c.added.size());
    edited += int(c.edited.size());
    killed += int(c.killed.size());
    refused += c.refused;
    busy += c.busyNotices;
  }
  std::printf("multinode doors: %d actions a writer; confirmed %d adds, %d edits, %d kills; %d refused, %d busy lines; "
              "reader: %d listings, %d searches, %d pages; %zu records at the end\n",
              actions, added, edited, killed, refused, busy, reading.listings, reading.searches, reading.pages,
              records.size());
  EXPECT_EQ(reading.faults, std::vector<std::string>{});
}

}  // namespace
}  // namespace fenk::type2test
