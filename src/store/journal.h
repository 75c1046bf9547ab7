// The rollback journal of a database's changes (docs/crash-safety.md).
//
// While a process holds a database's lock exclusively and writes its files,
// NAME.JNL beside NAME.LCK holds what it takes to undo the change: each
// file's size when the change began, the bytes of every region the change
// overwrote as they were before, and the files it made anew. The journal is
// synced before any byte it covers reaches a file; at the end of the
// outermost change the files are synced and the journal emptied (and
// synced), which is the moment the change is done. A journal with anything
// in it found by the next process to take the lock (its writer died, which
// let the lock go) is played back, so the files are as they were before the
// change. Like the lock file, the journal file is never removed.
#pragma once
#include <cstdint>
#include <string>

#include "store/store_lock.h"

namespace fenk {

// NAME.JNL for the lock file NAME.LCK (its extension replaced).
std::string StoreJournalFileName(const std::string& lockFile);

// A file of the database written by other means than the store (a dBase
// table, its memo file): while the lock is held exclusively, writes through
// platform::WriteAt to it and its making by OpenDosFile are journaled too.
void AttachStorePath(StoreLock& lock, const std::string& name);

// Only for the benchmark that weighs it: with the journal off, changes are
// written as they come and never synced.
void SetStoreJournalEnabled(bool on);

// Syncs (of the journal, the files and their directory) are made unless
// the environment has FENK_SYNC=off, which the test runs set: a killed
// program's change is still undone, but a power cut may then tear files.
// Tests that weigh the syncs turn them on here.
void SetStoreSync(bool on);

// Only for tests: the process ends at once (_exit(StoreCrashExitCode)) when
// about to take step n of the journaled write path (counted from 1 over the
// process's life: each journal write and sync, each write to a file of a
// change, each rename or removal). 0 turns it off.
constexpr int StoreCrashExitCode = 86;
void SetStoreCrashStep(int64_t n);
int64_t StoreJournalSteps();

}  // namespace fenk
