// Start-up pieces of the door run in-process: the home directory, loading
// the setups, the command line, and the main menu of a local session.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "door/door_main.h"
#include "door/door_state.h"
#include "door/local_door_fixture.h"
#include "formats/setup_files.h"
#include "platform/screen.h"
#include "terminal/session.h"
#include "terminal/terminal.h"

namespace fenk {
namespace {

namespace fs = std::filesystem;

// Runs the start-up functions in this process against the base fixture's home; each test begins
// with a title, so LoadSetups can succeed.
class DoorStartTest : public test::LocalDoorTest {
 protected:
  void SetUp() override {
    LocalDoorTest::SetUp();
    std::ofstream(home_ + "/FENK.TTL") << "Test Board\r\n";
  }
  void TearDown() override {
    LocalDoorTest::TearDown();
    // FENK is a process environment variable, so a value set by one test would otherwise remain
    // visible to the ones that follow.
    unsetenv("FENK");
  }

  void AddType1(const std::string& name, int32_t level = 1) {
    Type1Setup s;
    s.DbName = name;
    s.Title = name + " list";
    s.ReadLevel = level;
    ASSERT_EQ(WriteType1Setup(home_ + "/" + name + ".1CL", s), 0);
  }
  void AddType2(const std::string& name, int32_t read = 1, int32_t write = 1, int32_t edit = 1) {
    Type2Setup s;
    s.DbName = name;
    s.Title = name + " records";
    s.ReadLevel = read;
    s.WriteLevel = write;
    s.EditLevel = edit;
    s.LineCount = 1;
    ASSERT_EQ(WriteType2Setup(home_ + "/" + name + ".2CL", s), 0);
  }
  void AddType3(const std::string& dbfPath) {
    Type3Setup s;
    s.DbfPath = dbfPath;
    // The title is built from Type3ShortName, so C:\DATA\CUSTOMER.DBF appears on the menu as
    // "CUSTOME table", seven characters of the name.
    s.Title = Type3ShortName(dbfPath) + " table";
    s.ReadLevel = s.WriteLevel = s.EditLevel = 1;
    ASSERT_EQ(WriteType3Setup(home_ + "/" + Type3SetupFileName(s), s), 0);
  }
  // Reads a row of the in-process screen that MainMenu draws on.
  static std::string Row(int row) { return platform::screen::RowText(row); }
};

// A final slash or backslash is dropped either way; an unset or empty FENK both fall back to the
// current directory.
TEST_F(DoorStartTest, HomeDirComesFromFenkWithOrWithoutAFinalSlash) {
  setenv("FENK", "/srv/bbs/fenk/", 1);
  TakeHomeDir();
  EXPECT_EQ(HomeDir, "/srv/bbs/fenk");
  setenv("FENK", "/srv/bbs/fenk", 1);
  TakeHomeDir();
  EXPECT_EQ(HomeDir, "/srv/bbs/fenk");
  setenv("FENK", "C:\\FENK\\", 1);
  TakeHomeDir();
  EXPECT_EQ(HomeDir, "C:\\FENK");
  unsetenv("FENK");
  TakeHomeDir();
  EXPECT_EQ(HomeDir, fs::current_path().string());
  setenv("FENK", "", 1);
  TakeHomeDir();
  EXPECT_EQ(HomeDir, fs::current_path().string());
}

// A Type 1 setup is present, but without a title LoadSetups fails before counting it.
TEST_F(DoorStartTest, WithoutATitleNothingIsLoaded) {
  fs::remove(home_ + "/FENK.TTL");
  AddType1("PHONES");
  EXPECT_FALSE(LoadSetups());
  EXPECT_EQ(Type1Count, 0);
}

// Eleven Type 1 setups, LISTA to LISTK, fill the nine slots from LISTA to LISTI, and the stray
// fenk.ttl.bak is not taken as a setup.
TEST_F(DoorStartTest, SetupsFillTheirSlotsAndATenthIsIgnored) {
  for (char c = 'A'; c <= 'K'; ++c) AddType1(std::string("LIST") + c);
  AddType2("MEMBERS");
  AddType3("C:\\DATA\\CUSTOMER.DBF");
  std::ofstream(home_ + "/fenk.ttl.bak") << "not a setup";
  ASSERT_TRUE(LoadSetups());
  EXPECT_EQ(MainTitle, "Test Board");
  EXPECT_EQ(Type1Count, 9);
  EXPECT_EQ(Type1Setups[0].DbName.str(), "LISTA");
  EXPECT_EQ(Type1Setups[8].DbName.str(), "LISTI");
  EXPECT_EQ(Type2Count, 1);
  EXPECT_EQ(Type2Setups[0].Title.str(), "MEMBERS records");
  EXPECT_EQ(Type3Count, 1);
  EXPECT_EQ(Type3Setups[0].DbfPath.str(), "C:\\DATA\\CUSTOMER.DBF");
}

TEST_F(DoorStartTest, TheTitleIsCutTo60) {
  // A 75-character title line loads as its first 60 characters.
  std::ofstream(home_ + "/FENK.TTL") << std::string(75, 'x') << "\r\n";
  ASSERT_TRUE(LoadSetups());
  EXPECT_EQ(MainTitle, std::string(60, 'x'));
}

// The globals are reset before each case so that every expectation reflects that case's arguments
// alone; the number is the slot within the type, so "members" sorts before PHONES and takes Type 2
// slot 1.
TEST_F(DoorStartTest, CommandLineChoosesTheStartingDatabase) {
  AddType1("PHONES");
  AddType2("members");
  AddType2("PHONES");
  AddType3("C:\\DATA\\CUSTOMER.DBF");
  ASSERT_TRUE(LoadSetups());
  struct Case {
    std::vector<std::string> args;
    bool mono;
    char type;
    int number;
    std::string start;
  };
  const Case cases[] = {
      {{}, false, 'M', 0, ""},
      {{"/M"}, true, 'M', 0, ""},
      {{"/m", "PHONES.2"}, true, '2', 2, "PHONES"},
      {{"phones.2cl"}, false, '2', 2, "PHONES"},
      {{"Members.2"}, false, '2', 1, "MEMBERS"},
      {{"PHONES.1"}, false, '1', 1, "PHONES"},
      {{"CUSTOME.3"}, false, '3', 1, "CUSTOME"},
      {{"CUSTOMER.3"}, false, 'M', 0, ""},  // Type 3 names are 7 characters
      {{"PHONES.7"}, false, 'M', 0, ""},
      {{"NOSUCH.2"}, false, 'M', 0, ""},   // no setup of that name: as if absent
      {{"MEMBERS.1"}, false, 'M', 0, ""},
      {{"PHONES"}, false, 'M', 0, ""},
      {{"PHONES."}, false, 'M', 0, ""},
      {{"PHONES.2", "extra"}, false, '2', 2, "PHONES"},
  };
  for (const Case& c : cases) {
    MonoSwitch = false;
    DbType = 'M';
    DbNumber = 0;
    StartDatabase.clear();
    EvaluateCommandLine(c.args);
    std::string label = c.args.empty() ? "(none)" : c.args.back();
    EXPECT_EQ(MonoSwitch, c.mono) << label;
    EXPECT_EQ(DbType, c.type) << label;
    EXPECT_EQ(DbNumber, c.number) << label;
    EXPECT_EQ(StartDatabase, c.start) << label;
  }
  // The matched type's names are upper-cased in memory.
  EXPECT_EQ(Type2Setups[0].DbName.str(), "MEMBERS");
}

// Only the first 12 characters count: "ABCDEFG.2CLXYZ" becomes "ABCDEFG.2CLX" and still names Type
// 2, while "ABCDEFGHIJK.2" becomes "ABCDEFGHIJK." and loses its type digit.
TEST_F(DoorStartTest, TheArgumentIsCutTo12Characters) {
  AddType2("ABCDEFG");
  ASSERT_TRUE(LoadSetups());
  EvaluateCommandLine({"ABCDEFG.2CLXYZ"});
  EXPECT_EQ(DbType, '2');
  EvaluateCommandLine({"ABCDEFGHIJK.2"});  // the type digit lies past 12
  EXPECT_EQ(DbType, 'M');
}

// A local session lists databases whatever their levels; the typed-ahead "b" picks MEMBERS, Type 2
// slot 1, and leaves the listing flags set for entering it.
TEST_F(DoorStartTest, LocalMainMenuListsEveryDatabaseInItsFrame) {
  AddType1("PHONES", 5000);
  AddType2("MEMBERS", 30000, 30000, 30000);
  AddType3("C:\\DATA\\CUSTOMER.DBF");
  std::ofstream(home_ + "/FENK.HLP") << "help\r\n";
  ASSERT_TRUE(LoadSetups());
  TypeAhead = "b";
  MainMenu();

  const std::string bar = "\xBA";
  EXPECT_EQ(Row(1), std::string(80, ' '));
  EXPECT_EQ(Row(2), "\xC9" + std::string(72, '\xCD') + "\xBB" + std::string(6, ' '));
  EXPECT_EQ(Row(3).substr(0, 74),
            bar + std::string(12, ' ') + "\xB0\xB0\xB1\xB1\xB2\xB2\xDB\xDB  F E N K    M A I N    M E N U  "
                  "\xDB\xDB\xB2\xB2\xB1\xB1\xB0\xB0" + std::string(11, ' ') + bar);
  EXPECT_EQ(Row(4).substr(0, 74), bar + std::string(72, ' ') + bar);
  EXPECT_EQ(Row(5).substr(0, 74),
            bar + "  \xB0\xB1" + std::string(27, ' ') + "Test Board" + std::string(27, ' ') + "\xB1\xB0  " + bar);
  EXPECT_EQ(Row(6).substr(0, 74), "\xCC" + std::string(72, '\xCD') + "\xB9");
  auto boxed = [&](const std::string& inside) { return bar + inside + std::string(72 - inside.size(), ' ') + bar; };
  EXPECT_EQ(Row(7).substr(0, 74), boxed("  A    PHONES list"));
  EXPECT_EQ(Row(8).substr(0, 74), boxed("  B    MEMBERS records"));
  EXPECT_EQ(Row(9).substr(0, 74), boxed("  C    CUSTOME table"));
  EXPECT_EQ(Row(10).substr(0, 74), boxed(""));
  EXPECT_EQ(Row(11).substr(0, 74), boxed("  ?    Help"));
  EXPECT_EQ(Row(12).substr(0, 74), boxed("  X    Exit FENK"));
  EXPECT_EQ(Row(13).substr(0, 74), "\xC8" + std::string(72, '\xCD') + "\xBC");
  EXPECT_EQ(Row(14).substr(0, 12), " Selection:b");

  // Allowed keys are X in both cases, then each database's letter in both cases, then "?" because
  // FENK.HLP exists.
  EXPECT_EQ(AllowedKeys, "XxAaBbCc?");
  EXPECT_EQ(DbType, '2');
  EXPECT_EQ(DbNumber, 1);
  EXPECT_EQ(DisplayCommand, 'Q');
  EXPECT_TRUE(StopListing);
}

// Letters run through the Type 1 slots, then Type 2, then Type 3; with no FENK.HLP, "?" is as
// unknown as "z", so both are skipped before the real key.
TEST_F(DoorStartTest, MainMenuLettersMapToTypesAndSlots) {
  AddType1("ONE");
  AddType1("TWO");
  AddType2("THREE");
  AddType3("C:\\X\\FOUR.DBF");
  AddType3("C:\\X\\FIVE.DBF");
  ASSERT_TRUE(LoadSetups());
  struct Case {
    std::string key;
    char type;
    int number;
  };
  // Type 3 setups load in name order: FIVE.3CL, then FOUR.3CL.
  const Case cases[] = {{"a", '1', 1}, {"B", '1', 2}, {"c", '2', 1}, {"D", '3', 1}, {"e", '3', 2}};
  for (const Case& c : cases) {
    DbType = 'M';
    DbNumber = 0;
    TypeAhead = "z?" + c.key;  // keys outside AllowedKeys are ignored
    MainMenu();
    EXPECT_EQ(DbType, c.type) << c.key;
    EXPECT_EQ(DbNumber, c.number) << c.key;
    EXPECT_FALSE(QuitRequested);
  }
  TypeAhead = "x";
  MainMenu();
  EXPECT_TRUE(QuitRequested);
}

// With 27 databases, X is kept for exit, so the 24th database cannot be chosen by key; Y and Z
// name the 25th and 26th, and the character after Z in ASCII names the 27th, e.g. "y" gives Type 3
// slot 7, since 9 + 9 + 7 = 25.
TEST_F(DoorStartTest, TheTwentyFourthDatabaseIsX) {
  for (char c = 'A'; c <= 'I'; ++c) AddType1(std::string("ONE") + c);
  for (char c = 'A'; c <= 'I'; ++c) AddType2(std::string("TWO") + c);
  for (char c = 'A'; c <= 'I'; ++c) AddType3(std::string("C:\\T\\THR") + c + ".DBF");
  ASSERT_TRUE(LoadSetups());
  ASSERT_EQ(Type1Count + Type2Count + Type3Count, 27);
  TypeAhead = "[";
  MainMenu();
  EXPECT_EQ(DbType, '3');
  EXPECT_EQ(DbNumber, 9);
  // The 27th database's second key is "{", not a letter; it still names it.
  DbType = 'M';
  TypeAhead = "{";
  MainMenu();
  EXPECT_EQ(DbType, '3');
  EXPECT_EQ(DbNumber, 9);
  TypeAhead = "y";
  MainMenu();
  EXPECT_EQ(DbNumber, 7);
  TypeAhead = "X";
  MainMenu();
  EXPECT_TRUE(QuitRequested);
}

// Both texts end in a space; the Uart layer is selected again at the end, so tests that follow see
// that layer.
TEST_F(DoorStartTest, ClosingTextNamesTheSerialLayer) {
  SelectSerialLayer(SerialKind::Uart);
  EXPECT_EQ(ClosingText(), "Thanks for Using the FENK Door, Version 3.3 ");
  SelectSerialLayer(SerialKind::Fossil);
  EXPECT_EQ(ClosingText(), "Thanks for Using the FENK Door, Fossil Version 3.3 ");
  SelectSerialLayer(SerialKind::Uart);
}

}  // namespace
}  // namespace fenk
