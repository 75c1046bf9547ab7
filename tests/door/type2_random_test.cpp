// A long run of callers changing one Type 2 database: a seeded random
// sequence of door sessions (the sysop at the local keyboard, a caller at the
// edit level, callers below it who change only their own records) adding,
// editing and killing records. Afterwards the files must be sound and agree
// with what the sessions did.
#include <algorithm>
#include <random>

#include "door/type2_fixture.h"

namespace fenk::type2test {
namespace {

struct Actor {
  std::string first, last;
  int level;
  bool local;
  std::string name() const { return local ? "SYSOP" : first + " " + last; }
};

const Actor Actors[] = {
    {"", "", 0, true},                  // the sysop at the local keyboard
    {"EDNA", "EDITOR", 100, false},     // any record
    {"JOHN", "CALLER", 20, false},      // own records only
    {"MARY", "SMITH-JONES", 20, false},
};

const char* const Cities[] = {"Boston", "Austin", "Denver", "Dallas", "Springfield"};

struct Record {
  std::string owner;  // who added it
  std::string city;
};

class RandomSession {
 public:
  explicit RandomSession(Type2Home& home) : home_(home) {}

  void Run(int sessions) {
    for (int n = 0; n < sessions && !::testing::Test::HasFatalFailure(); ++n) {
      const Actor& actor = Actors[Pick(std::size(Actors))];
      SCOPED_TRACE("session " + std::to_string(n) + " by " + actor.name());
      if (actor.local)
        LocalSession(actor);
      else
        CallerSessionBy(actor);
      ASSERT_EQ(home_.Entries(1).size(), model_.size());
    }
  }

  const std::map<std::string, Record>& model() const { return model_; }
  int remoteAdds = 0, remoteEdits = 0, remoteKills = 0;

 private:
  size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  std::string City() { return Cities[Pick(std::size(Cities))]; }
  std::string NewId() {
    std::string n = std::to_string(++lastId_);
    return "R" + std::string(n.size() < 4 ? 4 - n.size() : 0, '0') + n;
  }
  // Ids of the records the actor may change, in owner-index order (that is,
  // by record number) for callers below the edit level.
  std::vector<std::string> Changeable(const Actor& actor) const {
    std::vector<std::string> ids;
    if (actor.level >= 100 || actor.local) {
      for (const auto& [id, r] : model_) ids.push_back(id);
    } else {
      for (const auto& [key, ref] : home_.Entries(0))
        if (key == actor.name().substr(0, 15)) ids.push_back(IdOf(ref));
    }
    return ids;
  }
  std::string IdOf(int32_t ref) const {
    for (const auto& [key, r] : home_.Entries(1))
      if (r == ref) return key;
    ADD_FAILURE() << "no key for record " << ref;
    return "";
  }

  // The fields of an edit: a new id now and then (the first key moves), a
  // new city (the second key) and, for the rest, the old values.
  std::string EditKeys(std::string& id) {
    std::string keys;
    if (Pick(3) == 0) {
      std::string renamed = NewId();
      keys += renamed + "\r";
      Record kept = model_[id];
      model_.erase(id);
      id = renamed;
      model_[id] = kept;
    } else {
      keys += "\r";
    }
    std::string city = City();
    model_[id].city = city;
    keys += "\r" + city + "\r\r\r";  // handle, city, phone, interests
    return keys;
  }

  void LocalSession(const Actor& actor) {
    CallerSession s(LocalOptions(home_));
    LocalWaitFor(s, "Options Menu");
    // Enter keys after a pick list walk it to its end; the options menu
    // then ignores the ones left over.
    const std::string walkOut(12, '\r');
    for (int actions = 1 + int(Pick(3)); actions > 0; --actions) {
      std::vector<std::string> ids = Changeable(actor);
      // Adds outnumber kills, so the database grows to several pages.
      int what = ids.empty() ? 0 : std::max(0, int(Pick(4)) - 1);
      if (what == 0) {
        std::string id = NewId();
        Record record{actor.name(), City()};
        s.typeLocal("a" + id + "\r\r" + record.city + "\r555-0100\rLocal\rs");
        model_[id] = record;
      } else if (what == 1) {
        std::string id = ids[Pick(ids.size())];
        std::string start = id;
        std::string fields = EditKeys(id);
        s.typeLocal("e" + start + "\r1\re" + fields + "s" + walkOut);
      } else {
        std::string id = ids[Pick(ids.size())];
        s.typeLocal("k" + id + "\r1\rk" + walkOut);
        model_.erase(id);
      }
      LocalWaitFor(s, "Options Menu");
    }
    s.typeLocal("x");
    EXPECT_EQ(s.waitForExit(), 0);
  }

  void CallerSessionBy(const Actor& actor) {
    CallerSession s(CallerOptions(home_, actor.first, actor.last, actor.level));
    ASSERT_TRUE(s.waitFor("Selection :"));
    const bool full = actor.level >= 100;
    for (int actions = 1 + int(Pick(3)); actions > 0; --actions) {
      std::vector<std::string> ids = Changeable(actor);
      int what = ids.empty() ? 0 : std::max(0, int(Pick(4)) - 1);
      if (what == 0) {
        std::string id = NewId();
        Record record{actor.name(), City()};
        s.type("a");
        ASSERT_TRUE(s.waitFor("Full Name :"));
        s.type(id + "\r\r" + record.city + "\r555-0199\r\rs");
        model_[id] = record;
        ++remoteAdds;
      } else {
        const bool edit = what == 1;
        const std::string& prompt = edit ? EditPrompt : DeletePrompt;
        std::string id;
        int row = 1;
        s.type(edit ? "e" : "k");
        if (full) {
          id = ids[Pick(ids.size())];
          ASSERT_TRUE(s.waitFor(StartPrompt));
          s.type(id + "\r");
          ASSERT_TRUE(s.waitFor(prompt));
        } else {
          // The first page of the caller's own records.
          ASSERT_TRUE(s.waitFor(prompt));
          size_t onPage = std::min<size_t>(ids.size(), 21);
          row = 1 + int(Pick(onPage));
          id = ids[row - 1];
        }
        s.type(std::to_string(row) + "\r");
        ASSERT_TRUE(s.waitFor(edit ? "Press (E) to Edit" : "Press (K) to Kill"));
        if (edit) {
          s.type("e" + EditKeys(id) + "s");
          ++remoteEdits;
        } else {
          s.type("k");
          model_.erase(id);
          ++remoteKills;
        }
        ASSERT_TRUE(s.waitFor(prompt));
        s.type(Esc);
      }
      ASSERT_TRUE(s.waitFor("Selection :"));
    }
    s.type("x");
    EXPECT_EQ(s.waitForExit(), 0);
  }

  Type2Home& home_;
  std::mt19937 rng_{19961212};
  std::map<std::string, Record> model_;
  int lastId_ = 0;
};

TEST(Type2RandomSession, ManyCallersChangingRecordsLeaveSoundAgreeingFiles) {
  Type2Home home;
  RandomSession run(home);
  run.Run(150);
  if (HasFatalFailure()) return;
  const std::map<std::string, Record>& model = run.model();
  ASSERT_GT(model.size(), 21u);  // more than a page

  EXPECT_EQ(home.CheckAll(), std::vector<std::string>{});

  // Every key of every index names the first line of a live record, and
  // holds that record's value of its field.
  std::set<int32_t> free = home.FreeRecords();
  std::map<std::string, int32_t> byId;
  for (int k = 1; k <= 2; ++k) {
    for (const auto& [key, ref] : home.Entries(k)) {
      SCOPED_TRACE(key);
      ASSERT_TRUE(ref >= 1 && ref < home.RecordCount());
      EXPECT_EQ(free.count(ref), 0u);
      EXPECT_EQ(home.Line(ref).FirstLine, 0);
      std::vector<std::string> texts = home.Texts(ref);
      ASSERT_EQ(texts.size(), 3u);
      EXPECT_EQ(home.Line(home.Line(ref).NextLine).FirstLine, ref);
      std::string line = texts[k - 1];
      EXPECT_EQ(key, MakeKey(line.substr(0, line.find(Sep))));
      if (k == 1) byId[key] = ref;
    }
  }
  // The first index holds exactly the records the model kept, the second
  // their cities, and no line record is lost or left over.
  ASSERT_EQ(byId.size(), model.size());
  std::vector<std::pair<std::string, int32_t>> cities, owners;
  for (const auto& [id, record] : model) {
    ASSERT_EQ(byId.count(id), 1u) << id;
    cities.push_back({MakeKey(record.city), byId[id]});
    if (record.owner != "SYSOP") owners.push_back({record.owner.substr(0, 15), byId[id]});
  }
  std::sort(cities.begin(), cities.end());
  std::sort(owners.begin(), owners.end());
  EXPECT_EQ(home.Entries(2), cities);
  // The owner index: exactly the records added by callers other than the
  // sysop that still exist.
  EXPECT_EQ(home.Entries(0), owners);
  EXPECT_EQ(home.RecordCount() - 1 - int32_t(free.size()), 3 * int32_t(model.size()));

  // Remote changes are logged, the sysop's local ones are not.
  std::string log = home.Log();
  auto count = [&log](const std::string& what) {
    int n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(" - Added to PEOPLE\r\n"), run.remoteAdds);
  EXPECT_EQ(count(" - Edited PEOPLE\r\n"), run.remoteEdits);
  EXPECT_EQ(count(" - Deleted a Record From PEOPLE\r\n"), run.remoteKills);
  EXPECT_EQ(count("SYSOP - "), 0);
  EXPECT_GT(run.remoteKills, 0);
  EXPECT_GT(run.remoteEdits, 0);
}

}  // namespace
}  // namespace fenk::type2test
