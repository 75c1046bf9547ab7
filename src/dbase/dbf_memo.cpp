// Reading and appending memos in a table's memo file, in both memo forms.
#include <algorithm>
#include <cstring>

#include "dbase/dbf_table.h"
#include "platform/dosfile.h"
#include "platform/file_io.h"
#include "util/utilities.h"

namespace fenk {

namespace {

constexpr int MemoFieldWidth = 10;
constexpr size_t MaxLineWidth = 80;

// True only when the block begins with the dBASE IV memo signature; a read of fewer than four
// bytes never matches.
bool IsIVBlock(const uint8_t* block, int64_t size) {
  return size >= 4 && std::memcmp(block, dbf::MemoIVSignature, 4) == 0;
}

// Reads at most limit bytes from offset on, stopping after a 1Ah (not kept)
// when stopAtEnd is set. The end of the file ends the text.
std::string ReadText(int fd, int64_t offset, size_t limit, bool stopAtEnd) {
  std::string text;
  uint8_t block[dbf::MemoBlockSize];
  // Reads in 512-byte steps at rising offsets, so a memo that runs across block boundaries is
  // gathered whole. A soft return (8Dh) is kept as a carriage return.
  while (text.size() < limit) {
    const int64_t got = platform::ReadAt(fd, offset, block, sizeof block);
    if (got <= 0) break;
    for (int64_t k = 0; k < got && text.size() < limit; ++k) {
      uint8_t c = block[k];
      if (stopAtEnd && c == dbf::EndOfFile) return text;
      if (c == dbf::SoftReturn) c = '\r';
      text += char(c);
    }
    offset += got;
  }
  return text;
}

// Builds the name written into a new dBASE IV memo header: the file part after the last slash or
// backslash, cut at its first dot and then to 8 bytes, so /data/customers.dbf gives customer.
std::string MemoBaseName(const std::string& tablePath) {
  size_t start = tablePath.find_last_of("/\\");
  start = start == std::string::npos ? 0 : start + 1;
  std::string name = tablePath.substr(start);
  name = name.substr(0, name.find('.'));
  return name.substr(0, dbf::MemoIVNameSize);
}

}  // namespace

MemoRead ReadMemoText(DbfTable& table, int slot, std::string& text) {
  text.clear();
  // A failed open records the memo file as missing and leaves the text empty. The lock the open
  // waits for is dropped at once, since only reading follows.
  const platform::OpenResult r = OpenWithRetries(table.MemoName, platform::OpenMode::ReadOnly);
  if (r.fd < 0) {
    table.MemoFileExists = false;
    return MemoRead::CouldNotOpen;
  }
  int fd = r.fd;
  platform::UnlockFile(fd);
  table.MemoFileExists = true;
  uint8_t head[4] = {};
  // The next-free block is refreshed from disk on every read; a short read keeps the old value.
  if (platform::ReadAt(fd, 0, head, sizeof head) == int64_t(sizeof head)) table.NextFreeBlock = int32_t(dbf::Get32(head));

  // A slot outside 1 to DbfUsedFieldLimit, or a slot with block 0, gives an empty memo and still
  // returns Ok.
  const int32_t block = slot >= 1 && slot <= DbfUsedFieldLimit ? table.MemoSlots[size_t(slot)].Block : 0;
  if (block >= 1) {
    // Only the dBASE IV form takes its block size from the memo header. The dBASE III form uses
    // 512, so block 3 starts at byte 1536.
    const int blockSize = table.memoForm() == MemoForm::IV ? table.memoBlockSize : dbf::MemoBlockSize;
    const int64_t start = int64_t(block) * blockSize;
    uint8_t first[dbf::MemoIVHeaderSize] = {};
    const int64_t got = platform::ReadAt(fd, start, first, sizeof first);
    if (got > 0 && IsIVBlock(first, got)) {
      // dBASE IV: exactly (length - 8) bytes after the block's own header.
      const int64_t length = got == dbf::MemoIVHeaderSize ? int64_t(dbf::Get32(first + 4)) : 0;
      if (length > dbf::MemoIVHeaderSize) {
        const size_t wanted = size_t(std::min<int64_t>(length - dbf::MemoIVHeaderSize, MemoTextLimit));
        text = ReadText(fd, start + dbf::MemoIVHeaderSize, wanted, false);
      }
    } else if (got > 0) {
      // A block without the signature holds dBASE III text, read up to the first 1Ah or
      // MemoTextLimit.
      text = ReadText(fd, start, MemoTextLimit, true);
    }
  }
  platform::CloseFd(fd);
  return MemoRead::Ok;
}

// Cuts the text into lines of at most 80 printable characters, and a longer run continues on the
// next line. Control characters between lines are skipped, so CR LF pairs and blank lines vanish.
// A byte above 126 ends the split at that point.
std::vector<std::string> SplitMemoLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    std::string line;
    while (pos < text.size() && line.size() < MaxLineWidth) {
      const auto c = static_cast<unsigned char>(text[pos]);
      if (c < 32 || c > 126) break;
      line += char(c);
      ++pos;
    }
    if (line.empty()) break;
    lines.push_back(line);
    while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 32) ++pos;
  }
  return lines;
}

bool CanWriteMemos(const DbfTable& table) { return table.DbfOpen && table.memoWritable; }

bool WriteMemo(DbfTable& table, int i, const std::string& memoText, SaveError* error) {
  auto fail = [&](SaveError why) {
    if (error) *error = why;
    return false;
  };
  if (error) *error = SaveError::None;
  if (!CanWriteMemos(table) || i < 1 || i > table.UsedFields) return fail(SaveError::MemoUnavailable);
  const bool iv = table.memoForm() == MemoForm::IV;
  const bool memoVersion = table.version() == dbf::VersionIIIMemo || table.version() == dbf::VersionIVMemo;

  // An existing memo file is appended to under its lock; a missing one is
  // made (exclusively, so a file made meanwhile by another node is never
  // truncated) only for a table that has no memo version yet.
  platform::OpenResult r = OpenWithRetries(table.MemoName, platform::OpenMode::ReadWrite);
  bool created = false;
  // Only a file that is not found gets created. Any other open failure, such as a lock held
  // elsewhere, is reported as Locked.
  if (r.fd < 0 && r.dosError == platform::DosFileNotFound && !memoVersion) {
    r = platform::OpenDosFile(table.MemoName, platform::OpenMode::CreateNew);
    created = r.fd >= 0;
  }
  if (r.fd < 0) return fail(SaveError::Locked);
  int fd = r.fd;
  auto done = [&](bool ok) {
    platform::CloseFd(fd);
    return ok;
  };

  uint8_t header[dbf::MemoBlockSize] = {};
  if (created) {
    // A new file's first free block is 1, because block 0 is the header.
    dbf::Put32(header + dbf::MemoNextFreeOffset, 1);
    if (iv) {
      const std::string base = MemoBaseName(table.resolvedPath);
      std::memcpy(header + dbf::MemoIVNameOffset, base.data(), base.size());
      dbf::Put16(header + dbf::MemoIVBlockSizeOffset, dbf::MemoBlockSize);
    }
    if (platform::WriteAt(fd, 0, header, sizeof header) != 0) return done(fail(SaveError::WriteFailed));
  } else if (platform::ReadAt(fd, 0, header, 4) != 4) {
    return done(fail(SaveError::WriteFailed));
  }

  // Memos only ever go after everything the file holds.
  const int64_t size = platform::FileSize(fd);
  const int64_t blocksInFile = (size + dbf::MemoBlockSize - 1) / dbf::MemoBlockSize;
  // The next-free pointer, block 1 and the end of the file all act as floors. For a 1536-byte file
  // whose header says 2, the memo starts at block 3.
  const int64_t start = std::max<int64_t>({int64_t(dbf::Get32(header)), 1, blocksInFile});
  const std::string stored = memoText.empty() ? std::string() : memoText.substr(0, memoText.size() - 1);
  // Reserves room for the optional dBASE IV header, the text and two 1Ah marks. With dBASE IV, 600
  // text bytes need 610 bytes, which is two blocks.
  const size_t used = (iv ? dbf::MemoIVHeaderSize : 0) + stored.size() + 2;
  const int64_t blocks = int64_t((used + dbf::MemoBlockSize - 1) / dbf::MemoBlockSize);
  if (start + blocks - 1 > MaxMemoBlock) return done(fail(SaveError::MemoUnavailable));

  std::vector<uint8_t> image(size_t(blocks) * dbf::MemoBlockSize, 0);
  size_t at = 0;
  if (iv) {
    std::memcpy(image.data(), dbf::MemoIVSignature, 4);
    dbf::Put32(image.data() + 4, uint32_t(stored.size() + dbf::MemoIVHeaderSize));
    at = dbf::MemoIVHeaderSize;
  }
  std::memcpy(image.data() + at, stored.data(), stored.size());
  image[at + stored.size()] = dbf::EndOfFile;
  image[at + stored.size() + 1] = dbf::EndOfFile;
  // The memo blocks are written before the pointer, so a failed data write leaves the next-free
  // pointer as it was.
  if (platform::WriteAt(fd, start * dbf::MemoBlockSize, image.data(), image.size()) != 0)
    return done(fail(SaveError::WriteFailed));
  uint8_t next[4];
  dbf::Put32(next, uint32_t(start + blocks));
  if (platform::WriteAt(fd, 0, next, sizeof next) != 0) return done(fail(SaveError::WriteFailed));
  table.NextFreeBlock = int32_t(start + blocks);
  table.MemoFileExists = true;
  // Only the version byte in memory changes here. SaveDbfRecord carries it to disk unless the disk
  // already holds a memo version.
  if (!memoVersion) table.DbfHeader[dbf::VersionOffset] = iv ? dbf::VersionIVMemo : dbf::VersionIIIMemo;

  const std::string number = std::to_string(start);
  // The new block number becomes the field's text and record bytes, zero-padded in the dBASE IV
  // form. The slot is updated so a later ReadMemoText finds the new memo.
  const std::string t = iv ? ZeroPad(number, MemoFieldWidth) : PadLeft(number, MemoFieldWidth);
  table.FieldText[size_t(i)] = t;
  PutFieldText(table, i, t);
  const int slot = table.MemoSlotOfField[size_t(i)];
  if (slot >= 1 && slot <= DbfUsedFieldLimit) {
    table.MemoSlots[size_t(slot)].Block = int32_t(start);
    table.MemoSlots[size_t(slot)].Changed = false;
  }
  return done(true);
}

}  // namespace fenk
