/*
 * Tests ExpandedMemory, a page store with numbered handles, a page frame into which logical pages
 * are mapped, and a saved page map. A driver exists only when the setting is a plain decimal page
 * count. Allocating and freeing move whole pages between handles and the free count. A logical
 * page keeps its bytes while it is mapped out and back in, and restoring the saved map brings back
 * the earlier view.
 */
#include "manager/shell/expanded_memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace fenk::shell {
namespace {

// Only a whole unsigned decimal makes a driver, and "0" gives one with no free pages. Signs,
// leading blanks, trailing letters, empty or unset values, and a count too large all give nullptr.
TEST(ExpandedMemoryTest, PresentOnlyWhenTheSettingIsANumberOfPages) {
  struct Case {
    const char* value;
    int pages;  // -1: no driver
  } cases[] = {
      {nullptr, -1}, {"", -1},  {"abc", -1}, {"-1", -1}, {"12x", -1}, {" 12", -1},
      {"0", 0},      {"1", 1},  {"64", 64},  {"99999999999", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    const auto ems = ExpandedMemory::FromSetting(c.value);
    if (c.pages < 0) {
      EXPECT_EQ(ems, nullptr);
    } else {
      ASSERT_NE(ems, nullptr);
      EXPECT_EQ(ems->FreePages(), c.pages);
    }
  }
}

// Both zero pages and more than are free fail. With 10 pages, taking 6 leaves 4, so 5 fails and 4
// fills the store. Freeing handle a a second time returns false, and its 6 pages can then be taken
// again.
TEST(ExpandedMemoryTest, AllocationTakesFreePagesAndFreeingGivesThemBack) {
  ExpandedMemory ems(10);
  uint16_t a = 0, b = 0, c = 0;
  EXPECT_FALSE(ems.AllocatePages(0, a));
  EXPECT_FALSE(ems.AllocatePages(11, a));
  ASSERT_TRUE(ems.AllocatePages(6, a));
  EXPECT_EQ(ems.FreePages(), 4);
  EXPECT_FALSE(ems.AllocatePages(5, b));
  ASSERT_TRUE(ems.AllocatePages(4, b));
  EXPECT_NE(a, b);
  EXPECT_EQ(ems.FreePages(), 0);
  EXPECT_TRUE(ems.FreeHandle(a));
  EXPECT_FALSE(ems.FreeHandle(a));
  EXPECT_EQ(ems.FreePages(), 6);
  EXPECT_TRUE(ems.AllocatePages(6, c));
}

// Each of the three logical pages is mapped at physical page 0 and filled with its own letter.
// Mapping page 1 at physical page 2 then shows 'b' two PageSize into the frame. A logical page,
// physical page or handle out of range is refused.
TEST(ExpandedMemoryTest, LogicalPagesKeepTheirContentsThroughTheFrame) {
  ExpandedMemory ems(8);
  uint16_t h = 0;
  ASSERT_TRUE(ems.AllocatePages(3, h));
  uint8_t* frame = ems.PageFrame();
  ASSERT_NE(frame, nullptr);
  for (int page = 0; page < 3; ++page) {
    ASSERT_TRUE(ems.MapPage(h, page, 0));
    std::memset(frame, 'a' + page, ExpandedMemory::PageSize);
  }
  ASSERT_TRUE(ems.MapPage(h, 1, 2));
  ASSERT_TRUE(ems.MapPage(h, 0, 0));
  EXPECT_EQ(frame[0], 'a');
  EXPECT_EQ(frame[2 * ExpandedMemory::PageSize + 100], 'b');
  EXPECT_FALSE(ems.MapPage(h, 3, 0));
  EXPECT_FALSE(ems.MapPage(h, 0, ExpandedMemory::PhysicalPages));
  EXPECT_FALSE(ems.MapPage(uint16_t(h + 1), 0, 0));
}

// Page 0 holds 'x' and page 1 holds 'y'. The map is saved while page 0 is mapped, so restoring it
// puts 'x' back in the frame over 'y'.
TEST(ExpandedMemoryTest, RestoringThePageMapShowsTheSavedPagesAgain) {
  ExpandedMemory ems(4);
  uint16_t h = 0;
  ASSERT_TRUE(ems.AllocatePages(2, h));
  uint8_t* frame = ems.PageFrame();
  ASSERT_TRUE(ems.MapPage(h, 0, 0));
  frame[0] = 'x';
  ASSERT_TRUE(ems.MapPage(h, 1, 0));
  frame[0] = 'y';
  ASSERT_TRUE(ems.MapPage(h, 0, 0));
  ems.SavePageMap();
  ASSERT_TRUE(ems.MapPage(h, 1, 0));
  EXPECT_EQ(frame[0], 'y');
  ems.RestorePageMap();
  EXPECT_EQ(frame[0], 'x');
}

}  // namespace
}  // namespace fenk::shell
