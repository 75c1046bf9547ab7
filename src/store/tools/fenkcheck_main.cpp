// fenkcheck: checks a data file or an index file of the record store.
//
//   fenkcheck FILE RECORDSIZE               a data file (92 for the door's)
//   fenkcheck -i [-u] FILE KEYLENGTH        an index file; -u: keys are unique
//
// Prints each fault found. Exit code 0 when the file is sound, 1 when a
// fault was found, 2 on a usage error.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "store/checker.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: fenkcheck FILE RECORDSIZE\n"
               "       fenkcheck -i [-u] FILE KEYLENGTH\n");
  return 2;
}

bool ParseNumber(const char* text, int& value) {
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || n < 0 || n > 100000) return false;
  value = static_cast<int>(n);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool index = false;
  bool unique = false;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-i")
      index = true;
    else if (arg == "-u")
      unique = true;
    else if (arg.size() > 1 && arg[0] == '-')
      return Usage();  // an option it does not know
    else
      args.push_back(arg);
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
