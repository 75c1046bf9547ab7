// Database locks shared by several processes: the lock file and its
// generation, read steps and change sections, and what a process drops when
// another one changed the database.
#include "store/store_lock.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "platform/dosfile.h"
#include "platform/file_io.h"
#include "store/journal.h"
#include "store/journal_internal.h"
#include "store/store_internal.h"

namespace fenk {

bool StoreBusy = false;

namespace store {
namespace {

std::vector<StoreLock*> openLocks;
StoreWaitHandler waitHandler = nullptr;
StoreWaitEnded waitEnded = nullptr;

// The lock file: the generation, then the ask count.
constexpr off_t LockFileSize = 16;
constexpr size_t AskCountOffset = 8;

// Maps the lock file shared (made 16 bytes long first; extending never
// touches the generation). Without the mapping the generation is read with
// pread and no lock is ever kept between steps.
void MapLockFile(StoreLock& lock) {
  struct stat st {};
  if (::fstat(lock.fd, &st) != 0) return;
  if (st.st_size < LockFileSize && ::ftruncate(lock.fd, LockFileSize) != 0) return;
  void* at = ::mmap(nullptr, size_t(LockFileSize), PROT_READ | PROT_WRITE, MAP_SHARED, lock.fd, 0);
  if (at != MAP_FAILED) lock.shared = static_cast<uint8_t*>(at);
}

void UnmapLockFile(StoreLock& lock) {
  if (lock.shared) ::munmap(lock.shared, size_t(LockFileSize));
  lock.shared = nullptr;
}

std::atomic_ref<uint64_t> SharedWord(const StoreLock& lock, size_t offset) {
  return std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(lock.shared + offset));
}

uint64_t AskCount(const StoreLock& lock) { return SharedWord(lock, AskCountOffset).load(std::memory_order_relaxed); }

// A process that finds the lock taken moves the ask count on, so that a
// holder keeping it between steps lets go at its next step end.
void AskForLock(const StoreLock& lock) {
  if (lock.shared) SharedWord(lock, AskCountOffset).fetch_add(1, std::memory_order_relaxed);
}

uint64_t ReadGeneration(const StoreLock& lock) {
  // Read under the lock, which orders it after the holder's last write.
  if (lock.shared) return SharedWord(lock, 0).load(std::memory_order_acquire);
  uint8_t bytes[8] = {};
  if (platform::ReadAt(lock.fd, 0, bytes, sizeof bytes) != int64_t(sizeof bytes)) return 0;
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

void WriteGeneration(StoreLock& lock) {
  uint8_t bytes[8];
  uint64_t value = lock.generation;
  for (uint8_t& b : bytes) {
    b = uint8_t(value);
    value >>= 8;
  }
  // A lock file that cannot be written (a read-only home) leaves the others
  // keeping their caches; nothing could be written to the database either.
  platform::WriteAt(lock.fd, 0, bytes, sizeof bytes);
}

// Another process may have made the file anew under its name (the manager's
// erase and delete remove files): the descriptor then follows the name.
void FollowName(StoreFile& file) {
  const std::string path = platform::ResolveDosPath(file.name);
  struct stat onDisk {}, open {};
  if (path.empty() || ::stat(path.c_str(), &onDisk) != 0 || ::fstat(file.handle, &open) != 0) return;
  if (onDisk.st_ino == open.st_ino && onDisk.st_dev == open.st_dev) return;
  int dosError = 0;
  const int fd = OpenStoreFile(file.name, dosError);
  if (fd < 0) return;
  ::close(file.handle);
  file.handle = fd;
}

// Another process changed the database: headers are read again, cached
// pages dropped and index positions marked lost.
void Refresh(StoreLock& lock) {
  ForgetCachedRecords();
  for (StoreFile* file : lock.files) {
    if (file->handle < 0) continue;
    FollowName(*file);
    ReadHeader(*file);
    file->headerChanged = false;
    if (file->recordCount < 1) StoreFault(*file, 0, CodeReadError);
  }
  for (StoreIndex* index : lock.indexes) {
    ForgetCachedPages(*index);
    index->rootPage = index->file.rootPage;
    if (index->pathLength != 0) index->positionLost = true;
    index->pathLength = 0;
  }
}

void Release(StoreLock& lock);

bool WaitFor(StoreLock& lock, platform::LockKind kind, bool mayGiveUp) {
  if (platform::TryLockFile(lock.fd, kind)) return true;
  // Locks this process keeps between steps go before it waits: two
  // processes each keeping one and waiting for the other's would otherwise
  // wait until one gave up.
  for (StoreLock* other : openLocks)
    if (other != &lock && other->kept) Release(*other);
  const StoreWaitHandler handler = waitHandler ? waitHandler : DefaultStoreWait;
  int64_t waited = 0;
  bool told = false;
  for (;;) {
    AskForLock(lock);
    platform::LockRetryPause(StoreLockRetryMs);
    waited += StoreLockRetryMs;
    bool held = platform::TryLockFile(lock.fd, kind);
    if (!held) {
      const bool noticeDue = !told && waited >= StoreBusyNoticeMs;
      told = told || noticeDue;
      if (handler(waited, noticeDue) || !mayGiveUp) continue;
    }
    // A notice shown on the screen (the manager's box) goes with the wait.
    if (told && waitEnded) waitEnded();
    return held;
  }
}

// A journal holding something when this process has just taken the lock was
// left by a process that died in a change (a journal is empty but while its
// writer holds the lock exclusively, and a dead process holds nothing). The
// change is played back before anything is read, under the lock held
// exclusively, and the generation moves on so that every process drops what
// it cached.
bool RecoverChange(StoreLock& lock, platform::LockKind kind, bool mayGiveUp) {
  const bool shared = kind == platform::LockKind::Shared;
  if (shared) {
    platform::UnlockFile(lock.fd);
    if (!WaitFor(lock, platform::LockKind::Exclusive, mayGiveUp)) return false;
  }
  if (RollBackStoreJournal(lock)) {
    lock.generation = ReadGeneration(lock) + 1;
    WriteGeneration(lock);
    lock.generationKnown = false;
  }
  if (shared) {
    platform::UnlockFile(lock.fd);
    if (!WaitFor(lock, platform::LockKind::Shared, mayGiveUp)) return false;
  }
  return true;
}

bool Acquire(StoreLock& lock, StoreLockMode mode, bool mayGiveUp) {
  if (lock.fd < 0) return true;
  lock.kept = false;
  if (lock.mode == StoreLockMode::Exclusive || lock.mode == mode) return true;
  // An upgrade is not atomic with flock: the read step ends first, and the
  // generation tells whether anything changed in between.
  if (lock.mode == StoreLockMode::Shared) {
    platform::UnlockFile(lock.fd);
    lock.mode = StoreLockMode::None;
  }
  const auto kind = mode == StoreLockMode::Shared ? platform::LockKind::Shared : platform::LockKind::Exclusive;
  if (!WaitFor(lock, kind, mayGiveUp)) return false;
  if (JournalLeftBehind(lock) && !RecoverChange(lock, kind, mayGiveUp)) return false;
  lock.mode = mode;
  if (lock.shared) lock.asksSeen = AskCount(lock);
  const uint64_t generation = ReadGeneration(lock);
  if (!lock.generationKnown || generation != lock.generation) Refresh(lock);
  lock.generationKnown = true;
  lock.generation = generation;
  return true;
}

// Every changed page and header reaches the files before the generation
// moves on and the lock goes.
void Release(StoreLock& lock) {
  if (lock.mode == StoreLockMode::None) return;
  if (lock.mode == StoreLockMode::Exclusive) {
    PrepareStoreCommit(lock);
    WriteLockPages(lock);
    for (StoreIndex* index : lock.indexes) {
      if (index->rootPage != index->file.rootPage) {
        index->file.rootPage = index->rootPage;
        index->file.headerChanged = true;
      }
    }
    for (StoreFile* file : lock.files) WriteChangedHeader(*file);
    if (lock.changed) {
      ++lock.generation;
      WriteGeneration(lock);
      lock.changed = false;
    }
    CommitStoreJournal(lock);
  }
  platform::UnlockFile(lock.fd);
  lock.mode = StoreLockMode::None;
  lock.kept = false;
}

template <typename T>
void Forget(std::vector<T*>& list, const T* item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

StoreLock* CurrentChangeLock() {
  for (auto it = openLocks.rbegin(); it != openLocks.rend(); ++it)
    if ((*it)->mode == StoreLockMode::Exclusive) return *it;
  return nullptr;
}

bool EnterStep(StoreFile& file, bool write) {
  StoreLock* lock = file.lock;
  if (!lock || lock->fd < 0) return true;
  if (write) {
    // A write outside a change section still never runs unlocked.
    if (lock->mode != StoreLockMode::Exclusive) Acquire(*lock, StoreLockMode::Exclusive, false);
    lock->changed = true;
    return true;
  }
  if (lock->mode != StoreLockMode::None) {
    lock->kept = false;
    return true;
  }
  if (Acquire(*lock, StoreLockMode::Shared, true)) return true;
  StoreBusy = true;
  StoreOk = false;
  return false;
}

bool InReadStep(const StoreFile& file) {
  return file.lock && file.lock->fd >= 0 && file.lock->mode == StoreLockMode::Shared;
}

void DetachFile(StoreFile& file) {
  if (!file.lock) return;
  Forget(file.lock->files, &file);
  file.lock = nullptr;
}

void DetachIndex(StoreIndex& index) {
  if (!index.file.lock) return;
  Forget(index.file.lock->indexes, &index);
  DetachFile(index.file);
}

}  // namespace store

using namespace store;

std::string StoreLockFileName(const std::string& dir, const std::string& name) {
  return platform::JoinPath(dir, name + ".LCK");
}

void OpenStoreLock(StoreLock& lock, const std::string& path) {
  CloseStoreLock(lock);
  lock = StoreLock{};
  lock.path = path;
  const std::string resolved = platform::ResolveDosPath(path);
  lock.journal = StoreJournalFileName(resolved);
  int fd;
  do {
    fd = ::open(resolved.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    do {
      fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
  }
  lock.fd = fd;
  if (fd < 0) return;
  MapLockFile(lock);
  openLocks.push_back(&lock);
  platform::SetIdleHook(&EndStoreSteps);
  Acquire(lock, StoreLockMode::Shared, true);
}

void CloseStoreLock(StoreLock& lock) {
  if (lock.fd >= 0) {
    Release(lock);
    Forget(openLocks, &lock);
    UnmapLockFile(lock);
    platform::CloseFd(lock.fd);
  }
  for (StoreIndex* index : lock.indexes) index->file.lock = nullptr;
  for (StoreFile* file : lock.files) file->lock = nullptr;
  lock.files.clear();
  lock.indexes.clear();
  lock.mode = StoreLockMode::None;
  lock.changeDepth = 0;
}

void AttachStoreFile(StoreLock& lock, StoreFile& file) {
  // A file read outside a step may have been read in another state: the
  // next step reads every header again.
  if (lock.mode == StoreLockMode::None) lock.generationKnown = false;
  DetachFile(file);
  file.lock = &lock;
  lock.files.push_back(&file);
}

void AttachStoreIndex(StoreLock& lock, StoreIndex& index) {
  DetachIndex(index);
  AttachStoreFile(lock, index.file);
  lock.indexes.push_back(&index);
}

bool BeginStoreChange(StoreLock& lock) {
  if (lock.changeDepth > 0) {
    ++lock.changeDepth;
    return true;
  }
  if (!Acquire(lock, StoreLockMode::Exclusive, true)) return false;
  lock.changeDepth = 1;
  return true;
}

void EndStoreChange(StoreLock& lock) {
  if (lock.changeDepth == 0) return;
  if (--lock.changeDepth == 0) Release(lock);
}

void MarkStoreChanged(StoreLock& lock) { lock.changed = true; }

bool EnterStoreStep(StoreLock& lock) {
  if (lock.fd < 0) return true;
  if (lock.mode != StoreLockMode::None) {
    lock.kept = false;
    return true;
  }
  if (Acquire(lock, StoreLockMode::Shared, true)) return true;
  StoreBusy = true;
  return false;
}

void EndStoreSteps() {
  for (StoreLock* lock : openLocks)
    if (lock->changeDepth == 0) Release(*lock);
}

void YieldStoreSteps() {
  bool asked = false;
  for (StoreLock* lock : openLocks) {
    if (lock->changeDepth > 0) continue;
    if (lock->mode == StoreLockMode::Shared && lock->shared && AskCount(*lock) == lock->asksSeen) {
      lock->kept = true;
      continue;
    }
    asked = asked || (lock->mode == StoreLockMode::Shared && lock->shared);
    Release(*lock);
  }
  // Another process asked: the lock stays free for longer than its retry
  // pause, or the next step here would take it again before that process
  // tries, every time.
  if (asked) platform::LockRetryPause(StoreLockRetryMs + 1);
}

void SetStoreWaitHandler(StoreWaitHandler handler, StoreWaitEnded ended) {
  waitHandler = handler;
  waitEnded = ended;
}

bool DefaultStoreWait(int64_t waitedMs, bool /*noticeDue*/) { return waitedMs < StoreLockGiveUpMs; }

}  // namespace fenk
