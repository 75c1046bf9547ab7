// fenkdemo DIR: makes DIR (when missing) and writes the demo databases into it.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "door/demo/demo_content.h"
#include "store/store.h"
#include "util/utilities.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fenkdemo DIRECTORY\n");
    return 2;
  }
  std::string dir = argv[1];
  // An existing directory is accepted through EEXIST, so running again over the same directory
  // refreshes its demo files.
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    std::perror(dir.c_str());
    return 1;
  }
  fenk::InitRecordStore();
  fenk::InitSharing();
  std::string error;
  // The customer table is tried only after the home files succeed, and error holds the reason from
  // whichever call failed.
  if (!fenk::MakeDemoHome(dir, error) || !fenk::MakeDemoType3Database(dir, error)) {
    std::fprintf(stderr, "fenkdemo: %s\n", error.c_str());
    return 1;
  }
  std::printf("Demo home ready in %s\n", dir.c_str());
  return 0;
}
