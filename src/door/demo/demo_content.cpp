/*
 * Fills a home directory with a sample setup: the title file, the main and per-database help
 * texts, three Type 1 lists and two Type 2 databases. Each Type 1 list is made by writing the
 * sysop's text file, the setup and the empty data and index files, then importing the text. Each
 * Type 2 database gets its setup and files, then every entry goes through the same add routine the
 * door uses. MakeDemoHome runs the steps in order and stops at the first failure. A list's key
 * positions and the columns of its generated lines come from the same widths, so they must change
 * together.
 */
#include "door/demo/demo_content.h"

#include <unistd.h>

#include <vector>

#include "formats/database_files.h"
#include "formats/setup_files.h"
#include "platform/dosfile.h"

namespace fenk {

namespace {

// Cuts text to width or pads it with blanks up to width, so every line puts each column at the
// same character position; Column("Ann", 5) gives "Ann  ".
std::string Column(const std::string& text, size_t width) {
  std::string s = text.substr(0, width);
  s.resize(width, ' ');
  return s;
}

// Creates or replaces path and writes each line followed by CR LF. On failure error names the file
// and the descriptor is closed.
bool WriteTextFile(const std::string& path, const std::vector<std::string>& lines,
                   std::string& error) {
  platform::OpenResult open = platform::OpenDosFile(path, platform::OpenMode::Create);
  if (open.fd < 0) {
    error = "cannot create " + path;
    return false;
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  size_t done = 0;
  while (done < text.size()) {
    // write may store fewer bytes than asked, so the loop goes on from done; a zero or negative
    // return counts as failure and is not retried.
    ssize_t n = ::write(open.fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      ::close(open.fd);
      error = "cannot write " + path;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  ::close(open.fd);
  return true;
}

// The text of FENK.HLP, written line by line by MakeDemoHome.
const std::vector<std::string> MainHelp = {
    "                     Welcome to the FENK Database Door",
    "",
    "FENK lets you look up, list and search the databases of this board.",
    "Pick a database from the main menu by typing its letter.  Databases",
    "whose security level is above yours are not shown, so the letters of",
    "the menu may skip.",
    "",
    "Inside a database:",
    "",
    "  D  Display Data    lists the records in the order of one of the keys,",
    "                     or searches them for a word or two words joined",
    "                     by a + sign (SMITH+OHIO finds records holding both).",
    "  A  Add             adds a record of your own, when your level allows.",
    "  E  Edit, K  Kill   change or remove records: any record at the sysop's",
    "                     edit level, otherwise the records you added.",
    "  P  Pause toggle    with pause on, every full page waits for Enter;",
    "                     with it off the list scrolls on and Escape halts it.",
    "  H  Help            the help text of that database.",
    "",
    "A starting place given before a listing starts the list at the first",
    "key equal to or greater than what you typed; press Enter alone to list",
    "from the beginning.",
    "",
    "Escape stops a listing or a search at any page prompt.",
    "",
    "  Q  goes back one menu,  X  leaves FENK and returns to the BBS.",
    "",
    "Every change you make is written to the sysop's activity log.",
    "",
    "Enjoy your stay, and tell the sysop what other lists you would like",
    "to see here.",
};

struct Phone {
  const char* name;
  const char* phone;
  const char* city;
  const char* notes;
};

// Rows of the phone list. Each becomes a line of 22, 16 and 16 characters followed by the notes,
// so the name fills columns 1 to 22, the phone 23 to 38 and the city 39 to 54, the positions
// MakePhoneList gives its keys.
const Phone Phones[] = {
    {"Anderson, Karen", "(555) 201-4471", "Springfield", "Ham radio, KB9XQR"},
    {"Baker, Thomas", "(555) 318-0092", "Riverside", "Chess club secretary"},
    {"Brennan, Michael", "(555) 744-2315", "Fairview", "Amiga user group"},
    {"Castillo, Rosa", "(555) 629-8830", "Springfield", "Genealogy SIG"},
    {"Chen, David", "(555) 402-1176", "Oak Grove", "Runs The Dungeon BBS"},
    {"Dawson, Ellen", "(555) 873-5520", "Riverside", "Quilting guild"},
    {"Dubois, Pierre", "(555) 290-6648", "Lakewood", "French conversation"},
    {"Edwards, Sam", "(555) 517-3309", "Fairview", "Model railroad, HO"},
    {"Fischer, Anna", "(555) 366-9021", "Oak Grove", "Astronomy club"},
    {"Foster, Gary", "(555) 484-1187", "Springfield", "Fishing reports"},
    {"Garcia, Luis", "(555) 731-0045", "Lakewood", "Soccer league"},
    {"Greene, Patricia", "(555) 208-7713", "Riverside", "Library volunteer"},
    {"Hall, Robert", "(555) 655-2298", "Fairview", "Woodworking"},
    {"Hughes, Megan", "(555) 392-4460", "Springfield", "Photography"},
    {"Ito, Kenji", "(555) 847-3351", "Oak Grove", "Go and shogi"},
    {"Jackson, Denise", "(555) 571-6604", "Lakewood", "Church choir"},
    {"Johnson, Eric", "(555) 236-1193", "Riverside", "Sysop of PC Corner"},
    {"Kowalski, Jan", "(555) 413-8876", "Springfield", "Polka band"},
    {"Larsen, Ingrid", "(555) 760-2247", "Fairview", "Cross-country ski"},
    {"Lopez, Maria", "(555) 328-5519", "Lakewood", "Cooking class"},
    {"MacDonald, Ian", "(555) 694-0038", "Oak Grove", "Bagpipes, honestly"},
    {"Miller, Janet", "(555) 215-7762", "Springfield", "PTA president"},
    {"Nguyen, Linh", "(555) 839-4405", "Riverside", "Pascal programmer"},
    {"O'Brien, Sean", "(555) 547-1120", "Fairview", "Irish music"},
    {"Patel, Ravi", "(555) 306-9987", "Lakewood", "Cricket club"},
    {"Quinn, Harold", "(555) 482-3364", "Oak Grove", "Retired, ham radio"},
    {"Russo, Angela", "(555) 773-6651", "Springfield", "Italian cooking"},
    {"Schmidt, Karl", "(555) 264-0279", "Riverside", "Beer brewing"},
    {"Smith, Jane", "(555) 918-3342", "Fairview", "Gardening club"},
    {"Smith, John", "(555) 331-7790", "Springfield", "Bowling league"},
    {"Sullivan, Kate", "(555) 640-2218", "Lakewood", "Book club"},
    {"Thompson, Mark", "(555) 457-8803", "Oak Grove", "Flight simulator"},
    {"Underwood, Beth", "(555) 389-1146", "Riverside", "Horse riding"},
    {"Vargas, Carlos", "(555) 726-5594", "Fairview", "Guitar lessons"},
    {"Walker, Susan", "(555) 213-6627", "Springfield", "Animal shelter"},
    {"Weber, Hans", "(555) 864-0093", "Oak Grove", "Clock repair"},
    {"White, Jennifer", "(555) 592-3378", "Lakewood", "Aerobics"},
    {"Williams, Ray", "(555) 348-7714", "Riverside", "Vintage cars"},
    {"Young, Stephen", "(555) 675-2250", "Fairview", "Scout leader"},
    {"Zimmerman, Lee", "(555) 431-9968", "Springfield", "Telescope maker"},
};

struct Board {
  const char* name;
  const char* number;
  const char* speed;
  const char* software;
};

// Rows of the board list, laid out by MakeBoardList in columns of 24, 16 and 8 characters before
// the software name.
const Board Boards[] = {
    {"The Dungeon", "(555) 402-1180", "14400", "Wildcat! 4"},
    {"PC Corner", "(555) 236-1195", "9600", "RemoteAccess 2.0"},
    {"Ham Shack", "(555) 482-3370", "2400", "Opus-CBCS"},
    {"Night Owl", "(555) 918-6633", "14400", "PCBoard 15.1"},
    {"Byte Bazaar", "(555) 557-0421", "9600", "Maximus 2.01"},
    {"Chess Mate", "(555) 318-0099", "2400", "QuickBBS 2.75"},
    {"Lakewood Exchange", "(555) 731-4460", "14400", "Searchlight BBS"},
    {"The Genealogy Tree", "(555) 629-8855", "9600", "Wildcat! 3"},
    {"Amiga Alley", "(555) 744-2320", "2400", "C-Net Amiga"},
    {"Starbase 12", "(555) 366-9040", "14400", "Telegard 3.0"},
    {"Riverside Online", "(555) 208-7790", "9600", "Spitfire 3.2"},
    {"The Programmer's Den", "(555) 839-4410", "14400", "Renegade"},
};

struct Member {
  const char* name;
  const char* handle;
  const char* phone;
  const char* city;
  const char* interests;
  const char* owner;  // who added the record ("SYSOP" keeps no owner entry)
};

// Two-line records of the member directory: name, handle and phone for the first line, city and
// interests for the second, matching the fields MakeMemberDirectory sets up.
const Member Members[] = {
    {"Karen Anderson", "Sparky", "(555) 201-4471", "Springfield", "Ham radio, antennas", "KAREN ANDERSON"},
    {"Thomas Baker", "Rook", "(555) 318-0092", "Riverside", "Chess, correspondence games", "SYSOP"},
    {"David Chen", "Dungeon Master", "(555) 402-1176", "Oak Grove", "Role playing, BBS doors", "DAVID CHEN"},
    {"Rosa Castillo", "Roots", "(555) 629-8830", "Springfield", "Genealogy, family trees", "SYSOP"},
    {"Sam Edwards", "Loco", "(555) 517-3309", "Fairview", "Model railroading", "SAM EDWARDS"},
    {"Anna Fischer", "Stargazer", "(555) 366-9021", "Oak Grove", "Astronomy, telescopes", "SYSOP"},
    {"Eric Johnson", "PC Doctor", "(555) 236-1193", "Riverside", "Hardware, upgrades", "ERIC JOHNSON"},
    {"Linh Nguyen", "Turbo", "(555) 839-4405", "Riverside", "Pascal, assembler", "LINH NGUYEN"},
    {"Harold Quinn", "Old Timer", "(555) 482-3364", "Oak Grove", "Ham radio, CW", "SYSOP"},
    {"Jane Smith", "Green Thumb", "(555) 918-3342", "Fairview", "Gardening, roses", "JANE SMITH"},
    {"John Smith", "Strike", "(555) 331-7790", "Springfield", "Bowling, fishing", "JOHN SMITH"},
    {"Mark Thompson", "Ace", "(555) 457-8803", "Oak Grove", "Flight simulators", "MARK THOMPSON"},
    {"Hans Weber", "Tick Tock", "(555) 864-0093", "Oak Grove", "Clocks, watches", "SYSOP"},
    {"Lee Zimmerman", "Mirror", "(555) 431-9968", "Springfield", "Telescope making", "LEE ZIMMERMAN"},
};

// Stores key k, counted from 1, in the 0-based setup arrays. position is the 1-based column where
// the key starts in each text line. Position and length are narrowed to one byte each, so both
// must stay within 255.
void SetKey(Type1Setup& setup, int k, const std::string& prompt, int position, int length) {
  setup.KeyPrompt[k - 1] = prompt;
  setup.KeyPosition[k - 1] = static_cast<uint8_t>(position);
  setup.KeyLength[k - 1] = static_cast<uint8_t>(length);
}

// Writes the sysop's text file DbName.TXT, the setup and the empty data and
// index files, then imports the text file into them as the manager does.
bool MakeType1Database(const std::string& dir, const Type1Setup& setup,
                       const std::vector<std::string>& lines, std::string& error) {
  // The text file goes first because the import reads it back, and the setup and empty files must
  // exist before OpenType1Files. Only WriteTextFile fills error, so a later failure returns with
  // error unchanged and MakeDemoHome supplies a general message.
  std::string source = platform::JoinPath(dir, setup.DbName.str() + ".TXT");
  if (!WriteTextFile(source, lines, error)) return false;
  if (WriteType1Setup(platform::JoinPath(dir, Type1SetupFileName(setup)), setup) != 0) return false;
  if (!MakeType1Files(setup, dir)) return false;
  Type1Files files;
  if (!OpenType1Files(setup, dir, files)) return false;
  ImportType1File(setup, files, source);
  CloseType1Files(setup, files);
  return true;
}

bool MakePhoneList(const std::string& dir, std::string& error) {
  Type1Setup setup;
  setup.DbName = "PHONES";
  setup.Title = "Members' Phone List";
  // The heading uses the same widths as the lines below, so each label sits over its column.
  setup.DisplayHeader = Column("Name", 22) + Column("Phone", 16) + Column("City", 16) + "Notes";
  SetKey(setup, 1, "Name", 1, 22);
  // City starts at 39 = 1 + 22 + 16, after the name and phone columns; the phone key at 23 covers
  // exactly the 14 characters of a number in the form used in Phones.
  SetKey(setup, 2, "City", 39, 16);
  SetKey(setup, 3, "Phone Number", 23, 14);
  setup.ReadLevel = 1;

  // The sysop's text file, as the import reads it (blank lines are skipped).
  std::vector<std::string> lines;
  // A blank line follows every tenth row: with 40 rows there are four, after rows 10, 20, 30 and
  // 40, the last at the end of the file.
  int n = 0;
  for (const Phone& p : Phones) {
    lines.push_back(Column(p.name, 22) + Column(p.phone, 16) + Column(p.city, 16) + p.notes);
    if (++n % 10 == 0) lines.push_back("");
  }
  return MakeType1Database(dir, setup, lines, error);
}

bool MakeBoardList(const std::string& dir, std::string& error) {
  Type1Setup setup;
  setup.DbName = "BBSLIST";
  setup.Title = "Local BBS List";
  setup.DisplayHeader = Column("Board", 24) + Column("Number", 16) + Column("Speed", 8) + "Software";
  SetKey(setup, 1, "Board Name", 1, 24);
  // Software starts at 49 = 1 + 24 + 16 + 8, after the board, number and speed columns.
  SetKey(setup, 2, "Software", 49, 20);
  // This read level is higher than the level 1 given to the phone and file lists, so the sample
  // holds lists with different access levels.
  setup.ReadLevel = 20;

  std::vector<std::string> lines;
  for (const Board& b : Boards)
    lines.push_back(Column(b.name, 24) + Column(b.number, 16) + Column(b.speed, 8) + b.software);
  return MakeType1Database(dir, setup, lines, error);
}

// A file list long enough that a search shows its running counter (every 500
// records examined) and a listing pages many times.
bool MakeFileList(const std::string& dir, std::string& error) {
  Type1Setup setup;
  setup.DbName = "FILES";
  setup.Title = "Download Area File List";
  setup.DisplayHeader = Column("File", 14) + Column("Size", 9) + Column("Date", 10) + "Description";
  SetKey(setup, 1, "File Name", 1, 12);
  // The date key at 24 = 1 + 14 + 9 follows the file and size columns; its length 8 is exactly the
  // length of the date text built below.
  SetKey(setup, 2, "Date", 24, 8);
  setup.ReadLevel = 1;

  static const char* const Stems[] = {"ARC", "BBS", "CHESS", "DOOR", "EDIT", "FONT", "GAME", "HAM",
                                      "LIST", "MODEM", "PASCAL", "QMAIL", "SORT", "TERM", "UTIL",
                                      "VIRUS", "WORD", "ZIP"};
  static const char* const Kinds[] = {"utility", "shareware game", "door for BBS", "text viewer",
                                      "Turbo Pascal unit", "terminal program", "offline reader",
                                      "antivirus scan"};
  std::vector<std::string> lines;
  const int count = 1200;
  for (int i = 0; i < count; ++i) {
    // Names never repeat, because i % 18 picks the stem and i / 18 the number, and together they
    // fix i. The longest is 12 characters, e.g. PASCAL75.ZIP for i = 1180, which fits the
    // 12-character file-name key.
    const char* stem = Stems[i % 18];
    std::string name = std::string(stem) + std::to_string(10 + i / 18) + ".ZIP";
    // Multiplying by 7919 scatters the sizes: i = 1 gives 12000 + 7919 = 19919, and sizes stay
    // between 12000 and 391999.
    std::string size = std::to_string(12000 + (i * 7919) % 380000);
    // Dates take the form 0M-DD-9Y in exactly 8 characters: month 1 to 9, day 10 to 28, year digit
    // 1 to 6, so i = 0 gives 01-10-91.
    std::string date = "0" + std::to_string(1 + i % 9) + "-" + std::to_string(10 + i % 19) + "-9" +
                       std::to_string(1 + i % 6);
    std::string text = Column(name, 14) + Column(size, 9) + Column(date, 10) + Kinds[i % 8] +
                       ", version " + std::to_string(1 + i % 4) + "." + std::to_string(i % 10);
    // Row 600 is replaced by one fixed entry whose words appear in no generated row, so a search
    // has a single record to find halfway through the list.
    if (i == 600) text = Column("SMITHJ.ZIP", 14) + Column("4711", 9) + Column(date, 10) + "Letters of John Smith";
    lines.push_back(text);
  }
  return MakeType1Database(dir, setup, lines, error);
}

// Fills field j, counted from 0, of one setup line; length and column are narrowed to one byte, so
// both must stay within 255.
void SetField(Type2Line& line, int j, const std::string& prompt, int length, uint8_t kind,
              const std::string& label, int column) {
  line.FieldPrompt[j] = prompt;
  line.FieldLength[j] = static_cast<uint8_t>(length);
  line.FieldKind[j] = kind;
  line.FieldLabel[j] = label;
  line.LabelColumn[j] = static_cast<uint8_t>(column);
}

// One sample record: the field values of each line, and who added it.
struct Type2Entry {
  // One inner vector per setup line, holding that line's field values in field order.
  std::vector<std::vector<std::string>> lines;
  std::string owner;
};

// Writes the setup ("what" names the database in the error) and stores the
// entries as the door's add command does.
bool MakeType2Database(const std::string& dir, const Type2Setup& setup, const std::string& what,
                       const std::vector<Type2Entry>& entries, std::string& error) {
  // Only the setup write fills error here; a failure to make or open the files returns with error
  // as it was.
  if (WriteType2Setup(platform::JoinPath(dir, Type2SetupFileName(setup)), setup) != 0) {
    error = "cannot write the " + what + "'s setup";
    return false;
  }
  if (!MakeType2Files(setup, dir)) return false;
  Type2Files files;
  if (!OpenType2Files(setup, dir, files)) return false;
  for (const Type2Entry& entry : entries) {
    // A fresh grid for each entry, so fields that an entry leaves out stay empty; an entry must
    // not hold more lines or fields than MaxType2Lines and MaxLineFields allow.
    std::string values[MaxType2Lines][MaxLineFields];
    for (size_t i = 0; i < entry.lines.size(); ++i)
      for (size_t j = 0; j < entry.lines[i].size(); ++j) values[i][j] = entry.lines[i][j];
    // The entry goes through the same routine as the door's add, so sample records take the same
    // form as records added by callers.
    AddType2Values(setup, files, values, entry.owner);
  }
  CloseType2Files(files);
  return true;
}

bool MakeMemberDirectory(const std::string& dir, std::string& error) {
  Type2Setup setup;
  setup.DbName = "MEMBERS";
  setup.Title = "Member Directory";
  setup.ReadLevel = 10;
  setup.WriteLevel = 20;
  setup.EditLevel = 100;
  // Labels sit at columns 0, 34 and 56 on the first line and at 0 and 34 on the second.
  SetField(setup.Lines[0], 0, "Your Full Name", 25, FieldKey, "Name", 0);
  SetField(setup.Lines[0], 1, "Your Handle", 15, FieldKey, "Handle", 34);
  SetField(setup.Lines[0], 2, "Voice Phone", 14, FieldOptional, "Phone", 56);
  SetField(setup.Lines[1], 0, "City", 18, FieldKey, "City", 0);
  SetField(setup.Lines[1], 1, "Interests", 30, FieldOptional, "Interests", 34);
  // LineCount must match the lines filled above; the entries below give each member exactly two
  // lines.
  setup.LineCount = 2;

  std::vector<Type2Entry> entries;
  for (const Member& m : Members)
    entries.push_back({{{m.name, m.handle, m.phone}, {m.city, m.interests}}, m.owner});
  return MakeType2Database(dir, setup, "member directory", entries, error);
}

// The swap shop: three-line Type 2 records, more than a browse page of them,
// some added by callers (who may edit and kill their own) and some by the sysop.
struct Swap {
  const char* item;
  const char* price;
  const char* category;
  const char* condition;
  const char* seller;
  const char* contact;
};

const Swap Swaps[] = {
    {"2400 baud modem, external", "$45", "Modems", "Good", "KAREN ANDERSON", "Voice (555) 201-4471"},
    {"9600 baud modem, V.32", "$120", "Modems", "Like new", "DAVID CHEN", "E-mail in the BBS"},
    {"14400 fax modem, internal", "$95", "Modems", "Good", "SYSOP", "Leave a message"},
    {"Hayes Smartmodem 1200", "$20", "Modems", "Works", "HAROLD QUINN", "Evenings"},
    {"VGA monitor, 14 inch", "$150", "Monitors", "Good", "ERIC JOHNSON", "(555) 236-1193"},
    {"Amber monochrome monitor", "$15", "Monitors", "Fair", "SYSOP", "Leave a message"},
    {"SVGA monitor, 15 inch", "$260", "Monitors", "Like new", "LINH NGUYEN", "E-mail in the BBS"},
    {"EGA card and monitor", "$60", "Monitors", "Good", "SAM EDWARDS", "Weekends"},
    {"101-key keyboard, clicky", "$25", "Input", "Good", "MARK THOMPSON", "E-mail in the BBS"},
    {"Two-button serial mouse", "$10", "Input", "Works", "JANE SMITH", "(555) 918-3342"},
    {"Analog joystick", "$12", "Input", "Fair", "MARK THOMPSON", "E-mail in the BBS"},
    {"Flight yoke for simulators", "$40", "Input", "Like new", "MARK THOMPSON", "E-mail in the BBS"},
    {"40 MB hard disk, MFM", "$50", "Storage", "Works", "ERIC JOHNSON", "(555) 236-1193"},
    {"120 MB IDE hard disk", "$140", "Storage", "Good", "LINH NGUYEN", "E-mail in the BBS"},
    {"5.25 inch floppy drive", "$18", "Storage", "Good", "SYSOP", "Leave a message"},
    {"3.5 inch floppy drive", "$22", "Storage", "Good", "JOHN SMITH", "(555) 331-7790"},
    {"Tape backup, 250 MB", "$90", "Storage", "Like new", "DAVID CHEN", "E-mail in the BBS"},
    {"Box of 50 blank floppies", "$12", "Storage", "New", "KAREN ANDERSON", "Voice (555) 201-4471"},
    {"Dot matrix printer, 9 pin", "$35", "Printers", "Fair", "HAROLD QUINN", "Evenings"},
    {"Laser printer, 4 ppm", "$300", "Printers", "Good", "ANNA FISCHER", "(555) 366-9021"},
    {"Ink jet printer", "$110", "Printers", "Like new", "JANE SMITH", "(555) 918-3342"},
    {"Printer stand and paper", "$8", "Printers", "Good", "SYSOP", "Leave a message"},
    {"Sound card, 8 bit", "$30", "Cards", "Works", "SAM EDWARDS", "Weekends"},
    {"Sound card, 16 bit", "$75", "Cards", "Good", "LEE ZIMMERMAN", "(555) 431-9968"},
    {"Serial and parallel card", "$15", "Cards", "Good", "ERIC JOHNSON", "(555) 236-1193"},
    {"1 MB of 30-pin SIMMs", "$40", "Cards", "Good", "LINH NGUYEN", "E-mail in the BBS"},
    {"386SX motherboard", "$80", "Systems", "Works", "ERIC JOHNSON", "(555) 236-1193"},
    {"XT clone, complete", "$60", "Systems", "Fair", "HAROLD QUINN", "Evenings"},
    {"486DX/33 tower", "$650", "Systems", "Good", "DAVID CHEN", "E-mail in the BBS"},
    {"Laptop, 286, with case", "$200", "Systems", "Fair", "ANNA FISCHER", "(555) 366-9021"},
    {"Borland Pascal 7 manuals", "$20", "Software", "Good", "LINH NGUYEN", "E-mail in the BBS"},
    {"Flight simulator 4.0", "$15", "Software", "Good", "MARK THOMPSON", "E-mail in the BBS"},
    {"DOS 5 upgrade, sealed", "$25", "Software", "New", "SYSOP", "Leave a message"},
    {"Telix terminal, registered", "$10", "Software", "Good", "KAREN ANDERSON", "Voice (555) 201-4471"},
};

bool MakeSwapShop(const std::string& dir, std::string& error) {
  Type2Setup setup;
  setup.DbName = "SWAPS";
  setup.Title = "Swap Shop";
  // The same read, write and edit levels as the member directory.
  setup.ReadLevel = 10;
  setup.WriteLevel = 20;
  setup.EditLevel = 100;
  // Six fields over three lines, the first of each line a key; Condition is the only field of kind
  // FieldRequired.
  SetField(setup.Lines[0], 0, "Item for sale", 28, FieldKey, "Item", 0);
  SetField(setup.Lines[0], 1, "Asking price", 8, FieldOptional, "Price", 46);
  SetField(setup.Lines[1], 0, "Category", 10, FieldKey, "Category", 0);
  SetField(setup.Lines[1], 1, "Condition", 10, FieldRequired, "Condition", 30);
  SetField(setup.Lines[2], 0, "Seller", 20, FieldKey, "Seller", 0);
  SetField(setup.Lines[2], 1, "How to reach you", 22, FieldOptional, "Contact", 30);
  setup.LineCount = 3;

  std::vector<Type2Entry> entries;
  for (const Swap& w : Swaps)
    entries.push_back({{{w.item, w.price}, {w.category, w.condition}, {w.seller, w.contact}}, w.seller});
  if (!MakeType2Database(dir, setup, "swap shop", entries, error)) return false;
  // The help file is written only after the database is made, so a failed database leaves no
  // SWAPS.HLP.
  return WriteTextFile(platform::JoinPath(dir, "SWAPS.HLP"),
                       {"The swap shop: three lines per item for sale.",
                        "Browse it in item order, list it by category or seller, or search it:",
                        "MODEM finds every modem, MODEM+LIKE NEW only those like new.",
                        "Add your own items with A; you can later edit or kill them."},
                       error);
}

}  // namespace

// Writes the title file, then the help files, then the five databases. The first failure returns
// false with a reason in error, and files already written stay in dir.
bool MakeDemoHome(const std::string& dir, std::string& error) {
  if (WriteTitleFile(platform::JoinPath(dir, TitleFileName), "Springfield Computer Club BBS") != 0) {
    error = "cannot write the title in " + dir;
    return false;
  }
  if (!WriteTextFile(platform::JoinPath(dir, "FENK.HLP"), MainHelp, error)) return false;
  if (!WriteTextFile(platform::JoinPath(dir, "PHONES.HLP"),
                     {"The members' phone list, one line per member.",
                      "List it by name, city or phone number, or search it:",
                      "SMITH finds every Smith, SMITH+SPRINGFIELD only those in Springfield."},
                     error))
    return false;
  if (!WriteTextFile(platform::JoinPath(dir, "MEMBERS.HLP"),
                     {"The member directory: two lines per member.",
                      "Add yourself with A; you can later edit or kill the records you added."},
                     error))
    return false;
  // The || chain stops at the first database that fails, so the ones after it are not made.
  if (!MakePhoneList(dir, error) || !MakeBoardList(dir, error) || !MakeFileList(dir, error) ||
      !MakeMemberDirectory(dir, error) || !MakeSwapShop(dir, error)) {
    // Steps that return false without a reason, such as a failed setup write or file creation
    // inside the Type 1 makers, get this general message.
    if (error.empty()) error = "cannot make the sample databases in " + dir;
    return false;
  }
  return true;
}

}  // namespace fenk
