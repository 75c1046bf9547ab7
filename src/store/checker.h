// Consistency checks for closed data and index files. They read the files
// directly (never through the store, whose faults end the program) and
// return one line per fault found; an empty list means the file is sound.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace fenk {

// Header (record size, root 0, zero padding) and free list (links in range,
// no cycle, count as recorded).
std::vector<std::string> CheckDataFile(const std::string& path, int recordSize);

// As CheckDataFile, and the B-tree: item counts 0..72, key lengths, keys in
// order within pages and between the separators above them, at least 36
// items on every page but the root, all leaves at one depth, no page reached
// twice, no page both in the tree and on the free list, and none in neither.
// allowDuplicates: equal keys may repeat, ordered by reference.
std::vector<std::string> CheckIndexFile(const std::string& path, int keyLength, bool allowDuplicates);

// For rebuilding a database's indexes (fenkcheck --rebuild-indexes).
//
// The records of a data file that are on its free list: [n] for record n,
// one per record including the header. False when the file has a fault
// (CheckDataFile names it), so that no record is taken for live by mistake.
bool ReadFreeRecords(const std::string& path, int recordSize, std::vector<bool>& free);

// Every entry in the pages of an index file that are not on its free list,
// whether the tree still reaches them or not: what a damaged index still
// holds. Items past a page's count of 72 and keys longer than the key length
// are left out. Empty when the header or the file's size is wrong.
struct IndexEntry {
  std::string key;
  int32_t reference = 0;
};
std::vector<IndexEntry> SalvageIndexEntries(const std::string& path, int keyLength);

}  // namespace fenk
