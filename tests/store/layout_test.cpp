// Files made by fixed operations, compared byte by byte with images built here
// from the layout: header, records, free links, packed pages. Bytes that the
// layout leaves without meaning (the rest of a deleted record) are masked.
#include <array>

#include "store_fixture.h"

namespace fenk::storetest {
namespace {

// An expected file image with a mask of the bytes that carry meaning.
struct Image {
  Bytes bytes;
  std::vector<bool> meaningful;

  void Append(const Bytes& record) {
    bytes.insert(bytes.end(), record.begin(), record.end());
    meaningful.insert(meaningful.end(), record.size(), true);
  }
  // A deleted record: its link, then bytes of no meaning.
  void AppendFree(int recordSize, int32_t link) {
    Bytes record(static_cast<size_t>(recordSize), 0);
    PutInt32(record, 0, link);
    Append(record);
    std::fill(meaningful.end() - (recordSize - 4), meaningful.end(), false);
  }
};

void ExpectMatches(const Bytes& actual, const Image& expected) {
  ASSERT_EQ(actual.size(), expected.bytes.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    if (expected.meaningful[i]) {
      ASSERT_EQ(actual[i], expected.bytes[i]) << "byte " << i;
    }
  }
}

struct Item {
  int32_t reference;
  int32_t child;
  std::string key;
};

// A page record: count, left child, the items packed at L+9 bytes, zeros after.
Bytes PageRecord(int keyLength, int32_t leftChild, const std::vector<Item>& items) {
  Bytes page(static_cast<size_t>(IndexRecordSize(keyLength)), 0);
  page[0] = static_cast<uint8_t>(items.size());
  PutInt32(page, 1, leftChild);
  for (size_t i = 0; i < items.size(); ++i) {
    const size_t at = ItemOffset(keyLength, static_cast<int>(i) + 1);
    PutInt32(page, at, items[i].reference);
    PutInt32(page, at + 4, items[i].child);
    page[at + 8] = static_cast<uint8_t>(items[i].key.size());
    std::copy(items[i].key.begin(), items[i].key.end(), page.begin() + static_cast<long>(at) + 9);
  }
  return page;
}

std::string TwoDigits(int i) { return std::string{static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10)}; }

class LayoutTest : public StoreTest {};

TEST_F(LayoutTest, DataFileRecordsAndFreeLink) {
  StoreFile f;
  MakeFile(f, "DATA.DAT", 20);
  Bytes records[3];
  int32_t n;
  for (int i = 0; i < 3; ++i) {
    records[i].resize(20);
    for (int j = 0; j < 20; ++j) records[i][j] = static_cast<uint8_t>(16 * (i + 1) + j);
    AddRec(f, n, records[i].data());
  }
  DeleteRec(f, 2);
  CloseFile(f);

  Image expected;
  expected.Append(HeaderRecord(20, 2, 1, 0));
  expected.Append(records[0]);
  expected.AppendFree(20, -1);
  expected.Append(records[2]);
  ExpectMatches(ReadBytes("DATA.DAT"), expected);
}

TEST_F(LayoutTest, OneLeafPageWithShortKeys) {
  StoreIndex index;
  MakeIndex(index, "KEYS.IDX", 3, false);
  for (auto [key, reference] : std::vector<std::pair<std::string, int32_t>>{
           {"B", 2}, {"A", 1}, {"CC", 3}, {"AB", 4}, {"ABCD", 5}, {"", 6}}) {
    AddKey(index, reference, key);
  }
  std::string gone = "B";
  int32_t reference = 0;
  DeleteKey(index, reference, gone);
  CloseIndex(index);

  Image expected;
  expected.Append(HeaderRecord(IndexRecordSize(3), -1, 0, 1));
  expected.Append(PageRecord(3, 0, {{6, 0, ""}, {1, 0, "A"}, {4, 0, "AB"}, {5, 0, "ABC"}, {3, 0, "CC"}}));
  ExpectMatches(ReadBytes("KEYS.IDX"), expected);
}

TEST_F(LayoutTest, RootSplitThenMergeBackOntoTheFreeList) {
  StoreIndex index;
  MakeIndex(index, "KEYS.IDX", 2, true);
  for (int i = 0; i < 73; ++i) {
    std::string key = TwoDigits(i);
    AddKey(index, i + 1, key);
  }
  CloseIndex(index);

  std::vector<Item> low, high;
  for (int i = 0; i < 36; ++i) low.push_back({i + 1, 0, TwoDigits(i)});
  for (int i = 37; i < 73; ++i) high.push_back({i + 1, 0, TwoDigits(i)});
  Image split;
  split.Append(HeaderRecord(IndexRecordSize(2), -1, 0, 3));
  split.Append(PageRecord(2, 0, low));
  split.Append(PageRecord(2, 0, high));
  split.Append(PageRecord(2, 1, {{37, 2, "36"}}));
  ExpectMatches(ReadBytes("KEYS.IDX"), split);

  // One key fewer on the left leaf: it merges with its sibling, the root
  // empties, and pages 2 and 3 go onto the free list in that order.
  OpenIndex(index, "KEYS.IDX", 2, true);
  std::string key = "00";
  int32_t reference = 1;
  DeleteKey(index, reference, key);
  CloseIndex(index);

  std::vector<Item> all;
  for (int i = 1; i < 73; ++i) all.push_back({i + 1, 0, TwoDigits(i)});
  Image merged;
  merged.Append(HeaderRecord(IndexRecordSize(2), 3, 2, 1));
  merged.Append(PageRecord(2, 0, all));
  merged.AppendFree(IndexRecordSize(2), -1);
  merged.AppendFree(IndexRecordSize(2), 2);
  ExpectMatches(ReadBytes("KEYS.IDX"), merged);
}

TEST_F(LayoutTest, BorrowMovesOneSeparatorThroughTheParent) {
  StoreIndex index;
  MakeIndex(index, "KEYS.IDX", 2, false);
  for (int i = 0; i < 80; ++i) {
    std::string key = TwoDigits(i);
    AddKey(index, i + 1, key);
  }
  // Leaves: 00..35 and 37..79 (43 items) under root 36. Deleting 00 leaves
  // 35 on the left; the right sibling lends k = (43 - 35) div 2 = 4 items:
  // 36 comes down, 37..39 follow it, 40 goes up.
  std::string key = "00";
  int32_t reference = 0;
  DeleteKey(index, reference, key);
  CloseIndex(index);

  std::vector<Item> left, right;
  for (int i = 1; i <= 39; ++i) left.push_back({i + 1, 0, TwoDigits(i)});
  for (int i = 41; i < 80; ++i) right.push_back({i + 1, 0, TwoDigits(i)});
  Image expected;
  expected.Append(HeaderRecord(IndexRecordSize(2), -1, 0, 3));
  expected.Append(PageRecord(2, 0, left));
  expected.Append(PageRecord(2, 0, right));
  expected.Append(PageRecord(2, 1, {{41, 2, "40"}}));
  ExpectMatches(ReadBytes("KEYS.IDX"), expected);
}

}  // namespace
}  // namespace fenk::storetest
