/*
 * Implements the shared prompts. Page prompts reset LinesShown so the listing starts a new page,
 * and an Escape reaches the listing only through StopListing. The counter and the prompts are
 * removed by backspacing over them and overwriting, so each prompt first erases a counter still on
 * the screen, and each wipe width must match the text written. The date and number checks turn
 * typed text into stored field form and rewrite the typed text for display.
 */
#include "door/prompts.h"

#include <algorithm>

#include "dbase/dbf_table.h"
#include "door/door_state.h"
#include "terminal/terminal.h"
#include "util/utilities.h"

namespace fenk {

namespace {

const char Escape = 27;

std::string Backspaces(int n) { return std::string(n, '\b'); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A part of a date is a number when it is made of digits only.
bool DatePartNumber(const std::string& text, int& value) {
  // At most 9 digits are taken, so value stays below 1,000,000,000 and fits a 32-bit int.
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// A month or day: a leading "0" followed by another character counts as that
// character alone ("07" is 7, "0" stays 0).
std::string DropLeadingZero(std::string part) {
  // "07" gives "7", and since only one character is kept, "012" gives "1".
  if (part.size() >= 2 && part[0] == '0') part = part.substr(1, 1);
  return part;
}

std::string TwoDigits(int n) { return ZeroPad(IntToText(n), 2); }

}  // namespace

// From column c the cursor moves back to c - n, writes n underscores to reach c, writes last to
// reach c + 1, then moves back n + 1, so it ends at c - n.
void WipePrompt(int n, char last) {
  WriteBlack(Backspaces(n));
  WriteBlack(std::string(n, '_'));
  WriteCyan(std::string(1, last));
  WriteBlack(Backspaces(n + 1));
}

void EraseCounter() {
  CounterShown = false;
  // 25 covers " Records Searched" (17 characters) plus a count of up to 8 digits.
  WriteBlack(Backspaces(25));
  WriteBlack(std::string(24, '_'));
  WriteCyan("_");
  WriteBlack(Backspaces(26));
}

void PressEnter() {
  if (CounterShown) EraseCounter();
  WriteMagenta(" Press Enter to Continue :");
  std::string key;
  InputText(key, 0);
  WriteNewLine();
}

void InputStartingPlace() {
  WriteLineGreen(" Input a Starting Place ");
  WriteGreen(" Or Press Enter to Display from the Begining :");
  InputText(CurrentKey, 15);
  WriteNewLine();
  WriteNewLine();
  WriteNewLine();
  UpperCaseText(CurrentKey);
}

void PressEnterOrEscape() {
  if (CounterShown) EraseCounter();
  LinesShown = 0;
  WriteMagenta(" Press Enter to Continue or Press Escape :");
  // InputField keeps Escape as its own result (InputText would turn it into
  // an empty answer, indistinguishable from Enter).
  std::string key;
  InputField("", key, 0);
  if (key == EscResult) StopListing = true;
  // 42 is the length of the prompt above.
  WipePrompt(42, '_');
}

void PagePause() {
  WaitMs(500);
  char ch;
  if (PollKey(ch) && ch == Escape) StopListing = true;
  LinesShown = 0;
}

void PageCheck() {
  // With LinesPerPage 22, the prompt comes once 22 lines are shown, before the 23rd.
  if (LinesShown + 1 > LinesPerPage) {
    if (PauseOn)
      PressEnterOrEscape();
    else
      PagePause();
  }
}

void ShowSearchCount(int32_t count) {
  WaitMs(500);
  if (CounterShown) EraseCounter();
  char ch;
  if (PollKey(ch) && ch == Escape) StopListing = true;
  CounterShown = true;
  WriteMagenta(IntToText(count) + " Records Searched");
}

int AskLineNumber(char letter) {
  if (CounterShown) EraseCounter();
  LinesShown = 0;
  int result = 0;
  const char* tail = " or Press Enter to Continue or Press Escape :";
  switch (letter) {
    case 'B': WriteMagenta(std::string("Enter Ln# of Record to View ") + tail); break;
    case 'E': WriteMagenta(std::string("Enter Ln# of Record to Edit ") + tail); break;
    case 'D': WriteMagenta(std::string("Enter Ln# of Record to Delete ") + tail); break;
    case 'C': WriteMagenta("Enter Ln# to Edit :"); break;
    case 'K': WriteMagenta("Enter Ln# to Delete :"); break;
    case 'A': WriteMagenta("Enter Ln# to Add :"); break;
    default: break;
  }
  AllowedKeys = "0123456789";
  std::string first;
  InputAllowed(AllowedKeys, first, 0);
  if (first == EscResult) {
    StopListing = true;
  } else if (first.size() == 1 && first[0] >= '1' && first[0] <= '9' && !SessionOver) {
    int number = first[0] - '0';
    std::string second;
    InputText(second, 0);
    // "2" then "1" gives 21 and reads one more key. "2" then "5" gives 25, which is beyond 21, so
    // the result is 0. A second key that is not a digit keeps 2.
    if (second.size() == 1 && IsDigit(second[0])) {
      number = number * 10 + (second[0] - '0');
      std::string ignored;
      InputText(ignored, 0);
    }
    if (number >= 1 && number <= BrowseRows) result = number;
  }
  // The longest prompt, the Delete one, is 75 characters.
  WipePrompt(77, '_');
  return result;
}

void FieldRequiredNotice() {
  WriteRed(" Input To this field is Required");
  WaitMs(600);
  // 32 is the length of the notice.
  WipePrompt(32, ' ');
}

std::string DateToDbfForm(const std::string& text) {
  if (TrimTrailing(text).empty()) return "";
  auto part = [&](size_t from, size_t count) {
    return from < text.size() ? text.substr(from, count) : std::string();
  };
  // "07/04/1999" gives "1999" + "07" + "04" = "19990704", because the fixed positions assume
  // MM/DD/YYYY.
  return part(6, 4) + part(0, 2) + part(3, 2);
}

bool ParseDateInput(const std::string& text, int& year, int& month, int& day) {
  std::string d;
  // Keeps at most 10 characters of digits and slashes, taking '-' as '/'. "7-4-99" becomes
  // "7/4/99", giving month 7, day 4 and year 99.
  for (char c : text) {
    if (d.size() >= 10) break;
    if (c == '-')
      d += '/';
    else if (c == '/' || IsDigit(c))
      d += c;
  }
  size_t slash = d.find('/');
  if (slash == std::string::npos) return false;
  std::string m = DropLeadingZero(d.substr(0, std::min<size_t>(slash, 4)));
  if (!DatePartNumber(m, month)) return false;
  d.erase(0, slash + 1);
  slash = d.find('/');
  if (slash == std::string::npos) return false;
  std::string dd = DropLeadingZero(d.substr(0, std::min<size_t>(slash, 4)));
  if (!DatePartNumber(dd, day)) return false;
  d.erase(0, slash + 1);
  if (!DatePartNumber(d, year)) return false;
  // Years 0..99 become 1900..1999.
  if (year < 100) year += 1900;
  return DateValid(year, month, day);
}

void CheckDateInput(std::string& text, std::string& result) {
  if (TrimTrailing(text).empty()) {
    result.clear();
    return;
  }
  int year = 0, month = 0, day = 0;
  if (ParseDateInput(text, year, month, day)) {
    // Month 7, day 4 and year 1999 give "19990704" and the text "07/04/1999".
    result = ZeroPad(IntToText(year), 4) + TwoDigits(month) + TwoDigits(day);
    text = TwoDigits(month) + "/" + TwoDigits(day) + "/" + IntToText(year);
  } else {
    // "0" keeps a bad date apart from a blank one, whose result is empty.
    result = "0";
    WriteLineRed(text + " is a Bad date, ReInput, Date format is MM/DD/YYYY ");
    text.clear();
  }
}

bool CheckNumericText(std::string& value, int decimals, int fieldLength) {
  std::string formatted = FormatNumber(value, decimals);
  // A number typed without a digit ("-" alone) is no number, whatever the
  // formatting pads it with; other dBase readers refuse a table holding one.
  const bool typedDigit = value.find_first_of("0123456789") != std::string::npos;
  if (typedDigit && NumberTextAcceptable(formatted, fieldLength)) {
    value = formatted;
    return true;
  }
  WriteLineRed("Bad Numeric Input, Reinput");
  return false;
}

}  // namespace fenk
