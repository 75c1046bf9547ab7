/*
 * Tests the layer that maps DOS-style file names onto a case-sensitive file system. Backslashes
 * and a drive prefix are accepted, and each path component is matched against what exists,
 * ignoring case. Components that do not exist keep the given spelling. OpenDosFile builds on this
 * resolution and returns a descriptor or a DOS error code in an OpenResult. The lock it takes
 * shows as access denied to another process with a conflicting mode. Each fixture test works in
 * its own temporary directory, which is removed afterwards.
 */
#include "platform/dosfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fenk::platform {
namespace {

namespace fs = std::filesystem;

class DosFileTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX in place and creates the directory, giving each test its own
  // directory.
  void SetUp() override {
    char tmpl[] = "/tmp/fenk-dosfile-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Creates any missing parent directories first. The file gets content, or is left empty.
  void Make(const std::string& rel, const std::string& content = "") {
    fs::create_directories(fs::path(dir_ + "/" + rel).parent_path());
    std::ofstream(dir_ + "/" + rel) << content;
  }
  std::string Read(const std::string& rel) {
    std::ifstream in(dir_ + "/" + rel);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string dir_;
};

TEST(JoinPathTest, AddsOneSeparator) {
  EXPECT_EQ(JoinPath("", "A.TXT"), "A.TXT");
  EXPECT_EQ(JoinPath("/home", "A.TXT"), "/home/A.TXT");
  EXPECT_EQ(JoinPath("/home/", "A.TXT"), "/home/A.TXT");
  EXPECT_EQ(JoinPath("C:\\BBS\\", "A.TXT"), "C:\\BBS\\A.TXT");
}

TEST_F(DosFileTest, ResolveMatchesExistingComponentsIgnoringCase) {
  Make("Bbs/Data/customer.dbf");
  // Backslashes become slashes, and each component takes the case found on disk.
  EXPECT_EQ(ResolveDosPath(dir_ + "\\BBS\\DATA\\CUSTOMER.DBF"), dir_ + "/Bbs/Data/customer.dbf");
  // A leading drive letter is dropped, and the two kinds of separator may be mixed.
  EXPECT_EQ(ResolveDosPath("C:" + dir_ + "/bbs\\data/Customer.Dbf"), dir_ + "/Bbs/Data/customer.dbf");
  // Missing components keep the spelling given, after the matched part.
  EXPECT_EQ(ResolveDosPath(dir_ + "\\BBS\\NEW\\FILE.DAT"), dir_ + "/Bbs/NEW/FILE.DAT");
  EXPECT_EQ(ResolveDosPath(dir_ + "/bbs/DATA/PHONES.DAT"), dir_ + "/Bbs/Data/PHONES.DAT");
  EXPECT_EQ(ResolveDosPath(""), "");
}

TEST_F(DosFileTest, ResolvePrefersTheExactSpelling) {
  Make("FENK.LOG", "upper");
  Make("fenk.log", "lower");
  EXPECT_EQ(ResolveDosPath(dir_ + "/fenk.log"), dir_ + "/fenk.log");
  EXPECT_EQ(ResolveDosPath(dir_ + "/FENK.LOG"), dir_ + "/FENK.LOG");
  // With no exact match, the first candidate in name order wins. "FENK.LOG" sorts before
  // "fenk.log" because upper-case letters come first in byte order.
  EXPECT_EQ(ResolveDosPath(dir_ + "/Fenk.Log"), dir_ + "/FENK.LOG");  // first in name order
}

TEST_F(DosFileTest, RelativePathsResolveAgainstTheCurrentDirectory) {
  Make("dorinfo1.def", "x");
  const fs::path old = fs::current_path();
  fs::current_path(dir_);
  // A relative name stays relative: the result is the on-disk spelling with no directory added.
  EXPECT_EQ(ResolveDosPath("Dorinfo1.def"), "dorinfo1.def");
  EXPECT_EQ(ResolveDosPath("C:Dorinfo1.def"), "dorinfo1.def");
  EXPECT_TRUE(FileExists("DORINFO1.DEF"));
  fs::current_path(old);
}

TEST_F(DosFileTest, FileExistsIgnoresCaseAndDirectories) {
  Make("Sub/FENK.TTL");
  EXPECT_TRUE(FileExists(dir_ + "\\sub\\fenk.ttl"));
  EXPECT_FALSE(FileExists(dir_ + "\\sub\\fenk.hlp"));
  // A directory of that name is not a file, so FileExists is false.
  EXPECT_FALSE(FileExists(dir_ + "\\SUB"));
  EXPECT_FALSE(FileExists(""));
}

TEST_F(DosFileTest, FindFilesMatchesWildcardsIgnoringCaseSorted) {
  for (const char* n : {"phones.1cl", "CARS.1CL", "Bikes.1Cl", "PHONES.2CL", "PHONES.DAT", "X.1CLX", "a1cl"})
    Make(n);
  fs::create_directory(dir_ + "/DIR.1CL");
  // Matching ignores case. The directory DIR.1CL is left out, and X.1CLX and a1cl do not match
  // *.1CL. The result is sorted ignoring case: Bikes, CARS, phones.
  EXPECT_EQ(FindFiles(dir_, "*.1CL"), (std::vector<std::string>{"Bikes.1Cl", "CARS.1CL", "phones.1cl"}));
  EXPECT_EQ(FindFiles(dir_, "PHONES.?CL"), (std::vector<std::string>{"phones.1cl", "PHONES.2CL"}));
  EXPECT_EQ(FindFiles(dir_, "*"), (std::vector<std::string>{"a1cl", "Bikes.1Cl", "CARS.1CL", "phones.1cl",
                                                           "PHONES.2CL", "PHONES.DAT", "X.1CLX"}));
  // No name here has a one-character extension, so *.? matches nothing.
  EXPECT_EQ(FindFiles(dir_, "*.?"), std::vector<std::string>{});
  // A missing directory gives an empty list rather than an error.
  EXPECT_TRUE(FindFiles(dir_ + "/missing", "*").empty());
}

TEST_F(DosFileTest, OpenFindsExistingFilesAndCreatesInGivenSpelling) {
  Make("FENK.LOG", "old\n");
  // Append finds the existing FENK.LOG through another spelling and writes at its end. No second
  // file is made.
  OpenResult r = OpenDosFile(dir_ + "\\Fenk.Log", OpenMode::Append);
  ASSERT_GE(r.fd, 0);
  ASSERT_EQ(write(r.fd, "new\n", 4), 4);
  close(r.fd);
  EXPECT_EQ(Read("FENK.LOG"), "old\nnew\n");
  EXPECT_FALSE(fs::exists(dir_ + "/Fenk.Log"));

  // With no existing match, Create makes the file in exactly the spelling given.
  r = OpenDosFile(dir_ + "\\Phones.Dat", OpenMode::Create);
  ASSERT_GE(r.fd, 0);
  close(r.fd);
  EXPECT_TRUE(fs::exists(dir_ + "/Phones.Dat"));

  r = OpenDosFile(dir_ + "/fenk.log", OpenMode::Create);  // truncates the existing file
  ASSERT_GE(r.fd, 0);
  close(r.fd);
  EXPECT_EQ(Read("FENK.LOG"), "");
}

TEST_F(DosFileTest, OpenFailuresGiveDosCodes) {
  EXPECT_EQ(OpenDosFile(dir_ + "/NONE.DAT", OpenMode::ReadOnly).dosError, DosFileNotFound);
  EXPECT_EQ(OpenDosFile(dir_ + "/NONE.DAT", OpenMode::ReadWrite).dosError, DosFileNotFound);
  // A missing directory is DosPathNotFound in every mode. A missing file in an existing directory
  // is DosFileNotFound.
  EXPECT_EQ(OpenDosFile(dir_ + "/NODIR/X.DAT", OpenMode::Append).dosError, DosPathNotFound);
  EXPECT_EQ(OpenDosFile(dir_ + "/NODIR/X.DAT", OpenMode::Create).dosError, DosPathNotFound);
  Make("FILE");
  // Using a plain file as a directory is also a path error.
  EXPECT_EQ(OpenDosFile(dir_ + "/FILE/X.DAT", OpenMode::ReadOnly).dosError, DosPathNotFound);
  fs::create_directory(dir_ + "/SUB");
  // Opening a directory as a file gives access denied.
  EXPECT_EQ(OpenDosFile(dir_ + "/sub", OpenMode::ReadOnly).dosError, DosAccessDenied);
  OpenResult r = OpenDosFile(dir_ + "/NONE.DAT", OpenMode::ReadOnly);
  EXPECT_EQ(r.fd, -1);
}

TEST(DosErrorTest, ErrnoMapping) {
  EXPECT_EQ(DosErrorFromErrno(ENOENT), DosFileNotFound);
  EXPECT_EQ(DosErrorFromErrno(ENOTDIR), DosPathNotFound);
  EXPECT_EQ(DosErrorFromErrno(EMFILE), DosTooManyOpenFiles);
  EXPECT_EQ(DosErrorFromErrno(EACCES), DosAccessDenied);
  EXPECT_EQ(DosErrorFromErrno(EWOULDBLOCK), DosAccessDenied);
  EXPECT_EQ(DosErrorFromErrno(EBADF), DosInvalidHandle);
  EXPECT_EQ(DosErrorFromErrno(ENOSPC), DosDiskFull);
  EXPECT_NE(DosErrorFromErrno(EIO), DosAccessDenied);  // never retried as a lock
}

// Another program holds the file: the child takes the lock, the parent tries.
class LockHolder {
 public:
  // The child opens the file in the given mode, keeping whatever lock OpenDosFile takes, and
  // reports 'y' or 'n' through ready. It then blocks on release until the parent closes its end,
  // so the lock lasts as long as this object.
  LockHolder(const std::string& path, OpenMode mode) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) std::abort();
    fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      const OpenResult r = OpenDosFile(path, mode);
      char c = r.fd >= 0 ? 'y' : 'n';
      if (write(ready[1], &c, 1) != 1) _exit(2);
      if (read(release[0], &c, 1) < 0) _exit(2);
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    releaseFd_ = release[1];
    char c = 0;
    // A failed read, for instance when the child dies first, counts as not locked.
    if (read(ready[0], &c, 1) != 1) c = 'n';
    close(ready[0]);
    locked_ = c == 'y';
  }
  // Closing the release pipe gives the child end of file, so it exits and drops the lock. waitpid
  // reaps it before the next holder starts.
  ~LockHolder() {
    close(releaseFd_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  bool locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  int releaseFd_ = -1;
  bool locked_ = false;
};

TEST_F(DosFileTest, LocksHeldByAnotherProcessAreAccessDenied) {
  Make("DATA.DAT", "content");
  const std::string path = dir_ + "/data.dat";
  struct Case {
    OpenMode held, wanted;
    bool allowed;
  } cases[] = {
      {OpenMode::ReadOnly, OpenMode::ReadOnly, true},   {OpenMode::ReadOnly, OpenMode::Append, false},
      {OpenMode::ReadOnly, OpenMode::ReadWrite, false}, {OpenMode::Append, OpenMode::ReadOnly, false},
      {OpenMode::ReadWrite, OpenMode::ReadOnly, false}, {OpenMode::Append, OpenMode::Create, false},
  };
  // Each case builds a fresh holder and destroys it at the end of its iteration.
  for (const Case& c : cases) {
    LockHolder holder(path, c.held);
    ASSERT_TRUE(holder.locked());
    const OpenResult r = OpenDosFile(path, c.wanted);
    if (c.allowed) {
      EXPECT_GE(r.fd, 0);
    } else {
      EXPECT_EQ(r.fd, -1);
      EXPECT_EQ(r.dosError, DosAccessDenied);
    }
    if (r.fd >= 0) close(r.fd);
  }
  // A refused create never empties the file the other program holds.
  EXPECT_EQ(Read("DATA.DAT"), "content");
  // Once the holder is gone the file opens.
  const OpenResult r = OpenDosFile(path, OpenMode::ReadWrite);
  EXPECT_GE(r.fd, 0);
  close(r.fd);
}

}  // namespace
}  // namespace fenk::platform
