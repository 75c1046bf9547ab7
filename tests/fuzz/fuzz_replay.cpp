// fuzz_replay TARGET DIR...: feeds every file of the directories to the fuzz
// target's entry, so that the seeds and the inputs kept from fuzzing run in
// the ordinary builds (and under their sanitizers) as a test. Each file's
// name is printed before it runs: a crash is then named in the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace fs = std::filesystem;

namespace {

using Entry = int (*)(const uint8_t*, size_t);

std::string target;
std::vector<fs::path> directories;

const std::map<std::string, Entry> entries = {
    {"store", fenk::fuzz::Entry_store},       {"setup", fenk::fuzz::Entry_setup},
    {"dropfile", fenk::fuzz::Entry_dropfile}, {"terminal", fenk::fuzz::Entry_terminal},
    {"dbase", fenk::fuzz::Entry_dbase},
};

TEST(FuzzReplay, EveryInputRunsThrough) {
  const auto entry = entries.find(target);
  ASSERT_NE(entry, entries.end()) << "no fuzz target " << target;
  std::vector<fs::path> inputs;
  for (const fs::path& dir : directories) {
    if (!fs::is_directory(dir)) continue;
    for (const fs::directory_entry& file : fs::directory_iterator(dir))
      if (file.is_regular_file()) inputs.push_back(file.path());
  }
  std::sort(inputs.begin(), inputs.end());
  ASSERT_FALSE(inputs.empty()) << "no inputs for " << target;
  for (const fs::path& path : inputs) {
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(entry->second(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0) << path;
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: fuzz_replay TARGET DIR...\n");
    return 2;
  }
  target = argv[1];
  for (int i = 2; i < argc; ++i) directories.emplace_back(argv[i]);
  return RUN_ALL_TESTS();
}
