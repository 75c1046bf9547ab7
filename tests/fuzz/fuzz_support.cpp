/*
 * Supports the shared fuzz pieces. A once-per-process setup moves into a fresh scratch directory,
 * removed at exit, and makes the program's end throw ProgramEnded. A descriptor scope closes
 * whatever an input left open by comparing /proc/self/fd before and after. Parts and PackParts
 * read and write the same length-prefixed framing.
 */
#include "fuzz/fuzz_support.h"

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/clock.h"
#include "platform/runtime_error.h"

namespace fenk::fuzz {
namespace {

[[noreturn]] void ThrowProgramEnded(int code) { throw ProgramEnded{code}; }

std::string scratch;

void RemoveScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
}

// Lists the process's open descriptors, leaving out the listing's own; an unreadable /proc gives
// an empty set, and the scope then closes nothing.
std::set<int> OpenDescriptors() {
  std::set<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  const int own = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != own) fds.insert(fd);
  }
  closedir(dir);
  return fds;
}

}  // namespace

void PrepareProcess() {
  // The entry runs once per input, but the directory, trap and clock are set up only on the first
  // call.
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  // In memory where there is a tmpfs: the store syncs its files and journal
  // at the end of every change, which on a disk would be most of the time.
  std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/fenk-fuzz-XXXXXX" : "/tmp/fenk-fuzz-XXXXXX";
  // mkdtemp replaces the XXXXXX in the buffer itself, so pattern then holds the path it made.
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
    std::perror("fenk fuzz: scratch directory");
    std::abort();
  }
  scratch = pattern.c_str();
  std::atexit(RemoveScratch);
  platform::SetExitTrap(ThrowProgramEnded);
  platform::UseVirtualClock(platform::DateTime{});
}

DescriptorScope::DescriptorScope() : before_(OpenDescriptors()) {}

DescriptorScope::~DescriptorScope() {
  for (int fd : OpenDescriptors())
    if (before_.count(fd) == 0) close(fd);
}

void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

uint8_t Parts::Byte() {
  if (size_ == 0) return 0;
  const uint8_t b = *data_;
  ++data_;
  --size_;
  return b;
}

std::string Parts::Take() {
  uint32_t length = 0;
  // Byte gives 0 once the input runs out, so a cut-short length counts its missing bytes as 0;
  // bytes 05 00 00 00 give 5.
  for (int i = 0; i < 4; ++i) length |= uint32_t(Byte()) << (8 * i);
  const size_t n = length < size_ ? length : size_;
  std::string part(reinterpret_cast<const char*>(data_), n);
  data_ += n;
  size_ -= n;
  return part;
}

std::string Parts::Rest() {
  std::string part(reinterpret_cast<const char*>(data_), size_);
  data_ += size_;
  size_ = 0;
  return part;
}

// Every part but the last gets a 4-byte little-endian length, which Take reads back; the last part
// runs to the end, as Rest takes it.
std::string PackParts(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i + 1 < parts.size()) {
      const uint32_t n = static_cast<uint32_t>(parts[i].size());
      for (int b = 0; b < 4; ++b) out += static_cast<char>((n >> (8 * b)) & 0xFF);
    }
    out += parts[i];
  }
  return out;
}

}  // namespace fenk::fuzz
