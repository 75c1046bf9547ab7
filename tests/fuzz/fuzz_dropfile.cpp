// The drop file readers: Dorinfo1.def line by line as the session reads it,
// DOOR32.SYS and DOOR.SYS through their line reader and parsers, found in
// the drop file directory or named by FENK_DROPFILE. A file the door cannot
// use must end in a refusal or the run-time error, nothing worse.
//
// Input: a kind byte, then the file.
//   kind % 4: 0 Dorinfo1.def, 1 DOOR32.SYS, 2 DOOR.SYS (found in the
//   directory), 3 a file of another name that FENK_DROPFILE names
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "terminal/drop_files.h"
#include "terminal/session.h"
#include "terminal/terminal.h"

namespace fenk::fuzz {
namespace {

const char* const Names[] = {"drop/Dorinfo1.def", "drop/door32.sys", "drop/DOOR.SYS", "drop/node.drop"};

}  // namespace
}  // namespace fenk::fuzz

FENK_FUZZ_TARGET(dropfile) {
  using namespace fenk;
  using namespace fenk::fuzz;
  PrepareProcess();
  DescriptorScope descriptors;
  Parts input(data, size);
  const int kind = input.Byte() % 4;
  mkdir("drop", 0755);
  for (const char* name : Names) unlink(name);
  const std::string path = Names[kind];
  WriteFile(path, input.Rest());

  std::vector<std::string> lines;
  std::string problem;
  if (ReadDropFileLines(path, lines, problem)) {
    for (const std::string& line : lines) FirstWord(line);
    ParseDoor32Sys(lines);
    ParseDoorSys(lines);
  }
  KindOfNamedDropFile(path);

  DropFileDir = "drop";
  if (kind == 3)
    setenv("FENK_DROPFILE", path.c_str(), 1);
  else
    unsetenv("FENK_DROPFILE");
  try {
    ReadDropFile();
  } catch (const ProgramEnded&) {
    // A Dorinfo1.def that ends early is the run-time error 100.
  }
  unsetenv("FENK_DROPFILE");
  return 0;
}
