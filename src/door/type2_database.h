// The pieces shared by the Type 2 display, search and change commands of the
// selected database (CurrentType2Setup): the open database (data file, key indexes, owner index), the lines of the
// record shown last, the browse columns, and the routines that open, read and
// show records. The menus and commands themselves are in database_menus.h.
//
// A Type 2 record is a chain of line records (Type2LineRecord) linked by
// NextLine; the record number of line 1 names the record, and every key and
// the owner key point to it. Arrays below are 1-based like the lines and
// fields they describe ([0] is unused).
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "formats/database_files.h"
#include "formats/setup_files.h"
#include "store/store.h"

namespace fenk {

// ---- The open database ------------------------------------------------------

// DbName.DAT (data), DbName k .IDX (keys[k], k = 1..keyCount: the Key
// fields, at most five) and DbName O.IDX (owner, key = caller name). Every
// change of a record goes through the writer in database_files.h.
extern Type2Files Type2Db;

// Opens the data file, one index per Key field (lines 1..5, fields 1..5, at
// most five) and the owner index, which is made when missing. A data file or
// key index that cannot be opened ends the program with the run-time error
// report (the manager makes them with the setup).
void OpenType2(const Type2Setup& setup);
// Closes the data file, the owner index and every key index opened.
void CloseType2(const Type2Setup& setup);

// ---- Other nodes ---------------------------------------------------------------

// The door's wait for a database another node is changing: one short line
// to the caller once the wait passes a moment; given up when the session
// ends or after StoreLockGiveUpMs. Installed by OpenType2 (and the Type 1
// and Type 3 opens).
bool DoorStoreWait(int64_t waitedMs, bool noticeDue);
extern const char* const DatabaseBusyText;     // "Database busy, please wait..."
extern const char* const NothingSavedText;     // a change given up
extern const char* const RecordChangedText;    // the record changed meanwhile

// Lines of a record of the selected database: LineCount, kept within 1..5.
int Type2LineCount();

// ---- Line texts ------------------------------------------------------------

// FieldValues[0..4] := the values of a line text (values 1..5).
void SplitLine(const std::string& text);

// Reads line record n into line; false (line cleared) when n names no record
// of the data file, so that a damaged chain ends instead of reading the
// header or past the end.
bool ReadType2Line(int32_t n, Type2LineRecord& line);

// True when any line of the record (at most LineCount lines, from first
// through NextLine) contains word, compared upper-cased.
bool AnyLineHas(const std::string& word, int32_t first);

// ---- Showing records ---------------------------------------------------------

// The line records of the record shown last by ShowType2Record, lines 1..5;
// lines it could not read are cleared.
extern Type2RecordLines ShownLines;

// Shows one record in full: a blank line, then LineCount lines of labelled
// values. As part of a listing the record is skipped when it was shown last,
// and PageCheck runs first. Chosen from a browse or pick list row, rowLine
// is the first line text the row was drawn from.
void ShowType2Record(int32_t first, bool listing, const std::string* rowLine = nullptr);

// Browse columns: [i][j] = max(FieldLength, length of FieldLabel) of line i
// field j; the key column is the first Key field (0, 0 when there is none).
extern int ColumnWidths[MaxType2Lines + 1][MaxLineFields + 1];
extern int BrowseKeyLine, BrowseKeyField;
void ComputeBrowseColumns();

// One browse row of record r (the header first at the top of a page). With
// pause on the row is numbered and BrowseRecords[row] := r.
void ShowBrowseRow(int32_t r);

// The record at the top of the page being shown, with PageStartKey: a page
// shown again starts at exactly this entry of its index, also among equal keys.
extern int32_t PageStartRecord;
// Set when a record of the page was viewed, edited or killed: the page prompt
// then shows the same page again instead of the next one.
extern bool PageAgain;

// Moves index to the first entry not less than (key, reference): the entry
// at the top of a page, or the one after it when that one has gone. StoreOk
// and CurrentKey as after SearchKey; reference receives the record number.
void SeekPageTop(StoreIndex& index, int32_t& reference);

// End-of-page prompt of the browse (line numbers to view, Enter, Escape);
// leaves index 1 on the next entry to show (reference in r).
void BrowsePage(int32_t& r);

// ---- Changing records ---------------------------------------------------------

// Asks for E, then for the record's values with its shown lines as defaults,
// and rewrites its lines and keys (the owner entry stays).
void EditOneRecord(int32_t first);
// Asks for K, then removes the record's lines, keys and owner entry. True
// when the record was killed.
bool KillOneRecord(int32_t first);

}  // namespace fenk
