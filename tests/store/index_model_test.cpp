// Random AddKey, DeleteKey, NextKey and SearchKey calls compared step by step
// with a simple ordered multiset, closing and reopening the index in between.
#include <optional>
#include <random>
#include <set>

#include "store/checker.h"
#include "store_fixture.h"

namespace fenk::storetest {
namespace {

struct ModelEntry {
  std::string key;
  int32_t reference;
};

struct ModelOrder {
  bool duplicates;
  bool operator()(const ModelEntry& a, const ModelEntry& b) const {
    if (a.key != b.key) return a.key < b.key;  // bytes as unsigned, a prefix first
    // With duplicates, equal keys are ordered by reference; without, entries with equal keys are
    // equivalent, so the set holds one entry per key whatever its reference.
    return duplicates && a.reference < b.reference;
  }
};

// The index as the rules describe it.
class Model {
 public:
  Model(int keyLength, bool duplicates) : keyLength_(keyLength), set_(ModelOrder{duplicates}) {}

  // Keys longer than the key length are kept cut to it, so the model stores and compares cut keys.
  std::string Cut(std::string key) const {
    if (key.size() > static_cast<size_t>(keyLength_)) key.resize(static_cast<size_t>(keyLength_));
    return key;
  }
  // Any add or delete clears the position, so the next Next starts again at the first entry;
  // returns false when an equivalent entry is already present.
  bool Add(const std::string& key, int32_t reference) {
    current_.reset();
    return set_.insert({Cut(key), reference}).second;
  }
  // Without duplicates the reference plays no part in finding, so the stored reference is
  // returned; with duplicates key and reference must both match.
  std::optional<int32_t> Delete(const std::string& key, int32_t reference) {
    current_.reset();
    auto it = set_.find({Cut(key), reference});
    if (it == set_.end()) return std::nullopt;
    const int32_t stored = it->reference;
    set_.erase(it);
    return stored;
  }
  // Moves past the entry last landed on, or to the first entry; past the end it returns none and
  // clears the position, so the following call starts over.
  std::optional<ModelEntry> Next() {
    auto it = current_ ? set_.upper_bound(*current_) : set_.begin();
    return Land(it);
  }
  // References are at least 1, so {key, 0} sorts before every entry with that key: the search
  // lands on the first entry whose key is not below the cut key, and Next goes on after it.
  std::optional<ModelEntry> Search(const std::string& key) { return Land(set_.lower_bound({Cut(key), 0})); }
  // Mirrors the index losing its position when the test reopens it or calls ResetIndexPosition.
  void Forget() { current_.reset(); }
  size_t Size() const { return set_.size(); }
  std::vector<ModelEntry> All() const { return {set_.begin(), set_.end()}; }

 private:
  std::optional<ModelEntry> Land(std::set<ModelEntry, ModelOrder>::iterator it) {
    if (it == set_.end()) {
      current_.reset();
      return std::nullopt;
    }
    current_ = *it;
    return *it;
  }

  int keyLength_;
  std::set<ModelEntry, ModelOrder> set_;
  // The entry the last Next or Search landed on; empty means before the first entry.
  std::optional<ModelEntry> current_;
};

struct ModelCase {
  int keyLength;
  bool duplicates;
  int cacheSlots;
};

class IndexModelTest : public StoreTest, public ::testing::WithParamInterface<ModelCase> {
 protected:
  // Each case runs with its own page cache size, the minimum or the default.
  int CacheSlots() const override { return GetParam().cacheSlots; }
};

// For key length 1, 0 to 2 bytes of any value, longer keys being cut to one byte; otherwise 0 to
// keyLength + 2 characters, so some keys are cut, drawn from all four characters for length 8 and
// from only 'A' and 'B' for the others.
std::string RandomKey(std::mt19937& rng, int keyLength) {
  std::string key;
  if (keyLength == 1) {
    // Every byte value: about 257 keys, enough for a tree of several pages.
    const int length = static_cast<int>(rng() % 3);
    for (int i = 0; i < length; ++i) key += static_cast<char>(rng() % 256);
  } else {
    // Few letters, so that keys share prefixes and repeat.
    static const char letters[] = {'A', 'B', 'C', '\x8E'};
    const int length = static_cast<int>(rng() % static_cast<unsigned>(keyLength + 3));
    for (int i = 0; i < length; ++i) key += letters[rng() % (keyLength == 8 ? 4 : 2)];
  }
  return key;
}

std::string Describe(const std::optional<ModelEntry>& e) {
  return e ? "(" + e->key + ", " + std::to_string(e->reference) + ")" : "none";
}

TEST_P(IndexModelTest, MatchesTheModelStepByStep) {
  const ModelCase c = GetParam();
  // The seed depends on the case, so each case has its own fixed sequence; key length 15 with
  // duplicates and s slots gives 15100 + s.
  std::mt19937 rng(static_cast<unsigned>(c.keyLength * 1000 + c.duplicates * 100 + c.cacheSlots));
  Model model(c.keyLength, c.duplicates);
  StoreIndex index;
  MakeIndex(index, "MODEL.IDX", c.keyLength, c.duplicates);
  // With duplicates, only 40 references make the same key and reference recur, so some adds are
  // rejected; without, a clash needs only the key.
  const int32_t referenceRange = c.duplicates ? 40 : 1000000;
  std::vector<ModelEntry> added;

  const auto checkNext = [&](int step) {
    // Preset values that a found entry must overwrite.
    int32_t reference = -1;
    std::string key = "?";
    NextKey(index, reference, key);
    const auto expected = model.Next();
    // StoreOk must be true exactly when the model has a next entry.
    ASSERT_EQ(StoreOk, expected.has_value()) << "step " << step << " expected " << Describe(expected);
    if (expected) {
      ASSERT_EQ(key, expected->key) << "step " << step;
      ASSERT_EQ(reference, expected->reference) << "step " << step;
    }
  };

  constexpr int Steps = 30000;
  for (int step = 0; step < Steps; ++step) {
    // Out of 100: 45 adds, 25 deletes, 20 NextKey calls and 10 searches.
    const unsigned op = rng() % 100;
    if (op < 45) {
      std::string key = RandomKey(rng, c.keyLength);
      const int32_t reference = 1 + static_cast<int32_t>(rng() % static_cast<unsigned>(referenceRange));
      const bool expected = model.Add(key, reference);
      AddKey(index, reference, key);
      ASSERT_EQ(StoreOk, expected) << "step " << step;
      // After AddKey the caller's key must already be cut to the key length, so added holds keys
      // as stored.
      ASSERT_EQ(key, model.Cut(key));
      if (expected) added.push_back({key, reference});
    } else if (op < 70) {
      // A random key and reference, replaced three times in four by an entry added earlier, which
      // may have been deleted since.
      ModelEntry victim{RandomKey(rng, c.keyLength), 1 + static_cast<int32_t>(rng() % 40)};
      if (!added.empty() && rng() % 4 != 0) victim = added[rng() % added.size()];
      const auto expected = model.Delete(victim.key, victim.reference);
      int32_t reference = victim.reference;
      std::string key = victim.key;
      DeleteKey(index, reference, key);
      ASSERT_EQ(StoreOk, expected.has_value()) << "step " << step;
      // A found entry must hand back its stored reference; a failed delete must leave the
      // reference as given.
      ASSERT_EQ(reference, expected.value_or(victim.reference)) << "step " << step;
    } else if (op < 90) {
      ASSERT_NO_FATAL_FAILURE(checkNext(step));
    } else {
      std::string key = RandomKey(rng, c.keyLength);
      int32_t reference = -1;
      const auto expected = model.Search(key);
      SearchKey(index, reference, key);
      ASSERT_EQ(StoreOk, expected.has_value()) << "step " << step;
      if (expected) {
        ASSERT_EQ(key, expected->key) << "step " << step;
        ASSERT_EQ(reference, expected->reference) << "step " << step;
      }
    }
    // Every 2500 steps the index is closed and reopened, and every 10000 steps the closed file is
    // also checked; reopening loses the position, so the model forgets it too.
    if (step % 2500 == 2499) {
      CloseIndex(index);
      if (step % 10000 == 9999) {
        ASSERT_EQ(CheckIndexFile(Path("MODEL.IDX"), c.keyLength, c.duplicates), std::vector<std::string>{});
      }
      OpenIndex(index, "MODEL.IDX", c.keyLength, c.duplicates);
      ASSERT_TRUE(StoreOk);
      model.Forget();
    }
  }

  // A full walk, then every entry deleted in random order.
  ResetIndexPosition(index);
  model.Forget();
  // Size entries in order, then one more call that must find none.
  for (size_t i = 0; i <= model.Size(); ++i) ASSERT_NO_FATAL_FAILURE(checkNext(Steps));
  std::vector<ModelEntry> rest = model.All();
  // More than two pages' worth of entries, so the deletes below must shrink a tree several pages
  // deep.
  ASSERT_GT(rest.size(), 2u * PageCapacity);  // several pages deep
  std::shuffle(rest.begin(), rest.end(), rng);
  for (const ModelEntry& e : rest) {
    int32_t reference = e.reference;
    std::string key = e.key;
    DeleteKey(index, reference, key);
    ASSERT_TRUE(StoreOk);
    ASSERT_EQ(reference, e.reference);
  }
  // With every entry deleted, the root page number is 0.
  EXPECT_EQ(index.rootPage, 0);
  CloseIndex(index);
  const Bytes file = ReadBytes("MODEL.IDX");
  // Header offset 4 is the free count; every record but the header must be on the free list.
  EXPECT_EQ(GetInt32(file, 4), static_cast<int32_t>(file.size() / IndexRecordSize(c.keyLength)) - 1);
  EXPECT_EQ(CheckIndexFile(Path("MODEL.IDX"), c.keyLength, c.duplicates), std::vector<std::string>{});
}

std::vector<ModelCase> ModelCases() {
  std::vector<ModelCase> cases;
  // Three key lengths, two duplicate settings and two cache sizes give 12 cases.
  for (int keyLength : {1, 8, 15})
    for (bool duplicates : {false, true})
      for (int slots : {MinPageCacheSlots, DefaultPageCacheSlots}) cases.push_back({keyLength, duplicates, slots});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, IndexModelTest, ::testing::ValuesIn(ModelCases()),
                         [](const ::testing::TestParamInfo<ModelCase>& param) {
                           return "KeyLength" + std::to_string(param.param.keyLength) +
                                  (param.param.duplicates ? "Duplicates" : "Unique") + "Slots" +
                                  std::to_string(param.param.cacheSlots);
                         });

}  // namespace
}  // namespace fenk::storetest
