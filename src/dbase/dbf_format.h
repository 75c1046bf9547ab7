// The dBase table (.DBF) and memo (.DBT) layouts as this system reads and
// writes them: named offsets shared by the reader, the writers and the tests.
//
// Table header (32 bytes, little-endian):
//   OFFSET SIZE MEANING
//      0     1  version byte (DbfVersion*)
//      1     3  date of last update: year - 1900, month, day
//      4     4  record count
//      8     2  header length: 32n + 33, or 32n + 34 with a 00h after the 0Dh
//     10     2  record length: 1 + the sum of the field lengths
//     12    20  reserved; byte 29 is the language (code page) byte
//     32  32*n  field descriptors
//  32+32n    1  0Dh terminator (then 00h in the 32n + 34 form)
//
// Field descriptor (32 bytes):
//      0    11  name, zero-padded
//     11     1  type: C, N, D, L, M (any other letter is handled as C)
//     12     4  field data address (kept as found)
//     16     1  length in bytes
//     17     1  decimal count
//     18    14  reserved (kept as found)
//
// Record: the deletion flag ('*' deleted, ' ' live), then every field, each
// exactly its length, no separators.
//
// Memo file: 512-byte blocks from 0. Block 0: bytes 0-3 the next free block;
// in the dBASE IV form also the table's base name at 8 (8 bytes) and the
// block size at 20-21. A dBASE III memo is text ended by 1Ah. A dBASE IV
// memo block starts FF FF 08 00, then the 32-bit length of text + 8, then the
// text.
#pragma once
#include <cstdint>

namespace fenk::dbf {

constexpr int HeaderSize = 32;
constexpr int DescriptorSize = 32;

constexpr int VersionOffset = 0;
constexpr int DateOffset = 1;
constexpr int RecordCountOffset = 4;
constexpr int HeaderLengthOffset = 8;
constexpr int RecordLengthOffset = 10;
constexpr int ReservedOffset = 12;
constexpr int LanguageByteOffset = 29;

constexpr int NameOffset = 0;
constexpr int NameSize = 11;
constexpr int TypeOffset = 11;
constexpr int LengthOffset = 16;
constexpr int DecimalsOffset = 17;

constexpr uint8_t Terminator = 0x0D;
constexpr uint8_t DeletedFlag = '*';
constexpr uint8_t LiveFlag = ' ';
constexpr uint8_t EndOfFile = 0x1A;

constexpr uint8_t VersionIII = 0x03;        // dBASE III PLUS, no memo
constexpr uint8_t VersionIIIMemo = 0x83;    // dBASE III PLUS with memo
constexpr uint8_t VersionIVMemo = 0x8B;     // dBASE IV with memo
constexpr uint8_t VersionIVSql = 0x43;      // dBASE IV SQL table, no memo

constexpr int MaxFields = 128;              // the descriptor table's size
constexpr int MaxRecordLength = 4000;       // the record image's size

constexpr int MemoBlockSize = 512;
constexpr int MemoNextFreeOffset = 0;
constexpr int MemoIVNameOffset = 8;
constexpr int MemoIVNameSize = 8;
constexpr int MemoIVBlockSizeOffset = 20;
constexpr int MemoIVHeaderSize = 8;         // FF FF 08 00 + length
constexpr uint8_t MemoIVSignature[4] = {0xFF, 0xFF, 0x08, 0x00};
constexpr uint8_t SoftReturn = 0x8D;

inline uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace fenk::dbf
