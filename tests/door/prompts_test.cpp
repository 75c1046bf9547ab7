// The prompt routines, driven in-process in a local session: keys are queued
// as local type-ahead, output lands on the local screen model.
#include "door/prompts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "dbase/dbf_writer.h"
#include "door/door_state.h"
#include "door/type3_state.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "terminal/terminal.h"

namespace fenk {
namespace {

// Each test starts from the same place: the virtual clock set to one fixed moment, the terminal
// initialised, local mode on and the door state reset. Without this, globals such as TypeAhead,
// LinesShown and StopListing would carry over from one test into the next.
class PromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UseVirtualClock(platform::DateTime{1996, 5, 7, 12, 0, 0, 0, 2});
    InitTerminal();
    LocalMode = true;
    ResetDoorState();
  }
  // Everything the local screen shows, rows joined by newlines.
  static std::string ScreenText() {
    std::string text;
    // Rows are numbered from 1 through Rows inclusive. Every row, blank ones too, ends with a
    // newline, so a find() on the result matches text within a row but never across two rows.
    for (int row = 1; row <= platform::screen::Rows; ++row) text += platform::screen::RowText(row) + "\n";
    return text;
  }
};

// Only 1 through 21 come back as numbers: "22\r" and "25\r" both give 0. A lone "0" answers at
// once and leaves the next key unread. Escape gives 0 and sets StopListing. Any non-digit ends a
// number already begun, but non-digits typed before the first digit are skipped.
TEST_F(PromptTest, AskLineNumberReadsOneOrTwoDigits) {
  struct Case {
    std::string keys;
    int number;
    bool stopped;
    std::string left;  // keys not consumed
  };
  const Case cases[] = {
      {"12\r", 12, false, ""},
      {"7\r", 7, false, ""},
      {"21\r", 21, false, ""},
      {"22\r", 0, false, ""},
      {"25\r", 0, false, ""},
      {"0Z", 0, false, "Z"},        // "0" answers at once
      {"\r", 0, false, ""},
      {"\x1b", 0, true, ""},
      {"1xZ", 1, false, "Z"},       // a non-digit ends a one-digit number
      {"12qZ", 12, false, "Z"},     // any key ends a two-digit number
      {"a5\r", 5, false, ""},       // keys that are not digits are ignored first
  };
  // StopListing and LinesShown are set again before each case. LinesShown starts at 9, so the
  // check that it ends at 0 proves the call itself reset it.
  for (const Case& c : cases) {
    StopListing = false;
    LinesShown = 9;
    TypeAhead = c.keys;
    EXPECT_EQ(AskLineNumber('B'), c.number) << c.keys;
    EXPECT_EQ(StopListing, c.stopped) << c.keys;
    EXPECT_EQ(TypeAhead, c.left) << c.keys;
    // Whatever keys a case types, the call leaves AllowedKeys holding the ten digits.
    EXPECT_EQ(AllowedKeys, "0123456789");
    EXPECT_EQ(LinesShown, 0);
  }
}

// A good date comes back in result as YYYYMMDD, and the text is rewritten as MM/DD/YYYY. Blank or
// empty input gives an empty result and leaves the text as it was. Any bad date gives "0" and
// clears the text. Years 1901 through 2078 pass. A two-digit year is read as 19xx: "96" becomes
// 1996, but "00" becomes 1900, which fails.
TEST_F(PromptTest, CheckDateInputAcceptsRepairsOrRejects) {
  struct Case {
    std::string input;
    std::string result;
    std::string text;  // the input as rewritten
  };
  const Case cases[] = {
      {"5-7-96", "19960507", "05/07/1996"},
      {"05/07/1996", "19960507", "05/07/1996"},
      {"5 / 7 / 1996", "19960507", "05/07/1996"},
      {"02/29/2000", "20000229", "02/29/2000"},
      {"12/31/2078", "20781231", "12/31/2078"},
      {"1/1/1901", "19010101", "01/01/1901"},
      {"Jan 5/6/77", "19770506", "05/06/1977"},  // letters and blanks are dropped
      {"  ", "", "  "},
      {"", "", ""},
      {"02/29/1999", "0", ""},
      {"13/01/2000", "0", ""},
      {"1/2", "0", ""},
      {"12/31/2079", "0", ""},
      {"12/31/1900", "0", ""},
      {"1/1/00", "0", ""},        // two-digit years are 19xx: 1900 is out of range
      {"0/7/1996", "0", ""},
      {"5/0/1996", "0", ""},
      {"007/07/1996", "0", ""},   // "00" counts as a lone 0
      {"5.7.96", "0", ""},
      {"5/7/19/96", "0", ""},
      {"//1996", "0", ""},
  };
  for (const Case& c : cases) {
    // result starts as "unset", so each case shows that the call always writes it, even for blank
    // input.
    std::string text = c.input, result = "unset";
    CheckDateInput(text, result);
    EXPECT_EQ(result, c.result) << c.input;
    EXPECT_EQ(text, c.text) << c.input;
  }
}

// The message quotes the text as it was typed, even though a bad date clears the text afterwards.
TEST_F(PromptTest, ABadDateIsReportedWithTheTextTyped) {
  std::string text = "02/29/1999", result;
  CheckDateInput(text, result);
  EXPECT_NE(ScreenText().find("02/29/1999 is a Bad date, ReInput, Date format is MM/DD/YYYY"), std::string::npos);
}

// Converts MM/DD/YYYY to YYYYMMDD. All-blank or empty text gives an empty string.
TEST_F(PromptTest, DateToDbfForm) {
  EXPECT_EQ(DateToDbfForm("05/07/1996"), "19960507");
  EXPECT_EQ(DateToDbfForm("12/31/2078"), "20781231");
  EXPECT_EQ(DateToDbfForm("   "), "");
  EXPECT_EQ(DateToDbfForm(""), "");
}

// Commas are dropped and the value is cut, not rounded, to the given number of decimals. For
// example, "1,234.567" with 2 decimals becomes "1234.56": seven characters, so it fits a length of
// 7 but not 6. "7.9" with 0 decimals becomes "7". When the check fails, the value is left exactly
// as typed.
TEST_F(PromptTest, CheckNumericTextFormatsAndFits) {
  struct Case {
    std::string value;
    int decimals, length;
    bool good;
    std::string result;
  };
  const Case cases[] = {
      {"12.5", 2, 8, true, "12.50"},
      {"1,234.567", 2, 7, true, "1234.56"},
      {"1,234.567", 2, 6, false, "1,234.567"},
      {"-3", 2, 5, true, "-3.00"},
      {"7.9", 0, 3, true, "7"},
      {"abc", 0, 5, false, "abc"},
      {"-", 0, 5, false, "-"},
      {"-", 2, 5, false, "-"},
      {"-.", 2, 5, false, "-."},
  };
  for (const Case& c : cases) {
    std::string value = c.value;
    EXPECT_EQ(CheckNumericText(value, c.decimals, c.length), c.good) << c.value;
    EXPECT_EQ(value, c.result) << c.value;
  }
  // Several cases fail, so the failure message must have reached the screen at least once.
  EXPECT_NE(ScreenText().find("Bad Numeric Input, Reinput"), std::string::npos);
}

// CheckNumericInput takes the decimals and length from the open table's field. Field 2 is PRICE
// (N, 7 wide, 2 decimals), with ITEM as field 1.
TEST_F(PromptTest, CheckNumericInputUsesTheOpenTablesField) {
  // mkdtemp rewrites the trailing XXXXXX in place, which is why the pattern is a writable char
  // array.
  char dir[] = "/tmp/fenk-prompt-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/PRICES.DBF";
  DbfTableWriter writer;
  ASSERT_TRUE(writer.Create(path, {{"ITEM", 'C', 10}, {"PRICE", 'N', 7, 2}}));
  ASSERT_TRUE(writer.Finish());
  OpenDbfFile(Type3Db.table, path);
  ASSERT_TRUE(Type3Db.table.DbfOpen);
  Type3Db.table.FieldText[2] = "12.5";
  EXPECT_TRUE(CheckNumericInput(2));
  EXPECT_EQ(Type3Db.table.FieldText[2], "12.50");
  // "123456" formats as 123456.00, which is nine characters, more than the field's width of 7.
  Type3Db.table.FieldText[2] = "123456";  // 123456.00 does not fit in 7
  EXPECT_FALSE(CheckNumericInput(2));
  // The table is closed before its directory is removed.
  CloseDbfFile(Type3Db.table);
  std::filesystem::remove_all(dir);
}

// CurrentKey is set to "old" first, so each case proves the call overwrites it; Enter alone leaves
// it empty. Of the 18 letters typed in the last case, only the first 15 are kept.
TEST_F(PromptTest, StartingPlaceIsUpperCasedAndCutTo15) {
  const struct {
    std::string keys, key;
  } cases[] = {{"smith, j\r", "SMITH, J"}, {"\r", ""}, {"abcdefghijklmnopqr\r", "ABCDEFGHIJKLMNO"}};
  for (const auto& c : cases) {
    CurrentKey = "old";
    TypeAhead = c.keys;
    InputStartingPlace();
    EXPECT_EQ(CurrentKey, c.key) << c.keys;
    EXPECT_EQ(TypeAhead, "") << c.keys;
  }
  EXPECT_NE(ScreenText().find(" Input a Starting Place "), std::string::npos);
  EXPECT_NE(ScreenText().find(" Or Press Enter to Display from the Begining :"), std::string::npos);
}

// Enter resets LinesShown from 21 to 0 and leaves StopListing false. Escape sets StopListing.
TEST_F(PromptTest, PressEnterOrEscapeSetsStopListingOnEscapeOnly) {
  TypeAhead = "\r";
  LinesShown = 21;
  PressEnterOrEscape();
  EXPECT_FALSE(StopListing);
  EXPECT_EQ(LinesShown, 0);
  TypeAhead = "\x1b";
  PressEnterOrEscape();
  EXPECT_TRUE(StopListing);
  // The prompt is wiped and no line end follows: the cursor stays on its row.
  EXPECT_EQ(ScreenText().find("Press Escape :"), std::string::npos);
}

// With pause off, PageCheck does nothing until LinesShown reaches LinesPerPage. At 22 of 22 it
// resets the count and waits about 500 virtual milliseconds. The bound below 700 catches a second,
// unwanted wait.
TEST_F(PromptTest, PageCheckWaitsHalfASecondWithPauseOff) {
  PauseOn = false;
  LinesPerPage = 22;
  LinesShown = 21;
  int64_t before = platform::MonotonicMs();
  PageCheck();  // not yet a full page
  EXPECT_EQ(LinesShown, 21);
  LinesShown = 22;
  PageCheck();
  EXPECT_EQ(LinesShown, 0);
  EXPECT_FALSE(StopListing);
  EXPECT_GE(platform::MonotonicMs() - before, 500);
  EXPECT_LT(platform::MonotonicMs() - before, 700);
}

// The second count is written over the first, so "500 Records Searched" is no longer on the
// screen. EraseCounter clears both the text and the CounterShown flag.
TEST_F(PromptTest, TheCounterIsWrittenOverItself) {
  ShowSearchCount(500);
  EXPECT_TRUE(CounterShown);
  ShowSearchCount(1000);
  std::string screen = ScreenText();
  EXPECT_NE(screen.find("1000 Records Searched"), std::string::npos);
  EXPECT_EQ(screen.find("500 Records Searched"), std::string::npos);
  EraseCounter();
  EXPECT_FALSE(CounterShown);
  EXPECT_EQ(ScreenText().find("Records Searched"), std::string::npos);
}

}  // namespace
}  // namespace fenk
