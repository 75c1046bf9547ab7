/*
 * Tests SwapArena as a bump allocator and std::pmr::memory_resource: blocks come from Base()
 * upward, Used() marks the top, and only the topmost block can be given back. Running out of room
 * throws std::bad_alloc. Release() drops the contents and Regrow() brings back zeroed, writable
 * pages while keeping Used().
 */
#include "manager/shell/swap_arena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory_resource>
#include <string>
#include <vector>

namespace fenk::shell {
namespace {

TEST(SwapArenaTest, HandsOutAlignedMemoryUpwardsFromTheBase) {
  SwapArena arena(1 << 20);
  EXPECT_EQ(arena.Used(), 0u);
  void* a = arena.allocate(3, 1);
  void* b = arena.allocate(8, 8);
  void* c = arena.allocate(64, 64);
  EXPECT_EQ(a, arena.Base());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 8, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % 64, 0u);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  // Used() is the end of the last block, so the padding added to align b and c counts toward it.
  EXPECT_EQ(arena.Used(), size_t(static_cast<uint8_t*>(c) - arena.Base()) + 64);
  EXPECT_GE(arena.Committed(), arena.Used());
}

TEST(SwapArenaTest, OnlyTheLastBlockGoesBack) {
  SwapArena arena(1 << 20);
  void* a = arena.allocate(100, 8);
  void* b = arena.allocate(50, 8);
  const size_t top = arena.Used();
  arena.deallocate(a, 100, 8);  // not the last: stays
  EXPECT_EQ(arena.Used(), top);
  arena.deallocate(b, 50, 8);
  // Freeing the top block lowers Used() to where that block started. Any padding before b stays
  // used.
  EXPECT_EQ(arena.Used(), size_t(static_cast<uint8_t*>(b) - arena.Base()));
}

TEST(SwapArenaTest, AFullArenaThrowsBadAlloc) {
  SwapArena arena(64 << 10);
  EXPECT_NO_THROW((void)arena.allocate(60 << 10, 8));
  // 60 KiB of the 64 KiB is already taken, so 8 KiB more does not fit.
  EXPECT_THROW((void)arena.allocate(8 << 10, 8), std::bad_alloc);
  // A size near the maximum has to throw, not wrap around.
  EXPECT_THROW((void)arena.allocate(size_t(-1) / 2, 8), std::bad_alloc);
}

struct ManagerLikeState {
  explicit ManagerLikeState(std::pmr::memory_resource* r) : names(r), title(r) {}
  std::pmr::vector<std::pmr::string> names;
  std::pmr::string title;
  int counter = 0;
};

TEST(SwapArenaTest, PmrStateLivesEntirelyInTheArena) {
  SwapArena arena(4 << 20);
  auto* state = arena.New<ManagerLikeState>(&arena);
  // The names are longer than the small-string buffer, so their characters are allocated through
  // the arena that the vector passes to its elements.
  for (int i = 0; i < 200; ++i) state->names.emplace_back("a database name long enough to leave SSO " + std::to_string(i));
  state->title = std::pmr::string(300, 'T', &arena);
  const uint8_t* lo = arena.Base();
  const uint8_t* hi = arena.Base() + arena.Used();
  auto inside = [&](const void* p) { return p >= lo && p < hi; };
  EXPECT_TRUE(inside(state));
  EXPECT_TRUE(inside(state->names.data()));
  EXPECT_TRUE(inside(state->names.back().data()));
  EXPECT_TRUE(inside(state->title.data()));
}

TEST(SwapArenaTest, ReleaseDropsTheContentsAndRegrowGivesZeroedPages) {
  SwapArena arena(1 << 20);
  auto* bytes = static_cast<uint8_t*>(arena.allocate(200000, 1));
  std::memset(bytes, 0xAB, 200000);
  const size_t used = arena.Used();
  ASSERT_TRUE(arena.Release());
  EXPECT_FALSE(arena.Resident());
  ASSERT_TRUE(arena.Regrow());
  EXPECT_TRUE(arena.Resident());
  EXPECT_EQ(arena.Used(), used);
  std::vector<uint8_t> zeros(200000, 0);
  // 0xAB is gone after Regrow, so Release really discarded the pages.
  EXPECT_EQ(std::memcmp(bytes, zeros.data(), zeros.size()), 0);
  bytes[199999] = 1;  // writable again
  EXPECT_NO_THROW((void)arena.allocate(16, 8));
}

TEST(SwapArenaTest, AnEmptyArenaReleasesAndRegrows) {
  SwapArena arena(1 << 16);
  // With nothing allocated, both calls still succeed and Used() stays 0.
  EXPECT_TRUE(arena.Release());
  EXPECT_TRUE(arena.Regrow());
  EXPECT_EQ(arena.Used(), 0u);
}

}  // namespace
}  // namespace fenk::shell
