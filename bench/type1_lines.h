// The Type 1 workload of the store benchmarks: lines like a phone list (a
// name, a city from a small set, so many duplicate keys, a street, a
// number; mixed case so that upper-casing has work), 67 characters each,
// stored as one 92-byte record with three keys cut from columns 1-15, 26-37
// and 40-54, upper-cased.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace fenk::bench {

constexpr int LineLength = 67;
constexpr int RecordSize = 92;

struct KeyColumns {
  int position;  // 1-based column
  int length;
};
constexpr KeyColumns Keys[3] = {{1, 15}, {26, 12}, {40, 15}};

// Makes the lines one after the other; the same seed gives the same lines.
class LineMaker {
 public:
  LineMaker() : rng_(12345), cities_(2000) {
    for (auto& c : cities_) {
      c.fill(' ');
      Word(c.data(), 4 + static_cast<int>(rng_() % 8));
    }
  }

  void Next(char* line) {
    std::memset(line, ' ', LineLength);
    Word(line, 3 + static_cast<int>(rng_() % 8));
    line[11] = ',';
    Word(line + 13, 1);
    std::memcpy(line + 25, cities_[rng_() % cities_.size()].data(), 12);
    Word(line + 39, 5 + static_cast<int>(rng_() % 10));
    for (int i = 55; i < LineLength; ++i) line[i] = static_cast<char>('0' + rng_() % 10);
  }

 private:
  void Word(char* out, int length) {
    out[0] = static_cast<char>('A' + rng_() % 26);
    for (int i = 1; i < length; ++i) out[i] = static_cast<char>('a' + rng_() % 26);
  }

  std::mt19937_64 rng_;
  std::vector<std::array<char, 12>> cities_;
};

inline std::vector<char> MakeLines(int count) {
  LineMaker maker;
  std::vector<char> lines(static_cast<size_t>(count) * LineLength);
  for (int n = 0; n < count; ++n) maker.Next(&lines[static_cast<size_t>(n) * LineLength]);
  return lines;
}

inline void CutKey(const char* line, const KeyColumns& columns, std::string& key) {
  key.assign(line + columns.position - 1, static_cast<size_t>(columns.length));
  if (key.size() > 15) key.resize(15);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

// The record as the Type 1 import stores it: length byte, text, zeros.
inline void MakeRecord(const char* line, std::array<uint8_t, RecordSize>& record) {
  record.fill(0);
  record[0] = LineLength;
  std::memcpy(&record[1], line, LineLength);
}

}  // namespace fenk::bench
