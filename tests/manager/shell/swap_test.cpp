/*
 * Checks that Swapper moves the image held in a SwapArena out to a swap file or to expanded memory
 * while a piece of work runs, then brings it back. The fixture fills the arena with a known
 * pattern and keeps a copy, so ImageIntact can compare once the arena is resident again. Each test
 * follows the order InitSwap, RunSwappedOut, ShutdownSwap, and checks the file or the
 * expanded-memory pages at each stage. ImageSum is tested on its own, both for how it reacts to
 * changed bytes and for summing in blocks.
 */
#include "manager/shell/swap.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>
#include <string>

#include "manager/shell/shell_test_support.h"

namespace fenk::shell {
namespace {

using testing::TempHome;

constexpr size_t ImageBytes = 70000;  // two full 32 KB blocks and a part

class SwapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = static_cast<uint8_t*>(arena_.allocate(ImageBytes, 1));
    // The fill mixes i >> 8 into i * 13, so successive 256-byte runs differ and a block restored
    // at the wrong offset changes the image.
    for (size_t i = 0; i < ImageBytes; ++i) image_[i] = uint8_t(i * 13 + (i >> 8));
    expected_.assign(reinterpret_cast<const char*>(image_), ImageBytes);
  }
  bool ImageIntact() const { return std::string(reinterpret_cast<const char*>(image_), ImageBytes) == expected_; }

  TempHome home_;
  // 1 << 20 is 1,048,576 bytes, room enough for the 70000-byte image.
  SwapArena arena_{1 << 20};
  uint8_t* image_ = nullptr;
  std::string expected_;
};

TEST_F(SwapTest, TheSwapFileHoldsTheImageByteForByteWhileTheArenaIsOut) {
  Swapper swapper(arena_, nullptr);
  ASSERT_TRUE(swapper.InitSwap(home_.File("FNSW.$$$")));
  // Starts true so the check proves the work saw the arena swapped out, not merely that the lambda
  // never ran.
  bool resident = true;
  std::string file;
  const int status = swapper.RunSwappedOut(
      [&] {
        resident = arena_.Resident();
        file = home_.Read("FNSW.$$$");
        return 42;
      },
      {});
  // RunSwappedOut hands back the work's own return value.
  EXPECT_EQ(status, 42);
  EXPECT_FALSE(resident);
  EXPECT_EQ(file, expected_);
  EXPECT_TRUE(arena_.Resident());
  EXPECT_TRUE(ImageIntact());
  swapper.ShutdownSwap();
  EXPECT_FALSE(home_.Has("FNSW.$$$"));
}

TEST_F(SwapTest, ExpandedMemoryHoldsTheImageWhileTheArenaIsOut) {
  ExpandedMemory ems(10);
  Swapper swapper(arena_, &ems);
  ASSERT_TRUE(swapper.InitSwap(home_.File("FNSW.$$$")));
  // With expanded memory the image takes five of the ten pages, and no swap file is made.
  EXPECT_EQ(ems.FreePages(), 10 - 5);
  EXPECT_FALSE(home_.Has("FNSW.$$$"));
  bool resident = true;
  std::string pages;
  swapper.RunSwappedOut(
      [&] {
        resident = arena_.Resident();
        // Read the pages back through the frame, as another program would.
        uint8_t* frame = ems.PageFrame();
        for (int p = 0; p < 5; ++p) {
          // Each logical page p is mapped with last argument 1 and read one page size into the
          // frame, so that is where the mapping must place it.
          EXPECT_TRUE(ems.MapPage(swapper.State().EmsHandle, p, 1));
          pages.append(reinterpret_cast<const char*>(frame + ExpandedMemory::PageSize), ExpandedMemory::PageSize);
        }
        return 0;
      },
      {});
  EXPECT_FALSE(resident);
  // The five pages may run past the image, so only their first 70000 bytes are compared.
  EXPECT_EQ(pages.substr(0, ImageBytes), expected_);
  EXPECT_TRUE(ImageIntact());
  swapper.ShutdownSwap();
  // Shutdown gives all ten pages back.
  EXPECT_EQ(ems.FreePages(), 10);
}

TEST_F(SwapTest, AFailureInTheWorkComesOutOnlyOnceTheImageIsBack) {
  Swapper swapper(arena_, nullptr);
  ASSERT_TRUE(swapper.InitSwap(home_.File("FNSW.$$$")));
  // The exception reaches the caller only after the image is back, which the next two checks
  // confirm.
  EXPECT_THROW(swapper.RunSwappedOut([]() -> int { throw std::runtime_error("child"); }, {}),
               std::runtime_error);
  EXPECT_TRUE(arena_.Resident());
  EXPECT_TRUE(ImageIntact());
  swapper.ShutdownSwap();
  EXPECT_FALSE(home_.Has("FNSW.$$$"));
}

TEST_F(SwapTest, ShutdownLeavesAFilePutInThePlaceOfTheSwapFile) {
  Swapper swapper(arena_, nullptr);
  ASSERT_TRUE(swapper.InitSwap(home_.File("FNSW.$$$")));
  // The swap file is moved away and a different file is written under its name; shutdown must
  // leave that file alone.
  ASSERT_EQ(std::rename(home_.File("FNSW.$$$").c_str(), home_.File("MOVED").c_str()), 0);
  home_.Write("FNSW.$$$", "someone else's");
  swapper.ShutdownSwap();
  EXPECT_EQ(home_.Read("FNSW.$$$"), "someone else's");
}

TEST_F(SwapTest, TheSwapFileIsNeverMadeOverAnExistingFile) {
  home_.Write("FNSW.$$$", "stale");
  Swapper swapper(arena_, nullptr);
  // An existing file blocks InitSwap and is not overwritten, and FileAllocated stays false, so
  // shutdown does not remove it.
  EXPECT_FALSE(swapper.InitSwap(home_.File("FNSW.$$$")));
  EXPECT_FALSE(swapper.State().FileAllocated);
  swapper.ShutdownSwap();
  EXPECT_EQ(home_.Read("FNSW.$$$"), "stale");
  // A path inside a directory that does not exist fails as well.
  EXPECT_FALSE(swapper.InitSwap(home_.File("no-such-dir/FNSW.$$$")));
}

TEST(ImageSumTest, AnyChangedByteOrLengthChangesTheSum) {
  std::string bytes(5000, 'a');
  auto sum = [](const std::string& s) {
    return ImageSum(ImageSumSeed, reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  const uint64_t base = sum(bytes);
  for (size_t at : {size_t(0), size_t(1), size_t(2500), size_t(4999)}) {
    std::string changed = bytes;
    changed[at] = 'b';
    EXPECT_NE(sum(changed), base) << at;
  }
  EXPECT_NE(sum(bytes + '\0'), base);
  // Block by block gives the same sum as all at once.
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  // The first call's result becomes the seed of the second, splitting the 5000 bytes at 1234.
  EXPECT_EQ(ImageSum(ImageSum(ImageSumSeed, p, 1234), p + 1234, bytes.size() - 1234), base);
}

}  // namespace
}  // namespace fenk::shell
