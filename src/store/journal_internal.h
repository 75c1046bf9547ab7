// What the lock protocol, the data files and the page cache call of the
// rollback journal (journal.cpp).
#pragma once
#include <cstdint>
#include <string>

#include "store/store.h"
#include "store/store_lock.h"

namespace fenk::store {

// With the lock just taken, either way: the journal holds something, so its
// writer died in a change (the journal is empty but while its writer holds
// the lock exclusively).
bool JournalLeftBehind(const StoreLock& lock);
// With the lock held exclusively: plays the journal left behind back and
// removes it. True when there was one. Playing back twice is harmless.
bool RollBackStoreJournal(const StoreLock& lock);

// Before size bytes at offset of the file are written: saves what the
// change has not saved yet and syncs the journal. Ends in the fatal report
// when the journal cannot be written.
void JournalBeforeStoreWrite(StoreFile& file, int64_t offset, size_t size);
// The same without the sync, for the commit's one sync of all its writes.
void JournalSaveStoreRecord(StoreFile& file, int32_t record);
// Opens the store file path (resolved) made anew: inside a change the old
// file is kept aside until the change is done. -1 and errno on failure.
int OpenMadeStoreFile(const std::string& path);
// The outermost change ends: before its pages and headers are written,
// saves them all with one sync (SaveLockPages is the page cache's part).
void PrepareStoreCommit(const StoreLock& lock);
void SaveLockPages(const StoreLock& lock);
// After they are written: every changed file synced, the journal removed
// and what was kept aside deleted.
void CommitStoreJournal(const StoreLock& lock);

// The lock this process holds exclusively, taken last (files written
// through descriptors of their own belong to its change); null when none.
StoreLock* CurrentChangeLock();

}  // namespace fenk::store
