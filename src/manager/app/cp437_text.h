// Code page 437 text on the manager's screens. Every title, prompt and
// value the manager keeps is code page 437 bytes; the screen library works
// in Unicode. These convert through the platform's one table of code page
// 437 glyphs and never through the C locale.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace fenk::manager::ui {

// Each byte as the Unicode character of its glyph.
std::wstring Cp437ToWide(std::string_view bytes);

// A text whose hot letter is marked "~O~k", as wide text in the screen
// library's spelling ("&Ok").
std::wstring HotLetterToWide(std::string_view bytes);

// The byte a typed character is stored as: the printable ASCII characters
// (20h-7Eh) as themselves, the other glyphs of code page 437 (80h-FFh) by
// the table; -1 when the character has no code page 437 code (it is refused).
// Control characters are keys, never text.
int TypedCp437(uint32_t codePoint);

// UTF-8 text (the program's own literals, such as the heading lines drawn
// with box characters) as code page 437 bytes; a character without a code
// page 437 code becomes "?".
std::string Utf8ToCp437(std::string_view utf8);

}  // namespace fenk::manager::ui
