// Consistency checks for closed data and index files. They read the files
// directly (never through the store, whose faults end the program) and
// return one line per fault found; an empty list means the file is sound.
#pragma once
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

}  // namespace fenk
