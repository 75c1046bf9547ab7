// Swapping the manager's image out around a child program.
//
// The image is the used part of the SwapArena. InitSwap finds it a place:
// pages of the emulated expanded memory when a driver is present and has
// room, else the swap file, created exclusively so that a second manager on
// the same home, or a stale swap file, makes InitSwap fail instead of
// sharing or reusing it. RunSwappedOut then writes the image out, gives the
// arena's pages back, runs the work (the child), grows the arena back, reads
// the image in and checks it against the checksum taken on the way out.
// ShutdownSwap frees the pages or closes and deletes the swap file. The
// place exists only between InitSwap and ShutdownSwap.
//
// While the image is out nothing may touch the arena. The manager's own
// signal handlers could, so the asynchronous signals a front end catches are
// held (blocked) until the image is back, and SIGINT and SIGQUIT are ignored
// (Ctrl-C at the child's terminal ends the child, never the manager).
//
// When the image cannot come back the program ends at once, after the
// terminal-restore hook has run: exit code FFh when the arena's memory cannot
// be had again, FEh when the swap file cannot be read back or holds another
// image, FDh for expanded memory. No destructor or exit handler runs then:
// the state they would use is gone.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "manager/shell/expanded_memory.h"
#include "manager/shell/swap_arena.h"

namespace fenk::shell {

// Results of RunSwappedOut besides the work's own status.
constexpr int SwapStatusRan = 0;
constexpr int SwapStatusNotSwapped = 1;  // no place, or writing the image out failed; nothing ran

// Exit codes when the image cannot come back.
constexpr int ExitArenaLost = 0xFF;
constexpr int ExitSwapFileLost = 0xFE;
constexpr int ExitEmsLost = 0xFD;

constexpr size_t SwapFileBlock = size_t(32) << 10;  // the swap file is written and read in 32 KB blocks

struct SwapState {
  bool UseEms = true;          // try expanded memory first; set before every run
  int64_t SwapBytes = 0;       // size of the image
  bool EmsAllocated = false;   // expanded memory pages hold the place
  uint16_t EmsHandle = 0;
  uint8_t* EmsFrame = nullptr;
  bool FileAllocated = false;  // the swap file is open
  std::string SwapFileName;    // the swap file's path as created
  int SwapFileHandle = -1;
  uint64_t ImageSum = 0;       // checksum of the image as written out
};

// A checksum of a byte stream, continued block by block from seed.
constexpr uint64_t ImageSumSeed = 14695981039346656037ull;
uint64_t ImageSum(uint64_t seed, const uint8_t* bytes, size_t size);

class Swapper {
 public:
  // ems may be null (no driver). Both must outlive the swapper.
  Swapper(SwapArena& arena, ExpandedMemory* ems) : arena_(arena), ems_(ems) {}
  ~Swapper() { ShutdownSwap(); }
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;

  // Finds the image a place. False when one is already held, the arena is
  // empty, or neither expanded memory nor the swap file (fileName; empty
  // for none) can take it.
  bool InitSwap(const std::string& fileName);
  void ShutdownSwap();

  // Runs work with the image out and returns its status; returns
  // SwapStatusNotSwapped without running it when the image could not be
  // written out or the arena not shrunk. Ends the program when the image
  // cannot come back, after calling restoreTerminal (a copy is kept while
  // the image is out, so the hook may be held in the arena).
  int RunSwappedOut(const std::function<int()>& work, const std::function<void()>& restoreTerminal);

  SwapState& State() { return state_; }
  SwapArena& Arena() { return arena_; }

 private:
  bool WriteOut();
  bool ReadBackFromEms(int64_t bytes);
  bool ReadBackFromFile(int64_t bytes);
  [[noreturn]] void ImageLost(int exitCode, const std::function<void()>& restoreTerminal);
  void CloseAndDeleteSwapFile();

  SwapArena& arena_;
  ExpandedMemory* ems_;
  SwapState state_;
};

}  // namespace fenk::shell
