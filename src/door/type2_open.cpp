// Opening and closing a Type 2 database around each action, and reading the
// lines of its records.
#include <algorithm>

#include "door/door_state.h"
#include "door/type2_database.h"
#include "platform/runtime_error.h"
#include "terminal/session.h"
#include "terminal/terminal.h"
#include "util/utilities.h"

namespace fenk {

Type2Files Type2Db;
Type2RecordLines ShownLines;

const char* const DatabaseBusyText = "Database busy with another node, please wait...";
const char* const NothingSavedText = "Database busy, nothing was saved";
const char* const RecordChangedText = "Record changed by another caller, nothing was saved";

bool DoorStoreWait(int64_t waitedMs, bool noticeDue) {
  if (noticeDue && !SessionOver) WriteLineCyan(DatabaseBusyText);
  if (!SessionOver) CarrierPresent();
  if (!SessionOver) CheckTimeLimit();
  return !SessionOver && waitedMs < StoreLockGiveUpMs;
}

int Type2LineCount() {
  int count = CurrentType2Setup().LineCount;
  return std::clamp(count, 1, MaxType2Lines);
}

void OpenType2(const Type2Setup& setup) {
  SetStoreWaitHandler(&DoorStoreWait);
  // A file the manager made with the setup is missing or cannot be opened:
  // nothing sensible can be shown or stored without it.
  if (!OpenType2Files(setup, HomeDir, Type2Db)) platform::RuntimeError(StoreStatus != 0 ? StoreStatus : 2);
}

void CloseType2(const Type2Setup& /*setup*/) { CloseType2Files(Type2Db); }

void SplitLine(const std::string& text) {
  std::string values[MaxLineFields];
  SplitLineValues(text, values);
  for (int j = 0; j < MaxLineFields; ++j) FieldValues[j] = values[j];
}

bool ReadType2Line(int32_t n, Type2LineRecord& line) {
  if (n < 1 || n >= StoreRecordCount(Type2Db.data)) {
    line = Type2LineRecord{};
    return false;
  }
  GetRec(Type2Db.data, n, &line);
  return true;
}

bool AnyLineHas(const std::string& word, int32_t first) {
  int32_t n = first;
  for (int i = 1; i <= Type2LineCount() && !SessionOver; ++i) {
    Type2LineRecord line;
    if (!ReadType2Line(n, line)) return false;
    std::string text = line.Text.str();
    UpperCaseText(text);
    if (text.find(word) != std::string::npos) return true;
    n = line.NextLine;
  }
  return false;
}

}  // namespace fenk
