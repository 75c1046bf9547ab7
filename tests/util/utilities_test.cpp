/*
 * Unit tests for the text, number, date, file and timing helpers in util/utilities.h. The text and
 * number tests are table-driven: each row pairs a call's result with the value expected, and a
 * loop compares them. FileUtilitiesTest gives each file test a fresh temporary directory, a
 * virtual clock and InitSharing, so timings are read from the virtual clock; TearDown restores the
 * real clock and deletes the directory. WaitTest starts the virtual clock at a fixed date and time
 * and measures monotonic milliseconds around WaitMs, MinuteOfDay and ReleaseTimeSlice. One test
 * forks a child so that a helper which ends the process can be observed through its exit status.
 */
#include "util/utilities.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dosfile.h"

namespace fenk {
namespace {

namespace fs = std::filesystem;

// The rows show that results are cut to 80 characters: trimming one space from " " plus 90 x's
// leaves 79, and PadRight("ab", 100) is 80 long. A negative width gives an empty string, and
// CenterText trims its input first, then puts the odd extra space on the right: "ab" in 7 gets 2
// spaces before and 3 after.
TEST(TextFillTest, TrimPadCenterAndTheEightyCharacterCut) {
  const std::string s90(90, 'x');
  const std::string s80(80, 'x');
  struct Case {
    std::string got, want;
  } cases[] = {
      {TrimLeading("  a b  "), "a b  "},
      {TrimTrailing("  a b  "), "  a b"},
      {TrimLeading("    "), ""},
      {TrimTrailing(""), ""},
      {TrimLeading(" " + s90), s80.substr(1)},
      {TrimTrailing(s90), s80},
      {ZeroPad("7", 2), "07"},
      {ZeroPad("123", 2), "12"},
      {ZeroPad("", 3), "000"},
      {PadLeft("ab", 5), "   ab"},
      {PadLeft("abcdef", 3), "abc"},
      {PadRight("ab", 5), "ab   "},
      {PadRight("abcdef", 3), "abc"},
      {PadRight("ab", 100), "ab" + std::string(78, ' ')},
      {PadLeft(s90, 100), s80},
      {PadRight("ab", -1), ""},
      {CenterText("ab", 7), "  ab   "},
      {CenterText("  ab ", 6), "  ab  "},
      {CenterText(s90, 100), s80},
      {CenterText("abcdef", 4), "abcd"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
  // UpperCaseText works in place; a to z are raised while the ü bytes and the digits are expected
  // back unchanged.
  std::string u = "Mr smith-ü 12";
  UpperCaseText(u);
  EXPECT_EQ(u, "MR SMITH-ü 12");
}

TEST(NumberTest, IntToTextAndBack) {
  EXPECT_EQ(IntToText(0), "0");
  // INT32_MIN is spelled -2147483647 - 1 because the literal 2147483648 does not fit an int.
  EXPECT_EQ(IntToText(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(IntToText(42), "42");
  // TextToInt accepts leading spaces and one sign, but yields 0 for trailing characters, an empty
  // or sign-only string, or a value beyond int32, so 0 also stands for failure.
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"12", 12},      {" 12", 12},   {"12a", 0},           {"12 ", 0},          {"", 0},
      {"  ", 0},       {"-5", -5},    {"+5", 5},            {"-", 0},            {"x", 0},
      {"2147483647", 2147483647},     {"-2147483648", -2147483647 - 1},          {"2147483648", 0},
      {"99999999999999999999", 0},    {"007", 7},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToInt(c.text), c.value) << '"' << c.text << '"';
}

// FormatNumber keeps the digits, one leading minus and the first dot, drops everything else, then
// truncates or zero-fills to the decimals with no rounding: "1,234.567" with 2 gives "1234.56",
// and an empty integer part stays empty, so "" with 2 gives ".00".
TEST(NumberTest, FormatNumber) {
  struct Case {
    const char* text;
    int decimals;
    const char* want;
  } cases[] = {
      {"12.5", 2, "12.50"},  {"1,234.567", 2, "1234.56"}, {"-3", 2, "-3.00"}, {"7.9", 0, "7"},
      {"", 2, ".00"},        {"", 0, ""},                 {"1.2.3", 3, "1.230"}, {"5-", 0, "5"},
      {"$ 1 000", 0, "1000"}, {".5", 1, ".5"},             {"--1", 1, "-1.0"},  {"-.", 2, "-.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatNumber(c.text, c.decimals), c.want) << c.text << " " << c.decimals;
}

// FindTextNoCase returns the 0-based offset of the first match within the first n bytes, or -1.
TEST(FindTextNoCaseTest, Cases) {
  const std::string mr = "Mr SMITH";
  EXPECT_EQ(FindTextNoCase("smith", mr.data(), 8), 3);
  EXPECT_EQ(FindTextNoCase("SMITH", mr.data(), 7), -1);  // only the given length is searched
  // An empty needle matches at offset 0.
  EXPECT_EQ(FindTextNoCase("", mr.data(), 8), 0);
  EXPECT_EQ(FindTextNoCase("mr", mr.data(), 8), 0);
  EXPECT_EQ(FindTextNoCase("th", mr.data(), 8), 6);
  EXPECT_EQ(FindTextNoCase("x", mr.data(), 8), -1);
  EXPECT_EQ(FindTextNoCase("longer than it", mr.data(), 8), -1);
  const std::string accents = "caf\x82 CAF\x90";  // only a-z fold
  // Bytes outside a to z are compared as they are, so the needle matches only at 5, where the
  // identical bytes occur, and not at 0.
  EXPECT_EQ(FindTextNoCase("caf\x90", accents.data(), 9), 5);
  const std::string repeat = "aaab";
  // After a partial match the search moves on by one: "AAB" fails at 0 on the third a and is found
  // at 1.
  EXPECT_EQ(FindTextNoCase("AAB", repeat.data(), 4), 1);
}

// DateValid ORs error bits: 1 for a year outside 1901 to 2078, 2 for a day not in the month (leap
// years counted), and 4 for a month outside 1 to 12, so 1800-0-0 gives 7.
TEST(DateValidTest, ErrorBits) {
  struct Case {
    int y, m, d, bits;
  } cases[] = {
      {2000, 2, 29, 0}, {1900, 1, 1, 1}, {1999, 4, 31, 2}, {1999, 13, 1, 4}, {1901, 1, 1, 0},
      {2078, 12, 31, 0}, {2079, 1, 1, 1}, {1999, 2, 29, 2}, {1996, 2, 29, 0}, {1996, 2, 30, 2},
      {1999, 1, 0, 2},  {1999, 1, 32, 2}, {1999, 0, 15, 4}, {1999, 11, 31, 2}, {1999, 12, 31, 0},
      {1800, 0, 0, 7},  {1999, 6, -1, 2},
  };
  for (const Case& c : cases) {
    // Starting at -1 proves that DateValid writes bits even when the date is valid.
    int bits = -1;
    EXPECT_EQ(DateValid(c.y, c.m, c.d, bits), c.bits == 0) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(bits, c.bits) << c.y << "-" << c.m << "-" << c.d;
    // The overload without bits must agree on validity.
    EXPECT_EQ(DateValid(c.y, c.m, c.d), c.bits == 0);
  }
}

class FileUtilitiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in tmpl, which then holds the created directory.
    char tmpl[] = "/tmp/fenk-util-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    platform::UseVirtualClock(platform::DateTime{});
    InitSharing();
  }
  void TearDown() override {
    platform::UseRealClock();
    fs::remove_all(dir_);
  }
  std::string Path(const std::string& name) { return dir_ + "/" + name; }
  void Make(const std::string& name, const std::string& content) {
    // Binary mode writes CR, LF and Ctrl-Z byte for byte.
    std::ofstream(Path(name), std::ios::binary) << content;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> Lines(const std::string& name) {
    TextFile f;
    std::vector<std::string> lines;
    // The sentinel makes a failed open show up as a mismatch instead of an empty list, which is
    // what an empty file gives.
    if (!OpenTextShared('R', Path(name), f)) return {"<not opened>"};
    std::string line;
    while (ReadTextLine(f, line)) lines.push_back(line);
    // Once ReadTextLine returns false, TextEof must hold, whether the file ended or a Ctrl-Z
    // stopped it.
    EXPECT_TRUE(TextEof(f));
    CloseText(f);
    return lines;
  }
  std::string dir_;
};

TEST_F(FileUtilitiesTest, SharingIsAvailable) { EXPECT_TRUE(SharingAvailable); }

TEST_F(FileUtilitiesTest, AppendCreatesTheFileAndAddsToIt) {
  TextFile f;
  // The file is created as "FENK.Log" and then found as "\fenk.log" and "FENK.LOG", so lookup
  // ignores case and accepts backslashes.
  ASSERT_TRUE(OpenTextShared('A', Path("FENK.Log"), f));
  WriteText(f, "one\r\n");
  CloseText(f);
  // CloseText sets fd to -1.
  EXPECT_EQ(f.fd, -1);
  ASSERT_TRUE(OpenTextShared('A', dir_ + "\\fenk.log", f));  // same file, any case
  WriteText(f, "two\r\n");
  CloseText(f);
  EXPECT_EQ(Read("FENK.Log"), "one\r\ntwo\r\n");
  EXPECT_TRUE(FileExists(dir_ + "/FENK.LOG"));
  EXPECT_FALSE(FileExists(dir_ + "/FENK.HLP"));
}

TEST_F(FileUtilitiesTest, ReadOfAMissingFileFailsAtOnce) {
  const int64_t before = platform::MonotonicMs();
  TextFile t;
  RecordFile r;
  EXPECT_FALSE(OpenTextShared('R', Path("NONE.HLP"), t));
  EXPECT_FALSE(OpenReadShared(92, Path("NONE.DAT"), r));
  EXPECT_FALSE(OpenLongShared(Path("NONE.IDX"), r));
  // A missing file must fail without a retry wait, so the virtual clock has not moved.
  EXPECT_EQ(platform::MonotonicMs(), before);
  EXPECT_FALSE(FileExists(Path("NONE.HLP")));
}

TEST_F(FileUtilitiesTest, LinesEndAtLfOrCrLfAndCtrlZEndsTheFile) {
  Make("A.TXT", "one\r\ntwo\nthree\r\n\r\nlast");
  EXPECT_EQ(Lines("A.TXT"), (std::vector<std::string>{"one", "two", "three", "", "last"}));
  Make("B.TXT", "one\r\ntwo\r\n\x1a" "garbage\r\n");
  EXPECT_EQ(Lines("B.TXT"), (std::vector<std::string>{"one", "two"}));
  Make("C.TXT", "");
  EXPECT_EQ(Lines("C.TXT"), std::vector<std::string>{});
  Make("D.TXT", "a\rb\n");  // a lone CR stays in the line
  EXPECT_EQ(Lines("D.TXT"), std::vector<std::string>{"a\rb"});
}

// Lines over 255 characters come back cut to 255, and the rest of the line is skipped up to its
// end.
TEST_F(FileUtilitiesTest, LongLinesAreCutAndLinesCrossTheReadBuffer) {
  std::string content = std::string(300, 'L') + "\r\nshort\r\n";
  // With 309 bytes before it, the p line is 32456 characters long and still comes back as 255.
  content += std::string(32768 - content.size() - 3, 'p') + "\r\nacross\r\n";  // CR at the buffer's end
  Make("L.TXT", content);
  const std::vector<std::string> lines = Lines("L.TXT");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], std::string(255, 'L'));
  EXPECT_EQ(lines[1], "short");
  EXPECT_EQ(lines[2].size(), 255u);
  EXPECT_EQ(lines[3], "across");
  // The CR is byte 32767 and the LF byte 32768, and the next line must still come out whole.
  Make("M.TXT", std::string(32767, 'q') + "\r\nnext\r\n");
  const std::vector<std::string> m = Lines("M.TXT");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[1], "next");
}

TEST_F(FileUtilitiesTest, RecordsAreReadByNumber) {
  // Ten bytes: two whole 4-byte records holding 1 and 2 as little-endian int32, plus half of a
  // third.
  Make("N.IDX", std::string("\x01\x00\x00\x00\x02\x00\x00\x00\x03\x00", 10));
  RecordFile f;
  // Records are numbered from 0, and the lowercase name still finds N.IDX.
  ASSERT_TRUE(OpenLongShared(Path("n.idx"), f));
  EXPECT_EQ(f.recordSize, 4);
  int32_t v = 0;
  EXPECT_TRUE(ReadRecord(f, 1, &v));
  EXPECT_EQ(v, 2);
  EXPECT_TRUE(ReadRecord(f, 0, &v));
  EXPECT_EQ(v, 1);
  EXPECT_FALSE(ReadRecord(f, 2, &v));  // only half a record there
  EXPECT_FALSE(ReadRecord(f, 3, &v));
  // A negative record number fails.
  EXPECT_FALSE(ReadRecord(f, -1, &v));
  CloseRecordFile(f);
  EXPECT_EQ(f.fd, -1);
}

TEST_F(FileUtilitiesTest, ALockedFileIsRetriedTwentyTimesAboutASecondApart) {
  Make("LOCKED.DAT", "x");
  // Another holder of an exclusive lock (flock conflicts between separate
  // opens as it does between programs).
  const platform::OpenResult holder = platform::OpenDosFile(Path("LOCKED.DAT"), platform::OpenMode::Append);
  ASSERT_GE(holder.fd, 0);
  const int64_t before = platform::MonotonicMs();
  TextFile t;
  EXPECT_FALSE(OpenTextShared('R', Path("LOCKED.DAT"), t));
  const int64_t spent = platform::MonotonicMs() - before;
  EXPECT_GE(spent, 19 * 989);  // 19 waits between 20 attempts
  EXPECT_LE(spent, 20 * 1045);
  // An append that cannot get its lock answers false; it does not end the program.
  const int64_t before2 = platform::MonotonicMs();
  EXPECT_FALSE(OpenTextShared('A', Path("LOCKED.DAT"), t));
  EXPECT_GE(platform::MonotonicMs() - before2, 19 * 989);
  RecordFile r;
  // A record open fails on the lock as well; that it succeeds right after close shows the lock was
  // the cause.
  EXPECT_FALSE(OpenReadShared(1, Path("LOCKED.DAT"), r));
  close(holder.fd);
  EXPECT_TRUE(OpenReadShared(1, Path("LOCKED.DAT"), r));
  CloseRecordFile(r);
}

TEST_F(FileUtilitiesTest, AFailedAppendCreateEndsTheProgramWithTheDosCode) {
  // Flushing before fork keeps the child from writing the parent's buffered output a second time.
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // The child's stdout goes to /dev/null so any message about the failure stays out of the test
    // output.
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    TextFile t;
    OpenTextShared('A', Path("NO\\SUCH\\DIR\\FENK.LOG"), t);
    // This is reached only if OpenTextShared returns; status 0 then fails the expectation below,
    // and _exit skips the gtest state copied from the parent.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), platform::DosPathNotFound);
}

class WaitTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::UseRealClock(); }
  void StartAt(int hour, int minute, int second, int hundredths = 0) {
    platform::DateTime t;
    // A fixed date lets the midnight test check that the day becomes 18.
    t.year = 1995, t.month = 5, t.day = 17;
    t.hour = hour, t.minute = minute, t.second = second, t.hundredths = hundredths;
    platform::UseVirtualClock(t);
  }
  int64_t Spent(int ms) {
    const int64_t before = platform::MonotonicMs();
    WaitMs(ms);
    return platform::MonotonicMs() - before;
  }
};

// A tick is 86400000/1573040, about 54.9 ms. For 82 ms, (82+28) div 55 is 2 ticks, so 110 to 165;
// for 81 it is 1, so 55 to 110; for 0 or a negative value, at least one tick still passes.
TEST_F(WaitTest, WaitsByTicksInVirtualTime) {
  struct Case {
    int ms;
    int64_t atLeast, atMost;  // ticks of 86400000/1573040 ms: (ms+28) div 55 of them, plus one partial
  } cases[] = {
      {1, 55, 110}, {0, 55, 110}, {-50, 55, 110}, {81, 55, 110}, {82, 110, 165}, {500, 494, 550}, {1000, 989, 1044},
  };
  for (const Case& c : cases) {
    StartAt(12, 0, 0);
    // The offsets add up, so each wait starts at a different point within a tick.
    for (int offset : {0, 17, 54}) {
      platform::AdvanceVirtualClock(offset);
      const int64_t spent = Spent(c.ms);
      EXPECT_GE(spent, c.atLeast) << c.ms << " from +" << offset;
      EXPECT_LE(spent, c.atMost) << c.ms << " from +" << offset;
    }
  }
}

// Starting 100 ms before midnight, a 500 ms wait still ends within the usual bounds, even though
// the time of day wraps to 0.
TEST_F(WaitTest, AWaitAcrossMidnightEnds) {
  StartAt(23, 59, 59, 90);
  const int64_t spent = Spent(500);
  EXPECT_GE(spent, 494);
  EXPECT_LE(spent, 550);
  EXPECT_EQ(platform::Now().day, 18);
  EXPECT_EQ(MinuteOfDay(), 0);
}

TEST_F(WaitTest, MinuteOfDay) {
  StartAt(13, 45, 59);
  EXPECT_EQ(MinuteOfDay(), 13 * 60 + 45);
  // One second past 13:45:59 moves the minute to 46.
  WaitMs(1000);
  EXPECT_EQ(MinuteOfDay(), 13 * 60 + 46);
}

TEST_F(WaitTest, ReleaseTimeSliceReturnsAtOnceForWaitingInput) {
  StartAt(10, 0, 0);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // The read end of the pipe is the input watched while idle; -1 means no second descriptor.
  SetIdleDescriptors(p[0], -1);
  int64_t before = platform::MonotonicMs();
  ReleaseTimeSlice();  // nothing to read: one idle step of virtual time
  // With no input and no harness, one idle step advances the virtual clock by 50 ms.
  EXPECT_EQ(platform::MonotonicMs() - before, 50);

  // With a harness driving the clock, only the harness moves it, and input on
  // the caller's line ends the idle wait.
  int control[2];
  ASSERT_EQ(pipe(control), 0);
  platform::SetClockControlDescriptor(control[0]);
  ASSERT_EQ(write(p[1], "k", 1), 1);
  before = platform::MonotonicMs();
  ReleaseTimeSlice();
  EXPECT_EQ(platform::MonotonicMs(), before);

  // A key typed on the local console also ends it.
  char drained;
  // The "k" is drained so that only the console key can end this wait.
  ASSERT_EQ(read(p[0], &drained, 1), 1);
  platform::ConsoleInjectKeys("x");
  ReleaseTimeSlice();
  // ReleaseTimeSlice returns on the key but leaves it for ConsoleReadKey.
  EXPECT_EQ(platform::ConsoleReadKey(), 'x');

  // Clearing the descriptors keeps later tests from using ones closed below.
  SetIdleDescriptors(-1, -1);
  platform::SetClockControlDescriptor(-1);
  for (int fd : {p[0], p[1], control[0], control[1]}) close(fd);
}

}  // namespace
}  // namespace fenk
