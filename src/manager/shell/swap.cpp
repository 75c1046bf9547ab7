#include "manager/shell/swap.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "platform/dosfile.h"
#include "platform/file_io.h"

namespace fenk::shell {
namespace {

// Holds the manager's asynchronous signals while the image is out (they are
// delivered once it is back) and ignores Ctrl-C and Ctrl-\. SIGTSTP is left
// alone: a stopped child must be able to stop the manager with it.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int s : {SIGHUP, SIGTERM, SIGWINCH, SIGALRM, SIGVTALRM, SIGUSR1, SIGUSR2, SIGCHLD, SIGIO, SIGURG,
                  SIGCONT})
      sigaddset(&held, s);
    sigprocmask(SIG_BLOCK, &held, &oldMask_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInt_);
    sigaction(SIGQUIT, &ignore, &oldQuit_);
  }
  ~SignalsHeld() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGQUIT, &oldQuit_, nullptr);
    sigprocmask(SIG_SETMASK, &oldMask_, nullptr);
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t oldMask_{};
  struct sigaction oldInt_ {};
  struct sigaction oldQuit_ {};
};

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Free bytes for an unprivileged writer on the file system holding dir; -1
// when it cannot be asked.
int64_t FreeSpace(const std::string& dir) {
  struct statvfs vfs {};
  if (statvfs(dir.c_str(), &vfs) != 0) return -1;
  return int64_t(vfs.f_bavail) * int64_t(vfs.f_frsize);
}

}  // namespace

uint64_t ImageSum(uint64_t seed, const uint8_t* bytes, size_t size) {
  // FNV-1a: any change of a byte or of the length changes the sum.
  uint64_t h = seed;
  for (size_t i = 0; i < size; ++i) {
    h ^= bytes[i];
    h *= 1099511628211ull;
  }
  return h;
}

bool Swapper::InitSwap(const std::string& fileName) {
  if (state_.EmsAllocated || state_.FileAllocated) return false;
  state_.SwapBytes = int64_t(arena_.Used());
  if (state_.SwapBytes <= 0) return false;

  if (state_.UseEms && ems_ != nullptr) {
    const int64_t pages = (state_.SwapBytes + int64_t(ExpandedMemory::PageSize) - 1) /
                          int64_t(ExpandedMemory::PageSize);
    uint16_t handle = 0;
    if (pages <= ems_->FreePages() && ems_->AllocatePages(int(pages), handle)) {
      state_.EmsAllocated = true;
      state_.EmsHandle = handle;
      state_.EmsFrame = ems_->PageFrame();
      if (state_.EmsFrame != nullptr) return true;
      ems_->FreeHandle(handle);
      state_.EmsAllocated = false;
    }
  }

  if (fileName.empty()) return false;
  const std::string path = platform::ResolveDosPath(fileName);
  if (path.empty() || FreeSpace(DirectoryOf(path)) <= state_.SwapBytes) return false;
  // Exclusive creation: an existing file, whoever left it, is never reused.
  const platform::OpenResult open = platform::OpenDosFile(path, platform::OpenMode::CreateNew);
  if (open.fd < 0) return false;
  fchmod(open.fd, S_IRUSR | S_IWUSR);  // the image is the manager's own business
  state_.SwapFileName = path;
  state_.SwapFileHandle = open.fd;
  state_.FileAllocated = true;
  return true;
}

void Swapper::ShutdownSwap() {
  if (state_.EmsAllocated) {
    if (ems_ != nullptr) ems_->FreeHandle(state_.EmsHandle);
    state_.EmsAllocated = false;
    state_.EmsFrame = nullptr;
  } else if (state_.FileAllocated) {
    CloseAndDeleteSwapFile();
  }
}

// Deletes the swap file only while the name still leads to the file this
// manager created, so a file put in its place by a child is left alone.
// Allocates nothing: it also runs when the image is lost.
void Swapper::CloseAndDeleteSwapFile() {
  struct stat open {}, named {};
  const bool same = fstat(state_.SwapFileHandle, &open) == 0 && stat(state_.SwapFileName.c_str(), &named) == 0 &&
                    open.st_dev == named.st_dev && open.st_ino == named.st_ino;
  if (same) unlink(state_.SwapFileName.c_str());
  platform::CloseFd(state_.SwapFileHandle);
  state_.FileAllocated = false;
}

bool Swapper::WriteOut() {
  const uint8_t* image = arena_.Base();
  const int64_t bytes = state_.SwapBytes;
  state_.ImageSum = ImageSum(ImageSumSeed, image, size_t(bytes));
  if (state_.EmsAllocated) {
    constexpr int64_t page = int64_t(ExpandedMemory::PageSize);
    bool ok = true;
    ems_->SavePageMap();
    for (int64_t offset = 0, logical = 0; offset < bytes; offset += page, ++logical) {
      if (!ems_->MapPage(state_.EmsHandle, int(logical), 0)) {
        ok = false;
        break;
      }
      std::memcpy(state_.EmsFrame, image + offset, size_t(std::min(page, bytes - offset)));
    }
    ems_->RestorePageMap();
    return ok;
  }
  if (state_.FileAllocated) {
    constexpr int64_t block = int64_t(SwapFileBlock);
    for (int64_t offset = 0; offset < bytes; offset += block) {
      const size_t n = size_t(std::min(block, bytes - offset));
      if (platform::WriteAt(state_.SwapFileHandle, offset, image + offset, n) != platform::DosOk) return false;
    }
    return true;
  }
  return false;
}

bool Swapper::ReadBackFromEms(int64_t bytes) {
  constexpr int64_t page = int64_t(ExpandedMemory::PageSize);
  uint8_t* image = arena_.Base();
  bool ok = true;
  ems_->SavePageMap();
  for (int64_t offset = 0, logical = 0; offset < bytes; offset += page, ++logical) {
    if (!ems_->MapPage(state_.EmsHandle, int(logical), 0)) {
      ok = false;
      break;
    }
    std::memcpy(image + offset, state_.EmsFrame, size_t(std::min(page, bytes - offset)));
  }
  ems_->RestorePageMap();
  return ok && ImageSum(ImageSumSeed, image, size_t(bytes)) == state_.ImageSum;
}

bool Swapper::ReadBackFromFile(int64_t bytes) {
  constexpr int64_t block = int64_t(SwapFileBlock);
  uint8_t* image = arena_.Base();
  for (int64_t offset = 0; offset < bytes; offset += block) {
    const size_t n = size_t(std::min(block, bytes - offset));
    if (platform::ReadAt(state_.SwapFileHandle, offset, image + offset, n) != int64_t(n)) return false;
  }
  return ImageSum(ImageSumSeed, image, size_t(bytes)) == state_.ImageSum;
}

void Swapper::ImageLost(int exitCode, const std::function<void()>& restoreTerminal) {
  if (restoreTerminal) restoreTerminal();
  if (state_.FileAllocated) CloseAndDeleteSwapFile();
  std::fflush(nullptr);
  _exit(exitCode);
}

int Swapper::RunSwappedOut(const std::function<int()>& work, const std::function<void()>& restoreTerminal) {
  const std::function<void()> restore = restoreTerminal;
  const int64_t bytes = state_.SwapBytes;
  // The place was sized for the image as InitSwap saw it.
  if (!(state_.EmsAllocated || state_.FileAllocated) || bytes != int64_t(arena_.Used()))
    return SwapStatusNotSwapped;

  SignalsHeld held;
  if (!WriteOut()) return SwapStatusNotSwapped;

  int status = SwapStatusNotSwapped;
  std::exception_ptr failure;
  if (arena_.Release()) {
    try {
      status = work();
    } catch (...) {
      failure = std::current_exception();  // rethrown once the image is back
    }
  }

  if (!arena_.Resident() && !arena_.Regrow()) ImageLost(ExitArenaLost, restore);
  const bool back = state_.EmsAllocated ? ReadBackFromEms(bytes) : ReadBackFromFile(bytes);
  if (!back) ImageLost(state_.EmsAllocated ? ExitEmsLost : ExitSwapFileLost, restore);
  if (failure) std::rethrow_exception(failure);
  return status;
}

}  // namespace fenk::shell
