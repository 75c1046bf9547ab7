// Small sound files for the tests that check or damage them: an index of
// five-character keys "K0001", "K0002", ... and a data file of 92-byte
// records, both made through the store in the current directory.
#pragma once
#include <array>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "store_fixture.h"

namespace fenk::storetest {

constexpr int KeyLength = 5;
inline const size_t PageSize = static_cast<size_t>(IndexRecordSize(KeyLength));

inline std::string Key(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "K%04d", i);
  return text;
}

// Where page `page` starts in KEYS.IDX.
inline size_t PageAt(int32_t page) { return static_cast<size_t>(page) * PageSize; }

// KEYS.IDX with keys 1..count in order; with duplicates, key i % 7 for
// reference i.
inline void MakeIndexOf(int count, bool duplicates) {
  StoreIndex index;
  MakeIndex(index, "KEYS.IDX", KeyLength, duplicates);
  for (int i = 1; i <= count; ++i) {
    std::string key = Key(duplicates ? i % 7 : i);
    AddKey(index, i, key);
  }
  CloseIndex(index);
}

// DATA.DAT with count zeroed records, then the deleted ones on its free list.
inline void MakeDataOf(int count, std::initializer_list<int32_t> deleted) {
  StoreFile f;
  MakeFile(f, "DATA.DAT", 92);
  std::array<uint8_t, 92> record{};
  int32_t n;
  for (int i = 0; i < count; ++i) AddRec(f, n, record.data());
  for (int32_t d : deleted) DeleteRec(f, d);
  CloseFile(f);
}

}  // namespace fenk::storetest
