// The dBase layer against three independent dBase libraries, the Debian
// packages libdbd-xbase-perl (Perl XBase), python3-dbf and python3-dbfread:
//   - tables written by XBase and python-dbf read as dbfread reads them;
//   - tables those peers wrote, edited by the layer, read back by all of them;
//   - versions the layer does not take are refused without touching the file.
// The peers run as the scripts in tests/dbase/peers (see their headers); they
// pass bytes as hex, so nothing is lost to text decoding on the way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbase/dbf_format.h"
#include "dbase/dbf_table.h"
#include "platform/clock.h"

extern char** environ;

namespace fenk {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Bytes, hex and files

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string RightTrimmed(const std::string& text) {
  const size_t last = text.find_last_not_of(' ');
  return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : RightTrimmed(text.substr(first));
}

// Memo text of n bytes in numbered CR LF lines, so that a misplaced block
// shows up as a wrong line number.
std::string MemoLines(size_t n, const std::string& tag) {
  std::string text;
  for (int line = 1; text.size() < n; ++line) {
    char number[16];
    std::snprintf(number, sizeof number, "%04d", line);
    text += tag + " line " + number + ": the quick brown fox jumps over the lazy dog.\r\n";
  }
  return text.substr(0, n);
}

// ---------------------------------------------------------------------------
// A small JSON reader for the peers' output (objects, arrays, strings,
// numbers kept as text, true, false, null).

struct Json {
  enum Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Null;
  bool boolean = false;
  std::string text;  // a string's value, or a number as written
  std::vector<Json> items;
  std::vector<std::string> keys;  // an object's member names, parallel to items

  const Json& at(const std::string& key) const {
    if (kind != Object) throw std::runtime_error("JSON: not an object, wanted member " + key);
    for (size_t i = 0; i < keys.size(); ++i)
      if (keys[i] == key) return items[i];
    throw std::runtime_error("JSON: no member " + key);
  }
  const Json& at(size_t i) const {
    if (kind != Array || i >= items.size()) throw std::runtime_error("JSON: no element " + std::to_string(i));
    return items[i];
  }
  size_t size() const { return items.size(); }
  long number() const {
    if (kind != Number) throw std::runtime_error("JSON: not a number");
    return std::stol(text);
  }
  // Strings as they are, null as "null" (never a hex text or a number).
  std::string value() const {
    if (kind == Null) return "null";
    if (kind != String) throw std::runtime_error("JSON: not a string");
    return text;
  }
};

class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : s_(text) {}

  Json Document() {
    Json v = Value();
    Space();
    if (pos_ != s_.size()) Fail("text after the value");
    return v;
  }

 private:
  [[noreturn]] void Fail(const std::string& why) {
    throw std::runtime_error("JSON: " + why + " at " + std::to_string(pos_));
  }
  void Space() {
    while (pos_ < s_.size() && std::strchr(" \t\r\n", s_[pos_]) != nullptr) ++pos_;
  }
  bool Take(char c) {
    Space();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  void Expect(char c) {
    if (!Take(c)) Fail(std::string("expected ") + c);
  }
  bool Word(const char* word) {
    const size_t n = std::strlen(word);
    if (s_.compare(pos_, n, word) != 0) return false;
    pos_ += n;
    return true;
  }
  std::string StringBody() {
    Expect('"');
    std::string out;
    while (pos_ < s_.size() && s_[pos_] != '"') {
      char c = s_[pos_++];
      if (c == '\\') {
        if (pos_ >= s_.size()) Fail("bad escape");
        c = s_[pos_++];
        switch (c) {
          case 'n': c = '\n'; break;
          case 'r': c = '\r'; break;
          case 't': c = '\t'; break;
          case 'b': c = '\b'; break;
          case 'f': c = '\f'; break;
          case 'u': {
            const unsigned long code = std::stoul(s_.substr(pos_, 4), nullptr, 16);
            if (code > 0x7F) Fail("non-ASCII escape");
            pos_ += 4;
            c = char(code);
            break;
          }
          default: break;  // \" \\ \/
        }
      }
      out += c;
    }
    Expect('"');
    return out;
  }
  Json Value() {
    Space();
    Json v;
    if (pos_ >= s_.size()) Fail("missing value");
    const char c = s_[pos_];
    if (c == '{') {
      v.kind = Json::Object;
      ++pos_;
      if (Take('}')) return v;
      do {
        Space();
        v.keys.push_back(StringBody());
        Expect(':');
        v.items.push_back(Value());
      } while (Take(','));
      Expect('}');
    } else if (c == '[') {
      v.kind = Json::Array;
      ++pos_;
      if (Take(']')) return v;
      do v.items.push_back(Value());
      while (Take(','));
      Expect(']');
    } else if (c == '"') {
      v.kind = Json::String;
      v.text = StringBody();
    } else if (Word("true")) {
      v.kind = Json::Bool;
      v.boolean = true;
    } else if (Word("false")) {
      v.kind = Json::Bool;
    } else if (Word("null")) {
      v.kind = Json::Null;
    } else {
      const size_t start = pos_;
      while (pos_ < s_.size() && std::strchr("+-.0123456789eE", s_[pos_]) != nullptr) ++pos_;
      if (pos_ == start) Fail("unexpected character");
      v.kind = Json::Number;
      v.text = s_.substr(start, pos_ - start);
    }
    return v;
  }

  const std::string& s_;
  size_t pos_ = 0;
};

// ---------------------------------------------------------------------------
// Running the peers

struct RunResult {
  int status = -1;
  std::string out, err;
};

std::string CommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& a : args) line += (line.empty() ? "" : " ") + a;
  return line;
}

// Runs a program (found on PATH) with stdout and stderr in files of dir.
RunResult RunProgram(const std::vector<std::string>& args, const fs::path& dir) {
  RunResult r;
  const fs::path outPath = dir / "peer.stdout";
  const fs::path errPath = dir / "peer.stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    r.err = "cannot start " + args[0] + ": " + std::strerror(rc);
    return r;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = ReadBytes(outPath);
  r.err = ReadBytes(errPath);
  return r;
}

std::string LastLine(const std::string& text) {
  const std::string t = text.substr(0, text.find_last_not_of("\r\n") + 1);
  const size_t nl = t.find_last_of('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

// The interpreters that have the peers: a Python 3 with dbf and dbfread, a
// Perl with XBase and JSON::PP. FENK_PYTHON names another Python to try
// first (the Debian modules live in /usr/bin/python3's path, which another
// python3 earlier on PATH may not share).
struct Interpreters {
  std::string python, perl;
  std::string problem;  // empty when both were found
};

const Interpreters& FindInterpreters(const fs::path& dir) {
  static const Interpreters found = [&dir] {
    Interpreters in;
    std::vector<std::string> pythons;
    if (const char* p = std::getenv("FENK_PYTHON")) pythons.push_back(p);
    pythons.push_back("/usr/bin/python3");
    pythons.push_back("python3");
    std::string tried;
    for (const std::string& p : pythons) {
      const RunResult r = RunProgram({p, "-c", "import dbf, dbfread"}, dir);
      if (r.status == 0) {
        in.python = p;
        break;
      }
      tried += "\n  " + p + ": " + LastLine(r.err);
    }
    if (in.python.empty())
      in.problem += "No Python 3 with the modules dbf and dbfread (Debian packages python3-dbf and "
                    "python3-dbfread, installed by scripts/deps.sh; FENK_PYTHON may name the "
                    "interpreter). Tried:" + tried + "\n";
    const RunResult r = RunProgram({"perl", "-MXBase", "-MJSON::PP", "-e", "1"}, dir);
    if (r.status == 0)
      in.perl = "perl";
    else
      in.problem += "No perl with the modules XBase and JSON::PP (Debian package libdbd-xbase-perl, "
                    "installed by scripts/deps.sh): " + LastLine(r.err) + "\n";
    return in;
  }();
  return found;
}

fs::path PeerScript(const char* name) { return fs::path(FENK_SOURCE_DIR) / "tests" / "dbase" / "peers" / name; }

// ---------------------------------------------------------------------------
// Table recipes: what a peer is asked to write

struct FieldDef {
  std::string name;
  char type;
  int length;
  int decimals;
};

// A value as the peer's API takes it; none is the peer's empty value.
using Text = std::optional<std::string>;

struct RecipeRecord {
  bool deleted = false;
  std::vector<Text> values;
};

enum class Writer { XBase, PyDbf };

std::string WriterName(Writer w) { return w == Writer::XBase ? "XBase" : "PyDbf"; }

std::string RecipeJson(const std::string& table, int version, const std::vector<FieldDef>& fields,
                       const std::vector<RecipeRecord>& records) {
  std::ostringstream j;
  j << "{\"table\":\"" << table << "\",\"version\":" << version << ",\"fields\":[";
  for (size_t i = 0; i < fields.size(); ++i)
    j << (i ? "," : "") << "{\"name\":\"" << fields[i].name << "\",\"type\":\"" << fields[i].type
      << "\",\"length\":" << fields[i].length << ",\"decimals\":" << fields[i].decimals << "}";
  j << "],\"records\":[";
  for (size_t r = 0; r < records.size(); ++r) {
    j << (r ? "," : "") << "{\"deleted\":" << (records[r].deleted ? "true" : "false") << ",\"values\":[";
    for (size_t i = 0; i < records[r].values.size(); ++i) {
      const Text& v = records[r].values[i];
      j << (i ? "," : "") << (v ? "\"" + Hex(*v) + "\"" : std::string("null"));
    }
    j << "]}";
  }
  j << "]}";
  return j.str();
}

// The layout of a table file, read from its bytes (independently of the
// layer under test), for patching and comparing records.
struct FileLayout {
  int headerLength = 0;
  int recordLength = 0;
  int32_t count = 0;
  std::vector<int> start, length;  // per field, 0-based
};

FileLayout LayoutOf(const std::string& file) {
  FileLayout l;
  const auto* b = reinterpret_cast<const uint8_t*>(file.data());
  l.count = int32_t(dbf::Get32(b + dbf::RecordCountOffset));
  l.headerLength = dbf::Get16(b + dbf::HeaderLengthOffset);
  l.recordLength = dbf::Get16(b + dbf::RecordLengthOffset);
  int position = 1;
  for (size_t d = dbf::HeaderSize; d < file.size() && b[d] != dbf::Terminator; d += dbf::DescriptorSize) {
    l.start.push_back(position);
    l.length.push_back(b[d + dbf::LengthOffset]);
    position += b[d + dbf::LengthOffset];
  }
  return l;
}

std::string RecordBytes(const std::string& file, const FileLayout& l, int n) {
  const size_t at = size_t(l.headerLength) + size_t(n - 1) * size_t(l.recordLength);
  return at + size_t(l.recordLength) <= file.size() ? file.substr(at, size_t(l.recordLength)) : std::string();
}

// Bytes a peer's API cannot write ("*" overflow stars, a zero date) are put
// into its table directly. record and field are 1-based.
struct Cell {
  int record;
  int field;
  std::string bytes;
};

void PatchCell(std::string& file, const Cell& c) {
  const FileLayout l = LayoutOf(file);
  ASSERT_EQ(c.bytes.size(), size_t(l.length.at(size_t(c.field - 1))));
  const size_t at = size_t(l.headerLength) + size_t(c.record - 1) * size_t(l.recordLength) +
                    size_t(l.start[size_t(c.field - 1)]);
  file.replace(at, c.bytes.size(), c.bytes);
}

// The 32n + 34 header form: a 00h after the 0Dh terminator, counted in the
// header length. Neither XBase nor python-dbf writes it, so it is made here
// from a peer's 32n + 33 table by that documented layout.
void AddHeaderByte(std::string& file) {
  const FileLayout l = LayoutOf(file);
  ASSERT_EQ(l.headerLength, 32 * int(l.start.size()) + 33);
  file.insert(size_t(l.headerLength), 1, '\0');
  auto* b = reinterpret_cast<uint8_t*>(file.data());
  dbf::Put16(b + dbf::HeaderLengthOffset, uint16_t(l.headerLength + 1));
}

// ---------------------------------------------------------------------------
// The tables

FieldDef C(const std::string& name, int length) { return {name, 'C', length, 0}; }
FieldDef N(const std::string& name, int length, int decimals) { return {name, 'N', length, decimals}; }
FieldDef D(const std::string& name) { return {name, 'D', 8, 0}; }
FieldDef L(const std::string& name) { return {name, 'L', 1, 0}; }
FieldDef M(const std::string& name) { return {name, 'M', 10, 0}; }

// 25 fields: the layer shows and edits the first 20; 21-25 are in the record.
std::vector<FieldDef> Fields25() {
  std::vector<FieldDef> f = {C("NAME", 20), N("AMOUNT", 10, 2), N("COUNT", 6, 0), D("SINCE"),
                             L("ACTIVE"),   C("CITY", 15),      N("RATE", 5, 3)};
  for (int i = 8; i <= 20; ++i) f.push_back(C("F" + std::to_string(i), 5));
  f.insert(f.end(), {C("F21", 6), N("F22", 4, 0), D("F23"), L("F24"), C("F25", 8)});
  return f;
}

RecipeRecord Row25(bool deleted, Text name, Text amount, Text count, Text since, Text active, Text city,
                   Text rate, const std::string& tag, Text f22, Text f23, Text f24) {
  RecipeRecord r{deleted, {name, amount, count, since, active, city, rate}};
  for (int i = 8; i <= 20; ++i) r.values.push_back(tag + std::to_string(i));
  r.values.insert(r.values.end(), {tag + "21x", f22, f23, f24, tag + " tail"});
  return r;
}

const Text none;

std::vector<RecipeRecord> Records25() {
  return {
      Row25(false, "Ann Smith", "1234.50", "42", "19960507", "T", "Boston", "1.250", "A", "17", "20240229", "T"),
      Row25(true, "Bob Jones", "-12.25", "-7", "20011231", "F", "Denver", "0.500", "B", "0", "19991231", "F"),
      // Empty number, date and logical values.
      Row25(false, "Cy Empty", none, none, none, none, "", none, "C", none, none, none),
      // Overflow stars and a zero date, patched in (StarsAndZeroDate).
      Row25(false, "Di Stars", none, "6", none, "Y", "Austin", "2.000", "D", none, "20000101", "N"),
      // cp437 letters above 7Fh.
      Row25(false, "Caf\x82 M\x81ller", "0.75", "100000", "20000101", "F", "K\x94ln", "9.999", "E", "9999",
            "19700101", "T"),
      Row25(true, "Fay Gone", "5.00", "5", "19800101", "T", "Miami", "0.001", "F", "1", none, none),
      Row25(false, "Gus Last", "99999.99", "-99999", "20991231", "F", "Seattle", "0.000", "G", "-999",
            "20240305", "F"),
  };
}

std::vector<Cell> StarsAndZeroDate() {
  return {{4, 2, "**********"}, {4, 4, "00000000"}, {4, 22, "****"}};
}

std::vector<FieldDef> MemoFields() {
  return {C("TITLE", 20), N("PRICE", 8, 2), D("ADDED"), L("INSTOCK"), M("NOTES"), M("REVIEW")};
}

std::vector<RecipeRecord> MemoRecords() {
  return {
      {false, {"Short memo", "12.50", "19960507", "T", "Short note\r\nsecond line\r\n", none}},
      {true, {"Gone", "1.00", none, "F", "memo of a deleted record\r\n", "x\r\n"}},
      // Over two block boundaries; a soft return (8Dh) and a cp437 letter.
      {false, {"Long", "3.25", "20240101", none, MemoLines(1300, "long"), "soft\x8Dreturn caf\x82\r\n"}},
      // Cut by the layer at its memo limit; 510 bytes plus the 1Ah pair fill
      // one dBASE III block exactly.
      {false, {"Longest", "0.00", "19991231", "F", MemoLines(6000, "big"), MemoLines(510, "full")}},
      // 504 bytes plus the dBASE IV block header fill one block exactly; the
      // memo written last ends the memo file.
      {false, {"Tail", "-0.50", none, "T", MemoLines(504, "iv"), "tail memo, not padded\r\n"}},
  };
}

std::vector<RecipeRecord> WithoutMemos(std::vector<RecipeRecord> records) {
  for (RecipeRecord& r : records)
    for (size_t i = 4; i < r.values.size(); ++i) r.values[i] = none;
  return records;
}

std::vector<RecipeRecord> FirstRecords(std::vector<RecipeRecord> records, std::vector<int> keep) {
  std::vector<RecipeRecord> out;
  for (int k : keep) out.push_back(records.at(size_t(k - 1)));
  return out;
}

// ---------------------------------------------------------------------------
// The fixture: a temporary directory per test, the virtual clock, the peers.

class PeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UseVirtualClock(platform::DateTime{2024, 3, 5, 10, 30, 0, 0, 2});
    // Directly under /tmp: the refusal texts hold the path and are cut to 60.
    char name[] = "/tmp/fenk_peer_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr) << std::strerror(errno);
    dir_ = name;
    const Interpreters& in = FindInterpreters(dir_);
    ASSERT_TRUE(in.problem.empty()) << in.problem;
    python_ = in.python;
    perl_ = in.perl;
  }

  // FENK_KEEP_PEER_FILES keeps a failed test's files for a look.
  void TearDown() override {
    if (dir_.empty()) return;
    if (HasFailure() && std::getenv("FENK_KEEP_PEER_FILES")) {
      std::cerr << "peer test files kept in " << dir_ << "\n";
      return;
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  fs::path Path(const std::string& name) const { return dir_ / name; }

  void RunPeer(const std::vector<std::string>& args, std::string* out = nullptr) {
    const RunResult r = RunProgram(args, dir_);
    ASSERT_EQ(r.status, 0) << CommandLine(args) << " failed:\n" << r.err;
    if (out) *out = r.out;
  }

  void PeerJson(const std::vector<std::string>& args, Json& json) {
    std::string out;
    ASSERT_NO_FATAL_FAILURE(RunPeer(args, &out));
    try {
      json = JsonReader(out).Document();
    } catch (const std::exception& e) {
      FAIL() << CommandLine(args) << ": " << e.what() << "\n" << out;
    }
  }

  void MakeTable(Writer w, const std::string& table, int version, const std::vector<FieldDef>& fields,
                 const std::vector<RecipeRecord>& records) {
    WriteBytes(Path("recipe.json"), RecipeJson(table, version, fields, records));
    if (w == Writer::XBase)
      RunPeer({perl_, PeerScript("xbase_peer.pl"), "make", dir_, "recipe.json"});
    else
      RunPeer({python_, PeerScript("pydbf_peer.py"), "make", dir_, "recipe.json"});
  }

  void DbfreadDump(const std::string& table, Json& json) {
    PeerJson({python_, PeerScript("dbfread_peer.py"), "dump", dir_, table}, json);
  }

  fs::path dir_;
  std::string python_, perl_;
};

// ---------------------------------------------------------------------------
// 1. The layer reads what the peers write, as dbfread reads it.

struct ReadCase {
  std::string name;
  Writer writer;
  int version;  // asked of XBase
  std::vector<FieldDef> fields;
  std::vector<RecipeRecord> records;
  std::vector<Cell> patches;
  bool extraHeaderByte;
  uint8_t fileVersion;   // what the peer wrote
  bool memoEndUnpadded;  // the memo file ends inside a block
};

std::vector<ReadCase> ReadCases() {
  const auto memos = MemoRecords();
  return {
      {"XBase03Fields25", Writer::XBase, 3, Fields25(), Records25(), StarsAndZeroDate(), false, 0x03, false},
      {"PyDbf03Fields25", Writer::PyDbf, 3, Fields25(), Records25(), StarsAndZeroDate(), false, 0x03, false},
      {"XBase83Memos", Writer::XBase, 3, MemoFields(), memos, {}, false, 0x83, true},
      {"PyDbf83Memos", Writer::PyDbf, 3, MemoFields(), memos, {}, false, 0x83, true},
      {"XBase8BMemos", Writer::XBase, 0x8B, MemoFields(), memos, {}, false, 0x8B, false},
      {"XBase43", Writer::XBase, 0x43, Fields25(), Records25(), StarsAndZeroDate(), false, 0x43, false},
      {"XBase83Header34", Writer::XBase, 3, MemoFields(), memos, {}, true, 0x83, true},
      {"XBase8BHeader34", Writer::XBase, 0x8B, MemoFields(), memos, {}, true, 0x8B, false},
      {"PyDbf03Header34", Writer::PyDbf, 3, Fields25(), Records25(), StarsAndZeroDate(), true, 0x03, false},
  };
}

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class PeerReadTest : public PeerTest, public ::testing::WithParamInterface<ReadCase> {};

// Where record n (1-based) of the recipe is in dbfread's lists.
const Json& DumpRow(const Json& dump, const std::vector<RecipeRecord>& records, int n) {
  size_t index = 0;
  for (int k = 1; k < n; ++k)
    if (records[size_t(k - 1)].deleted == records[size_t(n - 1)].deleted) ++index;
  return dump.at(records[size_t(n - 1)].deleted ? "deleted" : "live").at(index);
}

TEST_P(PeerReadTest, LayerReadsRecordsAndMemosAsDbfreadDoes) {
  const ReadCase& c = GetParam();
  const std::string name = "r.dbf";
  ASSERT_NO_FATAL_FAILURE(MakeTable(c.writer, name, c.version, c.fields, c.records));
  std::string file = ReadBytes(Path(name));
  ASSERT_GT(file.size(), size_t(dbf::HeaderSize));
  ASSERT_EQ(uint8_t(file[0]), c.fileVersion);
  for (const Cell& p : c.patches) ASSERT_NO_FATAL_FAILURE(PatchCell(file, p));
  if (c.extraHeaderByte) {
    ASSERT_NO_FATAL_FAILURE(AddHeaderByte(file));
  }
  WriteBytes(Path(name), file);
  if (c.memoEndUnpadded) {
    EXPECT_NE(fs::file_size(Path("r.dbt")) % 512, 0u) << "the last memo should end the file unpadded";
  }

  Json dump;
  ASSERT_NO_FATAL_FAILURE(DbfreadDump(name, dump));
  const auto count = size_t(dump.at("count").number());
  ASSERT_EQ(count, c.records.size());
  ASSERT_EQ(dump.at("live").size() + dump.at("deleted").size(), count);
  // The table holds what was asked for, patched cells included.
  for (const Cell& p : c.patches)
    EXPECT_EQ(DumpRow(dump, c.records, p.record).at("raw").at(size_t(p.field - 1)).value(), Hex(p.bytes));

  DbfTable t;
  OpenDbfFile(t, Path(name).string());
  ASSERT_TRUE(t.DbfOpen) << t.Type3ErrorText;
  EXPECT_EQ(t.version(), dump.at("version").number());
  EXPECT_EQ(t.headerCount(), dump.at("count").number());
  EXPECT_EQ(t.HeaderLength, dump.at("headerlen").number());
  EXPECT_EQ(t.RecordLength, dump.at("recordlen").number());
  EXPECT_EQ(t.HeaderStyle, c.extraHeaderByte ? 0 : (c.fileVersion == 0x8B || c.fileVersion == 0x43) ? 2 : 1);
  EXPECT_EQ(t.recordsAvailable, int32_t(count));
  const Json& fields = dump.at("fields");
  ASSERT_EQ(size_t(t.FieldCount), fields.size());
  EXPECT_EQ(t.UsedFields, std::min(t.FieldCount, DbfUsedFieldLimit));
  for (int i = 1; i <= t.FieldCount; ++i) {
    const Json& f = fields.at(size_t(i - 1));
    EXPECT_EQ(t.field(i).name(), f.at("name").value()) << "field " << i;
    EXPECT_EQ(std::string(1, t.field(i).type()), f.at("type").value()) << "field " << i;
    EXPECT_EQ(t.field(i).length(), f.at("length").number()) << "field " << i;
    EXPECT_EQ(t.field(i).decimals(), f.at("decimals").number()) << "field " << i;
  }

  const std::string handling(size_t(t.FieldCount), 'O');
  size_t live = 0, deleted = 0, memosCompared = 0;
  for (int32_t n = 1; n <= t.recordsAvailable; ++n) {
    SCOPED_TRACE("record " + std::to_string(n));
    const bool loaded = LoadRecordFields(t, n, handling);
    const bool isDeleted = t.RecordBuffer[0] == dbf::DeletedFlag;
    EXPECT_EQ(loaded, !isDeleted);
    EXPECT_EQ(isDeleted, c.records[size_t(n - 1)].deleted);
    const Json& list = dump.at(isDeleted ? "deleted" : "live");
    size_t& index = isDeleted ? deleted : live;
    ASSERT_LT(index, list.size()) << "dbfread has fewer " << (isDeleted ? "deleted" : "live") << " records";
    const Json& row = list.at(index++);
    for (int i = 1; i <= t.FieldCount; ++i)
      EXPECT_EQ(Hex(RawFieldBytes(t, i)), row.at("raw").at(size_t(i - 1)).value()) << "field " << i;
    if (isDeleted) continue;  // a deleted record gets no memo slots
    for (int i = 1; i <= t.UsedFields; ++i) {
      if (t.field(i).type() != 'M') continue;
      const Json& memo = row.at("memo").at(size_t(i - 1));
      const int slot = t.MemoSlotOfField[size_t(i)];
      if (memo.kind == Json::Null) {
        EXPECT_EQ(slot, -1) << "field " << i << " has no memo";
        continue;
      }
      ASSERT_GE(slot, 1) << "field " << i;
      std::string text;
      ASSERT_EQ(ReadMemoText(t, slot, text), MemoRead::Ok) << "field " << i;
      // The layer shows a soft return (8Dh) as CR and reads at most its limit.
      std::string expected;
      for (size_t k = 0; k + 1 < memo.text.size(); k += 2) {
        const char b = char(std::stoi(memo.text.substr(k, 2), nullptr, 16));
        expected += b == char(dbf::SoftReturn) ? '\r' : b;
      }
      expected.resize(std::min(expected.size(), size_t(MemoTextLimit)));
      EXPECT_EQ(Hex(text), Hex(expected)) << "memo of field " << i << " (" << text.size() << " bytes)";
      ++memosCompared;
    }
  }
  EXPECT_EQ(live, dump.at("live").size());
  EXPECT_EQ(deleted, dump.at("deleted").size());
  if (t.hasMemoFields()) {
    EXPECT_GE(memosCompared, 6u);
  }
  CloseDbfFile(t);
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerReadTest, ::testing::ValuesIn(ReadCases()),
                         [](const ::testing::TestParamInfo<ReadCase>& test) { return test.param.name; });

// ---------------------------------------------------------------------------
// 2. The peers read what the layer writes.

enum Peer { DbfreadPeer, PyDbfPeer, XBasePeer };

const char* PeerName(Peer p) { return p == DbfreadPeer ? "dbfread" : p == PyDbfPeer ? "python-dbf" : "XBase"; }

// One record as a peer reports it, values normalised by the peer scripts.
struct PeerRecord {
  bool deleted = false;
  std::vector<std::string> values;
};

struct PeerTable {
  long version = 0, count = 0;
  std::string date;  // dbfread only
  std::vector<PeerRecord> records;  // in file order
};

// A change the layer makes, as the door's editing does it. values maps field
// numbers to the text typed (numbers as shown, dates YYYYMMDD, memos ending
// in CR LF); fields not named stay blank on append, unchanged on edit.
struct DoorOp {
  enum Kind { Append, Edit, Kill };
  Kind kind;
  int record;  // Edit, Kill
  std::map<int, std::string> values;
};

struct WriteCase {
  std::string name;
  Writer writer;
  int version;  // asked of XBase
  std::vector<FieldDef> fields;
  std::vector<RecipeRecord> records;
  std::optional<uint8_t> patchVersion;  // set before the layer opens the table
  bool removeMemoFile;
  bool extraHeaderByte;  // the 32n + 34 header form
  std::vector<DoorOp> ops;
  uint8_t versionAfter;
};

// The ops of the memo tables: a new record with two memos, a new memo for
// record 1, record 3 killed.
std::vector<DoorOp> MemoOps() {
  return {
      {DoorOp::Append, 0,
       {{1, "Door append"}, {2, "7.25"}, {3, "20240305"}, {4, "T"},
        {5, MemoLines(700, "door") }, {6, "short door memo\r\n"}}},
      {DoorOp::Edit, 1, {{1, "Door edit"}, {5, MemoLines(1300, "edit")}}},
      {DoorOp::Kill, 3, {}},
  };
}

std::vector<DoorOp> Fields25Ops() {
  std::map<int, std::string> full = {{1, "Door Append"}, {2, "-4321.05"}, {3, "123456"}, {4, "20240305"},
                                     {5, "F"}, {6, "Caf\x82"}, {7, "3.142"}};
  for (int i = 8; i <= 20; ++i) full[i] = "Z" + std::to_string(i);
  full.insert({{21, "last5"}, {22, "-12"}, {23, "19960507"}, {24, "Y"}, {25, "end"}});
  return {
      {DoorOp::Append, 0, full},
      {DoorOp::Append, 0, {{1, "Door Blanks"}, {6, "Nowhere"}}},
      {DoorOp::Edit, 1, {{1, "Ann Edited"}, {2, "0.05"}, {4, ""}, {5, "N"}, {22, "88"}, {25, "changed"}}},
      {DoorOp::Kill, 3, {}},
  };
}

std::vector<WriteCase> WriteCases() {
  const auto base25 = FirstRecords(Records25(), {1, 2, 3, 5});
  const auto memos = FirstRecords(MemoRecords(), {1, 2, 3});
  const auto noMemos = WithoutMemos(memos);
  return {
      {"PyDbf03Fields25", Writer::PyDbf, 3, Fields25(), base25, std::nullopt, false, false, Fields25Ops(), 0x03},
      {"XBase03Fields25", Writer::XBase, 3, Fields25(), base25, std::nullopt, false, false, Fields25Ops(), 0x03},
      {"XBase43Fields25", Writer::XBase, 0x43, Fields25(), base25, std::nullopt, false, false, Fields25Ops(), 0x43},
      {"PyDbf03Header34", Writer::PyDbf, 3, Fields25(), base25, std::nullopt, false, true, Fields25Ops(), 0x03},
      {"PyDbf83", Writer::PyDbf, 3, MemoFields(), memos, std::nullopt, false, false, MemoOps(), 0x83},
      {"XBase83", Writer::XBase, 3, MemoFields(), memos, std::nullopt, false, false, MemoOps(), 0x83},
      {"XBase8B", Writer::XBase, 0x8B, MemoFields(), memos, std::nullopt, false, false, MemoOps(), 0x8B},
      // Neither peer writes a table with memo fields without the memo version
      // (both set 80h), so these are their 83h / 8Bh tables with the memo
      // file removed and byte 0 set back; nothing else in the layout differs.
      {"XBase03MemoFieldNoMemoFile", Writer::XBase, 3, MemoFields(), noMemos, 0x03, true, false, MemoOps(), 0x83},
      {"XBase43MemoFieldNoMemoFile", Writer::XBase, 0x8B, MemoFields(), noMemos, 0x43, true, false, MemoOps(),
       0x8B},
      // The memo file of an 8Bh table is dBASE IV whatever the header's
      // length: every peer picks the memo form by the version byte.
      {"XBase83Header34", Writer::XBase, 3, MemoFields(), memos, std::nullopt, false, true, MemoOps(), 0x83},
      {"XBase8BHeader34", Writer::XBase, 0x8B, MemoFields(), memos, std::nullopt, false, true, MemoOps(), 0x8B},
  };
}

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class PeerWriteTest : public PeerTest, public ::testing::WithParamInterface<WriteCase> {
 protected:
  // python-dbf reads dBASE III tables only; its dBASE IV table class is
  // marked non-functional and not offered.
  static std::vector<Peer> ReadersOf(uint8_t version) {
    if (version == 0x03 || version == 0x83) return {DbfreadPeer, PyDbfPeer, XBasePeer};
    return {DbfreadPeer, XBasePeer};
  }

  // Reads the table with one peer. deletedFlags (file order) places dbfread's
  // live and deleted lists back in file order; a record dbfread files under
  // the other list shows up as a count or value mismatch.
  void ReadWith(Peer p, const std::string& table, const std::vector<bool>& deletedFlags, PeerTable& out) {
    Json j;
    if (p == DbfreadPeer)
      ASSERT_NO_FATAL_FAILURE(PeerJson({python_, PeerScript("dbfread_peer.py"), "read", dir_, table}, j));
    else if (p == PyDbfPeer)
      ASSERT_NO_FATAL_FAILURE(PeerJson({python_, PeerScript("pydbf_peer.py"), "read", dir_, table}, j));
    else
      ASSERT_NO_FATAL_FAILURE(PeerJson({perl_, PeerScript("xbase_peer.pl"), "read", dir_, table}, j));
    out = PeerTable{};
    out.version = j.at("version").number();
    out.count = j.at("count").number();
    auto values = [](const Json& list) {
      std::vector<std::string> v;
      for (const Json& x : list.items) v.push_back(x.value());
      return v;
    };
    if (p != DbfreadPeer) {
      for (const Json& r : j.at("records").items)
        out.records.push_back({r.at("deleted").boolean, values(r.at("values"))});
      return;
    }
    out.date = j.at("date").value();
    const Json& live = j.at("live");
    const Json& deleted = j.at("deleted");
    size_t expectedDeleted = 0;
    for (bool d : deletedFlags) expectedDeleted += d;
    ASSERT_EQ(deleted.size(), expectedDeleted) << "records dbfread reports deleted";
    ASSERT_EQ(live.size(), deletedFlags.size() - expectedDeleted) << "records dbfread reports live";
    size_t li = 0, di = 0;
    for (bool d : deletedFlags) out.records.push_back({d, values(d ? deleted.at(di++) : live.at(li++))});
  }
};

// A value for a failure message: long (memo) hex shortened.
std::string Brief(const std::string& v) {
  return v.size() <= 80 ? v : v.substr(0, 64) + "... (" + std::to_string(v.size() / 2) + " bytes)";
}

void ExpectSameRecords(const std::vector<PeerRecord>& actual, const std::vector<PeerRecord>& expected) {
  ASSERT_EQ(actual.size(), expected.size()) << "records";
  for (size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(actual[k].deleted, expected[k].deleted) << "deleted flag of record " << k + 1;
    ASSERT_EQ(actual[k].values.size(), expected[k].values.size()) << "fields of record " << k + 1;
    for (size_t i = 0; i < expected[k].values.size(); ++i) {
      const std::string& a = actual[k].values[i];
      const std::string& e = expected[k].values[i];
      if (a == e) continue;
      size_t at = 0;
      while (at < a.size() && at < e.size() && a[at] == e[at]) ++at;
      std::string where;
      if (at >= 2)
        where = "\n  from byte " + std::to_string(at / 2) + " on: read " + Brief(a.substr(at - at % 2)) +
                "\n  written " + Brief(e.substr(at - at % 2));
      ADD_FAILURE() << "record " << k + 1 << ", field " << i + 1 << ": read " << Brief(a) << "\n  written "
                    << Brief(e) << where;
    }
  }
}

// A field's bytes as the door's caller lays them out: numbers right-aligned,
// everything else left-aligned (PutFieldText blank-fills on the right).
std::string FieldImage(const FieldDef& f, const std::string& text) {
  const std::string t = text.substr(0, size_t(f.length));
  const std::string pad(size_t(f.length) - t.size(), ' ');
  return f.type == 'N' ? pad + t : t + pad;
}

// What a peer reports for a value the door wrote.
std::string Reported(const FieldDef& f, const std::string& text) {
  const std::string t = text.substr(0, f.type == 'M' ? std::string::npos : size_t(f.length));
  switch (f.type) {
    case 'C': return Hex(RightTrimmed(t));
    case 'N': return Trimmed(t).empty() ? "null" : Trimmed(t);
    case 'D': return Trimmed(t).empty() ? "null" : t;
    case 'L':
      if (!t.empty() && std::string("TtYy").find(t[0]) != std::string::npos) return "T";
      if (!t.empty() && std::string("FfNn").find(t[0]) != std::string::npos) return "F";
      return "null";
    default: return t.empty() ? "null" : Hex(t.substr(0, t.size() - 1));  // memo: its LF is not stored
  }
}

TEST_P(PeerWriteTest, PeersReadWhatTheLayerWrites) {
  const WriteCase& c = GetParam();
  const std::string name = "w.dbf";
  const fs::path table = Path(name), memo = Path("w.dbt");
  ASSERT_NO_FATAL_FAILURE(MakeTable(c.writer, name, c.version, c.fields, c.records));

  // What the peers read before the layer changes anything; they must agree.
  std::string file = ReadBytes(table);
  std::vector<bool> flags;
  for (const RecipeRecord& r : c.records) flags.push_back(r.deleted);
  std::vector<PeerRecord> model;
  for (Peer p : ReadersOf(uint8_t(file[0]))) {
    SCOPED_TRACE(std::string("before, ") + PeerName(p));
    PeerTable before;
    ASSERT_NO_FATAL_FAILURE(ReadWith(p, name, flags, before));
    ASSERT_EQ(before.records.size(), c.records.size());
    if (model.empty()) model = before.records;
    ExpectSameRecords(before.records, model);
  }

  if (c.extraHeaderByte) {
    ASSERT_NO_FATAL_FAILURE(AddHeaderByte(file));
    WriteBytes(table, file);
  }
  if (c.removeMemoFile) {
    ASSERT_TRUE(fs::remove(memo));
  }
  if (c.patchVersion) {
    file[0] = char(*c.patchVersion);
    WriteBytes(table, file);
  }
  const std::string original = file;
  const std::string originalMemo = fs::exists(memo) ? ReadBytes(memo) : std::string();
  const FileLayout layout = LayoutOf(original);
  ASSERT_EQ(layout.start.size(), c.fields.size());

  // The door's changes, and what each record must hold afterwards.
  std::vector<std::string> expectedBytes;
  for (int n = 1; n <= layout.count; ++n) expectedBytes.push_back(RecordBytes(original, layout, n));
  DbfTable t;
  OpenDbfFile(t, table.string());
  ASSERT_TRUE(t.DbfOpen) << t.Type3ErrorText;
  // New memos take the form of the memo file the version byte names.
  const bool iv = c.versionAfter == dbf::VersionIVMemo;
  const std::string handling(size_t(t.FieldCount), 'O');
  for (const DoorOp& op : c.ops) {
    int32_t n = op.record;
    SCOPED_TRACE("op on record " + std::to_string(n) + " (kind " + std::to_string(op.kind) + ")");
    std::string image;
    if (op.kind == DoorOp::Append) {
      ClearRecordBuffer(t);
      image = " ";
      model.push_back({false, {}});
      for (const FieldDef& f : c.fields) {
        image += std::string(size_t(f.length), ' ');
        model.back().values.push_back(f.type == 'M' ? "null" : Reported(f, ""));
      }
    } else {
      ASSERT_TRUE(LoadRecordFields(t, n, handling));
      image = expectedBytes.at(size_t(n - 1));
    }
    PeerRecord& reported = op.kind == DoorOp::Append ? model.back() : model.at(size_t(n - 1));
    for (const auto& [i, text] : op.values) {
      const FieldDef& f = c.fields.at(size_t(i - 1));
      const size_t at = size_t(layout.start[size_t(i - 1)]);
      if (f.type == 'M') {
        // A new memo goes after everything the memo file holds (block 1 in a
        // new file); the field holds its block, in the memo form's style.
        const uintmax_t size = fs::exists(memo) ? fs::file_size(memo) : 0;
        const auto block = int32_t(size == 0 ? 1 : (size + 511) / 512);
        ASSERT_TRUE(WriteMemo(t, i, text)) << "field " << i;
        const std::string number = std::to_string(block);
        const std::string expectedField = iv ? std::string(10 - number.size(), '0') + number
                                             : std::string(10 - number.size(), ' ') + number;
        EXPECT_EQ(RawFieldBytes(t, i), expectedField) << "field " << i;
        const size_t used = (iv ? 8 : 0) + (text.size() - 1) + 2;
        const uintmax_t end = (uintmax_t(block) + (used + 511) / 512) * 512;
        EXPECT_EQ(fs::file_size(memo), end);
        const std::string m = ReadBytes(memo);
        EXPECT_EQ(dbf::Get32(reinterpret_cast<const uint8_t*>(m.data())), end / 512) << "next free block";
        image.replace(at, 10, expectedField);
      } else {
        PutFieldText(t, i, FieldImage(f, text));
        image.replace(at, size_t(f.length), FieldImage(f, text));
      }
      reported.values.at(size_t(i - 1)) = Reported(f, text);
    }
    if (op.kind == DoorOp::Kill) {
      t.RecordBuffer[0] = dbf::DeletedFlag;
      image[0] = '*';
      reported.deleted = true;
    }
    SaveError why = SaveError::None;
    ASSERT_TRUE(SaveDbfRecord(t, op.kind == DoorOp::Append ? 'A' : 'E', n, &why)) << int(why);
    if (op.kind == DoorOp::Append) {
      EXPECT_EQ(n, int32_t(expectedBytes.size()) + 1);
      expectedBytes.push_back(image);
    } else {
      expectedBytes.at(size_t(n - 1)) = image;
    }
  }
  CloseDbfFile(t);

  // The bytes: the header changes only in date, count and (after a memo file
  // was made) version; every record is the original or what the door wrote.
  const std::string after = ReadBytes(table);
  const FileLayout l = LayoutOf(after);
  ASSERT_GE(after.size(), size_t(layout.headerLength));
  EXPECT_EQ(Hex(after.substr(0, 1)), Hex(std::string(1, char(c.versionAfter))));
  EXPECT_EQ(Hex(after.substr(1, 3)), Hex(std::string{char(124), char(3), char(5)})) << "date of last update";
  EXPECT_EQ(l.count, int32_t(expectedBytes.size()));
  EXPECT_EQ(Hex(after.substr(8, size_t(layout.headerLength) - 8)),
            Hex(original.substr(8, size_t(layout.headerLength) - 8)))
      << "header length, record length, reserved bytes and descriptors";
  for (int n = 1; n <= int(expectedBytes.size()); ++n)
    EXPECT_EQ(Hex(RecordBytes(after, l, n)), Hex(expectedBytes[size_t(n - 1)])) << "record " << n;
  if (!originalMemo.empty()) {
    const std::string memoAfter = ReadBytes(memo);
    ASSERT_GE(memoAfter.size(), originalMemo.size());
    EXPECT_TRUE(memoAfter.compare(4, originalMemo.size() - 4, originalMemo, 4) == 0)
        << "the memos the peer wrote were changed";
  }

  // The peers read the result.
  flags.clear();
  for (const PeerRecord& r : model) flags.push_back(r.deleted);
  for (Peer p : ReadersOf(c.versionAfter)) {
    SCOPED_TRACE(std::string("after, ") + PeerName(p));
    PeerTable read;
    ASSERT_NO_FATAL_FAILURE(ReadWith(p, name, flags, read));
    EXPECT_EQ(read.version, c.versionAfter);
    EXPECT_EQ(read.count, long(model.size()));
    if (p == DbfreadPeer) {
      EXPECT_EQ(read.date, "20240305");
    }
    ExpectSameRecords(read.records, model);
  }
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerWriteTest, ::testing::ValuesIn(WriteCases()),
                         [](const ::testing::TestParamInfo<WriteCase>& test) { return test.param.name; });

// ---------------------------------------------------------------------------
// 3. Versions the layer does not take: FoxPro (30h, 31h) and FoxPro with memo
// (F5h) bytes on peer-written tables.

TEST_F(PeerTest, UnknownVersionsAreRefusedAndTheFileIsLeftAlone) {
  struct Case {
    Writer writer;
    uint8_t version;
  };
  const Case cases[] = {{Writer::XBase, 0x30}, {Writer::XBase, 0xF5}, {Writer::XBase, 0x31},
                        {Writer::PyDbf, 0x30}, {Writer::PyDbf, 0xF5}, {Writer::PyDbf, 0x31}};
  for (const Case& k : cases) {
    SCOPED_TRACE(WriterName(k.writer) + " table, version " + std::to_string(k.version));
    const std::string name = k.writer == Writer::XBase ? "vx.dbf" : "vp.dbf";
    if (!fs::exists(Path(name))) {
      ASSERT_NO_FATAL_FAILURE(MakeTable(k.writer, name, 3, MemoFields(), FirstRecords(MemoRecords(), {1, 2})));
    }
    std::string file = ReadBytes(Path(name));
    file[0] = char(k.version);
    WriteBytes(Path(name), file);
    const std::string memo = ReadBytes(Path(name.substr(0, 2) + ".dbt"));
    ASSERT_FALSE(memo.empty());

    const std::string path = Path(name).string();
    const std::string expected = path + " Version Unknown, " + std::to_string(k.version);
    ASSERT_LE(expected.size(), 60u) << "the path is too long to see the whole text";
    DbfTable t;
    OpenDbfFile(t, path);
    EXPECT_FALSE(t.DbfOpen);
    EXPECT_EQ(t.Type3ErrorText, expected);
    CloseDbfFile(t);
    EXPECT_EQ(Hex(ReadBytes(Path(name))), Hex(file));
    EXPECT_EQ(Hex(ReadBytes(Path(name.substr(0, 2) + ".dbt"))), Hex(memo));
  }
}

}  // namespace
}  // namespace fenk
