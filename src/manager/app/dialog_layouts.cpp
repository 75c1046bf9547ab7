/*
 * Turns a DialogRequest into a DialogLayout: the dialog's bounds, its title and a flat list of
 * controls. Each dialog kind has a function that adds its controls in order through Builder.
 * Builder gives each Field, and each List, the next form index from 0, so the order of the calls
 * fixes which form slot each input fills. Labels keep the form index of the field they belong to,
 * while headings and buttons take no index.
 */
#include "manager/app/dialog_layouts.h"

#include <cctype>

#include "manager/app/cp437_text.h"

namespace fenk::manager::ui {

namespace {

// Builds a layout control by control, numbering the fields as they come.
class Builder {
 public:
  // The builder appends to the caller's layout, which must outlive it.
  Builder(DialogLayout& layout) : layout_(layout) {}

  // A field; returns its form index.
  int Field(Bounds b, int maxLength) {
    Control c;
    c.kind = ControlKind::Field;
    c.bounds = b;
    c.maxLength = maxLength;
    layout_.controls.push_back(c);
    // Form indexes start at 0 and rise by one for each field, in the order the fields are added.
    return fields_++;
  }
  void Label(Bounds b, const std::string& text, int field) {
    Control c;
    c.kind = ControlKind::Label;
    c.bounds = b;
    c.text = text;
    // link is the form index of the field this label belongs to.
    c.link = field;
    layout_.controls.push_back(c);
  }
  // A field with its label, the label after the field as the layout lists them.
  int LabelledField(Bounds field, int maxLength, Bounds label, const std::string& text) {
    const int index = Field(field, maxLength);
    Label(label, text, index);
    return index;
  }
  void Heading(Bounds b, const std::string& text) {
    Control c;
    c.kind = ControlKind::Heading;
    c.bounds = b;
    c.text = text;
    layout_.controls.push_back(c);
  }
  void Button(Bounds b, const std::string& text, int command, bool isDefault = false) {
    Control c;
    c.kind = ControlKind::Button;
    c.bounds = b;
    c.text = text;
    c.command = command;
    c.isDefault = isDefault;
    layout_.controls.push_back(c);
  }
  void List(Bounds b) {
    Control c;
    c.kind = ControlKind::List;
    c.bounds = b;
    layout_.controls.push_back(c);
    // A list takes a form slot just as a field does, which keeps FieldCount in step with the
    // indexes handed out.
    ++fields_;  // the focused item is form [0]
  }

 private:
  DialogLayout& layout_;
  int fields_ = 0;
};

// The bounds that every dialog gets unless LayoutOf sets others.
const Bounds FullDialog{2, 2, 78, 23};

// The Ok button is the default; both buttons sit on row top and are two rows high.
void OkCancel(Builder& b, int top) {
  b.Button({15, top, 25, top + 2}, "~O~k", CommandOk, true);
  b.Button({28, top, 38, top + 2}, "~C~ancel", CommandCancel);
}

void Selector(Builder& b) {
  // The list is form index 0 and holds the focused item.
  b.List({4, 1, 21, 9});  // the list (4..20) and its scroll bar (20..21)
  b.Button({25, 2, 35, 4}, "~O~k", CommandOk, true);
  b.Button({25, 6, 35, 8}, "~C~ancel", CommandCancel);
}

void OneField(Builder& b, const std::string& label, Bounds labelBounds, Bounds field, int maxLength) {
  b.LabelledField(field, maxLength, labelBounds, label);
  OkCancel(b, 6);
}

void Type1Definition(Builder& b) {
  b.LabelledField({23, 4, 34, 5}, 7, {4, 4, 20, 5}, "Database Name ");
  b.LabelledField({23, 6, 74, 7}, 50, {4, 6, 21, 7}, "Data Base Title ");
  b.LabelledField({23, 8, 74, 9}, 80, {4, 8, 21, 9}, "Display Header ");
  b.LabelledField({23, 10, 30, 11}, 5, {4, 10, 16, 11}, "Read Level");
  OkCancel(b, 14);
}

void Type1Keys(Builder& b) {
  b.Heading({1, 2, 75, 3}, "                                      Key  ");
  b.Heading({1, 3, 75, 4}, " Key                      Key         Position  ");
  b.Heading({1, 4, 75, 5}, " Search Prompt            Length      in Line  ");
  // Each of the five rows adds three fields, so row j holds form indexes 3(j-1) to 3(j-1)+2, e.g.
  // row 2 is 3, 4 and 5.
  for (int j = 1; j <= 5; ++j) {
    b.Field({3, 4 + j, 21, 5 + j}, 15);
    b.Field({28, 4 + j, 33, 5 + j}, 2);
    b.Field({40, 4 + j, 45, 5 + j}, 2);
  }
  // The default button here is Done, which sends CommandYes rather than CommandOk.
  b.Button({15, 14, 25, 16}, "~D~one", CommandYes, true);
  b.Button({28, 14, 38, 16}, "~C~ancel", CommandCancel);
}

// The three level fields under their one heading label.
void Levels(Builder& b) {
  // The one label is linked to the Read field, while the Write and Edit/Delete fields follow it
  // unlabelled. In Type2Definition these get form indexes 1, 2 and 3, after the name at 0 and
  // before the title at 4.
  const int read = b.Field({22, 7, 30, 8}, 5);
  b.Label({4, 6, 50, 7}, "Security Levels  Read      Write     Edit/Delete", read);
  b.Field({32, 7, 40, 8}, 5);
  b.Field({42, 7, 50, 8}, 5);
}

void Type2Definition(Builder& b) {
  b.LabelledField({22, 4, 31, 5}, 7, {4, 4, 20, 5}, "Database Name ");
  Levels(b);
  b.LabelledField({22, 9, 70, 10}, 50, {4, 9, 21, 10}, "Data Base Title ");
  OkCancel(b, 14);
}

// Two, or with the more button three, buttons on the given row.
void DoneButtons(Builder& b, int top, bool offerMore, const std::string& more) {
  // With the more button, that button is the default and sends CommandOk, while Done sends
  // CommandYes; without it, Done is the default.
  if (offerMore) {
    b.Button({10, top, 22, top + 2}, more, CommandOk, true);
    b.Button({27, top, 43, top + 2}, "~D~one", CommandYes);
    b.Button({47, top, 60, top + 2}, "~C~ancel", CommandCancel);
  } else {
    b.Button({10, top, 22, top + 2}, "~D~one", CommandYes, true);
    b.Button({27, top, 43, top + 2}, "~C~ancel", CommandCancel);
  }
}

void Type2Line(Builder& b, bool offerMore) {
  b.Heading({1, 1, 75, 2}, Utf8ToCp437("┌────  Input  ────────────────────────┐ ┌──────────  Display  ──────────┐ "));
  b.Heading({1, 2, 75, 3}, Utf8ToCp437("│(K)ey                                │ │                         Label │ "));
  b.Heading({1, 3, 75, 4}, Utf8ToCp437("│(R)eq                          Field │ │                         Start │ "));
  b.Heading({1, 4, 75, 5}, Utf8ToCp437("│(O)pt Prompt                   Length│ │Label                    Column│ "));
  // Five fields per row, so row j runs from form index 5(j-1) (the K/R/O letter) to 5(j-1)+4 (the
  // label start column).
  for (int j = 1; j <= 5; ++j) {
    b.Field({4, 4 + j, 7, 5 + j}, 1);
    b.Field({9, 4 + j, 33, 5 + j}, 35);
    b.Field({34, 4 + j, 39, 5 + j}, 2);
    b.Field({43, 4 + j, 67, 5 + j}, 35);
    b.Field({68, 4 + j, 72, 5 + j}, 2);
  }
  DoneButtons(b, 14, offerMore, "~N~ext Line");
}

void Type3Definition(Builder& b) {
  // The path field is 38 columns wide but takes up to 92 characters.
  b.LabelledField({32, 4, 70, 5}, 92, {4, 4, 30, 5}, ".DBF file Full Path Name ");
  Levels(b);
  b.LabelledField({24, 10, 70, 11}, 50, {4, 10, 22, 11}, "Data Base Title ");
  // The default button here is Layout, which sends CommandOk.
  b.Button({15, 14, 25, 16}, "~L~ayout", CommandOk, true);
  b.Button({28, 14, 38, 16}, "~C~ancel", CommandCancel);
}

void Type3Fields(Builder& b, const DialogRequest& request) {
  b.Heading({1, 1, 75, 2}, Utf8ToCp437("┌─ dBase Field ───┐ ┌────────── FENK Handling Instructions ──────────┐ "));
  b.Heading({1, 2, 75, 3}, Utf8ToCp437("│                 │ │(N)/A                                           │ "));
  b.Heading({1, 3, 75, 4}, Utf8ToCp437("│                 │ │(O)pt                                           │ "));
  b.Heading({1, 4, 75, 5}, Utf8ToCp437("│                 │ │(R)eq                                           │ "));
  b.Heading({1, 5, 75, 6}, Utf8ToCp437("│Name      Typ Len│ │(K)ey  Display Label                   Line Col │ "));
  // Row r reads request.items from (r-1) * form::Type3RowTexts; its first three texts (name, type
  // and length) become labels linked to the row's handling field. A text past the end of items
  // shows as empty.
  for (int r = 1; r <= request.rows; ++r) {
    const size_t item = size_t(r - 1) * form::Type3RowTexts;
    auto text = [&](size_t k) { return item + k < request.items.size() ? request.items[item + k] : std::string(); };
    // Each row adds four fields, so the handling field of row r is form index 4(r-1), followed by
    // the label, line and column.
    const int handling = b.Field({24, r + 5, 27, r + 6}, 1);
    b.Label({2, r + 5, 12, r + 6}, text(0), handling);
    b.Label({13, r + 5, 15, r + 6}, text(1), handling);
    b.Label({16, r + 5, 21, r + 6}, text(2), handling);
    b.Field({30, r + 5, 60, r + 6}, 35);
    b.Field({62, r + 5, 65, r + 6}, 2);
    b.Field({67, r + 5, 71, r + 6}, 2);
  }
  DoneButtons(b, 19, request.offerMore, "~M~ore Fields");
}

}  // namespace

// Counts the same control kinds that Builder numbers, so the result is one more than the highest
// form index.
int DialogLayout::FieldCount() const {
  int n = 0;
  for (const Control& c : controls)
    if (c.kind == ControlKind::Field || c.kind == ControlKind::List) ++n;
  return n;
}

DialogLayout LayoutOf(const DialogRequest& request) {
  DialogLayout layout;
  layout.title = request.title;
  layout.bounds = FullDialog;
  Builder b(layout);
  // The switch has no default, so a DialogId not listed here gets FullDialog bounds and no
  // controls.
  switch (request.id) {
    case DialogId::Selector:
      layout.bounds = {10, 3, 60, 14};
      Selector(b);
      break;
    case DialogId::TitleEditor:
      OneField(b, "Title ", {4, 3, 11, 4}, {12, 3, 74, 4}, 60);
      break;
    case DialogId::FileToImport:
      OneField(b, "Name of File To Import ", {4, 3, 28, 4}, {30, 3, 44, 4}, 12);
      break;
    case DialogId::FileToExport:
      OneField(b, "File To Export to", {4, 3, 28, 4}, {30, 3, 44, 4}, 12);
      break;
    case DialogId::NameOfNewFile:
      OneField(b, "Name of New Data Base  ", {4, 3, 28, 4}, {30, 3, 39, 4}, 7);
      break;
    case DialogId::Type1Definition: Type1Definition(b); break;
    case DialogId::Type1Keys: Type1Keys(b); break;
    case DialogId::Type2Definition: Type2Definition(b); break;
    case DialogId::Type2Line: Type2Line(b, request.offerMore); break;
    case DialogId::Type3Definition: Type3Definition(b); break;
    case DialogId::Type3Fields:
      // The field list gets a slightly wider box than FullDialog, one column and one row further
      // out.
      layout.bounds = {1, 1, 78, 23};
      Type3Fields(b, request);
      break;
  }
  return layout;
}

// Removes every tilde, so "~C~ancel" becomes "Cancel".
std::string PlainText(const std::string& text) {
  std::string plain;
  for (const char c : text)
    if (c != '~') plain += c;
  return plain;
}

char HotLetter(const std::string& text) {
  const size_t at = text.find('~');
  // With no tilde, or a tilde as the last character, there is no hot letter and the result is 0.
  if (at == std::string::npos || at + 1 >= text.size()) return 0;
  // The letter after the first tilde is upper-cased, so "~o~k" gives 'O'.
  return static_cast<char>(std::toupper(static_cast<unsigned char>(text[at + 1])));
}

}  // namespace fenk::manager::ui
