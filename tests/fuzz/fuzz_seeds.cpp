// fuzz_seeds HOME OUT: writes the seed inputs of every fuzz target into
// OUT/<target>/, framed as the targets read them: the files of a demo home
// (fenkdemo HOME) and a few small cases made here.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace fs = std::filesystem;
using namespace std::string_literals;
using fenk::fuzz::PackParts;

namespace {

// Larger files make slow seeds without reaching more of the readers.
constexpr uintmax_t SeedFileLimit = 40000;

// Reads a whole file as bytes; a file that cannot be opened gives an empty string.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes one seed the way the targets read it: the flags or kind byte first, then the body. The
// target's directory is made on demand, and a seed of the same name is replaced.
void Seed(const fs::path& out, const std::string& target, const std::string& name, char flags,
          const std::string& body) {
  fs::create_directories(out / target);
  std::ofstream file(out / target / name, std::ios::binary | std::ios::trunc);
  file << flags << body;
}

std::string Upper(std::string text) {
  // The cast to unsigned char keeps bytes above 0x7F from reaching toupper as negative values.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// A header record in the layout the store target reads, with the record size little-endian in
// bytes 12-13. Header(941, 0) stores 0xAD, 0x03 there, which the store target takes for an index
// of key length 4 (72 × 4 + 653).
std::string Header(int recordSize, int root) {
  std::string b(static_cast<size_t>(recordSize), '\0');
  b[0] = b[1] = b[2] = b[3] = '\xFF';  // no free record
  b[8] = static_cast<char>(root);
  b[12] = static_cast<char>(recordSize & 0xFF);
  b[13] = static_cast<char>(recordSize >> 8);
  return b;
}

// Each regular file within the size limit becomes seeds chosen by its extension, compared in upper
// case; the title file is read once and goes into every setup seed.
void DemoSeeds(const fs::path& home, const fs::path& out) {
  const std::string title = Read(home / "FENK.TTL");
  for (const fs::directory_entry& entry : fs::directory_iterator(home)) {
    if (!entry.is_regular_file() || entry.file_size() > SeedFileLimit) continue;
    const std::string name = entry.path().filename().string();
    const std::string ext = Upper(entry.path().extension().string());
    const fs::path stem = home / entry.path().stem();
    const std::string image = Read(entry.path());
    if (ext == ".DAT" || ext == ".IDX") {
      Seed(out, "store", name, 0, image);
      // The same image again with bit 1 set, so the store target also adds and deletes.
      Seed(out, "store", name + ".change", 2, image);
    } else if (ext == ".1CL" || ext == ".2CL") {
      fs::path data = stem;
      data += ".DAT";
      const std::string dataImage = fs::file_size(data) <= SeedFileLimit ? Read(data) : std::string();
      // Kind 0 for a .1CL and 1 for a .2CL, as the setup target's kind byte reads; the parts are
      // setup, data, title.
      Seed(out, "setup", name, ext == ".1CL" ? 0 : 1, PackParts({image, dataImage, title}));
    } else if (ext == ".3CL") {
      Seed(out, "setup", name, 2, PackParts({image, "", title}));
    } else if (ext == ".TTL") {
      Seed(out, "setup", name, 3, PackParts({"", "", image}));
    } else if (ext == ".DBF") {
      fs::path memo = stem;
      memo += ".DBT";
      const std::string memoImage = fs::exists(memo) ? Read(memo) : std::string();
      Seed(out, "dbase", name, 0, PackParts({image, memoImage}));
      Seed(out, "dbase", name + ".change", 1 | 2, PackParts({image, memoImage}));
    }
  }
}

void HandMadeSeeds(const fs::path& out) {
  Seed(out, "store", "empty", 0, "");
  // 92 is a data header with no records; 72 × 4 + 653 makes an index header of key length 4. Both
  // carry flag bit 1.
  Seed(out, "store", "data-header-only", 2, Header(92, 0));
  Seed(out, "store", "index-header-only", 2, Header(72 * 4 + 653, 0));

  const std::string dorinfo = Lines({"THE BBS", "SAM", "SYSOP", "COM1", "19200 BAUD,N,8,1", " 0", "JANE", "ROE",
                                     "Austin, TX", "1", "55", "42"});
  Seed(out, "dropfile", "dorinfo", 0, dorinfo);
  Seed(out, "dropfile", "dorinfo-local", 0, Lines({"THE BBS", "SAM", "SYSOP", "COM0", "0", " 0", "SAM", "SYSOP",
                                                   "Here", "0", "100", "60"}));
  Seed(out, "dropfile", "dorinfo-short", 0, Lines({"THE BBS", "SAM"}));
  const std::string door32 = Lines({"2", "0", "38400", "Some BBS v1.0", "7", "Jane Roe", "jroe", "55", "42", "1", "3"});
  Seed(out, "dropfile", "door32", 1, door32);
  Seed(out, "dropfile", "door32-local", 1, Lines({"0", "0", "0", "Some BBS", "1", "Sam Sysop", "sam", "100", "60",
                                                  "1", "1"}));
  std::vector<std::string> doorSys = {"COM1:", "19200", "8", "2", "19200", "Y", "Y", "Y", "Y", "Bob Smith",
                                      "Austin, TX", "555-0100", "555-0101", "SECRET", "77", "12", "01/01/26",
                                      "2700", "45", "GR", "24", "N", "1", "1", "12/31/99", "9", "Z"};
  doorSys.resize(52);
  Seed(out, "dropfile", "doorsys", 2, Lines(doorSys));
  // Kind 3: the same contents under another name, found through FENK_DROPFILE.
  Seed(out, "dropfile", "named-door32", 3, door32);
  Seed(out, "dropfile", "named-dorinfo", 3, dorinfo);

  // The literals are split where an escape would otherwise run on into the next character, and the
  // s suffix keeps the NUL bytes.
  const std::string keys = "\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[F\x1b[5~\x1b[6~\x1b[2~\x1b[3~\x1bOP\x1b[15~\x1b[24~"
                           "\x1b[[A\x1bh\x1b" "1\x7f" "\0\xc3\xa9\xe2\x96\x91\x1b"s;
  const std::string telnet = "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x18\xff\xfa\x18\x00xterm\xff\xf0"
                             "ab\r\ncd\r" "\0" "e\xff\xff" "f\xff\xf4\xff\xfa\x1f\x00\x50\x00\x18"s;
  Seed(out, "terminal", "telnet", 0, PackParts({telnet, keys}));
  Seed(out, "terminal", "telnet-bytewise-utf8", 2, PackParts({"h\xc3\xa9llo \xe2\x96\x91\r\n", keys}));
  // Flags 1 | (3 << 2): a raw socket, with the caller's bytes sent in pieces of 4.
  Seed(out, "terminal", "raw-pieces", 1 | (3 << 2), PackParts({"plain\r\n\xff\xfb\x01", "\x1b"}));
  Seed(out, "terminal", "open-subnegotiation", 4 << 2, PackParts({"\xff\xfa\x18" + std::string(100, 'x') + "ok", ""}));
}

}  // namespace

int main(int argc, char** argv) {
  // Exits with 2 unless given exactly two arguments; demo seeds are written before the hand-made
  // ones.
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz_seeds HOME OUT\n");
    return 2;
  }
  DemoSeeds(argv[1], argv[2]);
  HandMadeSeeds(argv[2]);
  return 0;
}
