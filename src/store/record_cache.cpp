// The read cache of data file records: a walk in key order reads every
// record of a data file in no particular order, and one system call per
// 92-byte record was most of its time. A miss reads the whole block of
// records around the one asked for; blocks sit in a direct-mapped table, so
// a file that fits is read once, block by block.
//
// Coherence is kept by dropping everything at once (a new epoch): on every
// write through any descriptor of this process, on every make, open and
// close, and when the lock's generation shows that another process changed
// a database. Only records after the header are served; headers are always
// read from the file.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/file_io.h"
#include "store/store_internal.h"

namespace fenk::store {
namespace {

constexpr size_t BlockCount = RecordCacheBytes / RecordCacheBlockBytes;
static_assert((BlockCount & (BlockCount - 1)) == 0, "the table is indexed by a mask");

struct BlockTag {
  uint64_t epoch = 0;   // 0: never filled
  int handle = -1;
  int32_t block = 0;
  int16_t recordSize = 0;
  int16_t records = 0;  // whole records read (fewer at the end of the file)
};

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// calloc'd: blocks that are never used cost no memory.
std::unique_ptr<uint8_t[], FreeDeleter> blocks;
std::unique_ptr<BlockTag[], FreeDeleter> tags;
uint64_t epoch = 1;
bool unavailable = false;  // the memory could not be had: read records one by one

bool EnsureBlocks() {
  if (blocks) return true;
  if (unavailable) return false;
  blocks.reset(static_cast<uint8_t*>(std::calloc(BlockCount, RecordCacheBlockBytes)));
  tags.reset(static_cast<BlockTag*>(std::calloc(BlockCount, sizeof(BlockTag))));
  if (blocks && tags) return true;
  blocks.reset();
  tags.reset();
  unavailable = true;
  return false;
}

size_t SlotOf(int handle, int32_t block) {
  // Two files' first blocks should not share slots.
  return (static_cast<size_t>(block) + static_cast<size_t>(handle) * 40503u) & (BlockCount - 1);
}

}  // namespace

bool ReadCachedRecord(const StoreFile& file, int32_t recordNumber, void* buffer) {
  const int size = file.recordSize;
  if (recordNumber < 1 || file.handle < 0 || size < 1 || size > MaxDataRecSize) return false;
  if (!EnsureBlocks()) return false;
  const int32_t perBlock = static_cast<int32_t>(RecordCacheBlockBytes) / size;
  const int32_t block = recordNumber / perBlock;
  const size_t slot = SlotOf(file.handle, block);
  BlockTag& tag = tags[slot];
  uint8_t* data = &blocks[slot * RecordCacheBlockBytes];
  if (tag.epoch != epoch || tag.handle != file.handle || tag.block != block || tag.recordSize != size) {
    const int64_t offset = static_cast<int64_t>(block) * perBlock * size;
    const int64_t done = platform::ReadAt(file.handle, offset, data, static_cast<size_t>(perBlock) * size);
    if (done < 0) {
      tag.epoch = 0;
      return false;  // the plain read reports the fault
    }
    tag = BlockTag{epoch, file.handle, block, static_cast<int16_t>(size), static_cast<int16_t>(done / size)};
  }
  // A record cut short by the end of the file, or beyond it, takes the
  // plain read with its own rules.
  const int32_t at = recordNumber - block * perBlock;
  if (at >= tag.records) return false;
  std::memcpy(buffer, data + static_cast<size_t>(at) * size, static_cast<size_t>(size));
  StoreStatus = 0;
  return true;
}

void ForgetCachedRecords() { ++epoch; }

}  // namespace fenk::store
