// A home directory for running the door end to end from the terminal tests:
// a title and one Type 1 database ("A" on the main menu) of long one-line
// records, more than a page of them, so that a listing fills the serial
// queue.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "formats/database_files.h"
#include "formats/setup_files.h"
#include "store/store.h"
#include "support/caller_harness.h"

namespace fenk::test {

class DoorHome {
 public:
  explicit DoorHome(int records = 200) {
    char pattern[] = "/tmp/fenk-term-door-XXXXXX";
    path_ = mkdtemp(pattern);
    std::ofstream(path_ + "/FENK.TTL") << "Terminal Test Club\r\n";
    Type1Setup setup;
    setup.DbName = "LIST";
    setup.Title = "Long List";
    setup.DisplayHeader = "Name       Remarks";
    setup.KeyPrompt[0] = "Name";
    setup.KeyPosition[0] = 1;
    setup.KeyLength[0] = 10;
    setup.ReadLevel = 1;
    InitRecordStore();
    WriteType1Setup(path_ + "/LIST.1CL", setup);
    if (!MakeType1Files(setup, path_)) return;
    Type1Files files;
    if (!OpenType1Files(setup, path_, files)) return;
    for (int i = 1; i <= records; ++i)
      ImportType1Line(setup, files, Record(i));
    CloseType1Files(setup, files);
  }
  ~DoorHome() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  DoorHome(const DoorHome&) = delete;
  DoorHome& operator=(const DoorHome&) = delete;

  const std::string& path() const { return path_; }

  // Record i as listed (records list in this order).
  static std::string Record(int i) {
    return "Entry " + std::to_string(10000 + i) + " the quick brown fox jumps over the lazy dog again";
  }

  // A remote caller (or, without a drop file, the sysop) at the door.
  SessionOptions Options(const std::string& program, bool remote = true) const {
    SessionOptions o;
    o.program = program;
    o.home = path_;
    if (!remote) o.dropFile.reset();
    return o;
  }

 private:
  std::string path_;
};

// Keys that bring a remote caller from the main menu to the start of the
// listing (database A, list in name order, from the beginning).
inline bool StartListing(CallerSession& s, const std::string& afterEnter = "") {
  if (!s.waitFor("Selection:")) return false;
  s.type("A");
  if (!s.waitFor("Selection :")) return false;
  s.type("1");
  if (!s.waitFor("Begining :")) return false;
  s.type("\r" + afterEnter);
  return true;
}

}  // namespace fenk::test
