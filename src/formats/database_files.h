// Making, opening and filling the files of Type 1 and Type 2 databases the
// way the manager does: the data file of 92-byte records, one key index per
// key (key length min(length, 15), duplicates allowed) and, for Type 2, the
// owner index. Shared by the manager, the door's tools and the demo maker.
#pragma once
#include <cstdint>
#include <string>

#include "formats/setup_files.h"
#include "store/store.h"

namespace fenk {

struct Type1Files {
  StoreFile data;
  StoreIndex keys[MaxKeys];  // key k in [k - 1]; open only where KeyPrompt[k] is not empty
};

// Creates the data file and the indexes of the used keys, then closes them.
// False when a file cannot be created.
bool MakeType1Files(const Type1Setup& setup, const std::string& dir);
// Opens the data file and the used keys' indexes; false (nothing left open)
// when a file is missing.
bool OpenType1Files(const Type1Setup& setup, const std::string& dir, Type1Files& files);
// Closes the data file, then the indexes in key order.
void CloseType1Files(const Type1Setup& setup, Type1Files& files);

// Stores one imported line (at most 79 characters are used): a Type1Record
// with the line as read, and key k of the line in index k for every used key.
// A line that is empty or all blanks is skipped (returns 0); otherwise the
// new record's number.
int32_t ImportType1Line(const Type1Setup& setup, Type1Files& files, const std::string& line);
// Imports every line of a text file. Returns the number of records stored, or
// -1 when the file cannot be opened.
int32_t ImportType1File(const Type1Setup& setup, Type1Files& files, const std::string& path);

struct Type2Files {
  StoreFile data;
  StoreIndex keys[MaxKeys];  // one per Key field (Type2KeyFields), in order
  int keyCount = 0;
  StoreIndex owner;
};

// Creates the data file, the key indexes and the owner index, then closes
// them. False when a file cannot be created.
bool MakeType2Files(const Type2Setup& setup, const std::string& dir);
// Opens them (the owner index is made when missing); false (nothing left
// open) when the data file or a key index is missing.
bool OpenType2Files(const Type2Setup& setup, const std::string& dir, Type2Files& files);
void CloseType2Files(Type2Files& files);

// Stores one record of LineCount lines as the door's add command does: the
// line records chained by NextLine (FirstLine = line 1's number in the later
// lines), every Key field's value (cut to 15, upper-cased) in its index and,
// unless the owner is empty or "SYSOP", the owner's name in the owner index.
// values[i][j] is field j of line i. Returns line 1's record number.
int32_t AddType2Values(const Type2Setup& setup, Type2Files& files,
                       const std::string values[MaxType2Lines][MaxLineFields],
                       const std::string& ownerName);

}  // namespace fenk
