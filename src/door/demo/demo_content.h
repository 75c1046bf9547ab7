// The demo home directory: a title, help files and sample databases (a phone
// list, a BBS list and a long file list of one-line records imported from
// text files; a member directory of two-line records and a swap shop of
// three-line ones; a dBase customer table with memos), written with the
// door's own record formats, store and dBase writer.
#pragma once
#include <string>

namespace fenk {

// Makes (or refreshes) the demo files in dir, which must exist. Returns false
// with a reason when a file cannot be written.
bool MakeDemoHome(const std::string& dir, std::string& error);

// The customer table (CUSTOMER.DBF with its memo file), its Type 3 setup,
// indexes and owner entries.
bool MakeDemoType3Database(const std::string& dir, std::string& error);

}  // namespace fenk
