// The door's Type 2 files: records stored outside the door (the demo maker,
// the test fixtures) whose line values pass the 80-character line text, then
// edited or killed by a caller, so that the keys the door removes must be
// the ones that were stored; and opening a database with a file missing.
#include "door/type2_fixture.h"

namespace fenk::type2test {
namespace {

using Entries = std::vector<std::pair<std::string, int32_t>>;

const std::string KillConfirm = "Press (K) to Kill Record or Press Escape :";
const std::string EditConfirm = "Press (E) to Edit or Press Escape :";
const std::string EditSave = " Press (S)ave Record, (E)dit Record or Escape :";

void Answer(CallerSession& s, const std::vector<std::pair<std::string, std::string>>& steps) {
  for (const auto& [prompt, keys] : steps) {
    ASSERT_TRUE(s.waitFor(prompt)) << prompt;
    s.type(keys);
  }
}

// Line 1 holds a 75-character note and a Key field that no longer fits
// behind it; line 2 a Key field that always fits.
Type2Setup NotesSetup() {
  Type2Setup setup;
  setup.DbName = "NOTES";
  setup.Title = "Notes";
  setup.ReadLevel = setup.WriteLevel = 1;
  setup.EditLevel = 100;
  setup.LineCount = 2;
  auto field = [&setup](int i, int j, const char* prompt, int length, uint8_t kind) {
    Type2Line& line = setup.Lines[i - 1];
    line.FieldPrompt[j - 1] = prompt;
    line.FieldLabel[j - 1] = prompt;
    line.FieldLength[j - 1] = static_cast<uint8_t>(length);
    line.FieldKind[j - 1] = kind;
  };
  field(1, 1, "Note", 75, FieldRequired);
  field(1, 2, "Tag", 15, FieldKey);
  field(2, 1, "Place", 20, FieldKey);
  return setup;
}

const Values Overflowing = {{std::string(75, 'n'), "Keyvalue"}, {"Springfield"}};

TEST(Type2Overflow, AStoredRecordIsKeyedByItsLineTextAndKilledWithoutLeftovers) {
  Type2Home home(NotesSetup());
  int32_t first = home.Add(Overflowing, "JOHN CALLER");
  // "Keyvalue" lost its separator at the cut: the value stored is empty.
  EXPECT_EQ(home.Texts(first), (std::vector<std::string>{std::string(75, 'n') + Sep + "Keyv",
                                                         "Springfield" + Sep + Sep + Sep + Sep + Sep}));
  EXPECT_EQ(home.Entries(1), (Entries{{"", first}}));
  EXPECT_EQ(home.Entries(2), (Entries{{"SPRINGFIELD", first}}));
  EXPECT_EQ(home.Entries(0), (Entries{{"JOHN CALLER", first}}));

  CallerSession s(CallerOptions(home, "EDNA", "EDITOR", 100));
  Answer(s, {{"Selection :", "k"},
             {StartPrompt, "\r"},
             {DeletePrompt, "1\r"},
             {KillConfirm, "k"},
             {DeletePrompt, "\r"}});
  ASSERT_TRUE(s.waitFor("Options Menu"));
  Leave(s);
  EXPECT_EQ(home.Entries(1), Entries{});
  EXPECT_EQ(home.Entries(2), Entries{});
  EXPECT_EQ(home.Entries(0), Entries{});
  EXPECT_EQ(home.FreeRecords(), (std::set<int32_t>{first, first + 1}));
  EXPECT_EQ(home.Log(), "EDNA EDITOR - Deleted a Record From NOTES\r\n" + std::string(75, 'n') + Sep + "Keyv\r\n" +
                            "Springfield" + Sep + Sep + Sep + Sep + Sep + "\r\n");
  EXPECT_EQ(home.CheckAll(), std::vector<std::string>{});
}

TEST(Type2Overflow, EditingAStoredRecordReplacesTheKeysItWasStoredWith) {
  Type2Home home(NotesSetup());
  int32_t first = home.Add(Overflowing, "JOHN CALLER");
  CallerSession s(CallerOptions(home, "EDNA", "EDITOR", 100));
  Answer(s, {{"Selection :", "e"},
             {StartPrompt, "\r"},
             {EditPrompt, "1\r"},
             {EditConfirm, "e"},
             {"Note :", "Short note\r"},
             {"Tag :", "Newtag\r"},
             {"Place :", "\r"},
             {EditSave, "s"},
             {EditPrompt, "\r"}});
  ASSERT_TRUE(s.waitFor("Options Menu"));
  Leave(s);
  EXPECT_EQ(home.Texts(first), (std::vector<std::string>{"Short note" + Sep + "Newtag" + Sep + Sep + Sep + Sep,
                                                         "Springfield" + Sep + Sep + Sep + Sep + Sep}));
  EXPECT_EQ(home.Entries(1), (Entries{{"NEWTAG", first}}));
  EXPECT_EQ(home.Entries(2), (Entries{{"SPRINGFIELD", first}}));
  EXPECT_EQ(home.Entries(0), (Entries{{"JOHN CALLER", first}}));
  EXPECT_EQ(home.Log(), "EDNA EDITOR - Edited NOTES\r\n" + std::string(75, 'n') + Sep + "Keyv\r\n" + "Springfield" +
                            Sep + Sep + Sep + Sep + Sep + "\r\n");
  EXPECT_EQ(home.CheckAll(), std::vector<std::string>{});
}

// The manager makes the data file and the key indexes with the setup:
// without one the door stops with the run-time error report and the DOS code.
TEST(Type2Open, AMissingDataFileOrKeyIndexEndsTheDoorWithARuntimeError) {
  for (bool keyIndex : {false, true}) {
    SCOPED_TRACE(keyIndex ? "key index 2" : "data file");
    Type2Home home;
    home.Add(Person("Ann Able", "Springfield"), "JOHN CALLER");
    fs::remove(keyIndex ? KeyIndexName(home.path(), home.name(), 2) : DataFileName(home.path(), home.name()));
    // The database's menu opens it at once, before the caller sees anything.
    CallerSession s(CallerOptions(home, "JOHN", "CALLER", 20));
    EXPECT_EQ(s.waitForExit(), 2);
    EXPECT_EQ(s.rawReceived(), "");
    EXPECT_TRUE(s.localScreen().Contains("Runtime error 2 at "));
    EXPECT_EQ(home.Log(), "");
  }
}

TEST(Type2Open, AMissingOwnerIndexIsMadeAndFilled) {
  Type2Home home;
  fs::remove(OwnerIndexName(home.path(), home.name()));
  CallerSession s(CallerOptions(home, "JOHN", "CALLER", 20));
  Answer(s, {{"Selection :", "a"},
             {"Full Name :", "Zed Zulu\r"},
             {"Handle :", "\r"},
             {"City :", "Boston\r"},
             {"Phone :", "555-0199\r"},
             {"Interests :", "\r"},
             {"Press (S)ave, (E)dit or Escape :", "s"}});
  ASSERT_TRUE(s.waitFor("Options Menu"));
  Leave(s);
  EXPECT_EQ(home.Entries(0), (Entries{{"JOHN CALLER", 1}}));
  EXPECT_EQ(home.Entries(1), (Entries{{"ZED ZULU", 1}}));
  EXPECT_EQ(home.CheckAll(), std::vector<std::string>{});
}

}  // namespace
}  // namespace fenk::type2test
