// Data files: fixed-size records, record 0 the header, deleted records on a
// free list.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/dosfile.h"
#include "store/journal_internal.h"
#include "store/store_internal.h"

namespace fenk {
namespace store {
namespace {

std::unique_ptr<uint8_t[]> scratch;

void StoreHeader(const StoreFile& file, uint8_t* record) {
  std::memcpy(record + 0, &file.firstFree, 4);
  std::memcpy(record + 4, &file.freeCount, 4);
  std::memcpy(record + 8, &file.rootPage, 4);
  std::memcpy(record + 12, &file.recordSize, 2);
}

int ErrnoToStatus(int err, int fallback) {
  const int code = platform::DosErrorFromErrno(err);
  return code != 0 ? code : fallback;
}

// Reads or writes one whole record; sets StoreStatus and checks it.
void TransferRecord(StoreFile& file, int32_t recordNumber, void* buffer, bool write) {
  const int failure = write ? CodeWriteError : CodeReadError;
  if (file.handle < 0) StoreFault(file, recordNumber, CodeFileNotOpen);
  if (recordNumber < 0) StoreFault(file, recordNumber, failure);
  if (write) ForgetCachedRecords();
  const size_t size = static_cast<size_t>(file.recordSize);
  const off_t offset = static_cast<off_t>(recordNumber) * static_cast<off_t>(size);
  ssize_t done;
  do {
    done = write ? ::pwrite(file.handle, buffer, size, offset)
                 : ::pread(file.handle, buffer, size, offset);
  } while (done < 0 && errno == EINTR);
  if (done < 0) {
    StoreStatus = static_cast<int16_t>(ErrnoToStatus(errno, failure));
  } else if (done == 0 || (write && static_cast<size_t>(done) != size)) {
    StoreStatus = static_cast<int16_t>(failure);
  } else {
    // A read cut short by the end of the file still counts: the header of
    // an index opened with the wrong key length must be read to tell so.
    if (static_cast<size_t>(done) < size)
      std::memset(static_cast<uint8_t*>(buffer) + done, 0, size - static_cast<size_t>(done));
    StoreStatus = 0;
  }
  CheckStoreError(file, recordNumber);
}

void CheckRecordSize(const StoreFile& file, int recordSize) {
  if (recordSize > MaxDataRecSize) StoreStatus = CodeRecordTooLarge;
  if (recordSize < MinDataRecSize) StoreStatus = CodeRecordTooSmall;
  CheckStoreError(file, 0);
}

}  // namespace

uint8_t* ScratchBuffer() {
  // A program that forgot InitRecordStore still gets a buffer.
  if (!scratch) {
    AllocateScratchBuffer();
    if (!scratch) {
      StoreStatus = CodeNoMemory;
      StoreFatalError("", 0);
    }
  }
  return scratch.get();
}

void AllocateScratchBuffer() {
  scratch.reset(new (std::nothrow) uint8_t[ScratchRecordSize]());
}

int CreateStoreFile(const std::string& name, int& dosError) {
  const std::string path = platform::ResolveDosPath(name);
  const int fd = OpenMadeStoreFile(path);
  dosError = fd < 0 ? ErrnoToStatus(errno, platform::DosAccessDenied) : 0;
  return fd;
}

int OpenStoreFile(const std::string& name, int& dosError) {
  const std::string path = platform::ResolveDosPath(name);
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);  // a directory fails here too
  dosError = fd < 0 ? ErrnoToStatus(errno, platform::DosFileNotFound) : 0;
  return fd;
}

void WriteFreshHeader(StoreFile& file) {
  uint8_t* buffer = ScratchBuffer();
  std::memset(buffer, 0, ScratchRecordSize);
  file.firstFree = -1;
  file.freeCount = 0;
  file.rootPage = 0;
  StoreHeader(file, buffer);
  PutRec(file, 0, buffer);
  file.recordCount = 1;
}

// Reads record 0 into the descriptor; returns the stored record size.
int ReadHeader(StoreFile& file) {
  uint8_t* buffer = ScratchBuffer();
  GetRec(file, 0, buffer);
  int16_t storedSize;
  std::memcpy(&file.firstFree, buffer + 0, 4);
  std::memcpy(&file.freeCount, buffer + 4, 4);
  std::memcpy(&file.rootPage, buffer + 8, 4);
  std::memcpy(&storedSize, buffer + 12, 2);
  struct stat st {};
  if (::fstat(file.handle, &st) != 0) {
    StoreStatus = static_cast<int16_t>(ErrnoToStatus(errno, CodeReadError));
    CheckStoreError(file, 0);
  }
  file.recordCount = static_cast<int32_t>(st.st_size / file.recordSize);
  return storedSize;
}

int32_t TakeFreeRecord(StoreFile& file) {
  if (file.firstFree == -1) return file.recordCount++;
  const int32_t number = file.firstFree;
  file.headerChanged = true;
  // A link can never point at the header or below it; following one would
  // hand out the header as a record.
  if (number < 1 && file.handle >= 0) StoreFault(file, number, CodeRangeError);
  uint8_t* buffer = ScratchBuffer();
  GetRec(file, number, buffer);
  std::memcpy(&file.firstFree, buffer, 4);
  // A damaged header's count is reported rather than wrapped.
  if (file.freeCount <= INT32_MIN + 1 && file.handle >= 0) StoreFault(file, 0, CodeRangeError);
  --file.freeCount;
  return number;
}

}  // namespace store

using namespace store;

void store::WriteChangedHeader(StoreFile& file) {
  if (!file.headerChanged || file.handle < 0) return;
  uint8_t* buffer = ScratchBuffer();
  std::memset(buffer, 0, ScratchRecordSize);
  StoreHeader(file, buffer);
  PutRec(file, 0, buffer);
  file.headerChanged = false;
}

void MakeFile(StoreFile& file, const std::string& name, int recordSize) {
  OperationScope scope("MakeFile");
  StoreStatus = 0;
  DetachFile(file);
  file = StoreFile{};
  file.name = name;
  int dosError = 0;
  const int fd = CreateStoreFile(name, dosError);
  StoreOk = fd >= 0;
  if (!StoreOk) return;
  file.handle = fd;
  file.recordSize = static_cast<int16_t>(recordSize);
  CheckRecordSize(file, recordSize);
  WriteFreshHeader(file);
  StoreOk = true;
}

void OpenFile(StoreFile& file, const std::string& name, int recordSize) {
  OperationScope scope("OpenFile");
  ForgetCachedRecords();  // the new handle may be one a closed file had
  DetachFile(file);
  file = StoreFile{};
  file.name = name;
  int dosError = 0;
  const int fd = OpenStoreFile(name, dosError);
  StoreStatus = static_cast<int16_t>(dosError);
  StoreOk = dosError == 0;
  if (!StoreOk) return;
  file.handle = fd;
  file.recordSize = static_cast<int16_t>(recordSize);
  CheckRecordSize(file, recordSize);
  if (ReadHeader(file) != recordSize) StoreStatus = CodeDataSizeMismatch;
  CheckStoreError(file, 0);
  if (file.recordCount < 1) StoreFault(file, 0, CodeReadError);  // shorter than its header
}

void CloseFile(StoreFile& file) {
  OperationScope scope("CloseFile");
  // Only a header this process changed is written: one read at open would
  // put back an old free list or root over another process's change.
  WriteChangedHeader(file);
  DetachFile(file);
  ForgetCachedRecords();
  const int result = ::close(file.handle);
  file.handle = -1;
  StoreStatus = result == 0 ? 0 : static_cast<int16_t>(ErrnoToStatus(errno, CodeWriteError));
  CheckStoreError(file, 0);
}

void AddRec(StoreFile& file, int32_t& recordNumber, const void* buffer) {
  OperationScope scope("AddRec");
  EnterStep(file, true);
  recordNumber = TakeFreeRecord(file);
  PutRec(file, recordNumber, buffer);
}

void DeleteRec(StoreFile& file, int32_t recordNumber) {
  OperationScope scope("DeleteRec");
  EnterStep(file, true);
  // Deleting the header or a record that was never added would later hand
  // out one record number twice.
  if (file.handle >= 0 && (recordNumber < 1 || recordNumber >= file.recordCount))
    StoreFault(file, recordNumber, CodeRangeError);
  uint8_t* buffer = ScratchBuffer();
  std::memcpy(buffer, &file.firstFree, 4);
  if (file.freeCount == INT32_MAX && file.handle >= 0) StoreFault(file, 0, CodeRangeError);
  PutRec(file, recordNumber, buffer);
  file.firstFree = recordNumber;
  ++file.freeCount;
  file.headerChanged = true;
}

void GetRec(StoreFile& file, int32_t recordNumber, void* buffer) {
  OperationScope scope("GetRec");
  if (!EnterStep(file, false)) {
    std::memset(buffer, 0, static_cast<size_t>(file.recordSize));
    return;
  }
  // A record number learned in an earlier read step may be gone with a file
  // another process made anew: it reads as nothing, not as damage.
  if (InReadStep(file) && recordNumber >= file.recordCount) {
    std::memset(buffer, 0, static_cast<size_t>(file.recordSize));
    StoreOk = false;
    return;
  }
  if (ReadCachedRecord(file, recordNumber, buffer)) return;
  TransferRecord(file, recordNumber, buffer, false);
}

void PutRec(StoreFile& file, int32_t recordNumber, const void* buffer) {
  OperationScope scope("PutRec");
  EnterStep(file, true);
  // Writing past the last record would leave a record that AddRec later
  // hands out again.
  if (file.handle >= 0 && recordNumber >= file.recordCount && recordNumber > 0)
    StoreFault(file, recordNumber, CodeRangeError);
  JournalBeforeStoreWrite(file, int64_t{recordNumber} * file.recordSize, static_cast<size_t>(file.recordSize));
  TransferRecord(file, recordNumber, const_cast<void*>(buffer), true);
}

int32_t CountUsedRecords(StoreFile& file) {
  OperationScope scope("CountUsedRecords");
  if (!EnterStep(file, false)) return 0;
  // The free count comes from the header as stored: a damaged one (negative,
  // or more free records than the file holds) is reported, never computed
  // into a count that wraps.
  const int64_t used = int64_t{file.recordCount} - int64_t{file.freeCount} - 1;
  if (file.handle >= 0 && (file.freeCount < 0 || used < 0)) StoreFault(file, 0, CodeRangeError);
  if (used < 0) return 0;
  return static_cast<int32_t>(used);
}

int32_t StoreRecordCount(StoreFile& file) {
  if (!EnterStep(file, false)) return 1;
  return file.recordCount;
}

void InitRecordStore(int pageCacheSlots) {
  StoreOk = true;
  StoreStatus = 0;
  ResetOperationNames();
  AllocateScratchBuffer();
  if (!scratch || !InitPageCache(pageCacheSlots)) {
    StoreStatus = CodeNoMemory;
    StoreFatalError("", 0);
  }
}

}  // namespace fenk
