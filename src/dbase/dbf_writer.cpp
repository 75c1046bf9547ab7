/*
 * Builds new dBase tables and memo files in one pass. Create checks the field sizes, works out the
 * header and record lengths and queues the descriptors with a zero count. Add lays each record
 * into a pending buffer, which Flush writes at the running file offset. Finish adds the end
 * marker, flushes, then writes the header with the final count and closes the file, so Create must
 * come first and Finish last. WriteMemoFile and MemoFieldText stand apart: one builds a whole memo
 * file in memory, the other the field text that points into it.
 */
#include "dbase/dbf_writer.h"

#include <algorithm>
#include <cstring>

#include "platform/dosfile.h"
#include "platform/file_io.h"
#include "util/utilities.h"

namespace fenk {

namespace {

// Pending records are written once they reach 1 MiB, so a large table is never held in memory
// whole.
constexpr size_t FlushBytes = 1 << 20;

// Cuts value to the field length, keeping its start, then pads it with blanks: N and M on the
// left, every other type on the right. A length-5 N field given 45 holds "   45".
std::string Layout(const DbfFieldSpec& f, const std::string& value) {
  const auto length = size_t(f.length);
  std::string v = value.substr(0, length);
  if (f.type == 'N' || f.type == 'M') return std::string(length - v.size(), ' ') + v;
  return v + std::string(length - v.size(), ' ');
}

}  // namespace

DbfTableWriter::~DbfTableWriter() { platform::CloseFd(fd_); }

bool DbfTableWriter::Create(const std::string& path, const std::vector<DbfFieldSpec>& fields,
                            const DbfWriteOptions& options) {
  platform::CloseFd(fd_);
  fields_ = fields;
  options_ = options;
  count_ = 0;
  failed_ = false;
  pending_.clear();
  const int n = int(fields.size());
  recordLength_ = 1;
  for (const DbfFieldSpec& f : fields) {
    // A descriptor stores the length in one byte, so only 1 to 255 is accepted.
    if (f.length < 1 || f.length > 255) return false;
    recordLength_ += f.length;
  }
  // Finish stores both lengths in 16 bits. For NAME C 30 and SINCE D 8 the record length is 1 + 30
  // + 8 = 39 and the header 32 * 2 + 33 = 97 bytes.
  if (n < 1 || 32 * n + 34 > 65535 || recordLength_ > 65535) return false;
  headerLength_ = 32 * n + (options.extraHeaderByte ? 34 : 33);
  platform::OpenResult r = platform::OpenDosFile(path, platform::OpenMode::Create);
  if (r.fd < 0) return false;
  fd_ = r.fd;
  // The zeroed header image is queued as the first write; its first bytes stay zero until Finish
  // fills them.
  pending_.assign(size_t(headerLength_), 0);
  for (int i = 0; i < n; ++i) {
    uint8_t* d = pending_.data() + 32 * (i + 1);
    std::memcpy(d, fields[size_t(i)].name.data(), std::min<size_t>(fields[size_t(i)].name.size(), 10));
    d[dbf::TypeOffset] = uint8_t(fields[size_t(i)].type);
    d[dbf::LengthOffset] = uint8_t(fields[size_t(i)].length);
    d[dbf::DecimalsOffset] = uint8_t(fields[size_t(i)].decimals);
  }
  // The terminator follows the last descriptor at 32 * (n + 1), which is 96 for two fields; with
  // the extra header byte the byte after it stays 0.
  pending_[size_t(32 * (n + 1))] = dbf::Terminator;
  written_ = 0;
  return Flush();
}

bool DbfTableWriter::Add(const std::vector<std::string>& values, bool deleted) {
  if (fd_ < 0) return false;
  // Each record starts with its deleted flag, so it takes recordLength_ bytes: the flag plus every
  // field.
  pending_.push_back(deleted ? dbf::DeletedFlag : dbf::LiveFlag);
  for (size_t i = 0; i < fields_.size(); ++i) {
    // Fields with no value in values are written blank.
    const std::string text = Layout(fields_[i], i < values.size() ? values[i] : std::string());
    pending_.insert(pending_.end(), text.begin(), text.end());
  }
  ++count_;
  // A write error only shows once a flush happens, here or in Finish.
  return pending_.size() < FlushBytes || Flush();
}

bool DbfTableWriter::Flush() {
  // A failed write sets failed_, which stays set; the offset advances anyway, so later records
  // keep their places.
  if (!pending_.empty() && platform::WriteAt(fd_, written_, pending_.data(), pending_.size()) != 0) failed_ = true;
  written_ += int64_t(pending_.size());
  pending_.clear();
  return !failed_;
}

bool DbfTableWriter::Finish() {
  if (fd_ < 0) return false;
  if (options_.endMarker) pending_.push_back(dbf::EndOfFile);
  // The last records and the end marker go out before the header, so the header's count covers
  // every Add call, deleted records included.
  Flush();
  uint8_t header[dbf::HeaderSize] = {};
  header[dbf::VersionOffset] = options_.version;
  header[dbf::DateOffset] = uint8_t(options_.year);
  header[dbf::DateOffset + 1] = uint8_t(options_.month);
  header[dbf::DateOffset + 2] = uint8_t(options_.day);
  dbf::Put32(header + dbf::RecordCountOffset, uint32_t(count_));
  dbf::Put16(header + dbf::HeaderLengthOffset, uint16_t(headerLength_));
  dbf::Put16(header + dbf::RecordLengthOffset, uint16_t(recordLength_));
  header[dbf::LanguageByteOffset] = options_.languageByte;
  if (platform::WriteAt(fd_, 0, header, sizeof header) != 0) failed_ = true;
  platform::CloseFd(fd_);
  return !failed_;
}

bool WriteMemoFile(const std::string& path, MemoForm form, const std::vector<std::string>& memos,
                   std::vector<int32_t>& blocks, const std::string& baseName) {
  const bool iv = form == MemoForm::IV;
  // The image starts with one zeroed block for the file header, so the first memo lands in block
  // 1.
  std::vector<uint8_t> image(dbf::MemoBlockSize, 0);
  blocks.clear();
  for (const std::string& memo : memos) {
    blocks.push_back(int32_t(image.size() / dbf::MemoBlockSize));
    std::vector<uint8_t> m;
    if (iv) {
      m.assign(dbf::MemoIVSignature, dbf::MemoIVSignature + 4);
      // The dBASE IV form puts a signature and a 4-byte length before the text; that length counts
      // those 8 bytes too.
      m.resize(8);
      dbf::Put32(m.data() + 4, uint32_t(memo.size() + dbf::MemoIVHeaderSize));
    }
    m.insert(m.end(), memo.begin(), memo.end());
    // Two 1Ah bytes end each memo in both forms, then zeros pad it to a whole block so that the
    // next memo starts on a block boundary.
    m.push_back(dbf::EndOfFile);
    m.push_back(dbf::EndOfFile);
    m.resize((m.size() + dbf::MemoBlockSize - 1) / dbf::MemoBlockSize * dbf::MemoBlockSize, 0);
    image.insert(image.end(), m.begin(), m.end());
  }
  // The first four bytes hold the next free block, which is the block count of the whole image.
  dbf::Put32(image.data(), uint32_t(image.size() / dbf::MemoBlockSize));
  if (iv) {
    const std::string base = baseName.substr(0, dbf::MemoIVNameSize);
    std::memcpy(image.data() + dbf::MemoIVNameOffset, base.data(), base.size());
    dbf::Put16(image.data() + dbf::MemoIVBlockSizeOffset, dbf::MemoBlockSize);
  }
  platform::OpenResult r = platform::OpenDosFile(path, platform::OpenMode::Create);
  if (r.fd < 0) return false;
  const bool ok = platform::WriteAt(r.fd, 0, image.data(), image.size()) == 0;
  platform::CloseFd(r.fd);
  return ok;
}

// The 10-character field holds the start block: block 7 is "         7" in the dBASE III form and
// "0000000007" in the dBASE IV form.
std::string MemoFieldText(MemoForm form, int32_t block) {
  const std::string number = std::to_string(block);
  return form == MemoForm::IV ? ZeroPad(number, 10) : PadLeft(number, 10);
}

}  // namespace fenk
