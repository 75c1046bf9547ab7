// The lock of one database shared by several processes (the doors of many
// nodes and the manager on one home directory).
//
// A database's files (data file and indexes) change together, so one lock
// covers them all: an advisory lock on the lock file NAME.LCK beside them.
// The file holds an 8-byte little-endian generation that every process
// bumps before it releases the exclusive lock after a change, then an
// 8-byte ask count that a process waiting for the lock moves on; it is made
// when missing (an older home has none) and an empty file reads as 0. Each
// process maps the 16 bytes shared, so reading either costs no system call.
//
//   change   BeginStoreChange takes the lock exclusively for the whole
//            read-modify-write; EndStoreChange writes every changed page and
//            header, bumps the generation and lets go.
//   read     any store operation on an attached file takes the lock shared
//            when it is not held; the read step lasts until EndStoreSteps,
//            which the platform's idle wait calls, so no read lock is held
//            while a caller is waited for. A step ended without idling
//            (YieldStoreSteps) keeps the lock until another process asks
//            for it, so that back-to-back steps cost no system call.
//
// On taking the lock a process compares the generation with the one it saw
// last: when another process changed the database, it drops the cached pages
// of the indexes, reads the headers again and marks index positions lost
// (NextKey then goes on after the last entry it returned).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "store/store.h"

namespace fenk {

enum class StoreLockMode { None, Shared, Exclusive };

struct StoreLock {
  std::string path;               // the lock file
  int fd = -1;                    // -1: no lock file could be had; nothing is locked
  StoreLockMode mode = StoreLockMode::None;
  int changeDepth = 0;            // BeginStoreChange sections open
  bool generationKnown = false;
  uint64_t generation = 0;        // as seen when the lock was last held
  bool changed = false;           // something was written under the exclusive lock
  bool kept = false;              // held shared between two steps (YieldStoreSteps)
  uint64_t asksSeen = 0;          // the ask count when the lock was taken
  uint8_t* shared = nullptr;      // the lock file mapped, or null (then read with pread)
  std::vector<StoreFile*> files;  // data files and the files of the indexes
  std::vector<StoreIndex*> indexes;
  std::string journal;             // NAME.JNL, the rollback journal of a change (journal.h)
  std::vector<std::string> paths;  // files written by other means (AttachStorePath)
};

// Lock file name of the database whose files are named dir\NAME.*.
std::string StoreLockFileName(const std::string& dir, const std::string& name);

// Opens (makes when missing) the lock file and takes the lock shared as a
// read step, so that the files opened next are read in one state. A lock
// file that cannot be opened leaves fd -1: the files are then used unlocked,
// as by one process.
void OpenStoreLock(StoreLock& lock, const std::string& path);
// Ends any step, detaches the files and closes the lock file.
void CloseStoreLock(StoreLock& lock);
// The file or index (already open) belongs to the database from now on;
// CloseFile and CloseIndex detach it.
void AttachStoreFile(StoreLock& lock, StoreFile& file);
void AttachStoreIndex(StoreLock& lock, StoreIndex& index);

// Takes the lock exclusively (upgrading a read step). False when the wait
// was given up: nothing may be written then. Sections nest.
bool BeginStoreChange(StoreLock& lock);
// Closes a section; the outermost writes what changed and lets go.
void EndStoreChange(StoreLock& lock);
// A change made to the files by other means (made anew, removed): the
// generation is bumped at the end of the section.
void MarkStoreChanged(StoreLock& lock);

// Starts a read step when none is held, for the files the lock covers that
// the store does not read itself (a Type 3 table and its memo file). False
// when the wait was given up (StoreBusy set).
bool EnterStoreStep(StoreLock& lock);
// Ends every read step of this process (changes in progress stay held).
void EndStoreSteps();
// Ends every read step of this process, as EndStoreSteps, but a lock held
// shared is kept while no other process has asked for it since it was
// taken: the next step then starts without a system call. Only for step
// ends that do not wait for anything (a batch of a search); idling, a
// wait for another lock and closing release kept locks.
void YieldStoreSteps();

// The wait for a lock held by another process: attempts every
// StoreLockRetryMs on the platform clock. After each failed attempt the
// handler is asked whether to go on; noticeDue is true once per wait, after
// StoreBusyNoticeMs. The default handler waits StoreLockGiveUpMs.
constexpr int64_t StoreLockRetryMs = 5;
constexpr int64_t StoreBusyNoticeMs = 1000;
constexpr int64_t StoreLockGiveUpMs = 30000;
using StoreWaitHandler = bool (*)(int64_t waitedMs, bool noticeDue);
// Called when a wait whose notice was due ends, the lock taken or the wait
// given up.
using StoreWaitEnded = void (*)();
void SetStoreWaitHandler(StoreWaitHandler handler, StoreWaitEnded ended = nullptr);  // nullptr: the default
bool DefaultStoreWait(int64_t waitedMs, bool noticeDue);

// Set when a read step was given up: the reading operation found nothing
// (StoreOk false). Cleared by the caller.
extern bool StoreBusy;

// A change section for one scope.
class StoreChange {
 public:
  explicit StoreChange(StoreLock& lock) : lock_(lock), held_(BeginStoreChange(lock)) {}
  ~StoreChange() {
    if (held_) EndStoreChange(lock_);
  }
  StoreChange(const StoreChange&) = delete;
  StoreChange& operator=(const StoreChange&) = delete;
  bool held() const { return held_; }

 private:
  StoreLock& lock_;
  bool held_;
};

// A database's lock held exclusively for as long as this lives, for changes
// made through descriptors of their own (files made anew, an index build).
// Never while the same process has the database open: two opens of one lock
// file conflict.
class StoreDatabaseChange {
 public:
  explicit StoreDatabaseChange(const std::string& lockPath) {
    OpenStoreLock(lock_, lockPath);
    held_ = BeginStoreChange(lock_);
    if (held_) MarkStoreChanged(lock_);
  }
  ~StoreDatabaseChange() {
    if (held_) EndStoreChange(lock_);
    CloseStoreLock(lock_);
  }
  StoreDatabaseChange(const StoreDatabaseChange&) = delete;
  StoreDatabaseChange& operator=(const StoreDatabaseChange&) = delete;
  // False: another process kept the database; StoreOk is then false and
  // StoreStatus 5 (access denied).
  bool held() const {
    if (!held_) {
      StoreOk = false;
      StoreStatus = 5;
    }
    return held_;
  }

 private:
  StoreLock lock_;
  bool held_ = false;
};

}  // namespace fenk
