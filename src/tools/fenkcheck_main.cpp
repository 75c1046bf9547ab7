// fenkcheck: checks a data file or an index file of the record store, and
// rebuilds a Type 1 or Type 2 database's indexes from its data file.
//
//   fenkcheck FILE RECORDSIZE               a data file (92 for the door's)
//   fenkcheck -i [-u] FILE KEYLENGTH        an index file; -u: keys are unique
//   fenkcheck --rebuild-indexes HOME NAME   the indexes of database NAME
//
// Prints each fault found, or what the rebuild did. Exit code 0 when the
// file is sound (the rebuild was done), 1 when a fault was found (nothing
// was rebuilt), 2 on a usage error.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/database_files.h"
#include "formats/setup_files.h"
#include "platform/dosfile.h"
#include "store/checker.h"
#include "store/store.h"
#include "util/utilities.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: fenkcheck FILE RECORDSIZE\n"
               "       fenkcheck -i [-u] FILE KEYLENGTH\n"
               "       fenkcheck --rebuild-indexes HOME NAME\n");
  return 2;
}

bool ParseNumber(const char* text, int& value) {
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || n < 0 || n > 100000) return false;
  value = static_cast<int>(n);
  return true;
}

// NAME.1CL or NAME.2CL in home says which keys the database has.
int RebuildIndexes(const std::string& home, const std::string& name) {
  fenk::InitRecordStore();
  fenk::InitSharing();
  const std::string base = fenk::platform::JoinPath(home, name);
  fenk::RebuildReport report;
  fenk::Type1Setup setup1;
  fenk::Type2Setup setup2;
  if (fenk::FileExists(base + ".1CL")) {
    if (fenk::ReadType1Setup(fenk::platform::ResolveDosPath(base + ".1CL"), setup1) != 0) {
      std::printf("%s.1CL: cannot be read\n", base.c_str());
      return 1;
    }
    report = fenk::RebuildType1Indexes(setup1, home);
  } else if (fenk::FileExists(base + ".2CL")) {
    if (fenk::ReadType2Setup(fenk::platform::ResolveDosPath(base + ".2CL"), setup2) != 0) {
      std::printf("%s.2CL: cannot be read\n", base.c_str());
      return 1;
    }
    report = fenk::RebuildType2Indexes(setup2, home);
  } else {
    std::printf("%s: no setup file %s.1CL or %s.2CL (Type 3 indexes are built by fenkmgr)\n", name.c_str(),
                base.c_str(), base.c_str());
    return 1;
  }
  for (const std::string& line : report.lines) std::printf("%s\n", line.c_str());
  std::printf("%s: %s\n", name.c_str(), report.done ? "indexes rebuilt" : "nothing rebuilt");
  return report.done ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  bool index = false;
  bool unique = false;
  bool rebuild = false;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-i")
      index = true;
    else if (arg == "-u")
      unique = true;
    else if (arg == "--rebuild-indexes")
      rebuild = true;
    else if (arg.size() > 1 && arg[0] == '-')
      return Usage();  // an option it does not know
    else
      args.push_back(arg);
  }
  if (rebuild) {
    if (index || unique || args.size() != 2) return Usage();
    return RebuildIndexes(args[0], args[1]);
  }
  int size = 0;
  if (args.size() != 2 || !ParseNumber(args[1].c_str(), size) || (unique && !index)) return Usage();

  const std::vector<std::string> faults =
      index ? fenk::CheckIndexFile(args[0], size, !unique) : fenk::CheckDataFile(args[0], size);
  for (const std::string& fault : faults) std::printf("%s: %s\n", args[0].c_str(), fault.c_str());
  if (faults.empty()) {
    std::printf("%s: no faults found\n", args[0].c_str());
    return 0;
  }
  std::printf("%s: %zu fault%s found\n", args[0].c_str(), faults.size(), faults.size() == 1 ? "" : "s");
  return 1;
}
