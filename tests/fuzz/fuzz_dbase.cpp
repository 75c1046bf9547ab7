// The dBase readers: a table's header and field descriptors, its records
// and field texts as the door shows them, the memo file (dBASE III and IV
// forms) and the memo text's lines; when asked, a record and a memo are
// written, which reads the header again under the lock.
//
// Input: a flags byte, the table file (a part), the memo file (the rest).
//   bit 0  also append a record with a memo and edit record 1
//   bits 1-2  the handling letters of the fields: N, K, D or O
#include <string>

#include "dbase/dbf_table.h"
#include "fuzz/fuzz_support.h"

namespace fenk::fuzz {
namespace {

constexpr int RecordLimit = 300;

void Change(DbfTable& table) {
  ClearRecordBuffer(table);
  for (int i = 1; i <= table.UsedFields; ++i) {
    PutFieldText(table, i, "12.5");
    NumberTextAcceptable("12.5", table.field(i).length());
  }
  int32_t n = 0;
  SaveDbfRecord(table, 'A', n);
  for (int i = 1; i <= table.UsedFields; ++i)
    if (table.field(i).type() == 'M' && CanWriteMemos(table)) WriteMemo(table, i, "a memo\r\nline two\r\n");
  n = 1;
  if (ReadDbfRecord(table, n)) SaveDbfRecord(table, 'E', n);
}

}  // namespace
}  // namespace fenk::fuzz

FENK_FUZZ_TARGET(dbase) {
  using namespace fenk;
  using namespace fenk::fuzz;
  PrepareProcess();
  DescriptorScope descriptors;
  Parts input(data, size);
  const uint8_t flags = input.Byte();
  WriteFile("FZ.DBF", input.Take());
  WriteFile("FZ.DBT", input.Rest());
  const std::string handling(DbfUsedFieldLimit, "NKDO"[(flags >> 1) & 3]);

  try {
    DbfTable table;
    OpenDbfFile(table, "FZ.DBF");
    if (!table.DbfOpen) return 0;
    for (int i = 1; i <= table.FieldCount; ++i) table.field(i).name();
    const int32_t count = table.recordsAvailable < RecordLimit ? table.recordsAvailable : RecordLimit;
    for (int32_t n = 1; n <= count + 1; ++n) {
      if (!LoadRecordFields(table, n, handling)) continue;
      for (int i = 1; i <= table.UsedFields; ++i) {
        const std::string raw = RawFieldBytes(table, i);
        CleanFieldText(table.field(i).type(), raw);
        CleanNumberText(raw);
      }
      for (int slot = 1; slot <= table.MemoCount && slot <= DbfUsedFieldLimit; ++slot) {
        std::string text;
        if (ReadMemoText(table, slot, text) == MemoRead::Ok) SplitMemoLines(text);
      }
    }
    if (flags & 1) Change(table);
    CloseDbfFile(table);
  } catch (const ProgramEnded&) {
    // A read error of the table is the run-time error 100.
  }
  return 0;
}
