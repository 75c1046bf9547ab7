// Positioned reads and writes on an open descriptor, its size and its
// advisory lock: what the dBase layer needs besides the DOS opens of
// dosfile.h. Offsets are 64-bit; interrupted calls are resumed.
#pragma once
#include <cstddef>
#include <cstdint>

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

}  // namespace fenk::platform
