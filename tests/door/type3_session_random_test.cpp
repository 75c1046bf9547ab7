// A long run of callers and the sysop changing one Type 3 database through
// the door: a seeded random sequence of door sessions (the sysop at the local
// keyboard, a caller at the edit level, callers below it who change only
// their own records) adding, editing (memos included: added, edited line by
// line, cleared) and killing records. A model follows every change; the own
// pick lists must show exactly the caller's records, and the files must
// agree with the model: the key and owner indexes (and the store's checker
// on them), the records and their memos, the log, and the dBase peers'
// reading of the table.
//
// FENK_TYPE3_SESSION_ACTIONS (default 150 per table version) and
// FENK_TYPE3_SESSION_SEED lengthen or move the run by hand.
#include <algorithm>
#include <cstdlib>
#include <random>

#include "door/type3_fixture.h"

namespace fenk::type3door {
namespace {

const std::string EditPick = "Enter Ln# of Record to Edit  or Press Enter to Continue or Press Escape :";
const std::string KillPick = "Enter Ln# of Record to Delete  or Press Enter to Continue or Press Escape :";
const std::string StartPlace = " Or Press Enter to Display from the Begining :";
const std::string DbfPath = "C:\\BBS\\DATA\\MEMBERS.DBF";
constexpr int PageRows = 21;

struct Actor {
  std::string first, last;
  int level;
  bool local;
  std::string name() const { return local ? "SYSOP" : first + " " + last; }
  std::string ownerKey() const { return name().substr(0, 15); }
  bool full() const { return local || level >= 100; }
};

const Actor Actors[] = {
    {"", "", 0, true},                          // the sysop at the local keyboard
    {"EDNA", "EDITOR", 100, false},             // any record
    {"JOHN", "CALLER", 20, false},              // his own records only
    {"MARY", "SMITH-JONES-LONGNAME", 20, false},  // a name longer than an owner key
};

const char* const Surnames[] = {"Able", "Baker", "Carter", "Dunn", "Early", "Fox", "Gray", "Hale"};
const char* const Cities[] = {"Boston", "Austin", "Denver", "Springfield", "Salem"};
const char* const Words[] = {"call", "back", "after", "the", "board", "meeting", "prefers", "e-mail",
                             "owes", "a", "modem", "likes", "chess", "moved", "away", "Friday"};

// One record as the model has it: its values as stored (numbers as the
// dialog formats them), its memo's text as stored ("" for none) and the
// lines the line editor shows of it.
struct Record {
  bool live = true;
  std::string owner;  // owner key, "" for none
  std::string secret, name, city, joined, dues, id, phone;
  std::string memo;
  std::vector<std::string> lines;
};

std::string Upper15(std::string text) {
  text = text.substr(0, 15);
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string DoorMemo(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text.empty() ? text : text.substr(0, text.size() - 1);
}

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

// One action's keys: (prompt to wait for, keys). A caller's session waits for
// each prompt; the sysop's keys are typed in one go.
using Steps = std::vector<std::pair<std::string, std::string>>;

class RandomSessions {
 public:
  RandomSessions(Type3Home& home, uint32_t seed, bool memoFileAtStart)
      : home_(home), rng_(seed), memoVersion_(memoFileAtStart) {}

  // The starting table: 30 records, some owned, half with memos (some as
  // dBASE stores them, without a line end after the last line).
  void MakeTable(uint8_t version) {
    std::vector<std::vector<std::string>> rows;
    for (int n = 1; n <= 30; ++n) {
      Record r;
      r.name = NewName();
      r.city = City();
      r.joined = Date();
      r.dues = Dues();
      r.id = std::to_string(1 + Pick(999));
      r.phone = Chance(70) ? Phone() : "";
      if (memoVersion_ && Chance(50)) {
        r.lines = MemoLines();
        r.memo = DoorMemo(r.lines);
        if (Chance(40)) r.memo.pop_back();  // dBASE's form
      }
      rows.push_back({r.secret, r.name, r.city, r.joined, r.dues, r.id, r.phone, r.memo});
      records_.push_back(r);
    }
    DbfWriteOptions options;
    options.version = version;
    home_.MakeRows(rows, Indexes::Built, {}, options);
    const std::string owners[] = {"JOHN CALLER", "MARY SMITH-JONE", "EDNA EDITOR"};
    for (size_t i = 0; i < records_.size(); ++i) {
      if (i % 5 == 4) continue;
      records_[i].owner = owners[i % 3];
      home_.Owner(int32_t(i + 1), records_[i].owner);
    }
  }

  void Run(int actions) {
    for (int session = 0; actions > 0 && !::testing::Test::HasFatalFailure(); ++session) {
      const Actor& actor = Actors[Pick(std::size(Actors))];
      const int count = std::min(actions, 1 + int(Pick(4)));
      actions -= count;
      SCOPED_TRACE("session " + std::to_string(session) + " by " + actor.name());
      if (actor.local)
        LocalSession(actor, count);
      else
        CallerSessionBy(actor, count);
      if (::testing::Test::HasFatalFailure()) return;
      ASSERT_EQ(home_.Entries(1).size(), LiveCount());
      if (session % 10 == 9) CheckFiles();
    }
  }

  // The key and owner indexes hold exactly the model's entries and pass the
  // checker; every record holds the model's values; every memo field names
  // a memo that reads back as the model has it; the log and the peers agree.
  void CheckFiles() {
    Entries names, cities, dates, owners;
    for (size_t i = 0; i < records_.size(); ++i) {
      const Record& r = records_[i];
      const int32_t n = int32_t(i + 1);
      if (!r.live) continue;
      names.push_back({Upper15(r.name), n});
      cities.push_back({Upper15(r.city), n});
      dates.push_back({r.joined, n});
      if (!r.owner.empty()) owners.push_back({r.owner, n});
    }
    for (Entries* e : {&names, &cities, &dates, &owners}) std::sort(e->begin(), e->end());
    ASSERT_EQ(home_.Entries(1), names);
    ASSERT_EQ(home_.Entries(2), cities);
    ASSERT_EQ(home_.Entries(3), dates);
    ASSERT_EQ(home_.Entries(0), owners);
    ASSERT_EQ(home_.CheckIndexes(), std::vector<std::string>{});
    ASSERT_EQ(home_.HeaderCount(), int32_t(records_.size()));
    for (size_t i = 0; i < records_.size(); ++i) {
      const Record& r = records_[i];
      const int32_t n = int32_t(i + 1);
      SCOPED_TRACE("record " + std::to_string(n));
      const std::string bytes = home_.RecordBytes(n);
      ASSERT_EQ(bytes[0], r.live ? ' ' : '*');
      if (!r.live) continue;
      const std::vector<std::string> values = {r.secret, r.name, r.city, r.joined, r.dues, r.id, r.phone};
      for (size_t c = 0; c < values.size(); ++c) ASSERT_EQ(Trim(home_.FieldOf(bytes, c)), values[c]) << c;
      ASSERT_EQ(Trim(home_.FieldOf(bytes, 7)).empty(), r.memo.empty());
      ASSERT_EQ(home_.MemoText(n, 7), r.memo);
    }
    ASSERT_EQ(home_.Log(), log_);
  }

  void CheckPeers() {
    std::vector<std::vector<std::string>> live;
    int deleted = 0;
    for (const Record& r : records_) {
      if (!r.live) {
        ++deleted;
        continue;
      }
      live.push_back({r.secret, r.name, r.city, r.joined, r.dues, r.id, r.phone, r.memo});
    }
    const int version = memoVersion_ ? (home_.design().memoForm == MemoForm::IV ? dbf::VersionIVMemo
                                                                               : dbf::VersionIIIMemo)
                                     : dbf::VersionIVSql;
    ExpectPeersRead(home_, PeerExpected(home_, version, int32_t(records_.size()), deleted, live));
  }

  int adds = 0, edits = 0, kills = 0, memoChanges = 0, ownPages = 0;

 private:
  size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  bool Chance(int percent) { return int(Pick(100)) < percent; }
  std::string NewName() {
    char text[32];
    std::snprintf(text, sizeof text, "R%04d %s", ++lastName_, Surnames[Pick(std::size(Surnames))]);
    return text;
  }
  std::string City() { return Cities[Pick(std::size(Cities))]; }
  std::string Date() {
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", int(1980 + Pick(40)), int(1 + Pick(12)), int(1 + Pick(28)));
    return text;
  }
  // A stored date typed as a caller might: MM/DD/YYYY, M/D/YYYY or MM-DD-YYYY.
  std::string Typed(const std::string& date) {
    const std::string y = date.substr(0, 4), m = date.substr(4, 2), d = date.substr(6, 2);
    switch (Pick(3)) {
      case 0: return m + "/" + d + "/" + y;
      case 1: return std::to_string(std::stoi(m)) + "/" + std::to_string(std::stoi(d)) + "/" + y;
      default: return m + "-" + d + "-" + y;
    }
  }
  std::string Dues() {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%02d", int(1 + Pick(98)), int(Pick(100)));
    return text;
  }
  // Dues typed in one of the forms the dialog formats to two decimals.
  std::string TypedDues(const std::string& dues) {
    if (dues.substr(dues.size() - 1) == "0" && Chance(50)) return dues.substr(0, dues.size() - 1);
    return dues;
  }
  std::string Phone() { return "555-" + std::to_string(1000 + Pick(9000)); }
  std::string Line() {
    std::string line;
    for (size_t w = 0, n = 1 + Pick(6); w < n; ++w) line += (w ? " " : "") + std::string(Words[Pick(std::size(Words))]);
    return line;
  }
  std::vector<std::string> MemoLines() {
    std::vector<std::string> lines;
    for (size_t k = 0, n = 1 + Pick(4); k < n; ++k) lines.push_back(Line());
    return lines;
  }
  size_t LiveCount() const {
    return size_t(std::count_if(records_.begin(), records_.end(), [](const Record& r) { return r.live; }));
  }
  // Record numbers the actor may change: any live one, or his own in the
  // owner index's order (record order).
  std::vector<int32_t> Changeable(const Actor& actor) const {
    std::vector<int32_t> numbers;
    for (size_t i = 0; i < records_.size(); ++i)
      if (records_[i].live && (actor.full() || records_[i].owner == actor.ownerKey())) numbers.push_back(int32_t(i + 1));
    return numbers;
  }

  // ---- The dialog's keys, with the model following ----

  // The field pass: new values now and then, Enter for the rest.
  Steps FieldKeys(Record& r, bool adding) {
    Steps steps;
    auto field = [&](const std::string& prompt, std::string& value, int percent, auto fresh, auto typed) {
      if (adding || Chance(percent)) {
        value = fresh();
        steps.push_back({prompt, typed(value) + "\r"});
      } else {
        steps.push_back({prompt, "\r"});
      }
    };
    auto same = [](const std::string& v) { return v; };
    field("Secret :", r.secret, 10, [&] { return Chance(50) ? std::string("s") + std::to_string(Pick(99)) : ""; },
          [](const std::string& v) { return v.empty() ? std::string(" ") : v; });
    if (adding && r.secret.empty()) steps.back().second = "\r";
    field("Name :", r.name, 30, [&] { return NewName(); }, same);
    field("City :", r.city, 30, [&] { return City(); }, same);
    field("Joined :", r.joined, 20, [&] { return Date(); }, [&](const std::string& v) { return Typed(v); });
    field("Dues Paid :", r.dues, 20, [&] { return Dues(); }, [&](const std::string& v) { return TypedDues(v); });
    field("Id :", r.id, 10, [&] { return std::to_string(1 + Pick(999)); }, same);
    field("Phone :", r.phone, 25, [&] { return Chance(70) ? Phone() : ""; },
          [](const std::string& v) { return v.empty() ? std::string(" ") : v; });
    if (adding && r.phone.empty()) steps.back().second = "\r";
    return steps;
  }

  // The memo dialog: add a memo to an empty field, or edit, clear or keep
  // the memo there.
  Steps MemoKeys(Record& r) {
    if (r.memo.empty()) {
      if (Chance(50)) return {{" Press (A)dd Memo or (N)o Change :", "n"}};
      Steps steps = {{" Press (A)dd Memo or (N)o Change :", "a"}};
      r.lines = MemoLines();
      for (const std::string& line : r.lines) steps.push_back({"", line + "\r"});
      steps.push_back({"", "\r"});
      steps.push_back({"(S)ave Memo:", "s"});
      r.memo = DoorMemo(r.lines);
      ++memoChanges;
      return steps;
    }
    const size_t choice = Pick(10);
    if (choice < 3) return {{" Press (E)dit, (D)elete or (N)o Change :", "n"}};
    if (choice < 4) {
      r.memo.clear();
      r.lines.clear();
      ++memoChanges;
      return {{" Press (E)dit, (D)elete or (N)o Change :", "d"}};
    }
    Steps steps = {{" Press (E)dit, (D)elete or (N)o Change :", "e"}};
    std::vector<std::string> lines = r.lines;
    for (size_t op = 0, n = Pick(3); op < n; ++op) {
      const size_t what = Pick(3);
      if (what == 0 && !lines.empty()) {
        const size_t m = Pick(lines.size());
        lines[m] = Line();
        steps.push_back({"(S)ave Memo:", "e"});
        steps.push_back({"Enter Ln# to Edit :", std::to_string(m + 1) + "\r"});
        steps.push_back({"or press enter", lines[m] + "\r"});
      } else if (what == 1 && lines.size() > 1) {
        const size_t m = Pick(lines.size());
        lines.erase(lines.begin() + long(m));
        steps.push_back({"(S)ave Memo:", "d"});
        steps.push_back({"Enter Ln# to Delete :", std::to_string(m + 1) + "\r"});
      } else if (lines.size() < 9) {
        const size_t m = Pick(lines.size() + 1);
        lines.insert(lines.begin() + long(m), Line());
        steps.push_back({"(S)ave Memo:", "a"});
        steps.push_back({"Enter Ln# to Add :", std::to_string(m + 1) + "\r"});
        steps.push_back({"(S)ave Memo:", "e"});
        steps.push_back({"Enter Ln# to Edit :", std::to_string(m + 1) + "\r"});
        steps.push_back({"or press enter", lines[m] + "\r"});
      }
    }
    steps.push_back({"(S)ave Memo:", "s"});
    if (lines != r.lines) {
      r.lines = lines;
      r.memo = DoorMemo(lines);
      ++memoChanges;
    }
    return steps;
  }

  // The log lines of a caller's save or kill (the sysop's are not logged).
  // The memo field's line comes once the record is on disk (LogMemoField).
  void Logged(const Actor& actor, const Record& r, bool kill) {
    if (actor.local) return;
    if (kill) {
      log_ += actor.name() + " - Deleted a Record From  " + DbfPath + "\r\n";
      return;
    }
    log_ += actor.name() + " - Added to " + DbfPath + "\r\n";
    for (const std::string& v : {r.secret, r.name, r.city, r.joined, r.dues, r.id, r.phone}) log_ += v + "\r\n";
  }

  // A memo written in this save is logged as its field now holds it (dBASE
  // IV zero-padded, dBASE III right-aligned); a memo kept, as the dialog
  // cleaned its number; no memo as an empty line.
  void LogMemoField(int32_t n, bool written) {
    const std::string field = home_.FieldBytes(n, 7);
    log_ += (written ? field : CleanNumberText(Trim(field))) + "\r\n";
  }

  // ---- Sessions ----

  // The keys of an add, and the record it makes (the model has it already).
  struct Action {
    Steps steps;
    int32_t record = 0;
  };

  Action Add(const Actor& actor) {
    Record r;
    r.owner = actor.local ? "" : actor.ownerKey();
    Steps steps = {{" Selection :", "a"}};
    for (const auto& s : FieldKeys(r, true)) steps.push_back(s);
    for (const auto& s : MemoKeys(r)) steps.push_back(s);
    lastMemoWritten_ = !r.memo.empty();
    memoVersion_ = memoVersion_ || lastMemoWritten_;
    steps.push_back({" Press (S)ave Record, (E)dit Record or Escape :", "s"});
    records_.push_back(r);
    ++adds;
    return {steps, int32_t(records_.size())};
  }

  void CallerSessionBy(const Actor& actor, int count) {
    CallerSession s(CallerOptions(home_, actor.first, actor.last, actor.level));
    ASSERT_TRUE(s.waitFor(" Selection :"));
    for (int a = 0; a < count; ++a) {
      std::vector<int32_t> numbers = Changeable(actor);
      const size_t what = numbers.empty() ? 0 : Pick(100) < 45 ? 0 : Pick(100) < 60 ? 1 : 2;
      if (what == 0) {
        Action add = Add(actor);
        add.steps.front().first.clear();  // the menu's prompt came already
        Answer(s, add.steps);
        ASSERT_TRUE(s.waitFor("Options Menu"));
        ASSERT_TRUE(s.waitFor(" Selection :"));
        Logged(actor, records_.back(), false);
        LogMemoField(add.record, lastMemoWritten_);
        continue;
      }
      const bool edit = what == 1;
      const std::string& prompt = edit ? EditPick : KillPick;
      const size_t index = Pick(numbers.size());
      const int32_t n = numbers[index];
      Record& r = records_[size_t(n - 1)];
      size_t mark = s.rawReceived().size();
      s.type(edit ? "e" : "k");
      int row = 1;
      if (actor.full()) {
        ASSERT_TRUE(s.waitFor(StartPlace));
        mark = s.rawReceived().size();
        s.type(r.name + "\r");
        ASSERT_TRUE(s.waitFor(prompt));
        const std::vector<std::string> rows = Rows(Since(s, mark));
        ASSERT_FALSE(rows.empty());
        ASSERT_EQ(rows.front(), r.name);
      } else {
        // His own records, page after page, up to the one chosen.
        const size_t page = index / PageRows;
        for (size_t p = 0; p <= page; ++p) {
          ASSERT_TRUE(s.waitFor(prompt));
          std::vector<std::string> expected;
          for (size_t k = p * PageRows; k < numbers.size() && k < (p + 1) * PageRows; ++k)
            expected.push_back(records_[size_t(numbers[k] - 1)].name);
          ASSERT_EQ(Rows(Since(s, mark)), expected) << "page " << p + 1;
          mark = s.rawReceived().size();
          if (p < page) s.type("\r");
        }
        ownPages += int(page) + 1;
        row = int(index % PageRows) + 1;
      }
      s.type(std::to_string(row) + "\r");
      if (edit) {
        Steps steps = {{" Press (E)dit or Escape :", "e"}};
        for (const auto& st : FieldKeys(r, false)) steps.push_back(st);
        const std::string before = r.memo;
        for (const auto& st : MemoKeys(r)) steps.push_back(st);
        const bool written = r.memo != before && !r.memo.empty();
        memoVersion_ = memoVersion_ || written;
        steps.push_back({" Press (S)ave Record, (E)dit Record or Escape :", "s"});
        Answer(s, steps);
        ASSERT_TRUE(s.waitFor(prompt));
        s.type(Esc);
        ASSERT_TRUE(s.waitFor(" Selection :"));
        Logged(actor, r, false);
        LogMemoField(n, written);
        ++edits;
      } else {
        Answer(s, {{"Press (K) to Kill Record or Press Escape :", "k"}});
        ASSERT_TRUE(s.waitFor(prompt));
        s.type(Esc);
        ASSERT_TRUE(s.waitFor(" Selection :"));
        r.live = false;
        Logged(actor, r, true);
        ++kills;
      }
    }
    s.type("x");
    EXPECT_EQ(s.waitForExit(), 0);
  }

  void LocalSession(const Actor& actor, int count) {
    CallerSession s(LocalOptions(home_));
    LocalWaitFor(s, "Options Menu");
    for (int a = 0; a < count; ++a) {
      std::vector<int32_t> numbers = Changeable(actor);
      const size_t what = numbers.empty() ? 0 : Pick(100) < 45 ? 0 : Pick(100) < 60 ? 1 : 2;
      std::string keys;
      if (what == 0) {
        for (const auto& st : Add(actor).steps) keys += st.second;
        s.typeLocal(keys);
      } else {
        const int32_t n = numbers[Pick(numbers.size())];
        Record& r = records_[size_t(n - 1)];
        keys = std::string(what == 1 ? "e" : "k") + r.name + "\r1\r";
        if (what == 1) {
          keys += "e";
          for (const auto& st : FieldKeys(r, false)) keys += st.second;
          const std::string before = r.memo;
          for (const auto& st : MemoKeys(r)) keys += st.second;
          memoVersion_ = memoVersion_ || (r.memo != before && !r.memo.empty());
          keys += "s";
          ++edits;
        } else {
          keys += "k";
          r.live = false;
          ++kills;
        }
        s.typeLocal(keys);
        s.typeLocal(Esc);
      }
      LocalWaitFor(s, "Options Menu");
    }
    s.typeLocal("x");
    EXPECT_EQ(s.waitForExit(), 0);
  }

  static void Answer(CallerSession& s, const Steps& steps) {
    for (const auto& [prompt, keys] : steps) {
      if (!prompt.empty()) {
        ASSERT_TRUE(s.waitFor(prompt)) << prompt;
      }
      s.type(keys);
    }
  }

  // The names in the pick-list rows of a stretch of output.
  static std::vector<std::string> Rows(const std::string& output) {
    std::vector<std::string> names;
    for (const std::string& line : Lines(output))
      if (line.size() > 6 && isdigit(static_cast<unsigned char>(line[0])) && line.rfind("Ln#", 0) != 0)
        names.push_back(TrimRight(line.substr(5, 22)));
    return names;
  }

  using Entries = std::vector<std::pair<std::string, int32_t>>;

  Type3Home& home_;
  std::mt19937 rng_;
  bool memoVersion_;
  std::vector<Record> records_;
  std::string log_;
  int lastName_ = 0;
  bool lastMemoWritten_ = false;
};

class Type3RandomSessions : public ::testing::TestWithParam<bool> {};

// true: a dBASE III table with its memo file (83h); false: a dBASE IV table
// without one (43h), whose first memo makes the memo file (8Bh).
TEST_P(Type3RandomSessions, ManySessionsLeaveFilesThatAgreeWithTheModel) {
  const bool dBaseIII = GetParam();
  Type3Design design = MembersDesign();
  design.memoFile = dBaseIII;
  design.memoForm = dBaseIII ? MemoForm::III : MemoForm::IV;
  Type3Home home(design);
  RandomSessions run(home, uint32_t(EnvInt("FENK_TYPE3_SESSION_SEED", 19961212) + (dBaseIII ? 0 : 1)), dBaseIII);
  run.MakeTable(dBaseIII ? dbf::VersionIII : dbf::VersionIVSql);
  if (HasFatalFailure()) return;
  run.CheckFiles();
  run.Run(EnvInt("FENK_TYPE3_SESSION_ACTIONS", 150));
  if (HasFatalFailure()) return;
  run.CheckFiles();
  if (HasFatalFailure()) return;
  run.CheckPeers();
  RecordProperty("adds", run.adds);
  RecordProperty("edits", run.edits);
  RecordProperty("kills", run.kills);
  RecordProperty("memoChanges", run.memoChanges);
  RecordProperty("ownPages", run.ownPages);
  EXPECT_GT(run.adds, 0);
  EXPECT_GT(run.edits, 0);
  EXPECT_GT(run.kills, 0);
  EXPECT_GT(run.memoChanges, 0);
  EXPECT_GT(run.ownPages, 0);
}

INSTANTIATE_TEST_SUITE_P(Tables, Type3RandomSessions, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "dBaseIIIWithMemos" : "dBaseIVWithoutMemoFile"; });

}  // namespace
}  // namespace fenk::type3door
