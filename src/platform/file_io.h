// Positioned reads and writes on an open descriptor, its size and its
// advisory lock: what the dBase layer needs besides the DOS opens of
// dosfile.h. Offsets are 64-bit; interrupted calls are resumed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace fenk::platform {

// Reads up to size bytes at offset; fewer only at the end of the file.
// Returns the count read, or -1 on an I/O error (errno kept).
int64_t ReadAt(int fd, int64_t offset, void* buffer, size_t size);
// Writes all size bytes at offset. Returns 0, or the DOS code of the failure
// (a short write without an error is a full disk, 101).
int WriteAt(int fd, int64_t offset, const void* buffer, size_t size);
// Size of the open file, or -1.
int64_t FileSize(int fd);
// Drops the flock taken by OpenDosFile, keeping the descriptor open.
void UnlockFile(int fd);
void CloseFd(int& fd);

// Advisory locks between processes (flock: one lock per open file
// description, so two opens of one file conflict even in one process).
enum class LockKind { Shared, Exclusive };
// One attempt, never waiting; true when the lock is held. Taking the other
// kind on a descriptor that holds one is not atomic: drop it first.
bool TryLockFile(int fd, LockKind kind);
// The pause between two attempts: ms on the platform clock; under the
// virtual clock also ms of real time, so that the holder, which runs in real
// time, can finish before the next attempt.
void LockRetryPause(int64_t ms);

// What a change in progress must see before a file's bytes are overwritten
// (the store's rollback journal, which cannot be reached from here). Both
// return 0, or a DOS code that fails the write or the open.
struct FileWriteHooks {
  int (*beforeWrite)(int fd, int64_t offset, size_t size) = nullptr;  // every WriteAt
  int (*beforeCreate)(const std::string& path) = nullptr;  // OpenDosFile CreateNew of a missing file
};
void SetFileWriteHooks(const FileWriteHooks& hooks);
const FileWriteHooks& CurrentFileWriteHooks();

}  // namespace fenk::platform
