// The front end's parts that run without the screen library: the code page
// 437 conversion, the input line's editing rules, the dialog and box
// layouts against the logic's forms, and the command gate.
#include <gtest/gtest.h>

#include <set>

#include "manager/app/box_layout.h"
#include "manager/app/cp437_text.h"
#include "manager/app/dialog_layouts.h"
#include "manager/app/line_editor.h"
#include "manager/app/menu_model.h"
#include "platform/console.h"

namespace fenk::manager::ui {
namespace {

// ---- Code page 437 -----------------------------------------------------------

TEST(Cp437Text, EveryByteSurvivesTheRoundTripThroughItsGlyph) {
  // Bytes below 0x20 and 0x7F are skipped because their glyphs are refused as typed input (see the
  // 0x263A and 0x7F cases below), so only the other 223 bytes must map back to themselves.
  for (int b = 0x20; b < 0x100; ++b) {
    if (b == 0x7F) continue;
    const std::wstring wide = Cp437ToWide(std::string(1, char(b)));
    // Each byte must widen to exactly one wchar_t, or reading wide[0] below would test the wrong
    // unit.
    ASSERT_EQ(wide.size(), 1u);
    // TypedCp437 takes a code point and gives its byte, or -1 when the character has no byte or is
    // a control code.
    EXPECT_EQ(TypedCp437(uint32_t(wide[0])), b) << "byte " << b;
  }
}

// Characters outside code page 437, control codes and glyphs that stand for control bytes all give
// -1, while accented letters, box-drawing characters and 0xA0 give their bytes.
TEST(Cp437Text, KnownGlyphsAndRefusedCharacters) {
  struct Case {
    uint32_t codePoint;
    int byte;
  } cases[] = {
      {U'A', 'A'}, {U'~', '~'}, {U'é', 0x82}, {U'Ç', 0x80}, {U'║', 0xBA}, {U'┌', 0xDA},
      {U'█', 0xDB}, {U'ß', 0xE1}, {0xA0, 0xFF},
      {U'€', -1}, {U'Ω' + 1, -1}, {0x263A, -1} /* glyph of byte 1: a control code, never typed */,
      {0x1B, -1}, {0x7F, -1}, {U'ő', -1},
  };
  // std::hex makes a failing case report its code point in hexadecimal.
  for (const Case& c : cases) EXPECT_EQ(TypedCp437(c.codePoint), c.byte) << std::hex << c.codePoint;
}

// The UTF-8 is built by hand so Cp437ToWide is compared directly with platform::Cp437ToUtf8; only
// one, two and three byte forms are made, so every glyph must lie below U+10000. For example
// U+2500 gives 0xE0|2 = 0xE2, 0x80|((0x2500>>6)&0x3F) = 0x94, and 0x80.
TEST(Cp437Text, WideTextMatchesTheRenderersTable) {
  // One table in the project: the manager shows what the local screen shows.
  for (int b = 0; b < 0x100; ++b) {
    // Unlike the round trip above, all 256 bytes are checked here, control bytes included, so each
    // one needs a glyph in both tables.
    const std::wstring wide = Cp437ToWide(std::string(1, char(b)));
    std::string utf8;
    const auto cp = uint32_t(wide[0]);
    if (cp < 0x80) utf8 += char(cp);
    else if (cp < 0x800) { utf8 += char(0xC0 | (cp >> 6)); utf8 += char(0x80 | (cp & 0x3F)); }
    else { utf8 += char(0xE0 | (cp >> 12)); utf8 += char(0x80 | ((cp >> 6) & 0x3F)); utf8 += char(0x80 | (cp & 0x3F)); }
    EXPECT_EQ(utf8, platform::Cp437ToUtf8(uint8_t(b))) << "byte " << b;
  }
}

// UTF-8 source literals with box-drawing and accented characters become single code page 437
// bytes, and a character with no byte becomes '?'.
TEST(Cp437Text, Utf8LiteralsBecomeCp437) {
  EXPECT_EQ(Utf8ToCp437("┌─ dBase"), std::string("\xDA\xC4 dBase"));
  EXPECT_EQ(Utf8ToCp437("│(K)ey"), std::string("\xB3(K)ey"));
  EXPECT_EQ(Utf8ToCp437("café"), std::string("caf\x82"));
  EXPECT_EQ(Utf8ToCp437("€1"), "?1");
}

// ---- Input line --------------------------------------------------------------

LineEditor Editor(size_t max, const std::string& text) {
  // After SetText the cursor is at the start, which is why typing straight after Editor overwrites
  // from the first character.
  LineEditor e(max);
  e.SetText(text);
  return e;
}

void TypeText(LineEditor& e, const std::string& text) {
  // Each char goes through uint8_t so bytes from 0x80 up reach Type as 128..255 rather than as
  // negative values.
  for (const char c : text) e.Type(uint8_t(c));
}

// Trace: overwrite turns PHONES into CLONES and leaves the cursor at 2; insert mode puts X there
// (CLXONES); back in overwrite, Y replaces the O at 3 (CLXYNES).
TEST(LineEditor, OverwritesByDefaultAndInsToggles) {
  LineEditor e = Editor(10, "PHONES");
  EXPECT_TRUE(e.Overwrite());
  TypeText(e, "CL");
  EXPECT_EQ(e.Text(), "CLONES");
  e.ToggleInsert();
  TypeText(e, "X");
  EXPECT_EQ(e.Text(), "CLXONES");
  e.ToggleInsert();
  TypeText(e, "Y");
  EXPECT_EQ(e.Text(), "CLXYNES");
}

// Seven characters in a seven-wide field: overwriting inside the text is allowed, but typing at
// the end or inserting would make eight, so Type returns false and the text stays as it was.
TEST(LineEditor, AFullFieldIsOverwrittenInPlace) {
  LineEditor e = Editor(7, "ABCDEFG");
  e.Home();
  e.Right();
  EXPECT_TRUE(e.Type('x'));
  EXPECT_EQ(e.Text(), "AxCDEFG");
  e.End();
  EXPECT_FALSE(e.Type('z'));  // past the last character of a full field
  EXPECT_EQ(e.Text(), "AxCDEFG");
  e.ToggleInsert();
  e.Home();
  EXPECT_FALSE(e.Type('z'));  // inserting into a full field
  EXPECT_EQ(e.Text(), "AxCDEFG");
}

// MarkAll selects the whole text so the first typed key replaces it; a cursor key drops the mark
// and keeps the text, and Backspace on marked text clears all of it.
TEST(LineEditor, EnteringTheFieldMarksTheTextSoTheFirstKeyReplacesIt) {
  LineEditor e = Editor(5, "10");
  e.MarkAll();
  EXPECT_TRUE(e.Marked());
  TypeText(e, "5");
  EXPECT_EQ(e.Text(), "5");
  EXPECT_FALSE(e.Marked());

  LineEditor moved = Editor(5, "10");
  moved.MarkAll();
  moved.Home();  // a cursor key keeps the text
  TypeText(moved, "2");
  // Home put the cursor on the 1 and overwrite replaced it, giving 20.
  EXPECT_EQ(moved.Text(), "20");

  LineEditor erased = Editor(5, "10");
  erased.MarkAll();
  erased.Backspace();
  EXPECT_EQ(erased.Text(), "");
}

// The cursor stays within 0..size: Left at 0 and Right at the end do not move it, and Backspace at
// 0 or Delete at the end change nothing.
TEST(LineEditor, DeletionAndCursorKeys) {
  LineEditor e = Editor(10, "ABCD");
  e.End();
  e.Backspace();
  EXPECT_EQ(e.Text(), "ABC");
  e.Home();
  e.Delete();
  EXPECT_EQ(e.Text(), "BC");
  e.Left();  // stays at 0
  EXPECT_EQ(e.Cursor(), 0u);
  e.Backspace();
  EXPECT_EQ(e.Text(), "BC");
  e.End();
  e.Right();
  EXPECT_EQ(e.Cursor(), 2u);
  e.Delete();
  EXPECT_EQ(e.Text(), "BC");
}

// SetText cuts a longer text to the maximum (ABCDE to ABC); bytes above 0x7F are stored as they
// are, and with two bytes in a three-wide field the typed 0xDB is appended.
TEST(LineEditor, TextIsCutToTheMaximumAndCp437BytesAreKept) {
  LineEditor e = Editor(3, "ABCDE");
  EXPECT_EQ(e.Text(), "ABC");
  e.SetText("\x82\xBA");
  e.End();
  e.Type(0xDB);
  EXPECT_EQ(e.Text(), "\x82\xBA\xDB");
}

// FirstShown(width) gives the first index visible in a window of that width: after 30 typed
// characters the cursor is at 30, so the window starts at 30 - 24 + 1 = 7 and the cursor sits in
// its last column; after Home it starts at 0.
TEST(LineEditor, TheShownPartFollowsTheCursor) {
  LineEditor e = Editor(35, "");
  TypeText(e, std::string(30, 'x'));
  EXPECT_EQ(e.FirstShown(24), 30u - 24u + 1u);
  e.Home();
  EXPECT_EQ(e.FirstShown(24), 0u);
}

// ---- Layouts -----------------------------------------------------------------

std::vector<DialogRequest> EveryDialog() {
  // One request per dialog; Type2Line and Type3Fields appear twice so that offerMore is covered
  // both on and off, and rows only matters to Type3Fields.
  std::vector<DialogRequest> requests;
  auto add = [&](DialogId id, const std::string& title, int rows = 0, bool more = false) {
    DialogRequest r;
    r.id = id;
    r.title = title;
    r.rows = rows;
    r.offerMore = more;
    // A Type3Fields request carries form::Type3RowTexts texts per row, so items is sized from rows
    // before the layout is made.
    if (id == DialogId::Type3Fields) r.items.assign(size_t(rows) * form::Type3RowTexts, "X");
    requests.push_back(r);
  };
  add(DialogId::Selector, "Db Config Selector");
  add(DialogId::TitleEditor, "Change Main Menu Title");
  add(DialogId::FileToImport, "File to Import");
  add(DialogId::FileToExport, "File to Export");
  add(DialogId::NameOfNewFile, "Name of new File");
  add(DialogId::Type1Definition, "Type 1 Data Base Definition");
  add(DialogId::Type1Keys, "Type 1 Db Key Definition ");
  add(DialogId::Type2Definition, "Type 2 Data Base Definition");
  add(DialogId::Type2Line, "Input/Structure for Type 2 Db Line 1", 0, true);
  add(DialogId::Type2Line, "Input/Structure for Type 2 Db Line 5", 0, false);
  add(DialogId::Type3Definition, "Type 3 Data Base Definition");
  add(DialogId::Type3Fields, "Type 3 Db  Fields ", 10, true);
  add(DialogId::Type3Fields, "Type 3 Db  Fields ", 3, false);
  return requests;
}

// Fields and lists are gathered in control order, a list counting as 20, so the layout's editable
// controls must follow the form's limits one for one and in the same order.
TEST(DialogLayouts, FieldsFollowTheFormsLimitsInOrder) {
  for (const DialogRequest& request : EveryDialog()) {
    const DialogLayout layout = LayoutOf(request);
    std::vector<int> limits;
    for (const Control& c : layout.controls) {
      if (c.kind == ControlKind::Field) limits.push_back(c.maxLength);
      if (c.kind == ControlKind::List) limits.push_back(20);
    }
    EXPECT_EQ(limits, DialogFieldLimits(request)) << request.title;
    EXPECT_EQ(layout.title, request.title);
  }
}

// For each dialog: every control lies inside the frame (left and top at least 1, right and bottom
// at most one less than the dialog's width and height) with nonzero width, each label links to a
// control already seen, exactly one button is the default, and no two buttons share a hot letter.
TEST(DialogLayouts, ControlsInsideTheirDialogLabelsLinkedOneDefaultButton) {
  for (const DialogRequest& request : EveryDialog()) {
    const DialogLayout layout = LayoutOf(request);
    const Bounds& d = layout.bounds;
    int defaults = 0;
    int fieldsSoFar = 0;
    std::set<char> hot;
    for (const Control& c : layout.controls) {
      const Bounds& b = c.bounds;
      EXPECT_TRUE(b.left >= 1 && b.top >= 1 && b.right <= d.Width() - 1 && b.bottom <= d.Height() - 1 && b.Width() > 0)
          << request.title << " control " << c.text << " at " << b.left << "," << b.top;
      if (c.kind == ControlKind::Field || c.kind == ControlKind::List) ++fieldsSoFar;
      if (c.kind == ControlKind::Label) {
        // A label follows its field and names it.
        EXPECT_GE(c.link, 0) << c.text;
        // fieldsSoFar counts fields and lists met so far, so a link below it means the label comes
        // after the control it names.
        EXPECT_LT(c.link, fieldsSoFar) << c.text;
      }
      if (c.kind == ControlKind::Button) {
        defaults += c.isDefault;
        // insert's second member is false when the letter was already taken by an earlier button.
        EXPECT_TRUE(hot.insert(HotLetter(c.text)).second) << request.title << ": hot letter twice";
      }
    }
    EXPECT_EQ(defaults, 1) << request.title;
  }
}

// Each button becomes its text, its command number and a star when it is the default, so a single
// string compares all three.
TEST(DialogLayouts, ButtonsAndCommandsAsEachDialogGivesThem) {
  auto buttons = [](const DialogRequest& r) {
    std::vector<std::string> out;
    for (const Control& c : LayoutOf(r).controls)
      if (c.kind == ControlKind::Button)
        out.push_back(c.text + "=" + std::to_string(c.command) + (c.isDefault ? "*" : ""));
    return out;
  };
  // The request is reused, so offerMore stays true and rows stays 10 for the later cases;
  // Type3Definition and Selector still give their usual buttons, taking them from the id alone.
  DialogRequest r;
  r.id = DialogId::Type1Keys;
  EXPECT_EQ(buttons(r), (std::vector<std::string>{"~D~one=12*", "~C~ancel=11"}));
  r.id = DialogId::Type2Line;
  r.offerMore = true;
  EXPECT_EQ(buttons(r), (std::vector<std::string>{"~N~ext Line=10*", "~D~one=12", "~C~ancel=11"}));
  r.offerMore = false;
  EXPECT_EQ(buttons(r), (std::vector<std::string>{"~D~one=12*", "~C~ancel=11"}));
  r.id = DialogId::Type3Definition;
  EXPECT_EQ(buttons(r), (std::vector<std::string>{"~L~ayout=10*", "~C~ancel=11"}));
  r.id = DialogId::Type3Fields;
  r.rows = 10;
  r.offerMore = true;
  EXPECT_EQ(buttons(r), (std::vector<std::string>{"~M~ore Fields=10*", "~D~one=12", "~C~ancel=11"}));
  r.id = DialogId::Selector;
  EXPECT_EQ(buttons(r), (std::vector<std::string>{"~O~k=10*", "~C~ancel=11"}));
}

// Left, top and right are compared for each id, with the rest of the request left at its defaults.
TEST(DialogLayouts, BoundsOfTheDialogs) {
  struct Case {
    DialogId id;
    Bounds bounds;
  } cases[] = {
      {DialogId::Selector, {10, 3, 60, 14}},     {DialogId::TitleEditor, {2, 2, 78, 13}},
      {DialogId::Type1Definition, {2, 2, 78, 23}}, {DialogId::Type3Fields, {1, 1, 78, 23}},
  };
  for (const Case& c : cases) {
    DialogRequest r;
    r.id = c.id;
    const Bounds b = LayoutOf(r).bounds;
    EXPECT_TRUE(b.left == c.bounds.left && b.top == c.bounds.top && b.right == c.bounds.right)
        << int(c.id);
  }
}

// Two rows of three texts give six labels: labels[1] is row 1's second text, linked to field 0,
// and labels[5] is row 2's third text, linked to field 4.
TEST(DialogLayouts, Type3RowsShowTheFieldTextsLinkedToTheHandlingField) {
  DialogRequest r;
  r.id = DialogId::Type3Fields;
  r.rows = 2;
  // A std::string built from a char literal stops at the first NUL, so the first item is just
  // NAME.
  r.items = {"NAME\0\0\0\0\0\0\0", "C", "20", "BORN", "D", "10"};
  const DialogLayout layout = LayoutOf(r);
  std::vector<std::pair<std::string, int>> labels;
  for (const Control& c : layout.controls)
    if (c.kind == ControlKind::Label) labels.emplace_back(c.text, c.link);
  ASSERT_EQ(labels.size(), 6u);
  EXPECT_EQ(labels[1], (std::pair<std::string, int>{"C", 0}));
  EXPECT_EQ(labels[5], (std::pair<std::string, int>{"10", 4}));  // row 2's handling is field 4
}

// ---- Message boxes -------------------------------------------------------------

TEST(BoxLayout, TextIsWrappedAtBlanks) {
  // An empty text still gives one empty line, a word longer than the width is cut (ABCDEFGHIJ at
  // 5), a trailing blank is dropped, and a double blank inside a line is kept.
  struct Case {
    std::string text;
    int width;
    std::vector<std::string> lines;
  } cases[] = {
      {"Short", 35, {"Short"}},
      {"", 35, {""}},
      {"A type 1 Data Base exists for PHONES Use the edit function", 35,
       {"A type 1 Data Base exists for", "PHONES Use the edit function"}},
      {"ABCDEFGHIJ KL", 5, {"ABCDE", "FGHIJ", "KL"}},
      {"Keys exist, Changes to <(K)ey> or <Data Base Name>  will not be accepted ", 35,
       {"Keys exist, Changes to <(K)ey> or", "<Data Base Name>  will not be", "accepted"}},
  };
  for (const Case& c : cases) EXPECT_EQ(WrapText(c.text, c.width), c.lines) << c.text;
}

// BoxLayoutOf gets an 80 by 22 screen: the 40-wide box is centred at left (80 - 40) / 2 = 20, its
// title comes from the kind, and a Question gets Yes and No buttons.
TEST(BoxLayout, FortyByNineCentredAndGrowingForLongTexts) {
  const DialogLayout small = BoxLayoutOf(BoxKind::Error, "File X Not Found", 80, 22);
  EXPECT_EQ(small.title, "Error");
  EXPECT_EQ(small.bounds.Width(), 40);
  EXPECT_EQ(small.bounds.Height(), 9);
  EXPECT_EQ(small.bounds.left, 20);
  const DialogLayout question = BoxLayoutOf(BoxKind::Question, "Proceed?", 80, 22);
  EXPECT_EQ(question.title, "Confirm");
  std::vector<std::string> texts;
  for (const Control& c : question.controls)
    if (c.kind == ControlKind::Button) texts.push_back(c.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"~Y~es", "~N~o"}));

  // Twelve pieces of about twenty characters each wrap to more lines than a nine-row box holds, so
  // the box has to grow.
  std::string longText;
  for (int i = 0; i < 12; ++i) longText += "word" + std::to_string(i) + " and more text ";
  const DialogLayout tall = BoxLayoutOf(BoxKind::Information, longText, 80, 22);
  int lines = 0;
  // Each wrapped line is one Heading control, so the count must match WrapText at BoxTextWidth,
  // and the grown box must still end within the 22-row screen.
  for (const Control& c : tall.controls) lines += c.kind == ControlKind::Heading;
  EXPECT_EQ(size_t(lines), WrapText(longText, BoxTextWidth).size());
  EXPECT_GT(tall.bounds.Height(), 9);
  EXPECT_LE(tall.bounds.bottom, 22);
}

// ---- Menus and the gate --------------------------------------------------------

TEST(MenuModel, TextsKeysAndCommands) {
  // Checks menu texts with their ~ markers, a key text, the third menu's item count and the
  // commands that F8 and F10 map to.
  const auto& bar = MenuBar();
  ASSERT_EQ(bar.size(), 4u);
  EXPECT_EQ(bar[0].items[2].text, "E~x~it");
  EXPECT_EQ(bar[0].items[2].keyText, "Alt-X");
  EXPECT_EQ(bar[2].items.size(), 8u);
  EXPECT_EQ(bar[2].items[3].text, "e~X~port Type 2 DB Data");
  EXPECT_EQ(CommandOfKey(ShortcutKey::F8), cmDoorColour);
  EXPECT_EQ(CommandOfKey(ShortcutKey::F10), CommandClose);
  EXPECT_EQ(StatusLine().front().text, "");  // Alt-X has no place on the line
}

TEST(MenuModel, GateDecidesByWhereTheKeyComesAndWhatIsEnabled) {
  // desktop keeps GateState's defaults; the other two differ in sets, whose first flag covers
  // operations and second the shell, as the comments give them.
  GateState desktop;
  GateState inSetup;  // a setup dialog: operations off, shell on
  inSetup.sets = {false, true};
  inSetup.commandRunning = true;
  inSetup.dialogDepth = 1;
  GateState inImport = inSetup;  // the selector of an import: both off
  inImport.sets = {false, false};

  // Quit acts only on the desktop and Close only inside a dialog; a Type 1 operation runs only
  // while operations are on, the shell runs until its own flag is off too, F8's command is ignored
  // during setup, and a number with no command is ignored.
  struct Case {
    int command;
    // state refers to the three locals above, which outlive the array.
    const GateState& state;
    GateAction action;
  } cases[] = {
      {CommandQuit, desktop, GateAction::Quit},       {CommandQuit, inSetup, GateAction::Ignore},
      {CommandClose, desktop, GateAction::Ignore},    {CommandClose, inSetup, GateAction::CloseDialog},
      {cmNewType1, desktop, GateAction::Run},         {cmNewType1, inSetup, GateAction::Ignore},
      {cmDosShell, desktop, GateAction::Run},         {cmDosShell, inSetup, GateAction::Run},
      {cmDosShell, inImport, GateAction::Ignore},     {cmDoorColour, inSetup, GateAction::Ignore},
      {999, desktop, GateAction::Ignore},
  };
  for (const Case& c : cases) EXPECT_EQ(c.action, Gate(c.command, c.state)) << c.command;
}

}  // namespace
}  // namespace fenk::manager::ui
