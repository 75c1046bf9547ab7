// Where every control of the manager's dialogs stands, as plain data: the
// front end builds its widgets from a layout, and tests check the layouts
// against the forms the logic hands over.
//
// Bounds are (left, top, right, bottom), right and bottom exclusive: a
// dialog's relative to the desktop, a control's relative to its dialog
// (column 0 and row 0 are the dialog's frame). Controls stand in Tab order;
// the n-th field is form index n. Texts are code page 437; a hot letter
// stands between tildes ("~O~k").
#pragma once
#include <string>
#include <vector>

#include "manager/manager_port.h"

namespace fenk::manager::ui {

struct Bounds {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

enum class ControlKind {
  Field,      // an input line of maxLength characters
  Label,      // a label linked to field `link`
  Heading,    // fixed text linked to no field
  Button,     // sends `command`; at most one is the default (Enter)
  List,       // the selector's list box with its scroll bar
};

struct Control {
  ControlKind kind = ControlKind::Heading;
  Bounds bounds;
  std::string text;
  int maxLength = 0;
  int link = -1;
  int command = 0;
  bool isDefault = false;
};

struct DialogLayout {
  Bounds bounds;
  std::string title;
  std::vector<Control> controls;

  int FieldCount() const;
};

// The layout of the dialog the logic asks for.
DialogLayout LayoutOf(const DialogRequest& request);

// "~O~k" without its tildes, and the hot letter ('O'; 0 when none).
std::string PlainText(const std::string& text);
char HotLetter(const std::string& text);

}  // namespace fenk::manager::ui
