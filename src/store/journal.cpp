// The rollback journal: what a change saves before it overwrites anything,
// its commit, and the playing back of a journal whose writer died.
//
// NAME.JNL, little-endian:
//   header   "FENKJNL1", u32 version (1), u32 nonce, u32 chunk size (4096),
//            u32 CRC-32 of the 20 bytes before
//   records  u32 kind, u32 file number, i64 value, u32 length, length bytes,
//            u32 CRC-32 of the nonce and the record so far
//     File  1  a file the change writes: value its size at the start, bytes its name
//     Image 2  value an offset, bytes what the file held there at the start
//              (one aligned chunk, cut at the starting size)
//     Made  3  the file was made in the change: value 1 when an old file of
//              the name was kept aside, bytes the name, NUL, the name it was
//              kept under
// Names are relative to the journal's directory when they are in it. A
// record that is cut short or fails its check ends the journal: it was never
// synced, so nothing it covers reached a file.
//
// The file stays between changes, empty: a change is done when its journal
// is cut to nothing and synced. That costs one sync; making and removing the
// file would cost a sync of the directory each time as well.
#include "store/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/dosfile.h"
#include "platform/file_io.h"
#include "store/journal_internal.h"
#include "store/store_internal.h"

namespace fenk {
namespace store {
namespace {

constexpr char Magic[8] = {'F', 'E', 'N', 'K', 'J', 'N', 'L', '1'};
constexpr uint32_t Version = 1;
constexpr int64_t ChunkSize = 4096;
constexpr size_t HeaderSize = 24;
constexpr size_t RecordHeadSize = 20;
enum RecordKind : uint32_t { KindFile = 1, KindImage = 2, KindMade = 3 };

bool enabled = true;
int syncSetting = -1;  // -1: not read from FENK_SYNC yet
int64_t crashStep = 0;
int64_t steps = 0;
uint64_t lastSerial = 0;

constexpr std::array<uint32_t, 256> CrcTable = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}();

uint32_t Crc(uint32_t crc, const uint8_t* p, size_t n) {
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = CrcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void Put64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t Get64(const uint8_t* p) { return uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32; }

void Step() {
  ++steps;
  if (crashStep != 0 && steps == crashStep) ::_exit(StoreCrashExitCode);
}

int OpenRetrying(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Not platform::WriteAt: the journal's own writes are not journaled.
bool WriteAll(int fd, int64_t offset, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t done = ::pwrite(fd, p, n, off_t(offset));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    p += done;
    n -= size_t(done);
    offset += done;
  }
  return true;
}

// FENK_SYNC=off leaves every sync out: the journal still undoes a change
// whose program was killed, but a power cut may lose or tear what the disk
// had not written yet. For test runs, where syncs would only cost time.
bool Syncing() {
  if (syncSetting < 0) {
    const char* value = std::getenv("FENK_SYNC");
    syncSetting = value && std::strcmp(value, "off") == 0 ? 0 : 1;
  }
  return syncSetting == 1;
}

bool SyncFd(int fd) {
  if (!Syncing()) return true;
  int r;
  do {
    r = ::fdatasync(fd);
  } while (r < 0 && errno == EINTR);
  return r == 0;
}

// Names made, renamed or removed in a directory last only once it is synced.
bool SyncDir(const std::string& dir) {
  if (!Syncing()) return true;
  const int fd = OpenRetrying(dir, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int r;
  do {
    r = ::fsync(fd);
  } while (r < 0 && errno == EINTR);
  ::close(fd);
  return r == 0;
}

std::string DirOf(const std::string& path) {
  const size_t cut = path.rfind('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : path.substr(0, cut);
}

std::string FullName(const std::string& dir, const std::string& stored) {
  if (stored.find('/') != std::string::npos || dir == ".") return stored;
  return platform::JoinPath(dir, stored);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

struct JournalFile {
  std::string path;  // resolved, as this process names it
  bool identified = false;
  dev_t dev = 0;
  ino_t ino = 0;
  int64_t startSize = 0;  // what lies beyond was appended by the change
  bool made = false;      // made in the change: nothing of it is saved
  int fd = -1;            // kept for the sync at the commit
  std::unordered_set<int64_t> saved;  // chunks whose bytes are in the journal
};

struct Journal {
  const StoreLock* lock = nullptr;
  uint64_t serial = 0;
  std::string path, dir;
  int fd = -1;  // -1 until the change first writes
  int64_t size = 0;
  uint32_t nonce = 0;
  bool unsynced = false;
  bool dirSynced = false;
  bool madeFiles = false;
  std::vector<uint8_t> pending;  // records not yet written to the journal
  std::vector<JournalFile> files;
  std::vector<std::string> keptAside;
};

// One per lock held exclusively by this process that wrote or may write.
std::vector<std::unique_ptr<Journal>> journals;

Journal& JournalOf(const StoreLock& lock) {
  for (auto& j : journals)
    if (j->lock == &lock) return *j;
  auto j = std::make_unique<Journal>();
  j->lock = &lock;
  j->serial = ++lastSerial;
  j->path = lock.journal;
  j->dir = DirOf(lock.journal);
  journals.push_back(std::move(j));
  return *journals.back();
}

std::string StoredName(const Journal& j, const std::string& path) {
  if (DirOf(path) == j.dir) return path.substr(path.rfind('/') + 1);
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) return path;
  return platform::JoinPath(cwd, path);
}

bool Begin(Journal& j) {
  if (j.fd >= 0) return true;
  Step();
  j.dirSynced = Exists(j.path);  // a new journal's name must last too
  j.fd = OpenRetrying(j.path, O_WRONLY | O_CREAT | O_TRUNC);
  if (j.fd < 0) return false;
  j.size = 0;
  j.nonce = std::random_device{}();
  j.pending.assign(Magic, Magic + sizeof Magic);
  Put32(j.pending, Version);
  Put32(j.pending, j.nonce);
  Put32(j.pending, uint32_t(ChunkSize));
  Put32(j.pending, Crc(0, j.pending.data(), j.pending.size()));
  return true;
}

void Append(Journal& j, RecordKind kind, uint32_t file, int64_t value, const uint8_t* bytes, size_t length) {
  const size_t at = j.pending.size();
  Put32(j.pending, kind);
  Put32(j.pending, file);
  Put64(j.pending, uint64_t(value));
  Put32(j.pending, uint32_t(length));
  j.pending.insert(j.pending.end(), bytes, bytes + length);
  uint8_t nonce[4];
  for (int i = 0; i < 4; ++i) nonce[i] = uint8_t(j.nonce >> (8 * i));
  Put32(j.pending, Crc(Crc(0, nonce, 4), j.pending.data() + at, j.pending.size() - at));
}

void AppendName(Journal& j, RecordKind kind, uint32_t file, int64_t value, const std::string& name) {
  Append(j, kind, file, value, reinterpret_cast<const uint8_t*>(name.data()), name.size());
}

bool Sync(Journal& j) {
  if (!j.pending.empty()) {
    Step();
    if (!WriteAll(j.fd, j.size, j.pending.data(), j.pending.size())) return false;
    j.size += int64_t(j.pending.size());
    j.pending.clear();
    j.unsynced = true;
  }
  if (!j.unsynced) return true;
  Step();
  if (!SyncFd(j.fd)) return false;
  if (!j.dirSynced && !SyncDir(j.dir)) return false;
  j.dirSynced = true;
  j.unsynced = false;
  return true;
}

// The journal's number for the open file fd (named path when it is new to
// the change); -1 when it cannot be had.
int EntryOf(Journal& j, int fd, const struct stat& st, const std::string& path) {
  for (size_t i = 0; i < j.files.size(); ++i)
    if (j.files[i].identified && j.files[i].dev == st.st_dev && j.files[i].ino == st.st_ino) return int(i);
  for (size_t i = 0; i < j.files.size(); ++i) {
    JournalFile& f = j.files[i];
    if (f.identified || f.path != path) continue;
    f.identified = true;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    f.fd = ::dup(fd);
    return int(i);
  }
  if (!Begin(j)) return -1;
  JournalFile f;
  f.path = path;
  f.identified = true;
  f.dev = st.st_dev;
  f.ino = st.st_ino;
  f.startSize = int64_t(st.st_size);
  f.fd = ::dup(fd);
  j.files.push_back(std::move(f));
  AppendName(j, KindFile, uint32_t(j.files.size() - 1), int64_t(st.st_size), StoredName(j, path));
  return int(j.files.size() - 1);
}

// Saves the chunks of [offset, offset + size) below the file's starting
// size that the change has not saved yet.
bool SaveRange(Journal& j, int entry, int64_t offset, size_t size) {
  JournalFile& f = j.files[size_t(entry)];
  if (f.made || offset >= f.startSize) return true;
  const int64_t end = std::min<int64_t>(offset + int64_t(size), f.startSize);
  uint8_t chunk[ChunkSize];
  for (int64_t c = offset / ChunkSize; c * ChunkSize < end; ++c) {
    if (!f.saved.insert(c).second) continue;
    const int64_t at = c * ChunkSize;
    const int64_t got = platform::ReadAt(f.fd, at, chunk, size_t(std::min(ChunkSize, f.startSize - at)));
    if (got < 0) return false;
    Append(j, KindImage, uint32_t(entry), at, chunk, size_t(got));
  }
  return true;
}

// Before the change writes to fd; sync false only saves (the commit syncs
// once for all its pages).
bool BeforeWrite(Journal& j, int entry, int64_t offset, size_t size, bool sync) {
  if (entry < 0 || !SaveRange(j, entry, offset, size)) return false;
  if (!sync) return true;
  if (!j.pending.empty() || j.unsynced) {
    if (!Sync(j)) return false;
  }
  Step();
  return true;
}

StoreLock* ChangeLockOf(StoreFile& file) {
  StoreLock* lock = file.lock ? file.lock : CurrentChangeLock();
  if (!enabled || !lock || lock->fd < 0 || lock->mode != StoreLockMode::Exclusive) return nullptr;
  return lock;
}

int StoreEntry(Journal& j, StoreFile& file) {
  if (file.journalSerial == j.serial) return file.journalEntry;
  struct stat st {};
  if (::fstat(file.handle, &st) != 0) return -1;
  const int entry = EntryOf(j, file.handle, st, platform::ResolveDosPath(file.name));
  if (entry >= 0) {
    file.journalSerial = j.serial;
    file.journalEntry = entry;
  }
  return entry;
}

bool SaveStore(StoreFile& file, int64_t offset, size_t size, bool sync) {
  StoreLock* lock = ChangeLockOf(file);
  if (!lock || file.handle < 0) return true;
  Journal& j = JournalOf(*lock);
  return BeforeWrite(j, StoreEntry(j, file), offset, size, sync);
}

// The file path is made in the change: an old file of the name is kept
// aside (renamed) until the change is done.
bool MadeAnew(Journal& j, const std::string& path) {
  if (!Begin(j)) return false;
  const bool exists = Exists(path);
  const std::string kept = exists ? j.path + "-" + std::to_string(j.keptAside.size() + 1) : std::string();
  std::string names = StoredName(j, path);
  names += '\0';
  if (exists) names += StoredName(j, kept);
  JournalFile f;
  f.path = path;
  f.made = true;
  j.files.push_back(std::move(f));
  AppendName(j, KindMade, uint32_t(j.files.size() - 1), exists ? 1 : 0, names);
  j.madeFiles = true;
  if (!Sync(j)) return false;
  if (!exists) return true;
  Step();
  if (::rename(path.c_str(), kept.c_str()) != 0) return false;
  j.keptAside.push_back(kept);
  return true;
}

const StoreLock* PlatformChangeLock() {
  const StoreLock* lock = CurrentChangeLock();
  if (!enabled || !lock || lock->fd < 0 || lock->paths.empty()) return nullptr;
  return lock;
}

int BeforePlatformWrite(int fd, int64_t offset, size_t size) {
  const StoreLock* lock = PlatformChangeLock();
  if (!lock) return 0;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return 0;
  Journal& j = JournalOf(*lock);
  int entry = -1;
  for (size_t i = 0; i < j.files.size() && entry < 0; ++i)
    if (j.files[i].identified && j.files[i].dev == st.st_dev && j.files[i].ino == st.st_ino) entry = int(i);
  for (size_t p = 0; p < lock->paths.size() && entry < 0; ++p) {
    const std::string path = platform::ResolveDosPath(lock->paths[p]);
    struct stat named {};
    if (::stat(path.c_str(), &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino) {
      entry = EntryOf(j, fd, st, path);
      if (entry < 0) return platform::DosDiskFull;
    }
  }
  if (entry < 0) return 0;  // not a file of the database
  return BeforeWrite(j, entry, offset, size, true) ? 0 : platform::DosDiskFull;
}

int BeforePlatformCreate(const std::string& path) {
  const StoreLock* lock = PlatformChangeLock();
  if (!lock) return 0;
  for (const std::string& name : lock->paths)
    if (platform::ResolveDosPath(name) == path) return MadeAnew(JournalOf(*lock), path) ? 0 : platform::DosDiskFull;
  return 0;
}

// The changed files are synced side by side: the file system then commits
// them together, so the change waits about one sync rather than one per file.
void SyncAll(const Journal& j) {
  std::vector<int> fds;
  for (const JournalFile& f : j.files)
    if (f.fd >= 0) fds.push_back(f.fd);
  for (size_t i = 0; i < fds.size(); ++i) Step();
  if (!Syncing()) return;
  std::vector<std::thread> helpers;
  for (size_t i = 1; i < fds.size(); ++i) helpers.emplace_back([fd = fds[i]] { SyncFd(fd); });
  if (!fds.empty()) SyncFd(fds[0]);
  if (j.madeFiles) SyncDir(j.dir);
  for (std::thread& helper : helpers) helper.join();
}

// ---- Playing back ---------------------------------------------------------------

struct Record {
  uint32_t kind = 0;
  uint32_t file = 0;
  int64_t value = 0;
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
};

// The records up to the first one cut short or damaged; none when the
// header is.
std::vector<Record> ReadRecords(const std::vector<uint8_t>& data) {
  std::vector<Record> records;
  if (data.size() < HeaderSize || std::memcmp(data.data(), Magic, sizeof Magic) != 0 ||
      Get32(data.data() + 8) != Version || Get32(data.data() + 20) != Crc(0, data.data(), 20))
    return records;
  const uint8_t* nonce = data.data() + 12;
  size_t at = HeaderSize;
  while (data.size() - at >= RecordHeadSize + 4) {
    const uint8_t* p = data.data() + at;
    const uint32_t length = Get32(p + 16);
    if (data.size() - at - RecordHeadSize - 4 < length) break;
    const size_t body = RecordHeadSize + length;
    if (Get32(p + body) != Crc(Crc(0, nonce, 4), p, body)) break;
    records.push_back(Record{Get32(p), Get32(p + 4), int64_t(Get64(p + 8)), p + RecordHeadSize, length});
    at += body + 4;
  }
  return records;
}

class PlayBack {
 public:
  explicit PlayBack(std::string dir) : dir_(std::move(dir)) {}
  ~PlayBack() { CloseAll(); }
  PlayBack(const PlayBack&) = delete;
  PlayBack& operator=(const PlayBack&) = delete;

  void Run(const std::vector<Record>& records) {
    for (const Record& r : records) {
      if (r.kind != KindFile && r.kind != KindMade) continue;
      const std::string text(reinterpret_cast<const char*>(r.bytes), r.length);
      const size_t cut = text.find('\0');
      names_.resize(std::max<size_t>(names_.size(), r.file + 1));
      names_[r.file] = FullName(dir_, text.substr(0, cut));
    }
    // Undone last first: a file kept aside is back under its name before
    // the bytes saved from it are written back.
    for (auto r = records.rbegin(); r != records.rend(); ++r) {
      if (r->kind == KindImage) {
        const int fd = Open(r->file);
        if (fd >= 0) WriteAll(fd, r->value, r->bytes, r->length);
      } else if (r->kind == KindFile) {
        const int fd = Open(r->file);
        if (fd >= 0 && platform::FileSize(fd) > r->value) (void)::ftruncate(fd, off_t(r->value));
      } else if (r->kind == KindMade && r->file < names_.size()) {
        CloseAll();
        const std::string text(reinterpret_cast<const char*>(r->bytes), r->length);
        const size_t cut = text.find('\0');
        const std::string& name = names_[r->file];
        if (r->value == 1 && cut != std::string::npos) {
          const std::string kept = FullName(dir_, text.substr(cut + 1));
          if (Exists(kept)) (void)::rename(kept.c_str(), name.c_str());
        } else {
          (void)::unlink(name.c_str());
        }
      }
    }
    CloseAll();
  }

 private:
  int Open(uint32_t file) {
    for (const auto& [number, fd] : open_)
      if (number == file) return fd;
    if (file >= names_.size() || names_[file].empty()) return -1;
    const int fd = OpenRetrying(names_[file], O_RDWR);
    if (fd >= 0) open_.emplace_back(file, fd);
    return fd;
  }

  void CloseAll() {
    for (const auto& [number, fd] : open_) {
      SyncFd(fd);
      ::close(fd);
    }
    open_.clear();
  }

  std::string dir_;
  std::vector<std::string> names_;
  std::vector<std::pair<uint32_t, int>> open_;
};

}  // namespace

bool JournalLeftBehind(const StoreLock& lock) {
  struct stat st {};
  return !lock.journal.empty() && ::stat(lock.journal.c_str(), &st) == 0 && st.st_size > 0;
}

bool RollBackStoreJournal(const StoreLock& lock) {
  const int fd = OpenRetrying(lock.journal, O_RDWR);
  if (fd < 0) return false;
  std::vector<uint8_t> data(size_t(std::max<int64_t>(platform::FileSize(fd), 0)));
  const int64_t got = platform::ReadAt(fd, 0, data.data(), data.size());
  if (got < 0) {
    ::close(fd);
    return false;
  }
  data.resize(size_t(got));
  const std::string dir = DirOf(lock.journal);
  PlayBack(dir).Run(ReadRecords(data));
  SyncDir(dir);
  // Emptied only once the files are as they were: a crash before this
  // plays the journal back again, which writes the same bytes.
  const bool emptied = ::ftruncate(fd, 0) == 0 && SyncFd(fd);
  ::close(fd);
  return emptied;
}

void JournalBeforeStoreWrite(StoreFile& file, int64_t offset, size_t size) {
  if (!SaveStore(file, offset, size, true)) StoreFault(file, int32_t(offset / file.recordSize), CodeWriteError);
}

int OpenMadeStoreFile(const std::string& path) {
  const int flags = O_RDWR | O_CREAT | O_TRUNC;
  StoreLock* lock = CurrentChangeLock();
  if (!enabled || !lock || lock->fd < 0) return OpenRetrying(path, flags);
  Journal& j = JournalOf(*lock);
  if (!MadeAnew(j, path)) {
    errno = EIO;
    return -1;
  }
  const int fd = OpenRetrying(path, flags);
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0) EntryOf(j, fd, st, path);
  return fd;
}

void JournalSaveStoreRecord(StoreFile& file, int32_t record) {
  const int64_t size = file.recordSize;
  if (!SaveStore(file, record * size, size_t(size), false)) StoreFault(file, record, CodeWriteError);
}

void PrepareStoreCommit(const StoreLock& lock) {
  if (!enabled || lock.fd < 0 || lock.mode != StoreLockMode::Exclusive) return;
  SaveLockPages(lock);
  for (StoreFile* file : lock.files)
    if (file->headerChanged) JournalSaveStoreRecord(*file, 0);
  for (StoreIndex* index : lock.indexes)
    if (index->rootPage != index->file.rootPage) JournalSaveStoreRecord(index->file, 0);
}

void CommitStoreJournal(const StoreLock& lock) {
  auto it = std::find_if(journals.begin(), journals.end(), [&](const auto& j) { return j->lock == &lock; });
  if (it == journals.end()) return;
  std::unique_ptr<Journal> j = std::move(*it);
  journals.erase(it);
  if (j->fd >= 0) {
    // A failed sync (an I/O error) still ends the change: the files hold
    // it for every process now, and playing it back later would undo a
    // change others have already read.
    SyncAll(*j);
    Step();
    if (::ftruncate(j->fd, 0) == 0) SyncFd(j->fd);
    for (const std::string& kept : j->keptAside) {
      Step();
      ::unlink(kept.c_str());
    }
    ::close(j->fd);
  }
  for (const JournalFile& f : j->files)
    if (f.fd >= 0) ::close(f.fd);
}

}  // namespace store

using namespace store;

std::string StoreJournalFileName(const std::string& lockFile) {
  const size_t slash = lockFile.rfind('/');
  const size_t dot = lockFile.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return lockFile + ".JNL";
  return lockFile.substr(0, dot) + ".JNL";
}

void AttachStorePath(StoreLock& lock, const std::string& name) {
  if (std::find(lock.paths.begin(), lock.paths.end(), name) == lock.paths.end()) lock.paths.push_back(name);
  platform::SetFileWriteHooks({&BeforePlatformWrite, &BeforePlatformCreate});
}

void SetStoreJournalEnabled(bool on) { enabled = on; }

void SetStoreSync(bool on) { syncSetting = on ? 1 : 0; }

void SetStoreCrashStep(int64_t n) { crashStep = n; }

int64_t StoreJournalSteps() { return steps; }

}  // namespace fenk
