// The time a Type 1 listing or search spends in its pauses, measured on the
// virtual clock with the menu run in-process in a local session (keys come
// as local type-ahead, which the pauses' key polls leave alone).
#include <gtest/gtest.h>

#include <filesystem>

#include "formats/database_files.h"
#include "door/database_menus.h"
#include "door/door_state.h"
#include "door/local_door_fixture.h"
#include "formats/setup_files.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "store/store.h"
#include "terminal/terminal.h"

namespace fenk {
namespace {

namespace fs = std::filesystem;

class Type1PauseTest : public test::LocalDoorTest {
 protected:
  void SetUp() override {
    LocalDoorTest::SetUp();
    InitRecordStore();
  }

  void MakeDatabase(int records) {
    Type1Setup setup;
    setup.DbName = "LIST";
    setup.Title = "List";
    setup.DisplayHeader = "Heading";
    setup.KeyPrompt[0] = "Name";
    setup.KeyPosition[0] = 1;
    setup.KeyLength[0] = 10;
    setup.ReadLevel = 1;
    ASSERT_TRUE(MakeType1Files(setup, home_));
    Type1Files files;
    ASSERT_TRUE(OpenType1Files(setup, home_, files));
    for (int i = 1; i <= records; ++i) ImportType1Line(setup, files, "Entry " + std::to_string(10000 + i));
    CloseType1Files(setup, files);
    Type1Setups[0] = setup;
    Type1Count = 1;
    DbType = '1';
    DbNumber = 1;
    StartDatabase = "LIST";
  }

  // Virtual milliseconds the menu takes with these keys.
  static int64_t RunMenu(const std::string& keys) {
    TypeAhead = keys;
    int64_t before = platform::MonotonicMs();
    Type1Menu();
    EXPECT_TRUE(TypeAhead.empty());
    EXPECT_FALSE(SessionOver);
    return platform::MonotonicMs() - before;
  }
};

TEST_F(Type1PauseTest, PauseOffWaitsHalfASecondAfterEveryFullPage) {
  // The first page holds the heading and 21 records, the later ones 22.
  const struct {
    int records, pauses;
  } cases[] = {{21, 0}, {22, 1}, {43, 1}, {44, 2}, {66, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.records);
    MakeDatabase(c.records);
    PauseOn = false;
    int64_t elapsed = RunMenu("1\r\r");  // list from the beginning, Enter at the end
    EXPECT_GE(elapsed, 500 * c.pauses);
    EXPECT_LT(elapsed, 500 * c.pauses + 400);
    EXPECT_EQ(Command, '1');
    EXPECT_FALSE(PauseOn);
    fs::remove_all(home_);
    fs::create_directory(home_);
  }
}

TEST_F(Type1PauseTest, EachCounterShownCostsHalfASecond) {
  const struct {
    int records, counts;
  } cases[] = {{499, 0}, {500, 1}, {1000, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.records);
    MakeDatabase(c.records);
    int64_t elapsed = RunMenu("Snowhere\r\r");
    EXPECT_GE(elapsed, 500 * c.counts);
    EXPECT_LT(elapsed, 500 * c.counts + 400);
    fs::remove_all(home_);
    fs::create_directory(home_);
  }
}

}  // namespace
}  // namespace fenk
