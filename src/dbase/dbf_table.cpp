// Opening a dBase table, reading its records into field texts, and saving a
// record back.
#include "dbase/dbf_table.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "platform/dosfile.h"
#include "platform/file_io.h"
#include "platform/runtime_error.h"
#include "util/utilities.h"

namespace fenk {

namespace {

constexpr size_t ErrorTextCut = 60;

bool VersionAccepted(uint8_t v) {
  return v == dbf::VersionIII || v == dbf::VersionIIIMemo || v == dbf::VersionIVMemo || v == dbf::VersionIVSql;
}

bool VersionHasMemo(uint8_t v) { return v == dbf::VersionIIIMemo || v == dbf::VersionIVMemo; }

// Marks the table as not open and keeps the reason, cut to 60 characters; callers return right
// after.
void Refuse(DbfTable& table, const std::string& text) {
  table.DbfOpen = false;
  table.Type3ErrorText = text.substr(0, ErrorTextCut);
}

// An I/O error while reading a table that opened: nothing above handles it.
void StopOnReadError() { platform::RuntimeError(platform::DosReadPastEnd); }

// Reads the descriptors and checks the header's shape; false with the
// reason in Type3ErrorText when the table cannot be used as it is.
bool ReadShape(DbfTable& table, const std::string& path) {
  const int headerLength = dbf::Get16(table.DbfHeader + dbf::HeaderLengthOffset);
  const int recordLength = dbf::Get16(table.DbfHeader + dbf::RecordLengthOffset);
  // Integer division serves both header forms. With two fields, 97 and 98 both give n = 2, and the
  // check below then accepts only those two lengths.
  const int n = (headerLength - 33) / 32;
  const std::string bad = path + " Bad dBase Header";
  if (headerLength < 33 + 32 || n < 1 || n > dbf::MaxFields ||
      (headerLength != 32 * n + 33 && headerLength != 32 * n + 34)) {
    Refuse(table, bad);
    return false;
  }
  // Reads the descriptors plus the one byte that must be the 0Dh terminator.
  std::vector<uint8_t> block(size_t(32 * n + 1));
  int64_t got = platform::ReadAt(table.fd, dbf::HeaderSize, block.data(), block.size());
  // A read error stops the program, while a short read or a wrong terminator only refuses the
  // table.
  if (got < 0) StopOnReadError();
  if (got != int64_t(block.size()) || block.back() != dbf::Terminator) {
    Refuse(table, bad);
    return false;
  }
  table.FieldCount = n;
  table.HeaderLength = headerLength;
  // Both vectors are indexed from 1. fieldStart has one extra entry that holds the offset just
  // past the last field.
  table.FieldDescriptors.assign(size_t(n) + 1, FieldDescriptor{});
  table.fieldStart.assign(size_t(n) + 2, 0);
  // Starting at position 1 skips the deletion flag. Lengths 30 and 8 start at 1 and 31 and end at
  // 39, which must equal the header's record length.
  int position = 1;
  for (int i = 1; i <= n; ++i) {
    std::memcpy(table.FieldDescriptors[size_t(i)].bytes, block.data() + 32 * (i - 1), dbf::DescriptorSize);
    table.fieldStart[size_t(i)] = position;
    position += table.field(i).length();
  }
  table.fieldStart[size_t(n) + 1] = position;
  if (position != recordLength || recordLength > dbf::MaxRecordLength) {
    Refuse(table, bad);
    return false;
  }
  table.RecordLength = recordLength;
  return true;
}

void CountAvailableRecords(DbfTable& table) {
  const int64_t size = platform::FileSize(table.fd);
  // Counts the whole records the file holds, capped by the header's count. A 97-byte header,
  // 39-byte records and a 492-byte file give 10, even when the header says 12; countPastEnd is
  // then set.
  const int64_t whole = size < table.HeaderLength ? 0 : (size - table.HeaderLength) / table.RecordLength;
  const int64_t counted = std::max<int64_t>(0, table.headerCount());
  table.recordsAvailable = int32_t(std::min(whole, counted));
  table.countPastEnd = counted > whole;
}

}  // namespace

std::string FieldDescriptor::name() const {
  size_t n = 0;
  while (n < size_t(dbf::NameSize) && bytes[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(bytes), n);
}

bool DbfTable::hasMemoFields() const {
  for (int i = 1; i <= FieldCount; ++i)
    if (field(i).type() == 'M') return true;
  return false;
}

// The dot is sought only after the last path separator, so dots in directory names are ignored.
// The memo extension is lower case only when the table's extension has a lower-case letter and no
// upper-case one. So people.dbf gives people.dbt, People.Dbf gives People.DBT, and a name without
// a dot gets .DBT appended.
std::string MemoFileNameFor(const std::string& tablePath) {
  size_t nameStart = tablePath.find_last_of("/\\");
  nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
  const size_t dot = tablePath.find('.', nameStart);
  if (dot == std::string::npos) return tablePath + ".DBT";
  const std::string ext = tablePath.substr(dot + 1);
  const bool lower = !ext.empty() && std::all_of(ext.begin(), ext.end(), [](char c) {
    return !(c >= 'A' && c <= 'Z');
  }) && std::any_of(ext.begin(), ext.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  return tablePath.substr(0, dot + 1) + (lower ? "dbt" : "DBT");
}

void OpenDbfFile(DbfTable& table, const std::string& path) {
  // Closing first lets a table object be reopened. The open flags, counts and names are reset so
  // that a refusal leaves none of the previous table's state behind.
  CloseDbfFile(table);
  table.MemoFileExists = false;
  table.memoWritable = false;
  table.memoBlockSize = dbf::MemoBlockSize;
  table.DbfName = path;
  table.DbfOpen = false;
  table.FieldCount = table.UsedFields = 0;
  table.recordsAvailable = 0;
  table.countPastEnd = false;
  table.MemoName.clear();
  table.Type3ErrorText.clear();
  std::memset(table.DbfHeader, 0, sizeof table.DbfHeader);

  // The shared open waits out a writer's lock; the lock is dropped at once so
  // that nothing is held while the table is shown.
  const platform::OpenResult r = OpenWithRetries(path, platform::OpenMode::ReadOnly);
  if (r.fd < 0) {
    Refuse(table, "Could not Open " + path);
    return;
  }
  table.fd = r.fd;
  platform::UnlockFile(table.fd);
  table.resolvedPath = platform::ResolveDosPath(path);

  const int64_t got = platform::ReadAt(table.fd, 0, table.DbfHeader, dbf::HeaderSize);
  if (got < 0) StopOnReadError();
  const uint8_t version = table.DbfHeader[dbf::VersionOffset];
  if (got < dbf::HeaderSize || !VersionAccepted(version)) {
    Refuse(table, path + " Version Unknown, " + std::to_string(version));
    return;
  }
  if (!ReadShape(table, path)) return;
  // HeaderStyle is 2 for the dBASE IV versions and 1 otherwise, but 0 whenever the header carries
  // the extra 00h byte.
  table.HeaderStyle = (version == dbf::VersionIVMemo || version == dbf::VersionIVSql) ? 2 : 1;
  if (table.HeaderLength == 32 * table.FieldCount + 34) table.HeaderStyle = 0;
  table.UsedFields = std::min(table.FieldCount, DbfUsedFieldLimit);
  for (int i = 1; i <= table.UsedFields; ++i) table.DisplayWidth[size_t(i)] = table.field(i).length();
  CountAvailableRecords(table);
  table.DbfOpen = true;

  table.MemoName = MemoFileNameFor(table.resolvedPath);
  if (VersionHasMemo(version)) table.MemoFileExists = FileExists(table.MemoName);
  // Memo writes are possible to an existing memo file of a memo version, or
  // to one made for a table that has memo fields but no memo file yet.
  table.memoWritable = VersionHasMemo(version) ? table.MemoFileExists : table.hasMemoFields();
  // A dBASE IV memo file with a block size other than 512 is still read with that size. Writes are
  // turned off, because WriteMemo lays out 512-byte blocks. A size of 0 is taken as 512.
  if (table.MemoFileExists && table.memoForm() == MemoForm::IV) {
    platform::OpenResult m = platform::OpenDosFile(table.MemoName, platform::OpenMode::ReadOnly);
    if (m.fd >= 0) {
      uint8_t head[dbf::MemoIVBlockSizeOffset + 2] = {};
      if (platform::ReadAt(m.fd, 0, head, sizeof head) == int64_t(sizeof head)) {
        const int size = dbf::Get16(head + dbf::MemoIVBlockSizeOffset);
        if (size != 0 && size != dbf::MemoBlockSize) {
          table.memoBlockSize = size;
          table.memoWritable = false;
        }
      }
      platform::CloseFd(m.fd);
    }
  }
}

void CloseDbfFile(DbfTable& table) { platform::CloseFd(table.fd); }

bool ReadDbfRecord(DbfTable& table, int32_t n) {
  // Returns false both for a record out of range or cut short and for a deleted one, so callers
  // skip them all alike.
  if (!table.DbfOpen || table.fd < 0 || n < 1 || n > table.recordsAvailable) return false;
  const int64_t offset = table.HeaderLength + int64_t(n - 1) * table.RecordLength;
  const int64_t got = platform::ReadAt(table.fd, offset, table.RecordBuffer.data(), size_t(table.RecordLength));
  if (got < 0) StopOnReadError();
  return got == table.RecordLength && table.RecordBuffer[0] != dbf::DeletedFlag;
}

std::string RawFieldBytes(const DbfTable& table, int i) {
  if (i < 1 || i > table.FieldCount) return std::string();
  return std::string(reinterpret_cast<const char*>(table.RecordBuffer.data()) + table.fieldStart[size_t(i)],
                     size_t(table.field(i).length()));
}

// Keeps minus signs, dots and digits, dropping blanks and any zeros before the first other digit
// or dot. So '  -007.50' gives '-7.50', '0.5' gives '.5', and '000' gives an empty string.
std::string CleanNumberText(const std::string& text) {
  std::string out;
  bool significant = false;
  for (char c : text) {
    if (c == '-' || c == '.' || (c >= '1' && c <= '9')) {
      out += c;
      if (c != '-') significant = true;
    } else if (c == '0' && significant) {
      out += c;
    }
  }
  return out;
}

std::string WithoutTrailingBlanks(const std::string& text) {
  const size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// Dates stored as YYYYMMDD are shown as MM/DD/YYYY, so 19650312 becomes 03/12/1965. Padding to 8
// first keeps the substring appends in range for a short date. Memo fields are cleaned as numbers
// because they hold a block number.
std::string CleanFieldText(char type, const std::string& raw) {
  std::string text = WithoutTrailingBlanks(raw);
  if (type == 'D') {
    if (!text.empty()) {
      const std::string t = PadRight(text, 8);
      std::string shown;
      shown.append(t, 4, 2).append(1, '/').append(t, 6, 2).append(1, '/').append(t, 0, 4);
      text = shown;
    }
  } else if (type == 'M' || type == 'N' || type == 'F') {
    text = CleanNumberText(text);
  }
  return text;
}

bool LoadRecordFields(DbfTable& table, int32_t n, const std::string& handling) {
  // Texts and memo marks are cleared before the read, so a record that is deleted or cannot be
  // read leaves empty field texts.
  for (int i = 1; i <= DbfUsedFieldLimit; ++i) {
    table.FieldText[size_t(i)].clear();
    table.MemoSlotOfField[size_t(i)] = -1;
    table.MemoSlots[size_t(i)].Changed = false;
  }
  table.MemoCount = 0;
  if (!ReadDbfRecord(table, n)) return false;
  for (int i = 1; i <= table.UsedFields; ++i) {
    const FieldDescriptor& d = table.field(i);
    const std::string raw = RawFieldBytes(table, i);
    // A field's handling letter sits at its place in the handling string. Fields beyond the string
    // are taken as 'N', which keeps the raw bytes, blanks included.
    const char h = size_t(i) <= handling.size() ? handling[size_t(i) - 1] : 'N';
    if (h == 'N') {
      table.FieldText[size_t(i)] = raw;
      continue;
    }
    table.FieldText[size_t(i)] = CleanFieldText(d.type(), raw);
    if (d.type() == 'D') table.DisplayWidth[size_t(i)] = 10;
    if (d.type() == 'M') {
      table.DisplayWidth[size_t(i)] = 0;
      const std::string& t = table.FieldText[size_t(i)];
      // A memo field counts only when its cleaned text is one to five digits naming a block from 1
      // to MaxMemoBlock. Slots are numbered in field order, so the second such field of record 7
      // gets slot 2, labelled 7/2.
      const bool digitsOnly = !t.empty() && t.size() <= 5 &&
                              std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
      const int32_t block = digitsOnly ? TextToInt(t) : 0;
      if (block >= 1 && block <= MaxMemoBlock) {
        const int slot = ++table.MemoCount;
        table.MemoSlotOfField[size_t(i)] = slot;
        table.MemoSlots[size_t(slot)].MemoLabel = std::to_string(n) + "/" + std::to_string(slot);
        table.MemoSlots[size_t(slot)].Block = block;
      }
    }
  }
  // Slots past the ones used are emptied, so no block survives from an earlier record.
  for (int s = table.MemoCount + 1; s <= DbfUsedFieldLimit; ++s) {
    table.MemoSlots[size_t(s)].Block = 0;
    table.MemoSlots[size_t(s)].MemoLabel.clear();
  }
  return true;
}

void ClearRecordBuffer(DbfTable& table) {
  // Every byte becomes a blank, the deletion flag included, so the buffer starts as a live, empty
  // record.
  std::fill(table.RecordBuffer.begin(), table.RecordBuffer.end(), uint8_t(' '));
}

void PutFieldText(DbfTable& table, int i, const std::string& text) {
  if (i < 1 || i > table.FieldCount) return;
  const size_t length = size_t(table.field(i).length());
  uint8_t* place = table.RecordBuffer.data() + table.fieldStart[size_t(i)];
  // Longer text is cut to the field length and shorter text is padded with blanks; nothing outside
  // the field is touched.
  const size_t n = std::min(text.size(), length);
  std::memcpy(place, text.data(), n);
  std::memset(place + n, ' ', length - n);
}

// Mode 'A' appends after the count found on disk. Any other mode rewrites record n, which must lie
// within that count. On success n holds the record written.
bool SaveDbfRecord(DbfTable& table, char mode, int32_t& n, SaveError* error) {
  auto fail = [&](SaveError why) {
    if (error) *error = why;
    return false;
  };
  if (error) *error = SaveError::None;
  if (!table.DbfOpen) return fail(SaveError::NotOpen);
  const platform::OpenResult w = OpenWithRetries(table.resolvedPath, platform::OpenMode::ReadWrite);
  if (w.fd < 0) return fail(SaveError::Locked);
  int fd = w.fd;
  auto done = [&](bool ok) {
    platform::CloseFd(fd);
    return ok;
  };

  // The header as it is now: another node or program may have appended.
  uint8_t header[dbf::HeaderSize];
  // A header or record length that differs from the one at open would make the offsets wrong, so
  // nothing is written.
  if (platform::ReadAt(fd, 0, header, sizeof header) != int64_t(sizeof header) ||
      dbf::Get16(header + dbf::HeaderLengthOffset) != table.HeaderLength ||
      dbf::Get16(header + dbf::RecordLengthOffset) != table.RecordLength)
    return done(fail(SaveError::ShapeChanged));
  const int64_t size = platform::FileSize(fd);
  const int64_t whole = size < table.HeaderLength ? 0 : (size - table.HeaderLength) / table.RecordLength;
  const int64_t counted = int32_t(dbf::Get32(header + dbf::RecordCountOffset));
  // A header count that is negative or beyond the whole records in the file is refused.
  if (counted < 0 || counted > whole) return done(fail(SaveError::CountPastEnd));

  int32_t target = n;
  if (mode == 'A') {
    if (counted >= INT32_MAX) return done(fail(SaveError::BadRecord));
    target = int32_t(counted) + 1;
  } else if (n < 1 || n > counted) {
    return done(fail(SaveError::BadRecord));
  }
  const int64_t offset = table.HeaderLength + int64_t(target - 1) * table.RecordLength;
  // The record is written before the header, so the count grows only after the new record is on
  // disk.
  if (platform::WriteAt(fd, offset, table.RecordBuffer.data(), size_t(table.RecordLength)) != 0)
    return done(fail(SaveError::WriteFailed));

  // The version byte in memory changes when a memo file was made; the count
  // comes from disk; bytes 12-31 are zeroed except the language byte.
  const platform::DateTime now = platform::Now();
  // A memo version on disk (another node made the memo file) is kept.
  const uint8_t onDisk = header[dbf::VersionOffset];
  if (onDisk != dbf::VersionIIIMemo && onDisk != dbf::VersionIVMemo)
    header[dbf::VersionOffset] = table.DbfHeader[dbf::VersionOffset];
  header[dbf::DateOffset] = uint8_t(now.year - 1900);
  header[dbf::DateOffset + 1] = uint8_t(now.month);
  header[dbf::DateOffset + 2] = uint8_t(now.day);
  dbf::Put32(header + dbf::RecordCountOffset, uint32_t(mode == 'A' ? target : counted));
  const uint8_t language = header[dbf::LanguageByteOffset];
  std::memset(header + dbf::ReservedOffset, 0, dbf::HeaderSize - dbf::ReservedOffset);
  header[dbf::LanguageByteOffset] = language;
  if (platform::WriteAt(fd, 0, header, sizeof header) != 0) return done(fail(SaveError::WriteFailed));

  std::memcpy(table.DbfHeader, header, sizeof header);
  // recordsAvailable never shrinks here; it takes the larger of its own value and the disk's
  // count.
  table.recordsAvailable = std::max(table.recordsAvailable, mode == 'A' ? target : int32_t(counted));
  table.countPastEnd = false;
  n = target;
  return done(true);
}

// Rejects empty text, text longer than the field, and text without any digit, such as '-.'.
bool NumberTextAcceptable(const std::string& formatted, int fieldLength) {
  return !formatted.empty() && int(formatted.size()) <= fieldLength &&
         std::any_of(formatted.begin(), formatted.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Only the first character counts, in upper case. T, F, Y, N, ? and a blank pass, with a blank
// becoming empty text, so 'yes' becomes 'Y'. A rejected text is left unchanged.
bool AcceptLogicalText(std::string& text) {
  std::string t = text.substr(0, 1);
  if (t.empty()) t = " ";
  if (t[0] >= 'a' && t[0] <= 'z') t[0] = char(t[0] - 'a' + 'A');
  if (std::string("TFYN? ").find(t[0]) == std::string::npos) return false;
  text = t == " " ? std::string() : t;
  return true;
}

}  // namespace fenk
