// Shared pieces of the fuzz targets: the entry point each target defines,
// the framing of inputs that carry several files, a scratch directory, and
// the trap that turns the program's end (a fatal report, a run-time error)
// into a return, so one process can run input after input.
//
// Built with FENK_FUZZ the entry is libFuzzer's; in the ordinary builds it is
// a plain function that the replay test (fuzz_replay.cpp) feeds the seed and
// regression inputs to.
#pragma once
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#ifdef FENK_FUZZ_REPLAY
#define FENK_FUZZ_TARGET(name) int fenk::fuzz::Entry_##name(const uint8_t* data, size_t size)
#else
#define FENK_FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#endif

namespace fenk::fuzz {

int Entry_store(const uint8_t* data, size_t size);
int Entry_setup(const uint8_t* data, size_t size);
int Entry_dropfile(const uint8_t* data, size_t size);
int Entry_terminal(const uint8_t* data, size_t size);
int Entry_dbase(const uint8_t* data, size_t size);

// Thrown by the exit trap: the program would have ended with this code.
struct ProgramEnded {
  int code;
};

// Once per process: makes a scratch directory (in /dev/shm when it can) and
// changes into it (the store writes its report file in the current
// directory), installs the exit trap and a virtual clock (the fatal
// report's beep waits on it).
void PrepareProcess();

// Descriptors opened while an input ran and left open (a fatal report ends
// the operation that held them) are closed by this scope's end.
class DescriptorScope {
 public:
  DescriptorScope();
  ~DescriptorScope();
  DescriptorScope(const DescriptorScope&) = delete;
  DescriptorScope& operator=(const DescriptorScope&) = delete;

 private:
  std::set<int> before_;
};

void WriteFile(const std::string& name, const std::string& bytes);

// Inputs of several parts: every part but the last is a 32-bit little-endian
// length and its bytes; the last part is the rest of the input. A length
// beyond the input takes what is left.
class Parts {
 public:
  Parts(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte();
  std::string Take();
  std::string Rest();

 private:
  const uint8_t* data_;
  size_t size_;
};
std::string PackParts(const std::vector<std::string>& parts);

}  // namespace fenk::fuzz
