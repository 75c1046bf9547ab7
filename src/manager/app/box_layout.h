// The manager's message boxes: 40 by 9 characters centred on the desktop,
// the text wrapped at blanks inside them; a text longer than the box holds
// makes it taller, up to the desktop's height, instead of being cut.
#pragma once
#include <string>
#include <vector>

#include "manager/app/dialog_layouts.h"
#include "manager/manager_port.h"

namespace fenk::manager::ui {

constexpr int BoxWidth = 40;
constexpr int BoxHeight = 9;
constexpr int BoxTextLeft = 3;                           // the text stands at (3, 2, 38, ...)
constexpr int BoxTextWidth = BoxWidth - 2 - BoxTextLeft;  // 35
constexpr int BoxTextTop = 2;

// Text broken into lines of at most width characters: at the last blank
// that fits, or inside a word longer than a line; blanks at a break go.
std::vector<std::string> WrapText(const std::string& text, int width);

// The box for kind and text on a desktop of the given size: bounds centred
// on the desktop, title, the text lines (controls of kind Heading) and the
// buttons, all in dialog coordinates.
DialogLayout BoxLayoutOf(BoxKind kind, const std::string& text, int desktopWidth, int desktopHeight);

}  // namespace fenk::manager::ui
