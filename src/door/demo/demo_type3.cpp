// The demo's dBase database: a customer table of a few hundred records with
// a dBASE III memo file, keyed by name, city and the date a customer joined,
// its setup and indexes made the way the manager makes them, and owner
// entries for the records callers added.
#include <cstdio>
#include <string>
#include <vector>

#include "dbase/dbf_writer.h"
#include "door/demo/demo_content.h"
#include "formats/setup_files.h"
#include "formats/type3_database.h"
#include "platform/dosfile.h"

namespace fenk {

namespace {

// Each pool is indexed by a generator value modulo its size, so pools can grow or shrink without
// other changes.
const char* const FirstNames[] = {"Karen", "David", "Sam",  "Eric",  "Linh",  "Jane", "John", "Mark",
                                  "Lee",   "Maria", "Olga", "Peter", "Ruth",  "Tom",  "Vera", "Walt"};
const char* const LastNames[] = {"Anderson", "Chen",   "Edwards", "Johnson", "Nguyen", "Smith",
                                 "Thompson", "Zimmer", "Garcia",  "Kowalski", "Brown", "Fischer"};
const char* const Cities[] = {"Springfield", "Oak Grove", "Fairview", "Riverside", "Lakeside", "Hillcrest"};
const char* const Products[] = {"modems",   "hard disks", "monitors",  "memory upgrades",
                                "printers", "mice",       "keyboards", "sound cards"};
// Callers who added records (the rest came with the table).
const char* const Owners[] = {"KAREN ANDERSON", "MARK THOMPSON", "JANE SMITH", "DAVID CHEN"};

constexpr int CustomerCount = 300;

// Each field holds text already in its column's form: joined is YYYYMMDD, dues looks like "47.50",
// and active is "Y" or "N". Memo is empty when the customer has none, and owner stays null for
// records that came with the table.
struct Customer {
  std::string name, city, joined, phone, dues, active, memo;
  const char* owner = nullptr;
};

// A small generator, so the demo comes out the same every time.
uint32_t Next(uint32_t& state) {
  // This is a linear congruential step that returns bits 16 to 30, a value from 0 to 32767. Every
  // customer consumes calls in a fixed sequence, so adding or removing a call changes every later
  // customer.
  state = state * 1103515245u + 12345u;
  return (state >> 16) & 0x7FFF;
}

std::vector<Customer> Customers() {
  std::vector<Customer> list;
  // A fixed seed makes the same 300 customers on every run.
  uint32_t seed = 1996;
  for (int i = 0; i < CustomerCount; ++i) {
    Customer c;
    c.name = std::string(FirstNames[Next(seed) % std::size(FirstNames)]) + " " +
             LastNames[Next(seed) % std::size(LastNames)];
    c.city = Cities[Next(seed) % std::size(Cities)];
    char text[32];
    // The year falls in 1988 to 1996, the month in 1 to 12 and the day in 1 to 28, so every date
    // is valid in every month.
    std::snprintf(text, sizeof text, "%04u%02u%02u", 1988 + Next(seed) % 9, 1 + Next(seed) % 12, 1 + Next(seed) % 28);
    c.joined = text;
    std::snprintf(text, sizeof text, "(555) %03u-%04u", 200 + Next(seed) % 700, Next(seed) % 10000);
    c.phone = text;
    // The cents are always 00, 25, 50 or 75; for example, values 47 and 3 give 57.75.
    std::snprintf(text, sizeof text, "%u.%02u", 10 + Next(seed) % 90, Next(seed) % 4 * 25);
    c.dues = text;
    c.active = Next(seed) % 5 == 0 ? "N" : "Y";
    // About a third of the customers get a two-line memo, and half of those get a third line.
    // Every line ends in CRLF.
    if (Next(seed) % 3 == 0) {
      const char* product = Products[Next(seed) % std::size(Products)];
      c.memo = "Asked about " + std::string(product) + ".\r\nCall back after the next board meeting.\r\n";
      if (Next(seed) % 2 == 0) c.memo += "Prefers e-mail in the BBS to phone calls.\r\n";
    }
    if (Next(seed) % 4 == 0) c.owner = Owners[Next(seed) % std::size(Owners)];
    list.push_back(c);
  }
  return list;
}

Type3Setup CustomerSetup() {
  Type3Setup setup;
  setup.DbfPath = "C:\\BBS\\FENK\\CUSTOMER.DBF";
  setup.Title = "Customer Contacts";
  setup.ReadLevel = 10;
  setup.WriteLevel = 20;
  setup.EditLevel = 100;
  // The three 'K' entries are the name, city and joined fields named as keys in the file comment.
  // Line and column place each label on the record screen, in table column order.
  struct Field {
    char handling;
    const char* label;
    uint8_t line, column;
  } fields[] = {
      {'K', "Name", 1, 1},      {'K', "City", 2, 1},   {'K', "Joined", 3, 1}, {'O', "Phone", 2, 35},
      {'O', "Dues", 3, 30},     {'O', "Active", 3, 50}, {'O', "Notes", 4, 1},
  };
  // Only the first seven slots of setup.Fields are filled.
  for (size_t i = 0; i < std::size(fields); ++i) {
    setup.Fields[i].Handling = fields[i].handling;
    setup.Fields[i].Label = fields[i].label;
    setup.Fields[i].Line = fields[i].line;
    setup.Fields[i].Column = fields[i].column;
  }
  return setup;
}

}  // namespace

bool MakeDemoType3Database(const std::string& dir, std::string& error) {
  const std::vector<Customer> customers = Customers();
  std::vector<std::string> memos;
  for (const Customer& c : customers)
    if (!c.memo.empty()) memos.push_back(c.memo.substr(0, c.memo.size() - 1));
  std::vector<int32_t> blocks;
  const std::string table = platform::JoinPath(dir, "CUSTOMER.DBF");
  // Blocks are consumed in the same order at the memo++ below. Both walks skip exactly the
  // customers with an empty memo, so they must stay in step.
  if (!WriteMemoFile(platform::JoinPath(dir, "CUSTOMER.DBT"), MemoForm::III, memos, blocks)) {
    error = "cannot write the memo file";
    return false;
  }
  DbfWriteOptions options;
  options.version = dbf::VersionIIIMemo;
  DbfTableWriter writer;
  // The widths fit the generated text: "(555) 899-9999" is 14 characters and the largest dues
  // value, "99.75", fits N 7,2.
  if (!writer.Create(table, {{"NAME", 'C', 30}, {"CITY", 'C', 20}, {"JOINED", 'D', 8}, {"PHONE", 'C', 14},
                             {"DUES", 'N', 7, 2}, {"ACTIVE", 'L', 1}, {"NOTES", 'M', 10}},
                     options)) {
    error = "cannot create " + table;
    return false;
  }
  size_t memo = 0;
  for (const Customer& c : customers) {
    const std::string block = c.memo.empty() ? std::string() : MemoFieldText(MemoForm::III, blocks[memo++]);
    writer.Add({c.name, c.city, c.joined, c.phone, c.dues, c.active, block});
  }
  if (!writer.Finish()) {
    error = "cannot write " + table;
    return false;
  }

  const Type3Setup setup = CustomerSetup();
  if (WriteType3Setup(platform::JoinPath(dir, Type3SetupFileName(setup)), setup) != 0) {
    error = "cannot write the customer setup";
    return false;
  }
  DbfTable opened;
  OpenDbfFile(opened, table);
  // MakeType3Indexes works on the open table, which is closed again before BuildType3Indexes is
  // given only the path.
  const bool made = opened.DbfOpen && MakeType3Indexes(setup, opened, dir);
  CloseDbfFile(opened);
  if (!made || !BuildType3Indexes(setup, table, dir).tableOpened) {
    error = "cannot make the customer indexes";
    return false;
  }
  // The owner entries of the records callers added.
  Type3Database db;
  OpenType3Database(db, setup, dir);
  for (size_t i = 0; i < customers.size(); ++i) {
    // If the owner store did not open, the entries are skipped without an error.
    if (customers[i].owner == nullptr || !db.ownerOpen) continue;
    StoreKey key = customers[i].owner;
    // Record numbers are 1-based, so customers[0] is record 1.
    AddKey(db.owner, int32_t(i + 1), key);
  }
  CloseType3Database(db);
  return true;
}

}  // namespace fenk
