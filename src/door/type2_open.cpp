// Opening and closing a Type 2 database around each action, and reading the
// lines of its records.
#include <algorithm>

#include "door/door_state.h"
#include "door/type2_database.h"
#include "platform/runtime_error.h"
#include "terminal/terminal.h"
#include "util/utilities.h"

namespace fenk {

StoreFile Type2Data;
std::array<StoreIndex, MaxKeys + 1> Type2Keys;
int Type2KeyCount = 0;
StoreIndex Type2Owner;
std::array<Type2LineRecord, MaxType2Lines + 1> ShownLines;

namespace {

// A file the manager made with the setup is missing or cannot be opened:
// nothing sensible can be shown or stored without it.
void StopOnOpenFailure() {
  if (!StoreOk) platform::RuntimeError(StoreStatus != 0 ? StoreStatus : 2);
}

}  // namespace

int Type2LineCount() {
  int count = CurrentType2Setup().LineCount;
  return std::clamp(count, 1, MaxType2Lines);
}

void OpenType2(const Type2Setup& setup) {
  const std::string name = setup.DbName.str();
  OpenFile(Type2Data, DataFileName(HomeDir, name), DataRecordSize);
  StopOnOpenFailure();
  Type2KeyCount = 0;
  for (int i = 1; i <= MaxType2Lines; ++i) {
    for (int j = 1; j <= MaxLineFields && Type2KeyCount < MaxKeys; ++j) {
      if (setup.Lines[i - 1].FieldKind[j - 1] != FieldKey) continue;
      int k = Type2KeyCount + 1;
      int length = std::min<int>(setup.Lines[i - 1].FieldLength[j - 1], MaxKeyLen);
      OpenIndex(Type2Keys[k], KeyIndexName(HomeDir, name, k), length, true);
      StopOnOpenFailure();
      Type2KeyCount = k;
    }
  }
  std::string owner = OwnerIndexName(HomeDir, name);
  if (FileExists(owner))
    OpenIndex(Type2Owner, owner, MaxKeyLen, true);
  else
    MakeIndex(Type2Owner, owner, MaxKeyLen, true);
  StopOnOpenFailure();
}

void CloseType2(const Type2Setup& /*setup*/) {
  CloseFile(Type2Data);
  CloseIndex(Type2Owner);
  // Every index opened is closed, also one of a Key field on a line beyond
  // LineCount: an index left open would keep pages in the shared cache.
  for (int k = 1; k <= Type2KeyCount; ++k) CloseIndex(Type2Keys[k]);
  Type2KeyCount = 0;
}

void SplitLine(const std::string& text) {
  std::string values[MaxLineFields];
  SplitLineValues(text, values);
  for (int j = 0; j < MaxLineFields; ++j) FieldValues[j] = values[j];
}

bool ReadType2Line(int32_t n, Type2LineRecord& line) {
  if (n < 1 || n >= Type2Data.recordCount) {
    line = Type2LineRecord{};
    return false;
  }
  GetRec(Type2Data, n, &line);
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
