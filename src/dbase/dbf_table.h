// One open dBase table and its memo file: the table's header and field
// descriptors, the current record's image and field texts, its memos. The
// door (Type 3 databases) and the manager (layouts, index build) both use it;
// nothing here writes to a screen or a caller.
//
// Invariants after a successful OpenDbfFile (DbfOpen true):
//   1 <= FieldCount <= dbf::MaxFields; HeaderLength is 32n + 33 or 32n + 34
//   with the 0Dh terminator at 32 + 32n; RecordLength = 1 + sum of the field
//   lengths <= dbf::MaxRecordLength. A save never changes any of them.
//
// Locking: the table is read without holding a lock (so no lock is ever held
// while a caller types). Saves and memo writes open the file again under an
// exclusive lock, re-read the header, write, and close at once.
//
// Field numbers are 1-based as in the file: arrays below have an unused [0].
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dbase/dbf_format.h"

namespace fenk {

constexpr int DbfUsedFieldLimit = 20;  // fields shown, edited and indexed
constexpr int FieldDisplayCut = 65;    // characters of a field shown and searched
constexpr int MemoTextLimit = 4997;    // bytes of a memo read
constexpr int32_t MaxMemoBlock = 32767;

struct FieldDescriptor {
  uint8_t bytes[dbf::DescriptorSize] = {};
  std::string name() const;  // up to the first zero byte
  char type() const { return char(bytes[dbf::TypeOffset]); }
  int length() const { return bytes[dbf::LengthOffset]; }
  int decimals() const { return bytes[dbf::DecimalsOffset]; }
};

struct MemoSlot {
  std::string MemoLabel;   // "record/slot", typed by a caller to read it
  int32_t Block = 0;       // first block in the memo file, 0 = none
  bool Changed = false;
};

// The memo form of a table follows its version byte (8Bh and 43h are dBASE
// IV), whatever the header's length: every other reader of the memo file
// picks its form that way, so a 32n + 34 header must not change it.
enum class MemoForm { III, IV };

struct DbfTable {
  std::string DbfName;             // path as given
  std::string resolvedPath;        // the Linux file opened
  bool DbfOpen = false;
  int fd = -1;                     // read descriptor, no lock held
  uint8_t DbfHeader[dbf::HeaderSize] = {};
  int FieldCount = 0;
  int HeaderStyle = 1;             // 0: 32n + 34 header; 1: dBASE III; 2: dBASE IV
  int UsedFields = 0;              // FieldCount, at most 20
  std::vector<FieldDescriptor> FieldDescriptors;  // [1..FieldCount]
  std::vector<int> fieldStart;     // [i] = offset of field i in the record
  int HeaderLength = 0;
  int RecordLength = 0;
  int32_t recordsAvailable = 0;    // min(header count, whole records in the file)
  bool countPastEnd = false;       // the header counts records the file lacks

  std::array<int, DbfUsedFieldLimit + 1> DisplayWidth{};
  std::vector<uint8_t> RecordBuffer = std::vector<uint8_t>(dbf::MaxRecordLength, ' ');
  std::array<std::string, DbfUsedFieldLimit + 1> FieldText;  // whole field; shown cut to 65

  std::string MemoName;
  bool MemoFileExists = false;     // present and readable (never for 03h / 43h at open)
  bool memoWritable = false;       // memos may be written (see CanWriteMemos)
  int memoBlockSize = dbf::MemoBlockSize;
  std::array<MemoSlot, DbfUsedFieldLimit + 1> MemoSlots;
  std::array<int, DbfUsedFieldLimit + 1> MemoSlotOfField{};
  int MemoCount = 0;
  int32_t NextFreeBlock = 0;

  std::string Type3ErrorText;

  uint8_t version() const { return DbfHeader[dbf::VersionOffset]; }
  int32_t headerCount() const { return int32_t(dbf::Get32(DbfHeader + dbf::RecordCountOffset)); }
  MemoForm memoForm() const {
    return version() == dbf::VersionIVMemo || version() == dbf::VersionIVSql ? MemoForm::IV : MemoForm::III;
  }
  const FieldDescriptor& field(int i) const { return FieldDescriptors[size_t(i)]; }
  bool hasMemoFields() const;
};

// Opens the table for reading and reads its header and descriptors. On a
// missing file, an unaccepted version or a header of the wrong shape,
// DbfOpen is false and Type3ErrorText says why. Also looks for the memo file.
void OpenDbfFile(DbfTable& table, const std::string& path);
// Closes the read descriptor (DbfOpen stays as it was: the state still
// describes the table).
void CloseDbfFile(DbfTable& table);

// Reads record n (1-based) into RecordBuffer. True when the record lies
// within the available records, was read whole and is not deleted.
bool ReadDbfRecord(DbfTable& table, int32_t n);
// ReadDbfRecord, then the field texts and memo slots of fields 1..UsedFields.
// handling[i - 1] is field i's handling letter ('N' keeps the text as read).
bool LoadRecordFields(DbfTable& table, int32_t n, const std::string& handling);

// The clean-up of a field's text for showing and editing (trailing blanks
// off, dates as MM/DD/YYYY, numbers (N and F) and memo block numbers without
// leading zeros and blanks).
std::string CleanFieldText(char type, const std::string& raw);
// Number clean-up: only "-", "." and the digits, zeros only after a kept
// digit 1-9 or point.
std::string CleanNumberText(const std::string& text);
// The text without its trailing blanks, however long (the shared trim
// works on 80 characters).
std::string WithoutTrailingBlanks(const std::string& text);
// The raw bytes of field i of RecordBuffer.
std::string RawFieldBytes(const DbfTable& table, int i);

void ClearRecordBuffer(DbfTable& table);
// Copies text into field i of RecordBuffer, blank-padded, cut to the field.
void PutFieldText(DbfTable& table, int i, const std::string& text);

// Why a save or memo write failed; the door shows "Problem Saving dBase
// Record" for every one of them.
enum class SaveError {
  None,
  Locked,          // still locked after the sharing retries, or read-only
  NotOpen,         // the table was never opened
  ShapeChanged,    // the header on disk no longer matches the one opened
  CountPastEnd,    // the header counts records the file does not hold
  BadRecord,       // edit of a record number outside the table
  WriteFailed,     // an I/O error while writing
  MemoUnavailable, // no memo file can be written for this table
};

// Writes RecordBuffer as record n ('E') or as a new record ('A', n receives
// its number), the record first, then the header (date, count on append,
// version byte after a memo file was created, reserved bytes zeroed but the
// language byte kept). The header is read again under the lock first, so
// another program's append is counted. False (header unchanged on disk)
// when anything fails.
bool SaveDbfRecord(DbfTable& table, char mode, int32_t& n, SaveError* error = nullptr);

// Memo texts. ReadMemoText reads the memo of MemoSlots[slot]; the result
// tells whether the memo file could be opened (MemoFileExists follows it).
enum class MemoRead { Ok, CouldNotOpen, CouldNotRead };
MemoRead ReadMemoText(DbfTable& table, int slot, std::string& text);
// The lines a memo text shows as: printable runs of at most 80 characters,
// control characters between them skipped, ending at an empty line or at a
// byte above 126.
std::vector<std::string> SplitMemoLines(const std::string& text);
// True when memos of this table may be written (a memo file that exists and
// is writable in a known block size, or may be created for a 03h / 43h table).
bool CanWriteMemos(const DbfTable& table);
// Appends memoText's first (size - 1) bytes as a new memo (the caller's text
// ends in CR LF; the LF is not stored), then stores the start block in field
// i (its FieldText and RecordBuffer) and its memo slot. Creates the memo
// file when it does not exist. False when nothing was written.
bool WriteMemo(DbfTable& table, int i, const std::string& memoText, SaveError* error = nullptr);

// Value checks of the change dialogs: a formatted number needs a digit and
// must fit; a logical value is T, F, Y, N, ? or blank (upper-cased here).
bool NumberTextAcceptable(const std::string& formatted, int fieldLength);
bool AcceptLogicalText(std::string& text);

// The memo file of a table path: the extension of the file-name part
// replaced by DBT in the extension's case ("dbf" -> "dbt").
std::string MemoFileNameFor(const std::string& tablePath);

}  // namespace fenk
