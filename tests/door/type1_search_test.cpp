// The pieces of the Type 1 search that decide what matches, and the menu
// digit to key mapping, checked directly.
#include <gtest/gtest.h>

#include "formats/setup_files.h"
#include "door/type1_menu.h"

namespace fenk {
namespace {

TEST(Type1Search, InputSplitsAtTheFirstPlus) {
  struct Case {
    std::string input, text, second;
  };
  const Case cases[] = {
      {"smith", "SMITH", ""},
      {"SMITH+JOHN", "SMITH", "JOHN"},
      {"Smith+ john", "SMITH", "JOHN"},         // blanks after the plus are dropped
      {"SMITH +JOHN", "SMITH ", "JOHN"},        // a blank before it is part of the text
      {"A+B+C", "A", "B+C"},                    // only the first plus splits
      {"SMITH+", "SMITH", ""},
      {"o'brien-3", "O'BRIEN-3", ""},           // only a-z change case
      {"\x81" "ber+x", "\x81" "BER", "X"},         // code page 437 letters stay as typed
  };
  for (const Case& c : cases) {
    Type1Search s = SplitSearchInput(c.input);
    EXPECT_EQ(s.text, c.text) << c.input;
    EXPECT_EQ(s.second, c.second) << c.input;
  }
}

TEST(Type1Search, BothWordsMustOccurInEitherOrder) {
  struct Case {
    std::string input, record;
    bool match;
  };
  const Case cases[] = {
      {"smith", "Smith, John          (555) 331-7790", true},
      {"SMITH+JOHN", "JOHN SMITH", true},
      {"SMITH+JOHN", "SMITH JOHN", true},
      {"SMITH+JOHN", "SMITH, JANE", false},
      {"SMITH +JOHN", "SMITH, JOHN", false},
      {"SMITH +JOHN", "SMITH JOHN", true},
      {"mit+ohn", "smith, john", true},        // parts of words are enough
      {"ith, j", "Smith, John", true},
      {"jones", "Smith, John", false},
      {"\x81" "BER", "\x81" "ber", true},
      {"\x9a" "BER", "\x81" "ber", false},     // no case folding beyond a-z
  };
  for (const Case& c : cases)
    EXPECT_EQ(Type1SearchMatches(SplitSearchInput(c.input), c.record), c.match)
        << c.input << " in " << c.record;
}

TEST(Type1Search, MenuDigitsNameTheUsedKeysInOrder) {
  Type1Setup gapless;
  gapless.KeyPrompt[0] = "Name";
  gapless.KeyPrompt[1] = "City";
  EXPECT_EQ(Type1KeyOfDigit(gapless, 1), 1);
  EXPECT_EQ(Type1KeyOfDigit(gapless, 2), 2);
  EXPECT_EQ(Type1KeyOfDigit(gapless, 3), 0);

  // A setup not written by the manager may leave gaps; the digits still only
  // reach indexes that are open.
  Type1Setup gaps;
  gaps.KeyPrompt[1] = "City";
  gaps.KeyPrompt[4] = "Zip";
  EXPECT_EQ(Type1KeyOfDigit(gaps, 1), 2);
  EXPECT_EQ(Type1KeyOfDigit(gaps, 2), 5);
  EXPECT_EQ(Type1KeyOfDigit(gaps, 3), 0);
}

}  // namespace
}  // namespace fenk
