// The Type 1 setup through the scripted port: the files made byte for byte,
// the messages in order with their loop-backs, and the rules that hold once
// a database has data.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "formats/database_files.h"
#include "manager/setup_home.h"

namespace fenk::manager::setuptest {
namespace {

using ::testing::ElementsAre;
using namespace form;

struct Key {
  std::string prompt;
  int length = 0;
  int position = 0;
};

// A .1CL record laid out from the file format's offsets.
Bytes Type1Bytes(const std::string& name, const std::string& title, const std::string& header,
                 const std::vector<Key>& keys, int32_t readLevel) {
  Bytes b(235, 0);
  PutText(b, 0, 7, name);
  PutText(b, 8, 50, title);
  PutText(b, 59, 80, header);
  for (size_t k = 0; k < keys.size(); ++k) {
    PutText(b, 140 + 16 * k, 15, keys[k].prompt);
    b[220 + k] = uint8_t(keys[k].position);
    b[225 + k] = uint8_t(keys[k].length);
  }
  PutLong(b, 230, readLevel);
  return b;
}

class Type1SetupTest : public SetupHome {
 protected:
  void Definition(const std::string& name, const std::string& title = "", const std::string& header = "",
                  const std::string& level = "", Command answer = CommandOk) {
    port_.Dialog(DialogId::Type1Definition,
                 {{Type1Name, name}, {Type1Title, title}, {Type1Header, header}, {Type1ReadLevel, level}}, answer);
  }
  void Keys(const std::vector<std::vector<std::string>>& rows, Command answer = CommandYes) {
    std::map<int, std::string> edits;
    for (int r = 0; r < MaxKeys; ++r)
      for (int c = 0; c < Type1KeyRowWidth; ++c)
        edits[r * Type1KeyRowWidth + c] = size_t(r) < rows.size() ? rows[size_t(r)][size_t(c)] : "";
    port_.Dialog(DialogId::Type1Keys, edits, answer);
  }
  // A PHONES database as the manager makes it, with lines imported when asked.
  void MakePhones(const std::vector<Key>& keys, const std::vector<std::string>& lines,
                  const std::string& file = "PHONES.1CL", const std::string& name = "PHONES") {
    Type1Setup setup;
    setup.DbName = name;
    setup.Title = "Phones";
    for (size_t k = 0; k < keys.size(); ++k) {
      setup.KeyPrompt[k] = keys[k].prompt;
      setup.KeyLength[k] = uint8_t(keys[k].length);
      setup.KeyPosition[k] = uint8_t(keys[k].position);
    }
    setup.ReadLevel = 10;
    ASSERT_EQ(WriteType1Setup(Home(file), setup), 0);
    ASSERT_TRUE(MakeType1Files(setup, home_));
    Type1Files files;
    ASSERT_TRUE(OpenType1Files(setup, home_, files));
    for (const std::string& line : lines) ImportType1Line(setup, files, line);
    CloseType1Files(setup, files);
  }
  void PickFile(const std::string& name) {
    port_.Dialog(DialogId::Selector, {{0, name}}, CommandOk);
  }
};

TEST_F(Type1SetupTest, NewDatabaseWritesItsSetupAndEmptyFiles) {
  Definition("phones", "", "Name                Phone", "0");
  Keys({{"Name", "20", "1"}, {"Phone", "8", "21"}});
  Run(cmNewType1);
  EXPECT_TRUE(port_.Boxes().empty());
  EXPECT_EQ(FileBytes(Home("PHONES.1CL")),
            Type1Bytes("PHONES", "PHONES Type 1 Data Base", "Name                Phone",
                       {{"Name", 20, 1}, {"Phone", 8, 21}}, 1));
  EXPECT_EQ(CheckDataFile(Home("PHONES.DAT"), DataRecordSize), std::vector<std::string>{});
  EXPECT_TRUE(Entries(Home("PHONES1.IDX"), 15).empty());
  EXPECT_TRUE(Entries(Home("PHONES2.IDX"), 8).empty());
  EXPECT_THAT(HomeFiles(),
              ElementsAre("PHONES.1CL", "PHONES.DAT", "PHONES.JNL", "PHONES.LCK", "PHONES1.IDX", "PHONES2.IDX"));
  // The door's reader opens what was made.
  Type1Setup setup;
  ASSERT_EQ(ReadType1Setup(Home("PHONES.1CL"), setup), 0);
  Type1Files files;
  ASSERT_TRUE(OpenType1Files(setup, home_, files));
  CloseType1Files(setup, files);
}

// Each refusal shows its box and brings the definition dialog back with the
// forms as typed; Cancel there ends the command with no file written.
TEST_F(Type1SetupTest, RefusalsLoopBackToTheDefinition) {
  struct Case {
    const char* what;
    std::vector<std::string> homeFiles;
    std::string name;
    std::vector<std::vector<std::string>> keys;
    bool keyDialog;
    std::string box;
    std::string shownAgain;  // the name field when the definition comes back
  };
  const Case cases[] = {
      {"setup exists", {"PHONES.1CL"}, "phones", {}, false, "A type 1 Data Base exists for phones Use the edit function",
       "phones"},
      {"index exists", {"PHONES1.IDX"}, "phones", {}, false, "A Data Base exists for phones Select a different name",
       "phones"},
      {"missing length", {}, "phones", {{"Name", "", "1"}}, true, "A Field parameter is Missing ", "PHONES"},
      {"no prompt at all", {}, "phones", {}, true, "A Field parameter is Missing ", "PHONES"},
      {"one character", {}, "p!", {{"Name", "5", "1"}}, true, "Data Base Name is not acceptable", "p!"},
      {"Type 2 owner index", {"CALLSO.IDX"}, "calls", {{"Name", "5", "1"}}, true,
       "Data Base Name is not acceptable", "calls"},
      {"Type 3 setup", {"CALLS.3CL"}, "calls", {{"Name", "5", "1"}}, true, "Data Base Name is not acceptable",
       "calls"},
      {"data file", {"CALLS.DAT"}, "Calls", {{"Name", "5", "1"}}, true, "Data Base Name is not acceptable",
       "Calls"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(home_);
    fs::create_directory(home_);
    for (const std::string& f : c.homeFiles) WriteFile(Home(f), "x");
    FakePort port;
    port.Dialog(DialogId::Type1Definition, {{Type1Name, c.name}}, CommandOk);
    if (c.keyDialog) {
      std::map<int, std::string> edits;
      for (size_t r = 0; r < c.keys.size(); ++r)
        for (int col = 0; col < 3; ++col) edits[int(r) * 3 + col] = c.keys[r][size_t(col)];
      port.Dialog(DialogId::Type1Keys, edits, CommandYes);
    }
    port.Dialog(DialogId::Type1Definition, CommandCancel);
    ManagerState state;
    StartManager(state, home_);
    ASSERT_TRUE(RunCommand(state, port, port, cmNewType1));
    EXPECT_THAT(port.BoxTexts(), ElementsAre(c.box));
    ASSERT_EQ(port.FormsShown().size(), c.keyDialog ? 3u : 2u);
    EXPECT_EQ(port.FormsShown().back()[Type1Name], c.shownAgain);  // as typed, or as cleaned
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(home_)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.homeFiles);
  }
}

// The selector and the checks look in HomeDir, not the current directory.
TEST_F(Type1SetupTest, FilesInTheCurrentDirectoryDoNotCount) {
  WriteFile(work_ + "/PHONES.1CL", "x");
  WriteFile(work_ + "/PHONES1.IDX", "x");
  Definition("PHONES");
  Keys({{"Name", "20", "1"}});
  Run(cmNewType1);
  EXPECT_TRUE(port_.Boxes().empty());
  EXPECT_TRUE(Exists(Home("PHONES.1CL")));
}

TEST_F(Type1SetupTest, LoadedSetupFillsTheForms) {
  MakePhones({{"Name", 20, 1}, {"Phone", 8, 21}}, {});
  ASSERT_TRUE(LoadSetup(state_, "PHONES.1CL"));
  EXPECT_EQ(state_.LoadedType, 1);
  EXPECT_FALSE(state_.HasData);
  EXPECT_EQ(state_.type1Definition, (Form{"PHONES", "Phones", "", "10"}));
  EXPECT_EQ(state_.type1Keys,
            (Form{"Name", "20", "1", "Phone", "8", "21", "", "0", "0", "", "0", "0", "", "0", "0"}));
}

// With data: the name, key lengths and positions stay; prompts are saved
// only for keys that have an index; title, header and level are saved.
TEST_F(Type1SetupTest, WithDataKeysAndNameStay) {
  MakePhones({{"Name", 20, 1}, {"Phone", 8, 21}}, {"Ann Smith           555-1234"});
  const Bytes data = FileBytes(Home("PHONES.DAT"));
  PickFile("PHONES.1CL");
  Definition("OTHER", "My phones", "Header", "20");
  Keys({{"Caller", "5", "3"}, {"Number", "8", "21"}, {"City", "10", "30"}});
  Run(cmEditSetup);
  EXPECT_THAT(port_.BoxTexts(), ElementsAre("Database contains Data. Changes to <Data Base Name>, <Key Length> "
                                            "and <Key Position in Data> will not be accepted "));
  EXPECT_EQ(FileBytes(Home("PHONES.1CL")),
            Type1Bytes("PHONES", "My phones", "Header", {{"Caller", 20, 1}, {"Number", 8, 21}}, 20));
  EXPECT_EQ(FileBytes(Home("PHONES.DAT")), data);
  EXPECT_THAT(HomeFiles(),
              ElementsAre("PHONES.1CL", "PHONES.DAT", "PHONES.JNL", "PHONES.LCK", "PHONES1.IDX", "PHONES2.IDX"));
}

// Without data, keys dropped from the end lose their prompts too (the door
// would open an index that was never made).
TEST_F(Type1SetupTest, WithoutDataDroppedKeysAreCleared) {
  MakePhones({{"Name", 20, 1}, {"Phone", 8, 21}, {"City", 10, 30}}, {});
  PickFile("PHONES.1CL");
  Definition("PHONES", "Phones");
  Keys({{"Name", "15", "2"}});
  Run(cmEditSetup);
  EXPECT_TRUE(port_.Boxes().empty());
  EXPECT_EQ(FileBytes(Home("PHONES.1CL")), Type1Bytes("PHONES", "Phones", "", {{"Name", 15, 2}}, 1));
}

// A rename without data: the new files are made, the old ones removed by
// exact path, and the help file goes along.
TEST_F(Type1SetupTest, RenameCarriesTheHelpFile) {
  MakePhones({{"Name", 20, 1}}, {});
  WriteFile(Home("PHONES.HLP"), "help text\r\n");
  PickFile("PHONES.1CL");
  Definition("calls", "Calls");
  Keys({{"Name", "20", "1"}});
  Run(cmEditSetup);
  EXPECT_TRUE(port_.Boxes().empty());
  // Lock files and their (empty) journals stay behind: another program may
  // be waiting on a lock.
  EXPECT_THAT(HomeFiles(),
              ElementsAre("CALLS.1CL", "CALLS.DAT", "CALLS.HLP", "CALLS.JNL", "CALLS.LCK", "CALLS1.IDX", "PHONES.JNL",
                          "PHONES.LCK"));
  EXPECT_EQ(FileBytes(Home("CALLS.HLP")), (Bytes{'h', 'e', 'l', 'p', ' ', 't', 'e', 'x', 't', '\r', '\n'}));
  EXPECT_EQ(FileBytes(Home("CALLS.1CL")), Type1Bytes("CALLS", "Calls", "", {{"Name", 20, 1}}, 1));
  const std::vector<std::string>& events = port_.Events();
  EXPECT_NE(std::find(events.begin(), events.end(), "remove " + Home("PHONES.1CL")), events.end());
  EXPECT_EQ(std::find(events.begin(), events.end(), "remove " + Home("PHONES.HLP")), events.end());
}

// A setup file whose name is not the database's: a rename is refused and
// nothing changes; an edit that keeps the name rewrites the picked file.
TEST_F(Type1SetupTest, PickedFileOfAnotherNameIsNotRenamed) {
  MakePhones({{"Name", 20, 1}}, {}, "OLDNAME.1CL");
  PickFile("OLDNAME.1CL");
  Definition("CALLS");
  Keys({{"Name", "20", "1"}});
  port_.Dialog(DialogId::Type1Definition, {{Type1Name, "PHONES"}}, CommandOk);
  Keys({{"Name", "20", "1"}});
  Run(cmEditSetup);
  EXPECT_THAT(port_.BoxTexts(), ElementsAre("Setup file OLDNAME.1CL names Data Base PHONES"));
  EXPECT_THAT(HomeFiles(), ElementsAre("OLDNAME.1CL", "PHONES.DAT", "PHONES.JNL", "PHONES.LCK", "PHONES1.IDX"));
  EXPECT_EQ(FileBytes(Home("OLDNAME.1CL")),
            Type1Bytes("PHONES", "PHONES Type 1 Data Base", "", {{"Name", 20, 1}}, 1));
}

// The setup file is replaced, never rewritten in place: a reader that
// opened the old file still reads the whole old record.
TEST_F(Type1SetupTest, SetupFileIsReplacedWhole) {
  MakePhones({{"Name", 20, 1}}, {"Ann"});
  const Bytes before = FileBytes(Home("PHONES.1CL"));
  std::ifstream reader(Home("PHONES.1CL"), std::ios::binary);
  PickFile("PHONES.1CL");
  Definition("PHONES", "New title");
  Keys({{"Name", "20", "1"}});
  Run(cmEditSetup);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(reader), std::istreambuf_iterator<char>()), before);
  EXPECT_EQ(FileBytes(Home("PHONES.1CL")), Type1Bytes("PHONES", "New title", "", {{"Name", 20, 1}}, 1));
  for (const std::string& name : HomeFiles()) EXPECT_EQ(name.find(".$$$"), std::string::npos) << name;
}

TEST_F(Type1SetupTest, CancelInTheKeyDialogWritesNothing) {
  Definition("PHONES");
  Keys({{"Name", "20", "1"}}, CommandCancel);
  Run(cmNewType1);
  EXPECT_TRUE(HomeFiles().empty());
  EXPECT_TRUE(port_.Boxes().empty());
}

}  // namespace
}  // namespace fenk::manager::setuptest
