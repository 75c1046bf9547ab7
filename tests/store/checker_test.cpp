// The consistency checker on sound files, on faults that the store itself
// never trips over, and as the fenkcheck program.
#include <sys/wait.h>

#include <cstdio>

#include "sample_files.h"
#include "store/checker.h"

namespace fenk::storetest {
namespace {

// True when any fault message contains part as a substring, so tests match a fault by its telling
// phrase and not its full text; an empty fault list gives false.
bool Names(const std::vector<std::string>& faults, const std::string& part) {
  for (const std::string& f : faults)
    if (f.find(part) != std::string::npos) return true;
  return false;
}

class CheckerTest : public StoreTest {
 protected:
  // Builds an index of count keys without duplicates, lets damage edit its raw bytes in memory,
  // writes them back and checks the file as a unique-key index with the fixture's key length.
  std::vector<std::string> CheckDamaged(int count, void (*damage)(Bytes&)) {
    MakeIndexOf(count, false);
    Bytes b = ReadBytes("KEYS.IDX");
    damage(b);
    WriteBytes("KEYS.IDX", b);
    return CheckIndexFile(Path("KEYS.IDX"), KeyLength, false);
  }
};

TEST_F(CheckerTest, SoundFilesHaveNoFaults) {
  // With duplicates allowed, 5000 keys make a tree several levels deep; both the index and the
  // data file must give an empty fault list.
  MakeIndexOf(5000, true);
  EXPECT_EQ(CheckIndexFile(Path("KEYS.IDX"), KeyLength, true), std::vector<std::string>{});
  MakeDataOf(10, {4, 9, 2});
  EXPECT_EQ(CheckDataFile(Path("DATA.DAT"), 92), std::vector<std::string>{});
}

TEST_F(CheckerTest, DuplicatesInAnIndexWithoutThemAreOutOfOrder) {
  MakeIndexOf(50, true);
  // Equal keys, allowed when the file was built, break the strict order that a check without
  // duplicates demands.
  EXPECT_TRUE(Names(CheckIndexFile(Path("KEYS.IDX"), KeyLength, false), "out of order"));
}

TEST_F(CheckerTest, WrongKeyLengthIsNamed) {
  MakeIndexOf(10, false);
  EXPECT_TRUE(Names(CheckIndexFile(Path("KEYS.IDX"), 6, false), "wrong key length"));
}

TEST_F(CheckerTest, PageBelowTheMinimumFill) {
  const auto faults = CheckDamaged(300, [](Bytes& b) {
    // Header offset 8 holds the root page; the int32 just after the root page's count byte is its
    // leftmost child, a leaf in this two-level tree.
    const int32_t leaf = GetInt32(b, PageAt(GetInt32(b, 8)) + 1);
    // A page's first byte is its item count; 20 is under the checker's minimum of 36.
    b[PageAt(leaf)] = 20;
  });
  EXPECT_TRUE(Names(faults, "20 items, below the minimum of 36")) << ::testing::PrintToString(faults);
}

TEST_F(CheckerTest, KeysOutOfOrderWithinAPage) {
  // Going by these offsets (count byte, leftmost child, then 14-byte items whose key bytes start
  // at item offset 9), this is the second key byte of the first item in page 1; 'Z' makes it sort
  // after the second item.
  const auto faults = CheckDamaged(20, [](Bytes& b) { b[PageAt(1) + 5 + 9 + 1] = 'Z'; });
  EXPECT_TRUE(Names(faults, "items 1 and 2 are out of order")) << ::testing::PrintToString(faults);
}

TEST_F(CheckerTest, KeyOutsideTheSeparatorsAbove) {
  const auto faults = CheckDamaged(300, [](Bytes& b) {
    const int32_t leaf = GetInt32(b, PageAt(GetInt32(b, 8)) + 1);
    b[PageAt(leaf) + 5 + 35 * 14 + 9 + 1] = 'Z';  // the leaf's last key above the root's first
  });
  EXPECT_TRUE(Names(faults, "not between the separators")) << ::testing::PrintToString(faults);
}

TEST_F(CheckerTest, FreeCountThatDoesNotMatchTheList) {
  // Header offset 4 is the free count; this 10-key index has nothing on its free list, so 3 cannot
  // match.
  const auto faults = CheckDamaged(10, [](Bytes& b) { PutInt32(b, 4, 3); });
  EXPECT_TRUE(Names(faults, "free count is 3 but the free list holds 0")) << ::testing::PrintToString(faults);
}

TEST_F(CheckerTest, FreeListLoop) {
  MakeIndexOf(300, false);
  {
    StoreIndex index;
    OpenIndex(index, "KEYS.IDX", KeyLength, false);
    // Deleting every key empties the tree and puts its pages on the free list, giving a chain of
    // free pages to bend.
    for (int i = 1; i <= 300; ++i) {
      std::string key = Key(i);
      int32_t reference = 0;
      DeleteKey(index, reference, key);
    }
    CloseIndex(index);
  }
  Bytes b = ReadBytes("KEYS.IDX");
  // Header offset 0 is the free-list head, and the first int32 of a free page links to the next
  // free page.
  const int32_t head = GetInt32(b, 0);
  PutInt32(b, PageAt(GetInt32(b, PageAt(head))), head);  // second free page links back to the first
  WriteBytes("KEYS.IDX", b);
  const auto faults = CheckIndexFile(Path("KEYS.IDX"), KeyLength, false);
  EXPECT_TRUE(Names(faults, "free list loops back to record " + std::to_string(head)))
      << ::testing::PrintToString(faults);
}

TEST_F(CheckerTest, PagesLeftOutOfTreeAndFreeList) {
  // The root pointer is replaced by the root's first leaf, so the old root and the other leaves
  // are reached neither from the root nor from the free list.
  const auto faults = CheckDamaged(300, [](Bytes& b) { PutInt32(b, 8, GetInt32(b, PageAt(GetInt32(b, 8)) + 1)); });
  EXPECT_TRUE(Names(faults, "is neither in the tree nor on the free list")) << ::testing::PrintToString(faults);
}

TEST_F(CheckerTest, LeavesAtDifferentDepths) {
  // 3000 keys in order make three levels; the root's pointer to its last
  // subtree is bent to that subtree's first leaf.
  const auto faults = CheckDamaged(3000, [](Bytes& b) {
    const int32_t root = GetInt32(b, 8);
    const int count = b[PageAt(root)];
    // Offset 4 within an item is its child pointer; count - 1 picks the root's last item, whose
    // child in a three-level tree is an inner page.
    const int32_t lastInner = GetInt32(b, PageAt(root) + 5 + (count - 1) * 14 + 4);
    const int32_t leaf = GetInt32(b, PageAt(lastInner) + 1);
    // The first item's child pointer now leads straight to a leaf, one level higher than the
    // others, and the inner page it held is no longer reached, which the second expectation
    // catches.
    PutInt32(b, PageAt(root) + 5 + 4, leaf);
  });
  EXPECT_TRUE(Names(faults, "is a leaf at depth 2, other leaves are at depth 3")) << ::testing::PrintToString(faults);
  EXPECT_TRUE(Names(faults, "is neither in the tree nor on the free list")) << ::testing::PrintToString(faults);
}

TEST_F(CheckerTest, MissingAndEmptyFilesAreNamed) {
  EXPECT_TRUE(Names(CheckDataFile(Path("NONE.DAT"), 92), "cannot open"));
  WriteBytes("EMPTY.IDX", {});
  // 15 is an accepted key length, so the empty file is the fault named; with 16 the key length
  // itself is named.
  EXPECT_TRUE(Names(CheckIndexFile(Path("EMPTY.IDX"), 15, true), "file is empty"));
  EXPECT_TRUE(Names(CheckIndexFile(Path("EMPTY.IDX"), 16, true), "key length 16 is outside"));
}

struct RunResult {
  int exitCode;
  std::string output;
};

// Runs the built fenkcheck program through the shell with stderr merged into stdout and returns
// all it printed; exitCode stays -1 when the pipe cannot be opened or the program does not exit
// normally.
RunResult RunChecker(const std::string& arguments) {
  const std::string command = std::string(FENK_BINARY_DIR) + "/src/tools/fenkcheck " + arguments + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  RunResult r{-1, ""};
  if (!pipe) return r;
  char buffer[512];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
  const int status = ::pclose(pipe);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST_F(CheckerTest, ProgramExitCodesAndOutput) {
  MakeIndexOf(400, true);
  // Exit code 0 means no faults; the index was built with duplicates and, without -u, is checked
  // as allowing them.
  RunResult r = RunChecker("-i " + Path("KEYS.IDX") + " 5");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("no faults found"), std::string::npos) << r.output;

  // With -u the same file is checked as a unique-key index, so its equal keys are out of order and
  // the exit code is 1.
  r = RunChecker("-i -u " + Path("KEYS.IDX") + " 5");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("out of order"), std::string::npos) << r.output;

  Bytes b = ReadBytes("KEYS.IDX");
  // Cutting 100 bytes leaves a partial last record.
  b.resize(b.size() - 100);
  WriteBytes("KEYS.IDX", b);
  r = RunChecker("-i " + Path("KEYS.IDX") + " 5");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("truncated last record"), std::string::npos) << r.output;

  WriteBytes("DATA.DAT", Bytes(3, 0xFF));
  // Without -i the file is taken as a data file of the given record size; 3 bytes cannot hold even
  // the 92-byte header record.
  r = RunChecker(Path("DATA.DAT") + " 92");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("shorter than one record"), std::string::npos) << r.output;

  // No arguments and a record size that is not a number both give exit code 2, kept apart from the
  // 1 for faults.
  EXPECT_EQ(RunChecker("").exitCode, 2);
  EXPECT_EQ(RunChecker(Path("DATA.DAT") + " x").exitCode, 2);
}

}  // namespace
}  // namespace fenk::storetest
