// The on-disk records shared by the door and the manager: the setup files
// (.1CL, .2CL, .3CL), the title file FENK.TTL and the 92-byte data records of
// Type 1 and Type 2 databases. Every struct here is laid out byte for byte as
// its file is (no padding, little-endian integers), so a record can be read or
// written with one copy of sizeof bytes.
//
// Arrays are 0-based in C++: key k, line i, field j of the file formats are
// [k - 1], [i - 1], [j - 1].
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fenk {

// A length-prefixed string of capacity N: one length byte, then N character
// bytes. Bytes after the length are undefined and never read.
template <size_t N>
struct FixedString {
  static_assert(N >= 1 && N <= 255);
  uint8_t length = 0;
  char chars[N] = {};

  FixedString() = default;
  FixedString(const std::string& text) { assign(text); }  // NOLINT: implicit on purpose
  FixedString& operator=(const std::string& text) {
    assign(text);
    return *this;
  }
  // Cuts the text to the capacity.
  void assign(const std::string& text) {
    size_t n = text.size() < N ? text.size() : N;
    length = static_cast<uint8_t>(n);
    text.copy(chars, n);
    std::memset(chars + n, 0, N - n);
  }
  // A length byte above the capacity (a damaged file) reads as the capacity.
  size_t size() const { return length <= N ? length : N; }
  bool empty() const { return size() == 0; }
  std::string str() const { return std::string(chars, size()); }
  operator std::string() const { return str(); }  // NOLINT: implicit on purpose
  static constexpr size_t capacity() { return N; }
};
template <size_t N>
bool operator==(const FixedString<N>& a, const std::string& b) {
  return a.str() == b;
}

// Signed 32-bit little-endian number (LongInt) stored as bytes, so that the
// records need no alignment.
struct LongInt {
  uint8_t bytes[4] = {};

  LongInt() = default;
  LongInt(int32_t value) { set(value); }  // NOLINT: implicit on purpose
  LongInt& operator=(int32_t value) {
    set(value);
    return *this;
  }
  int32_t get() const {
    uint32_t u = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                 uint32_t(bytes[3]) << 24;
    return static_cast<int32_t>(u);
  }
  void set(int32_t value) {
    uint32_t u = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(u >> (8 * i));
  }
  operator int32_t() const { return get(); }  // NOLINT: implicit on purpose
};

// ---- Setup records -------------------------------------------------------

constexpr int MaxKeys = 5;          // key indexes per database
constexpr int MaxType2Lines = 5;    // lines of a Type 2 record
constexpr int MaxLineFields = 5;    // fields of one Type 2 line
constexpr int MaxType3Fields = 20;  // described fields of a Type 3 table

struct Type1Setup {                     // 235 bytes, file DbName.1CL
  FixedString<7> DbName;                // base name of .DAT, k.IDX, .HLP
  FixedString<50> Title;                // main menu and menu header
  FixedString<80> DisplayHeader;        // magenta heading above listed records
  FixedString<15> KeyPrompt[MaxKeys];   // empty: key not used
  uint8_t KeyPosition[MaxKeys] = {};    // first character of the key, 1-based
  uint8_t KeyLength[MaxKeys] = {};      // characters; indexes use min(length, 15)
  LongInt ReadLevel;
  uint8_t Unused = 0;
};

constexpr uint8_t FieldNotUsed = 0, FieldKey = 1, FieldOptional = 2, FieldRequired = 3;

struct Type2Line {                              // 380 bytes
  FixedString<35> FieldPrompt[MaxLineFields];   // fields 1..m: m+1 has the first empty prompt
  uint8_t FieldLength[MaxLineFields] = {};      // longest input accepted
  uint8_t FieldKind[MaxLineFields] = {};        // FieldNotUsed .. FieldRequired
  FixedString<35> FieldLabel[MaxLineFields];    // display label
  uint8_t LabelColumn[MaxLineFields] = {};      // label column minus 1
  uint8_t Unused[5] = {};
};

struct Type2Setup {                     // 2061 bytes, file DbName.2CL
  FixedString<7> DbName;
  LongInt ReadLevel;                    // least level to display
  LongInt WriteLevel;                   // least level to add
  LongInt EditLevel;                    // least level to edit and kill any record
  uint8_t Unused1[4] = {};
  FixedString<50> Title;
  uint8_t Unused2[81] = {};
  Type2Line Lines[MaxType2Lines];
  uint8_t LineCount = 0;                // 1..5 lines per record
  uint8_t Unused3[4] = {};
};

struct Type3Field {                     // 39 bytes
  char Handling = 'N';                  // 'N', 'O', 'R', 'K' (and 'D', '*')
  FixedString<35> Label;
  uint8_t Line = 0;                     // screen line in the record layout
  uint8_t Column = 0;                   // screen column
};

struct Type3Setup {                     // 936 bytes, file <7 chars of the .DBF name>.3CL
  FixedString<92> DbfPath;              // the dBase file's full (DOS) path
  LongInt EditLevel;                    // "Edit/Delete"
  LongInt WriteLevel;                   // "Write"
  LongInt ReadLevel;                    // "Read"
  FixedString<50> Title;
  Type3Field Fields[MaxType3Fields];
};

// ---- Data records (the record store's 92-byte records) -------------------

constexpr int DataRecordSize = 92;
constexpr char FieldSeparator = '\xBA';  // "║" ends every value of a Type 2 line

struct Type1Record {
  FixedString<80> Text;                 // one imported line
  uint8_t Unused[11] = {};
};

struct Type2LineRecord {
  FixedString<80> Text;                 // values 1..5 each followed by FieldSeparator
  LongInt NextLine;                     // record number of the next line; 0 in the last
  LongInt FirstLine;                    // record number of line 1; 0 in line 1 itself
  uint8_t Unused[3] = {};
};

static_assert(sizeof(Type1Setup) == 235);
static_assert(sizeof(Type2Line) == 380);
static_assert(sizeof(Type2Setup) == 2061);
static_assert(sizeof(Type3Field) == 39);
static_assert(sizeof(Type3Setup) == 936);
static_assert(sizeof(Type1Record) == DataRecordSize);
static_assert(sizeof(Type2LineRecord) == DataRecordSize);

// ---- File names -----------------------------------------------------------

constexpr const char* TitleFileName = "FENK.TTL";

// DbName + ".DAT", DbName + k + ".IDX" (k = 1..5), DbName + "O.IDX", DbName + ".HLP",
// each joined to the directory (which may be empty).
std::string DataFileName(const std::string& dir, const std::string& dbName);
std::string KeyIndexName(const std::string& dir, const std::string& dbName, int k);
std::string OwnerIndexName(const std::string& dir, const std::string& dbName);
std::string HelpFileName(const std::string& dir, const std::string& dbName);
// Setup file names: DbName + ".1CL" / ".2CL"; Type 3: the first 7 characters
// of the dBase file's name (no directory, no extension) + ".3CL".
std::string Type1SetupFileName(const Type1Setup& setup);
std::string Type2SetupFileName(const Type2Setup& setup);
std::string Type3SetupFileName(const Type3Setup& setup);
// The dBase file's name without directory and extension, cut to 7 characters,
// as stored (not upper-cased). "\", "/" and a drive are all separators.
std::string Type3ShortName(const std::string& dbfPath);

// ---- Readers and writers --------------------------------------------------

// Reads the first record of a setup file. Returns 0, or the DOS error code of
// the failure (a file shorter than one record gives 100, "disk read error").
int ReadType1Setup(const std::string& path, Type1Setup& setup);
int ReadType2Setup(const std::string& path, Type2Setup& setup);
int ReadType3Setup(const std::string& path, Type3Setup& setup);
// Writes the setup file as exactly one record. The file is replaced whole: a
// temporary file in the same directory is written and renamed over it, so a
// failed write leaves the old file. Returns 0 or the DOS error code.
int WriteType1Setup(const std::string& path, const Type1Setup& setup);
int WriteType2Setup(const std::string& path, const Type2Setup& setup);
int WriteType3Setup(const std::string& path, const Type3Setup& setup);

// The title: the first line of the file (up to CR LF or LF), at most 60
// characters. False when the file cannot be opened (after the sharing retries).
bool ReadTitleFile(const std::string& path, std::string& title);
// Writes the title as one line ended by CR LF, replaced whole like the setup
// files. Returns 0 or the DOS error code.
int WriteTitleFile(const std::string& path, const std::string& title);

// ---- Keys and Type 2 line texts -------------------------------------------

// Letters a-z upper-cased, cut to 15 characters.
std::string MakeKey(const std::string& value);
// Type 1 key k (1..5) of a line: KeyLength[k] characters from KeyPosition[k]
// (fewer where the line ends), then MakeKey. Trailing blanks stay.
std::string Type1Key(const Type1Setup& setup, int k, const std::string& text);
// Index key length of Type 1 key k: min(KeyLength, 15).
int Type1KeyLength(const Type1Setup& setup, int k);

// The line text of five values, each followed by "║", cut at 80.
std::string JoinLineValues(const std::string values[MaxLineFields]);
// The values of a line text: up to five, each the text before the next "║"
// (the text is cut to 80 first). Missing values are empty.
void SplitLineValues(const std::string& text, std::string values[MaxLineFields]);

// One Key field of a Type 2 setup: its line and field (0-based).
struct Type2KeyField {
  int line = 0;
  int field = 0;
};
// The Key fields in line order, then field order, over all five lines, at
// most five (the ones that get an index).
std::vector<Type2KeyField> Type2KeyFields(const Type2Setup& setup);
// Index key length of a Key field: min(FieldLength, 15).
int Type2KeyLength(const Type2Setup& setup, const Type2KeyField& key);

}  // namespace fenk
