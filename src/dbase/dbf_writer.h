// A small writer of new dBase tables and memo files, for the demo home, the
// tests and the benchmarks. Tables are written whole, record after record;
// nothing here edits an existing table (that is DbfTable's job).
//
//   DbfTableWriter w;
//   w.Create("CUSTOMER.DBF", {{"NAME", 'C', 30}, {"SINCE", 'D', 8}}, {});
//   w.Add({"Ann Smith", "19960507"});
//   w.Finish();
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "dbase/dbf_table.h"

namespace fenk {

struct DbfFieldSpec {
  std::string name;   // at most 10 characters are stored
  char type = 'C';
  int length = 10;
  int decimals = 0;
};

struct DbfWriteOptions {
  uint8_t version = dbf::VersionIII;
  bool extraHeaderByte = false;  // header of 32n + 34 bytes (00h after 0Dh)
  uint8_t languageByte = 0;
  bool endMarker = true;         // 1Ah after the last record
  int year = 96, month = 5, day = 7;  // date of last update (year - 1900)
};

class DbfTableWriter {
 public:
  ~DbfTableWriter();
  // Creates (replaces) the table file and writes its header with a count of
  // 0. False when the file cannot be made or the fields do not fit.
  bool Create(const std::string& path, const std::vector<DbfFieldSpec>& fields,
              const DbfWriteOptions& options = {});
  // One record: values in field order, each laid out by its type (C and L
  // left-aligned, N and M right-aligned, D as given), cut to the field.
  bool Add(const std::vector<std::string>& values, bool deleted = false);
  // Writes the record count (and the end marker). False on a write error.
  bool Finish();
  int32_t count() const { return count_; }

 private:
  bool Flush();
  int fd_ = -1;
  std::vector<DbfFieldSpec> fields_;
  DbfWriteOptions options_;
  int headerLength_ = 0;
  int recordLength_ = 0;
  int32_t count_ = 0;
  std::vector<uint8_t> pending_;
  int64_t written_ = 0;
  bool failed_ = false;
};

// Writes a new memo file holding the memos in order, each starting in a new
// block, in the given form (the dBASE IV form with its block header and a
// length of text + 8). blocks receives each memo's first block. baseName goes
// into a dBASE IV file's header.
bool WriteMemoFile(const std::string& path, MemoForm form, const std::vector<std::string>& memos,
                   std::vector<int32_t>& blocks, const std::string& baseName = "");

// A memo field's text for a block number: dBASE III right-aligned in 10,
// dBASE IV zero-padded to 10.
std::string MemoFieldText(MemoForm form, int32_t block);

}  // namespace fenk
