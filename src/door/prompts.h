// The small prompts shared by the database menus and listings: page prompts,
// the "Records Searched" counter, the line-number prompt of pick lists, the
// notice for an empty required field, and the checks that turn typed dates and
// numbers into the form a dBase field needs. They read and set the listing
// state of door_state.h (StopListing, CounterShown, LinesShown, LinesPerPage,
// PauseOn, AllowedKeys).
#pragma once
#include <cstdint>
#include <string>

namespace fenk {

// Run by a listing before each item: at a full page, PressEnterOrEscape (pause
// on) or PagePause (pause off). The listing stops when StopListing is then set.
void PageCheck();
// " Press Enter to Continue :", one key of any kind, line end.
void PressEnter();
// " Press Enter to Continue or Press Escape :", one key; Escape sets
// StopListing; the prompt is then overwritten (no line end). LinesShown := 0.
void PressEnterOrEscape();
// Half a second that Escape can break (sets StopListing). LinesShown := 0.
void PagePause();
// The starting place of a Type 1 or Type 2 key listing: up to 15 characters
// into CurrentKey, upper-cased; empty for the beginning.
void InputStartingPlace();
// Waits half a second, then shows (over the previous one) "<count> Records Searched".
void ShowSearchCount(int32_t count);
// Removes the counter.
void EraseCounter();
// The line-number prompt of letter 'B', 'E', 'D', 'C', 'K' or 'A': a line
// number 1..21, or 0 (Enter, "0", out of range, Escape; Escape also sets
// StopListing). Leaves AllowedKeys = "0123456789".
int AskLineNumber(char letter);
// " Input To this field is Required" for 600 ms, then wiped.
void FieldRequiredNotice();
// Overwrites the n characters before the cursor with underscores and ends
// with the character last in cyan (see the callers for their n).
void WipePrompt(int n, char last);

// MM/DD/YYYY -> YYYYMMDD; empty for an empty (or blank) text.
std::string DateToDbfForm(const std::string& text);
// Checks a typed date. Empty (or blank): result empty. Good: result YYYYMMDD
// and text rewritten as MM/DD/YYYY. Bad: result "0", a red notice, text empty.
void CheckDateInput(std::string& text, std::string& result);
// The parsing of CheckDateInput without output: true and the three numbers
// for a good date.
bool ParseDateInput(const std::string& text, int& year, int& month, int& day);

// The value check of a numeric dBase field: value formatted with the field's
// decimals; good when the formatted text holds a digit and fits the field's
// length (value := formatted text); otherwise "Bad Numeric Input, Reinput" in
// red and false.
bool CheckNumericText(std::string& value, int decimals, int fieldLength);
// CheckNumericText on Type 3 field i (1..20) of the open table: its value
// text, decimals and length (type3_state.cpp).
bool CheckNumericInput(int field);

}  // namespace fenk
