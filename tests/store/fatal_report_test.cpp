// The fatal error: TACCESS.ERR's lines, the error box, the bell, exit code 0.
#include <fcntl.h>

#include <array>

#include "store_fixture.h"

namespace fenk::storetest {
namespace {

// Used both to prepare a file and, with a bad record size, as the failing call itself.
void MakeDataFile(const char* name, int size) {
  StoreFile f;
  MakeFile(f, name, size);
  CloseFile(f);
}

void MakeIndexFile(const char* name, int keyLength) {
  StoreIndex i;
  MakeIndex(i, name, keyLength, true);
  CloseIndex(i);
}

// The opens a case fails in; each is left open, the error ends the program.
void OpenDataFile(const char* name, int size) {
  StoreFile f;
  OpenFile(f, name, size);
}

void OpenIndexFile(const char* name, int keyLength) {
  StoreIndex i;
  OpenIndex(i, name, keyLength, true);
}

// Swaps the descriptor's handle for a read-only one, so that the next write fails.
void MakeWritesFail(StoreFile& f) {
  // Opens the same file read-only and dup2 puts that descriptor under the number the store holds,
  // so the handle stays valid for reads while any write through it fails; the spare descriptor is
  // then closed.
  const int fd = ::open(f.name.c_str(), O_RDONLY);
  ::dup2(fd, f.handle);
  ::close(fd);
}

struct FatalCase {
  const char* name;
  void (*prepare)();
  void (*fail)();
  std::vector<std::string> report;  // the lines after the time line
};

// The report's lines after the time line; `caller` adds the line naming the
// operation that called the failing one.
std::vector<std::string> Report(const std::string& error, const std::string& file, int32_t record,
                                const std::string& procedure, const std::string& caller = "") {
  // Blank, error, blank, File, Record, blank, procedure is the order TACCESS.ERR is compared in;
  // Record is the record number the failing operation was working on.
  std::vector<std::string> lines = {"",
                                    error,
                                    "",
                                    "File: " + file,
                                    "Record: " + std::to_string(record),
                                    "",
                                    "Error occured in procedure/function " + procedure};
  // Only cases whose failing operation was called from another one get this extra line.
  if (!caller.empty()) lines.push_back("As a result from a call to " + caller);
  return lines;
}

// A zeroed record for AddRec; its contents do not matter, as the write fails.
const std::array<uint8_t, 92> record{};

// The sizes sit at the limits: 92 is accepted as a record size, 93 is above the maximum and 13 too
// small; key length 15 is accepted, 16 is too long; an empty file fails in GetRec on record 0
// while it is opened.
const FatalCase fatalCases[] = {
    {"MakeFileTooLarge", [] {}, [] { MakeDataFile("BIG.DAT", 93); },
     Report("Error 1000: Record size is greater than MaxDataRecSize", "BIG.DAT", 0, "MakeFile")},
    {"MakeFileTooSmall", [] {}, [] { MakeDataFile("SMALL.DAT", 13); },
     Report("Error 1001: Record size is too small", "SMALL.DAT", 0, "MakeFile")},
    {"OpenFileTooLarge", [] { MakeDataFile("DATA.DAT", 92); }, [] { OpenDataFile("DATA.DAT", 93); },
     Report("Error 1000: Record size is greater than MaxDataRecSize", "DATA.DAT", 0, "OpenFile")},
    {"OpenFileTooSmall", [] { MakeDataFile("DATA.DAT", 92); }, [] { OpenDataFile("DATA.DAT", 13); },
     Report("Error 1001: Record size is too small", "DATA.DAT", 0, "OpenFile")},
    {"OpenFileOtherSize", [] { MakeDataFile("DATA.DAT", 92); }, [] { OpenDataFile("DATA.DAT", 60); },
     Report("Error 1003: Data File created with different record size", "DATA.DAT", 0, "OpenFile")},
    {"OpenIndexOtherKeyLength", [] { MakeIndexFile("KEYS1.IDX", 10); }, [] { OpenIndexFile("KEYS1.IDX", 12); },
     Report("Error 1004: Index File created with different key or page size", "KEYS1.IDX", 0, "OpenIndex")},
    {"MakeIndexKeyTooLong", [] {}, [] { MakeIndexFile("KEYS1.IDX", 16); },
     Report("Error 1002: Key length is greater than MaxKeyLen", "KEYS1.IDX", 0, "MakeIndex")},
    {"OpenIndexKeyTooLong", [] { MakeIndexFile("KEYS1.IDX", 15); }, [] { OpenIndexFile("KEYS1.IDX", 16); },
     Report("Error 1002: Key length is greater than MaxKeyLen", "KEYS1.IDX", 0, "OpenIndex")},
    {"OpenFileZeroLength", [] { WriteBytes("EMPTY.DAT", {}); }, [] { OpenDataFile("EMPTY.DAT", 92); },
     Report("Error 100: Disk read error", "EMPTY.DAT", 0, "GetRec")},
    {"OpenIndexZeroLength", [] { WriteBytes("EMPTY.IDX", {}); }, [] { OpenIndexFile("EMPTY.IDX", 15); },
     Report("Error 100: Disk read error", "EMPTY.IDX", 0, "GetRec")},
    {"PutRecUnderAddRec", [] { MakeDataFile("DATA.DAT", 92); },
     [] {
       StoreFile f;
       OpenFile(f, "DATA.DAT", 92);
       // The failing write is AddRec's PutRec to record 1, the first record after the header.
       MakeWritesFail(f);
       int32_t n;
       AddRec(f, n, record.data());
     },
     Report("Error 6: Invalid file handle", "DATA.DAT", 1, "PutRec")},
    {"PutRecUnderCloseFileUnderCloseIndex", [] { MakeIndexFile("KEYS1.IDX", 15); },
     [] {
       StoreIndex i;
       OpenIndex(i, "KEYS1.IDX", 15, true);
       // Only a changed header is written at close: a key added and deleted
       // leaves its page on the free list.
       StoreKey key = "K";
       AddKey(i, 1, key);
       int32_t reference = 1;
       DeleteKey(i, reference, key);
       // Writes fail only from here, after the add and delete went through, so the failure comes
       // from the header write in CloseIndex.
       MakeWritesFail(i.file);
       CloseIndex(i);
     },
     Report("Error 6: Invalid file handle", "KEYS1.IDX", 0, "PutRec", "CloseIndex")},
    {"GetRecAfterClose", [] { MakeDataFile("DATA.DAT", 92); },
     [] {
       StoreFile f;
       OpenFile(f, "DATA.DAT", 92);
       // After the close the descriptor still carries the file name, which shows in the report's
       // File line.
       CloseFile(f);
       std::array<uint8_t, 92> out;
       GetRec(f, 0, out.data());
     },
     Report("Error 103: File not open", "DATA.DAT", 0, "GetRec")},
    {"GetRecPastTheEnd", [] { MakeDataFile("DATA.DAT", 92); },
     [] {
       StoreFile f;
       OpenFile(f, "DATA.DAT", 92);
       std::array<uint8_t, 92> out;
       // Record 5 lies far past the header, the fresh file's only record.
       GetRec(f, 5, out.data());
     },
     Report("Error 100: Disk read error", "DATA.DAT", 5, "GetRec")},
};

class FatalReportTest : public StoreTest, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(FatalReportTest, WritesTheReportAndEndsWithExitCodeZero) {
  const FatalCase& c = GetParam();
  c.prepare();
  EXPECT_STORE_FATAL(c.fail());
  // The expected report starts with the fixture's fixed time line, then the case's lines.
  std::vector<std::string> expected{FixedTimeLine};
  expected.insert(expected.end(), c.report.begin(), c.report.end());
  EXPECT_EQ(CrLfLines(ReadText("TACCESS.ERR")), expected);

  const ScreenDump screen = ReadScreenDump();
  // Drops "Error " from report[1], the error line, as the box shows only the number and the
  // message.
  const std::string codeLine = c.report[1].substr(std::string("Error ").size());
  // The box prints that text from index 7 of row 10 and the hint from index 20 of row 12.
  EXPECT_EQ(screen.rows[10].substr(7, codeLine.size()), codeLine);
  EXPECT_EQ(screen.rows[12].substr(20, 36), "See TACCESS.ERR for more information");
}

INSTANTIATE_TEST_SUITE_P(Cases, FatalReportTest, ::testing::ValuesIn(fatalCases),
                         [](const ::testing::TestParamInfo<FatalCase>& param) { return param.param.name; });

class FatalBoxTest : public StoreTest {};

TEST_F(FatalBoxTest, DrawsTheFramedBoxBeepsAndLeavesTheCursorOnRow24) {
  MakeDataFile("DATA.DAT", 92);
  // TextColor(14) before the failure sets an attribute with bit 0x08 set (14 & 8 = 8), which the
  // last check expects cleared after the box.
  EXPECT_STORE_FATAL({
    platform::screen::TextColor(14);
    OpenDataFile("DATA.DAT", 60);
  });
  const ScreenDump s = ReadScreenDump();
  // at takes 1-based columns; rows are indexed as given.
  const auto at = [&](int row, int col) { return static_cast<uint8_t>(s.rows[row][col - 1]); };
  // The box spans rows 8 to 13 and columns 5 to 75, with its own byte for the corners, the
  // horizontal edges and the vertical edges.
  EXPECT_EQ(at(8, 5), 201);
  EXPECT_EQ(at(8, 75), 187);
  EXPECT_EQ(at(13, 5), 200);
  EXPECT_EQ(at(13, 75), 188);
  for (int col : {6, 28, 49, 74}) {
    EXPECT_EQ(at(8, col), 205) << col;
    EXPECT_EQ(at(13, col), 205) << col;
  }
  for (int row = 9; row <= 12; ++row) {
    EXPECT_EQ(at(row, 5), 186) << row;
    EXPECT_EQ(at(row, 75), 186) << row;
  }
  // The title sits in the top edge from index 28.
  EXPECT_EQ(s.rows[8].substr(28, 20), " Turbo Access Error ");
  const std::string message = "1003: Data File created with different record size";
  EXPECT_EQ(s.rows[10].substr(4, 3), std::string(1, static_cast<char>(186)) + "  ");
  EXPECT_EQ(s.rows[10].substr(7, message.size()), message);
  // The message area is 67 characters wide from index 7 and is padded with spaces after the
  // message; this 50-character message leaves 17.
  EXPECT_EQ(s.rows[10].substr(7 + message.size(), 67 - message.size()), std::string(67 - message.size(), ' '));
  EXPECT_EQ(s.rows[12].substr(6, 50), std::string(14, ' ') + "See TACCESS.ERR for more information");
  EXPECT_EQ(s.rows[7].substr(4, 71), std::string(71, ' '));  // outside the box: untouched
  // The message gets attribute 0x0F even though colour 14 was set before.
  EXPECT_EQ(s.messageAttr, 0x0F);
  EXPECT_GE(s.bells, 1);
  EXPECT_EQ(s.cursorColumn, 1);
  EXPECT_EQ(s.cursorRow, 24);
  EXPECT_EQ(s.textAttr & 0x08, 0);
}

TEST_F(FatalBoxTest, SaysSoWhenTheReportCannotBeCreated) {
  // A directory named TACCESS.ERR keeps the report file from being created, and it must still be a
  // directory afterwards.
  std::filesystem::create_directory("TACCESS.ERR");
  EXPECT_STORE_FATAL(MakeDataFile("BIG.DAT", 93));
  EXPECT_TRUE(std::filesystem::is_directory("TACCESS.ERR"));
  const ScreenDump s = ReadScreenDump();
  const std::string hint = "Could not create error file TACCESS.ERR";
  // The hint is centred: 39 characters start at 6 + 33 - 1 - 19 = 19.
  EXPECT_EQ(s.rows[12].substr(6 + 33 - 1 - static_cast<int>(hint.size()) / 2, hint.size()), hint);
  EXPECT_EQ(s.rows[10].substr(7, 48), "1000: Record size is greater than MaxDataRecSize");
}

TEST_F(FatalBoxTest, ReplacesAnOldReport) {
  // Names match ignoring case, so this lower-case file is the report; at 5000 bytes it is longer
  // than the new report, so any leftover '#' would show it was not replaced whole.
  WriteBytes("taccess.err", Bytes(5000, '#'));
  EXPECT_STORE_FATAL(MakeDataFile("BIG.DAT", 93));
  const std::string text = ReadText("taccess.err");
  EXPECT_EQ(text.find('#'), std::string::npos);
  // The closing line, 46 characters with CR LF, must end the file.
  EXPECT_EQ(text.rfind("Error occured in procedure/function MakeFile\r\n"), text.size() - 46);
}

TEST_F(FatalBoxTest, LongFileNamesAreCutTo66Characters) {
  const std::string name = std::string(70, 'D') + ".DAT";
  MakeDataFile(name.c_str(), 92);
  EXPECT_STORE_FATAL(OpenDataFile(name.c_str(), 91));
  EXPECT_EQ(CrLfLines(ReadText("TACCESS.ERR")).at(4), "File: " + name.substr(0, 66));
}

}  // namespace
}  // namespace fenk::storetest
