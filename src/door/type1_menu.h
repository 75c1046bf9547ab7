// Type 1 databases in the door: read-only lists of one-line records. The
// display selection menu (Type1Menu, in database_menus.h) offers a listing in
// the order of each key from a starting place and a search for a string or
// two words; the files are opened around each single action.
#pragma once
#include <cstdint>
#include <string>

#include "formats/setup_files.h"

namespace fenk {

// Opens the data file and the index of every key whose prompt is not empty.
// False (nothing left open) when one of them is missing.
bool OpenType1(const Type1Setup& setup);
// Closes what OpenType1 opened.
void CloseType1(const Type1Setup& setup);

// Shows one record of the open database as part of a listing: the page check,
// the heading at the top of a page (every page with pause on, once per menu
// visit with pause off), then the record's text in green.
void ShowType1Record(int32_t recordNumber);

// The caller's search input, upper-cased: the text before the first "+" (its
// trailing blanks kept) and the second word after it (leading blanks dropped,
// at most 20 characters); no "+" leaves the second word empty.
struct Type1Search {
  std::string text;
  std::string second;
};
Type1Search SplitSearchInput(const std::string& input);
// Whether a record's text matches: both words occur in it, in either order,
// letters a-z compared without regard to case.
bool Type1SearchMatches(const Type1Search& search, const std::string& recordText);

// The index (1..5) that menu digit n lists by: the n-th key whose prompt is
// not empty; 0 when there is none.
int Type1KeyOfDigit(const Type1Setup& setup, int n);

}  // namespace fenk
