// Whatever a caller's keyboard sends, the door must never crash, hang or
// damage a file. Each plan below runs the real door (fenk or fenkfos) on a
// fresh copy of the demo home and types seeded random keys at it: mostly what
// the menus and prompts accept, plus junk (any byte, the driver's special
// characters, terminal sequences, long bursts). After every burst the door
// must come back to wait for input; at the end it must leave with code 0,
// without a sanitizer report, and every data and index file must be sound,
// with the Type 2 keys naming live records.
//
// A failure names the plan and its seed and shows the last keys typed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "formats/database_files.h"
#include "formats/setup_files.h"
#include "formats/type3_database.h"
#include "store/checker.h"
#include "store/store.h"
#include "support/caller_harness.h"

namespace fenk {
namespace {

namespace fs = std::filesystem;
using test::CallerSession;
using test::DropFile;
using test::Endpoint;
using test::SessionOptions;

constexpr char Esc = '\x1b', CtrlC = '\x03', CtrlK = '\x0b', Xoff = '\x13';

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Printable(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto ch = static_cast<uint8_t>(c);
    if (ch >= 32 && ch < 127 && ch != '\\') {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", ch);
      out += hex;
    }
  }
  return out;
}

std::string Tail(const std::string& text, size_t n) { return text.size() > n ? text.substr(text.size() - n) : text; }

// The files of a home directory whose name matches ignoring case.
std::optional<fs::path> FindNoCase(const std::string& dir, const std::string& name) {
  for (const auto& entry : fs::directory_iterator(dir))
    if (Upper(entry.path().filename().string()) == Upper(name)) return entry.path();
  return std::nullopt;
}

std::vector<fs::path> FilesEnding(const std::string& dir, const std::string& ending) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = Upper(entry.path().filename().string());
    if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// ---- Checking the files after a session ---------------------------------------

// The entries (key, reference) of an index, in order.
std::vector<std::pair<std::string, int32_t>> IndexEntries(const std::string& path, int keyLength) {
  std::vector<std::pair<std::string, int32_t>> entries;
  StoreIndex index;
  OpenIndex(index, path, keyLength, true);
  if (!StoreOk) return entries;
  int32_t reference = 0;
  StoreKey key;
  for (NextKey(index, reference, key); StoreOk; NextKey(index, reference, key)) entries.push_back({key, reference});
  CloseIndex(index);
  return entries;
}

// Reads the data file of a Type 2 database whole.
struct Type2DataImage {
  std::vector<Type2LineRecord> records;  // [0] is the header
  std::set<int32_t> free;

  explicit Type2DataImage(const std::string& path) {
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

// Every line chain of a Type 2 database starts at a live first line, has
// LineCount lines pointing back at it and ends there; no live line is left
// outside a chain; every key index holds each record once, under the value
// its stored text gives; owner entries name live records, once each.
void CheckType2Links(const std::string& home, const Type2Setup& setup, std::vector<std::string>& faults) {
  const std::string name = setup.DbName.str();
  const Type2DataImage data(DataFileName(home, name));
  const int lineCount = std::clamp<int>(setup.LineCount, 1, MaxType2Lines);
  auto fault = [&](const std::string& text) { faults.push_back(name + ": " + text); };

  std::map<int32_t, std::vector<int32_t>> chains;  // first line -> its lines
  std::set<int32_t> inChains;
  for (int32_t n = 1; n < data.count(); ++n) {
    if (!data.live(n) || data.records[size_t(n)].FirstLine != 0) continue;
    std::vector<int32_t> lines{n};
    int32_t next = data.records[size_t(n)].NextLine;
    while (next != 0 && int(lines.size()) < lineCount) {
      if (!data.live(next)) {
        fault("record " + std::to_string(n) + " chains to a dead line " + std::to_string(next));
        break;
      }
      if (data.records[size_t(next)].FirstLine != n)
        fault("line " + std::to_string(next) + " of record " + std::to_string(n) + " names first line " +
              std::to_string(int32_t(data.records[size_t(next)].FirstLine)));
      lines.push_back(next);
      next = data.records[size_t(next)].NextLine;
    }
    if (int(lines.size()) != lineCount || next != 0)
      fault("record " + std::to_string(n) + " has a chain of " + std::to_string(lines.size()) + " lines");
    for (int32_t line : lines)
      if (!inChains.insert(line).second) fault("line " + std::to_string(line) + " is in two records");
    chains[n] = lines;
  }
  for (int32_t n = 1; n < data.count(); ++n)
    if (data.live(n) && inChains.count(n) == 0) fault("live line " + std::to_string(n) + " belongs to no record");

  const std::vector<Type2KeyField> keys = Type2KeyFields(setup);
  for (size_t k = 1; k <= keys.size(); ++k) {
    const Type2KeyField& field = keys[k - 1];
    std::map<int32_t, int> seen;
    for (const auto& [key, ref] : IndexEntries(KeyIndexName(home, name, int(k)), Type2KeyLength(setup, field))) {
      const std::string where = "index " + std::to_string(k) + " key \"" + key + "\" -> " + std::to_string(ref);
      auto chain = chains.find(ref);
      if (chain == chains.end()) {
        fault(where + " names no live record");
        continue;
      }
      ++seen[ref];
      if (field.line >= int(chain->second.size())) continue;
      std::string values[MaxLineFields];
      SplitLineValues(data.records[size_t(chain->second[size_t(field.line)])].Text.str(), values);
      if (MakeKey(values[field.field]) != key)
        fault(where + " but the record's value is \"" + values[field.field] + "\"");
    }
    for (const auto& [first, lines] : chains)
      if (seen[first] != 1)
        fault("index " + std::to_string(k) + " holds record " + std::to_string(first) + " " +
              std::to_string(seen[first]) + " times");
  }
  if (FindNoCase(home, fs::path(OwnerIndexName(home, name)).filename().string())) {
    std::set<int32_t> owned;
    for (const auto& [key, ref] : IndexEntries(OwnerIndexName(home, name), MaxKeyLen)) {
      if (chains.count(ref) == 0) fault("owner entry \"" + key + "\" names no live record " + std::to_string(ref));
      if (!owned.insert(ref).second) fault("record " + std::to_string(ref) + " has two owner entries");
    }
  }
}

// The checker's findings on every data and index file of the home, the Type
// 2 links, and a store fault report if the door left one.
std::vector<std::string> CheckHome(const std::string& home) {
  std::vector<std::string> faults;
  if (auto report = FindNoCase(home, "TACCESS.ERR")) {
    std::ifstream in(*report, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    faults.push_back("store fault report: " + text.str());
  }
  auto check = [&faults](const std::string& file, const std::vector<std::string>& found) {
    for (const std::string& f : found) faults.push_back(fs::path(file).filename().string() + ": " + f);
  };
  for (const fs::path& path : FilesEnding(home, ".1CL")) {
    Type1Setup setup;
    if (ReadType1Setup(path.string(), setup) != 0) continue;
    const std::string name = setup.DbName.str();
    check(DataFileName(home, name), CheckDataFile(DataFileName(home, name), DataRecordSize));
    for (int k = 1; k <= MaxKeys; ++k)
      if (!setup.KeyPrompt[k - 1].empty())
        check(KeyIndexName(home, name, k),
              CheckIndexFile(KeyIndexName(home, name, k), Type1KeyLength(setup, k), true));
  }
  for (const fs::path& path : FilesEnding(home, ".2CL")) {
    Type2Setup setup;
    if (ReadType2Setup(path.string(), setup) != 0) continue;
    const std::string name = setup.DbName.str();
    const size_t before = faults.size();
    check(DataFileName(home, name), CheckDataFile(DataFileName(home, name), DataRecordSize));
    const std::vector<Type2KeyField> keys = Type2KeyFields(setup);
    for (size_t k = 1; k <= keys.size(); ++k)
      check(KeyIndexName(home, name, int(k)),
            CheckIndexFile(KeyIndexName(home, name, int(k)), Type2KeyLength(setup, keys[k - 1]), true));
    if (FindNoCase(home, fs::path(OwnerIndexName(home, name)).filename().string()))
      check(OwnerIndexName(home, name), CheckIndexFile(OwnerIndexName(home, name), MaxKeyLen, true));
    // The links are read through the store, whose faults would end this
    // program: only over files the checker found sound.
    if (faults.size() == before) CheckType2Links(home, setup, faults);
  }
  for (const fs::path& path : FilesEnding(home, ".3CL")) {
    Type3Setup setup;
    if (ReadType3Setup(path.string(), setup) != 0) continue;
    DbfTable table;
    OpenDbfFile(table, Type3TablePath(setup, home));
    if (!table.DbfOpen || table.countPastEnd) {
      faults.push_back(path.filename().string() + ": table no longer sound: " + table.Type3ErrorText);
      continue;
    }
    const std::string name = Type3ShortName(setup.DbfPath.str());
    int k = 0;
    for (int i = 1; i <= table.UsedFields && k < MaxKeys; ++i) {
      if (!IsKeyHandling(setup.Fields[i - 1].Handling)) continue;
      const std::string index = Type3KeyIndexName(home, name, ++k);
      check(index, CheckIndexFile(index, Type3KeyLength(table, i), true));
    }
    const std::string owner = Type3OwnerIndexName(home, name);
    if (FindNoCase(home, fs::path(owner).filename().string())) check(owner, CheckIndexFile(owner, MaxKeyLen, true));
    CloseDbfFile(table);
  }
  return faults;
}

// ---- The keys -------------------------------------------------------------------

// What the door waits for, told from the line its cursor is on.
enum class Prompt { Unknown, Menu, SaveOrEdit, ConfirmEdit, ConfirmKill, LineNumber, Continue, Search, Start, Field };

Prompt PromptOf(const std::string& line) {
  auto has = [&line](const char* text) { return line.find(text) != std::string::npos; };
  if (has("Selection")) return Prompt::Menu;
  if (has("Press (S)ave")) return Prompt::SaveOrEdit;
  if (has("Press (E) to Edit")) return Prompt::ConfirmEdit;
  if (has("Press (K) to Kill")) return Prompt::ConfirmKill;
  if (has("Enter Ln#")) return Prompt::LineNumber;
  if (has("Press Enter to Continue")) return Prompt::Continue;
  if (has("Input :")) return Prompt::Search;
  if (has("Begining :")) return Prompt::Start;
  if (has(" :")) return Prompt::Field;
  return Prompt::Unknown;
}

// The caller's current line: the output after its last line end, with colour
// sequences left out and backspaces applied.
std::string CurrentLine(const std::string& output) {
  const std::string tail = Tail(output, 800);
  std::string line;
  for (size_t i = 0; i < tail.size(); ++i) {
    const char c = tail[i];
    if (c == Esc && i + 1 < tail.size() && tail[i + 1] == '[') {
      i += 2;
      while (i < tail.size() && !isalpha(static_cast<unsigned char>(tail[i]))) ++i;
    } else if (c == '\n' || c == '\f') {
      line.clear();
    } else if (c == '\b') {
      if (!line.empty()) line.pop_back();
    } else if (c != '\r') {
      line += c;
    }
  }
  return line;
}

// Seeded random keys, weighted towards what the menus and prompts take.
class Monkey {
 public:
  // menuKeys: the keys taken at menus, as often as they appear in it.
  Monkey(uint32_t seed, bool local, bool telnet, std::string menuKeys)
      : rng_(seed), local_(local), telnet_(telnet), menuKeys_(std::move(menuKeys)) {}

  struct Burst {
    std::string keys;
    bool raw = false;    // straight onto the wire (telnet commands)
    bool local = false;  // typed on the sysop's keyboard
  };

  // Mostly keys that fit the prompt, otherwise anything.
  Burst Next(Prompt prompt) {
    Burst b;
    if (prompt != Prompt::Unknown && Number(0, 99) < 65) {
      b.keys = Fitting(prompt);
    } else {
      b.keys = Any(b.raw);
    }
    // Now and then the sysop types during a caller's session.
    if (!local_ && Number(0, 40) == 0) {
      b.local = true;
      b.raw = false;
      b.keys = Pick({"\r", "D", "1", "q", "B", "n", "SMITH\r"});
    }
    return Finished(b);
  }

  // Far more keys than the driver's queue holds, typed at once.
  Burst Flood() {
    Burst b;
    const size_t size = size_t(Number(1000, 3000));
    while (b.keys.size() < size) b.keys += Number(0, 2) ? MenuKeys() : Special();
    return Finished(b);
  }

  int Number(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

 private:
  std::string Fitting(Prompt prompt) {
    switch (prompt) {
      case Prompt::Menu: return std::string(1, menuKeys_[size_t(Number(0, int(menuKeys_.size()) - 1))]);
      case Prompt::SaveOrEdit: return Pick({"S", "S", "s", "S", "S", "E", "e", std::string(1, Esc)});
      case Prompt::ConfirmEdit: return Pick({"E", "e", "E", "E", "E", std::string(1, Esc)});
      case Prompt::ConfirmKill: return Pick({"K", "k", "K", "K", "K", std::string(1, Esc)});
      case Prompt::LineNumber:
        return Number(0, 9) < 7 ? std::to_string(Number(1, 22)) + "\r" : Pick({"\r", std::string(1, Esc)});
      case Prompt::Continue: return Pick({"\r", "\r", "\r", "\r", std::string(1, Esc)});
      case Prompt::Search: return Text();
      case Prompt::Start: return Number(0, 1) ? std::string("\r") : Text();
      case Prompt::Field: return FieldText();
      case Prompt::Unknown: break;
    }
    return "\r";
  }

  std::string Any(bool& raw) {
    std::string keys;
    const int kind = Weighted({30, 14, 8, 8, 8, 10, 3, 6, 7, 2, 1, 2});
    switch (kind) {
      case 0: keys = MenuKeys(); break;
      case 1: keys = Pick({"\r", "\r", "\r", "\r\n", "\n", "\r\r"}); break;
      case 2: keys = std::string(1, Esc); break;
      case 3: keys = std::to_string(Number(0, 25)) + (Number(0, 3) ? "\r" : ""); break;
      case 4: keys = Answer(); break;
      case 5: keys = Text(); break;
      case 6: keys = std::string(size_t(Number(1, 6)), Number(0, 1) ? '\b' : '\x7f'); break;
      case 7: keys = Junk(Number(1, 8)); break;
      case 8: keys = Special(); break;
      case 9:  // a long burst: many keys typed ahead without waiting
        for (int n = Number(40, 400); n > 0; n -= 1) keys += Number(0, 4) ? MenuKeys() : Junk(1);
        break;
      case 10: keys = Number(0, 1) ? "x" : "X"; break;

      case 11:
        if (telnet_) {
          // A telnet command: the door must consume it, never take it as keys.
          keys = Pick({std::string("\xff\xfb\x01", 3), std::string("\xff\xfd\x18", 3), std::string("\xff\xf4", 2),
                         std::string("\xff\xf1", 2), std::string("\xff\xfa\x18\x00xterm\xff\xf0", 10)});
          raw = true;
        } else {
          keys = MenuKeys();
        }
        break;
    }
    return keys;
  }


  Burst Finished(Burst b) {
    // An XOFF holds the door's output until the next key, as flow control
    // must: a burst never ends with one.
    if (!local_ && !b.keys.empty() && b.keys.back() == Xoff) b.keys += MenuKeys();
    return b;
  }

  int Weighted(std::initializer_list<int> weights) {
    std::discrete_distribution<int> d(weights.begin(), weights.end());
    return d(rng_);
  }
  std::string Pick(std::initializer_list<std::string> choices) {
    return *(choices.begin() + Number(0, int(choices.size()) - 1));
  }
  std::string MenuKeys() {
    static const std::string letters = "ABCDEFQSPHKabcdefqsphk12345?ZzEeDdBb";
    std::string keys;
    for (int n = Number(1, 3); n > 0; --n) keys += letters[size_t(Number(0, int(letters.size()) - 1))];
    return keys;
  }
  std::string Answer() {
    static const std::string answers = "YNSEKynsek";
    return std::string(1, answers[size_t(Number(0, int(answers.size()) - 1))]);
  }
  std::string Text() {
    static const char* const words[] = {"SMITH",  "modem",      "Springfield", "MODEM+GOOD", "+JOHN", "SMITH+",
                                        "Oak Grove", "$45",      "12/31/1999",  "a",          "ZZZZZZ", " ",
                                        "Monitors", "2400 baud", "MARK THOMPSON", "555-0100", "+",      "100"};
    std::string text = words[Number(0, int(std::size(words)) - 1)];
    if (Number(0, 5) == 0) text = std::string(size_t(Number(30, 120)), static_cast<char>('A' + Number(0, 25)));
    if (Number(0, 4) == 0) text += std::string(1, Esc);
    return text + (Number(0, 3) ? "\r" : "");
  }
  // A value for an add or edit: mostly one that is kept.
  std::string FieldText() {
    const int roll = Number(0, 99);
    if (roll < 3) return std::string(1, Esc);
    if (roll < 10) return "\r";
    if (roll < 14) return std::string(size_t(Number(20, 90)), static_cast<char>('a' + Number(0, 25))) + "\r";
    static const char* const values[] = {"Jo",        "Modem, 2400", "Springfield", "$5",   "Good",   "Works",
                                         "Oak Grove", "555-0100",    "ZZ TOP",      "aaa",  "Mark",   "Cards",
                                         "12345678901234567890123456789", "MODEM",  "x",    "Q",      "Input"};
    return std::string(values[Number(0, int(std::size(values)) - 1)]) + "\r";
  }
  // Any byte but Ctrl-C, which ends the session.
  std::string Junk(int n) {
    std::string keys;
    while (int(keys.size()) < n) {
      const char c = static_cast<char>(Number(0, 255));
      if (c != CtrlC) keys += c;
    }
    return keys;
  }
  std::string Special() {
    switch (Number(0, 9)) {
      case 0: return std::string("\xff", 1);
      case 1: return std::string(1, static_cast<char>(227));
      case 2: return std::string(1, Xoff) + MenuKeys();  // flow control: the next key lets the door go on
      case 3: return std::string(1, CtrlK);
      case 4: return std::string(1, '\x02');  // Ctrl-B
      case 5: return std::string(1, '\0') + Junk(1);
      case 6: return Pick({"\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1bOA", "\x1b[5~", "\x1b[2J"});
      case 7: return std::string(1, '\t');
      case 8: return std::string(size_t(Number(2, 30)), '\r');
      default: return Junk(Number(8, 60));
    }
  }

  std::mt19937 rng_;
  bool local_, telnet_;
  std::string menuKeys_;
};

// ---- Plans ----------------------------------------------------------------------

enum class Ending {
  Exit,           // Escape and X until the door leaves
  CallerHangsUp,  // the caller closes the line
  SysopHangsUp,   // Alt-H on the sysop's keyboard
  ControlC,
  Inactivity,     // no key for longer than the limit
  TimeLimit,      // the caller's minutes run out
};

constexpr int Local = -1;  // the sysop at the local keyboard, no drop file

struct Plan {
  const char* name;
  uint32_t seed;
  const char* program;
  int level;  // the caller's security level, or Local
  bool ansi;
  int keys;
  Ending ending;
  Endpoint endpoint = Endpoint::Socketpair;
  std::vector<std::string> args = {};
  std::string first = "MARK", last = "THOMPSON";  // owns demo records of both Type 2 databases
  int minutes = 90;
  std::string clockStart = "2026-12-12T10:00:00";
  std::string menuKeys = "DDDDdAAAaEEEeKKKkBBbSSs123PpHQq?C";
};

std::ostream& operator<<(std::ostream& out, const Plan& plan) { return out << plan.name; }

const Plan Plans[] = {
    {"EditorUart", 1001, "fenk", 100, true, 900, Ending::Exit},
    {"EditorFossil", 1002, "fenkfos", 100, false, 900, Ending::Exit},
    {"WriterUart", 1003, "fenk", 20, false, 800, Ending::CallerHangsUp},
    {"WriterFossilAnsi", 1004, "fenkfos", 20, true, 800, Ending::Exit},
    {"ReaderUart", 1005, "fenk", 10, true, 600, Ending::Exit},
    {"ReaderFossil", 1006, "fenkfos", 10, false, 600, Ending::CallerHangsUp},
    {"BelowType2Uart", 1007, "fenk", 5, false, 400, Ending::Exit},
    {"BelowEverythingFossil", 1008, "fenkfos", 0, true, 300, Ending::Exit},
    {"SysopLocalUart", 1009, "fenk", Local, true, 900, Ending::Exit},
    {"SysopLocalFossil", 1010, "fenkfos", Local, false, 700, Ending::Exit},
    {"EditorTelnet", 1011, "fenk", 100, true, 700, Ending::SysopHangsUp, Endpoint::Telnet},
    {"WriterTelnetFossil", 1012, "fenkfos", 20, false, 600, Ending::Exit, Endpoint::Telnet},
    {"EditorStdio", 1013, "fenk", 100, false, 600, Ending::Exit, Endpoint::Stdio},
    {"WriterPty", 1014, "fenk", 20, true, 500, Ending::CallerHangsUp, Endpoint::Pty},
    {"EditorPtyFossil", 1015, "fenkfos", 100, true, 500, Ending::Exit, Endpoint::Pty},
    {"StartInSwapsUart", 1016, "fenk", 100, false, 800, Ending::Exit, Endpoint::Socketpair, {"SWAPS.2"}},
    {"StartInMembersFossil", 1017, "fenkfos", 20, true, 700, Ending::CallerHangsUp, Endpoint::Socketpair,
     {"/M", "members.2"}},
    {"StartInFilesUart", 1018, "fenk", 10, false, 500, Ending::Exit, Endpoint::Socketpair, {"FILES.1"}},
    {"NewCallerUart", 1019, "fenk", 20, false, 800, Ending::Exit, Endpoint::Socketpair, {}, "NED", "NEWCOMER"},
    {"CtrlCAtTheEnd", 1020, "fenk", 100, true, 500, Ending::ControlC},
    {"InactivityLimit", 1021, "fenkfos", 20, true, 400, Ending::Inactivity},
    {"TimeLimit", 1022, "fenk", 100, false, 400, Ending::TimeLimit, Endpoint::Socketpair, {}, "MARK", "THOMPSON",
     12},
    {"SysopLocalInSwaps", 1023, "fenk", Local, false, 700, Ending::Exit, Endpoint::Socketpair, {"SWAPS.2"}},
    {"PastMidnightFossil", 1024, "fenkfos", 100, true, 800, Ending::Exit, Endpoint::Socketpair, {}, "MARK",
     "THOMPSON", 90, "2026-12-31T23:50:00"},
    {"PastMidnightSysop", 1025, "fenk", Local, false, 800, Ending::Exit, Endpoint::Socketpair, {}, "MARK",
     "THOMPSON", 90, "2026-12-31T23:50:00"},
    {"KillerInSwaps", 1026, "fenk", 100, false, 1500, Ending::Exit, Endpoint::Socketpair, {"SWAPS.2"}, "MARK",
     "THOMPSON", 90, "2026-12-12T10:00:00", "KKKKKKKKkKKKKKKKKKKKKKKKKKKKKKKAADDEB"},
    {"KillerOwnRecords", 1027, "fenkfos", 20, true, 1000, Ending::Exit, Endpoint::Socketpair, {}, "MARK",
     "THOMPSON", 90, "2026-12-12T10:00:00", "KKKKKKKKKKKKKKKKKKKKkAAAAAaEEEEEeDEEB"},
    {"EditorChangesKeys", 1028, "fenk", 100, true, 1200, Ending::Exit, Endpoint::Socketpair, {"MEMBERS.2"}, "MARK",
     "THOMPSON", 90, "2026-12-12T10:00:00", "EEEEEEEEEeeAAAAAKKDB12"},
};

// ---- The run ----------------------------------------------------------------------

class DoorMonkeyTest : public ::testing::TestWithParam<Plan> {
 protected:
  // One demo home made with fenkdemo; every plan works on a copy.
  static void SetUpTestSuite() {
    InitRecordStore();
    char pattern[] = "/tmp/fenk-monkey-demo-XXXXXX";
    if (!mkdtemp(pattern)) return;
    demoHome_ = new std::string(std::string(pattern) + "/home");
    const std::string command =
        std::string(FENK_BINARY_DIR) + "/src/door/demo/fenkdemo " + *demoHome_ + " >/dev/null";
    if (std::system(command.c_str()) != 0) demoHome_->clear();
  }
  static void TearDownTestSuite() {
    if (demoHome_) fs::remove_all(fs::path(*demoHome_).parent_path());
    delete demoHome_;
    demoHome_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(demoHome_ && !demoHome_->empty()) << "fenkdemo could not make the demo home";
    char pattern[] = "/tmp/fenk-monkey-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    fs::copy(*demoHome_, home_, fs::copy_options::recursive);
  }
  void TearDown() override {
    session_.reset();
    if (!home_.empty()) fs::remove_all(home_);
  }

  const Plan& plan() const { return GetParam(); }
  // FENK_MONKEY_SEED_OFFSET moves every seed, for longer soaks by hand.
  uint32_t seed() const {
    const char* offset = std::getenv("FENK_MONKEY_SEED_OFFSET");
    return plan().seed + (offset ? static_cast<uint32_t>(std::strtoul(offset, nullptr, 10)) : 0u);
  }
  bool local() const { return plan().level == Local; }

  void StartSession() {
    SessionOptions o;
    o.program = plan().program;
    o.home = home_;
    o.args = plan().args;
    o.endpoint = plan().endpoint;
    o.timeoutMs = 30000;
    o.clockStart = plan().clockStart;
    if (local()) {
      o.dropFile.reset();
    } else {
      o.dropFile = DropFile{};
      o.dropFile->firstName = plan().first;
      o.dropFile->lastName = plan().last;
      o.dropFile->level = std::to_string(plan().level);
      o.dropFile->graphics = plan().ansi ? "1" : "0";
      o.dropFile->minutes = std::to_string(plan().minutes);
    }
    session_ = std::make_unique<CallerSession>(o);
  }

  // The door looks for a request for its screen before each idle wait of up
  // to 50 ms of real time; a clock command of no time wakes it at once.
  template <typename Ask>
  auto Nudged(Ask ask) {
    std::atomic<bool> answered{false};
    std::thread nudge([this, &answered] {
      for (int ms = 1; ms <= 32 && !answered; ms *= 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        if (!answered) session_->advanceClockNow(std::chrono::milliseconds(0));
      }
    });
    auto result = ask();
    answered = true;
    nudge.join();
    return result;
  }

  // The prompt the door waits at.
  Prompt CurrentPrompt() {
    CallerSession& s = *session_;
    if (!local()) return PromptOf(CurrentLine(s.rawReceived()));
    const test::LocalScreen screen = Nudged([&s] { return s.localScreen(); });
    return PromptOf(screen.Row(screen.cursorRow));
  }

  // Returns once the door waits for input (true) or has ended (false).
  bool Settle() {
    return Nudged([this] { return session_->waitForInput(); });
  }

  void Send(const Monkey::Burst& b) {
    CallerSession& s = *session_;
    const bool fromSysop = local() || b.local;
    if (fromSysop)
      s.typeLocal(b.keys);
    else if (b.raw)
      s.typeRaw(b.keys);
    else
      s.type(b.keys);
    Remember((fromSysop ? "local " : "") + Printable(b.keys));
    keysSent_ += int(b.keys.size());
    // A pty passes keys on a moment later than a socket: they must be there
    // before the door is asked whether it waits for input.
    if (plan().endpoint == Endpoint::Pty) std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  void Send(const std::string& keys) { Send(Monkey::Burst{keys}); }

  void MoveClock(std::chrono::milliseconds by) {
    Remember("clock +" + std::to_string(by.count()) + " ms");
    if (Settle()) session_->advanceClockNow(by);
  }

  void Remember(const std::string& what) {
    recent_.push_back(what);
    if (recent_.size() > 40) recent_.pop_front();
  }

  // What a failure shows: the plan, its seed, the last keys and the end of
  // what the caller got.
  std::string Story() {
    CallerSession& s = *session_;
    std::string story = std::string("plan ") + plan().name + ", seed " + std::to_string(seed()) + ", " +
                        std::to_string(keysSent_) + " keys sent; the last bursts:\n";
    for (const std::string& burst : recent_) story += "  [" + burst + "]\n";
    story += "exit code " + std::to_string(s.exitCode()) + "; the end of the caller's output:\n" +
             Printable(Tail(s.rawReceived(), 1500)) + "\n";
    const std::string err = s.stderrText();
    if (!err.empty()) story += "standard error:\n" + Tail(err, 4000) + "\n";
    return story;
  }

  // The door has ended: cleanly, without a sanitizer report, files sound.
  void CheckEnded() {
    CallerSession& s = *session_;
    const int code = s.waitForExit();
    const std::string err = s.stderrText();
    EXPECT_EQ(code, 0) << "the door ended with " << code << (code == -1 ? " (a signal, or it did not end)" : "");
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << "a sanitizer report";
    EXPECT_EQ(err.find("runtime error:"), std::string::npos) << "a sanitizer report";
    const std::vector<std::string> faults = CheckHome(home_);
    EXPECT_TRUE(faults.empty()) << "faults in the files:\n" << ::testing::PrintToString(faults);
  }

  // Brings the door to its end as the plan says: a hang-up or Ctrl-C comes
  // right after a last burst, while the door may still be busy with it.
  void End(Monkey& monkey) {
    CallerSession& s = *session_;
    Remember("-- ending --");
    switch (plan().ending) {
      case Ending::CallerHangsUp:
        Send(monkey.Next(CurrentPrompt()));
        s.hangUp();
        break;
      case Ending::SysopHangsUp:
        Send(monkey.Next(CurrentPrompt()));
        s.typeLocal("\x1bh");
        break;
      case Ending::ControlC:
        Send(monkey.Next(CurrentPrompt()).keys + CtrlC);
        break;
      case Ending::Inactivity:
        MoveClock(std::chrono::minutes(6));
        EXPECT_TRUE(s.waitFor("Input Time limit exceeded!"));
        break;
      case Ending::TimeLimit:
        // Enter at every step, so that no single input waits long enough
        // for the inactivity limit.
        for (int step = 0; step < plan().minutes + 5 && Settle(); ++step) {
          MoveClock(std::chrono::minutes(1));
          if (Settle()) Send("\r");
        }
        EXPECT_TRUE(s.waitFor("Time limit exceeded!"));
        break;
      case Ending::Exit:
        break;
    }
    // Whatever is left: Escape out of any input, then X at a menu.
    for (int round = 0; round < 60 && Settle(); ++round) Send(round % 2 == 0 ? std::string(1, Esc) : "x");
    EXPECT_FALSE(s.running()) << "the door did not leave";
  }

  void Soak() {
    Monkey monkey(seed(), local(), plan().endpoint == Endpoint::Telnet, plan().menuKeys);
    int64_t clockMoved = 0;  // ms in this session
    const int64_t clockLimit = int64_t(plan().minutes - 15) * 60000;
    StartSession();
    int sessions = 1;
    // Once in every plan, a flood (not counted in the plan's keys).
    int floodAt = monkey.Number(plan().keys / 5, plan().keys * 4 / 5);
    while (keysSent_ < plan().keys) {
      if (!Settle()) {
        // The door left (an X at a menu, say): it must have done so cleanly;
        // the next caller comes in on the same files.
        CheckEnded();
        if (HasFailure()) return;
        ASSERT_LT(++sessions, 100);
        Remember("-- door ended, new session --");
        StartSession();
        clockMoved = 0;
        continue;
      }
      if (HasFailure()) return;
      if (keysSent_ >= floodAt) {
        const Monkey::Burst flood = monkey.Flood();
        Send(flood);
        keysSent_ -= int(flood.keys.size());
        floodAt = plan().keys;
        continue;
      }
      Send(monkey.Next(CurrentPrompt()));
      if (monkey.Number(0, 30) == 0) {
        const int64_t ms = monkey.Number(0, 5) == 0 ? monkey.Number(60000, 150000) : monkey.Number(200, 30000);
        if (clockMoved + ms < clockLimit) {
          clockMoved += ms;
          MoveClock(std::chrono::milliseconds(ms));
        }
      }
    }
    if (Settle()) End(monkey);
    CheckEnded();
  }

  static std::string* demoHome_;
  std::string home_;
  std::unique_ptr<CallerSession> session_;
  std::deque<std::string> recent_;
  int keysSent_ = 0;
};

std::string* DoorMonkeyTest::demoHome_ = nullptr;

TEST_P(DoorMonkeyTest, RandomKeysNeverCrashTheDoorOrDamageItsFiles) {
  Soak();
  if (HasFailure() && session_) ADD_FAILURE() << Story();
}

// A NUL byte from the sysop's terminal (Ctrl-Space) once came out of the
// console as a lone 0, the first half of an extended key: the terminal then
// waited on the keyboard alone for the second half, and a caller who hung up
// meanwhile left the door holding the node.
TEST(NulFromTheSysopsKeyboard, DoesNotHoldTheDoorWhenTheCallerHangsUp) {
  char pattern[] = "/tmp/fenk-monkey-nul-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string home = pattern;
  ASSERT_EQ(WriteTitleFile(home + "/FENK.TTL", "Springfield Computer Club BBS"), 0);
  {
    SessionOptions options;
    options.home = home;
    options.timeoutMs = 5000;
    CallerSession s(options);
    ASSERT_TRUE(s.waitFor("Selection:"));
    s.typeLocal(std::string(1, '\0'));
    s.hangUp();
    EXPECT_EQ(s.waitForExit(), 0);
  }
  fs::remove_all(home);
}

INSTANTIATE_TEST_SUITE_P(Plans, DoorMonkeyTest, ::testing::ValuesIn(Plans),
                         [](const ::testing::TestParamInfo<Plan>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace fenk
