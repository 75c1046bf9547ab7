/*
 * Wraps the positioned read and write, size, flock and close calls used on descriptors from
 * OpenDosFile. Every write first passes the process-wide FileWriteHooks, so the hooks must be
 * installed before any write they have to see.
 */
#include "platform/file_io.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/clock.h"

#include "platform/dosfile.h"

namespace fenk::platform {

namespace {
// One copy for the whole process; SetFileWriteHooks replaces both pointers together, so a pointer
// left null in the new set is dropped.
FileWriteHooks hooks;
}  // namespace

void SetFileWriteHooks(const FileWriteHooks& newHooks) { hooks = newHooks; }
const FileWriteHooks& CurrentFileWriteHooks() { return hooks; }

int64_t ReadAt(int fd, int64_t offset, void* buffer, size_t size) {
  auto* p = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd, p + done, size - done, static_cast<off_t>(offset + int64_t(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    // A zero-byte pread is end of file: asking for 100 bytes at offset 950 of a 1000-byte file
    // returns 50.
    if (n == 0) break;
    done += size_t(n);
  }
  return int64_t(done);
}

int WriteAt(int fd, int64_t offset, const void* buffer, size_t size) {
  // The hook runs before any byte is written, so a refusal leaves the file untouched and its code
  // is returned unchanged.
  if (hooks.beforeWrite) {
    const int refused = hooks.beforeWrite(fd, offset, size);
    if (refused != 0) return refused;
  }
  const auto* p = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pwrite(fd, p + done, size - done, static_cast<off_t>(offset + int64_t(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return DosErrorFromErrno(errno);
    // A pwrite that writes nothing for a non-empty request counts as a full disk.
    if (n == 0) return DosDiskFull;
    done += size_t(n);
  }
  return DosOk;
}

int64_t FileSize(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  return int64_t(st.st_size);
}

void UnlockFile(int fd) {
  int r;
  do {
    r = ::flock(fd, LOCK_UN);
  } while (r < 0 && errno == EINTR);
}

bool TryLockFile(int fd, LockKind kind) {
  const int operation = (kind == LockKind::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  int r;
  do {
    r = ::flock(fd, operation);
  } while (r < 0 && errno == EINTR);
  return r == 0;
}

void LockRetryPause(int64_t ms) {
  if (VirtualClockActive()) {
    timespec pause{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
  }
  SleepMs(ms);
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace fenk::platform
