// The door's Type 3 databases: the open database (Type3Db, opened and closed
// around every menu action like the other types), the sysop's screen layout,
// and the pieces the display menu and the change dialogs share.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "formats/type3_database.h"

namespace fenk {

extern Type3Database Type3Db;
// The open table, in a read step of the database's lock: a save on another
// node (the table, its memo file and the indexes) is never seen half done,
// nor are the table and memo file found locked by it.
DbfTable& Type3TableInStep();

// ---- Rights -------------------------------------------------------------------

bool MayReadType3(const Type3Setup& setup);   // ReadLevel reached
bool MayAddType3(const Type3Setup& setup);    // WriteLevel reached
bool MayEditType3(const Type3Setup& setup);   // EditLevel reached
// The help file ShortName.HLP: in the home directory, else in the current
// directory (where a BBS starts the door); the home path when neither has it.
std::string Type3HelpFile(const Type3Setup& setup);

// ---- Layout -------------------------------------------------------------------

// Fields in screen order: SortKey = Line * 1000 + Column (32-bit); entries
// with SortKey <= 0 or field 0 are never shown.
struct LayoutEntry {
  int32_t sortKey = 0;
  int field = 0;
};
extern std::array<LayoutEntry, MaxType3Fields> LayoutOrder;
extern int MaxLine;  // largest Line of the used fields, at least 1

// The top of the page being shown: PageStartKey with this record number, so
// a page shown again starts at exactly its own entry among equal keys.
extern int32_t Type3PageTopRecord;
// A record of the page was viewed, edited or killed: the page comes again.
extern bool Type3PageAgain;

// Opens the selected database and builds the layout. False (red "dBfile ...
// not found", StopListing set, the table closed again) when the table cannot
// be used.
bool PrepareType3Display();
// "<Type3ErrorText>, Notify Sysop" in red and the Enter prompt.
void ShowUnbuiltIndexNotice();
// The starting place of a listing on key field i into CurrentKey (a date is
// asked as MM/DD/YYYY and given as YYYYMMDD). With escapeEnds the input
// keeps Escape apart (CurrentKey = EscResult) so the caller can stop.
void AskStartingPlace(int field, bool escapeEnds);
// Positions key index k at CurrentKey (upper-cased), or at its first entry
// when CurrentKey is empty; the placeholder is never returned.
void StartListing(int k, int32_t& r);
// NextKey on an index, stepping over the placeholder entry.
void NextListed(StoreIndex& index, int32_t& r);
// Back to the page's top entry (or the one after it when it has gone).
void SeekType3PageTop(StoreIndex& index, int32_t& r);

// The loaded record in the sysop's layout (PageCheck-style pause first).
void ShowRecordLayout();
// Loads record r and shows it with all its memos; false when it did not load.
bool ShowRecordWithMemos(int32_t r);
// One browse row of the loaded record r (the header first at a page's top).
void BrowseRow(int32_t r);
// The memo of slot s on the screen: a heading, then its lines with page
// prompts.
void ShowMemo(int slot);

}  // namespace fenk
