// Code page 437, the character set of every text FENK stores: the one table
// of its glyphs, used by the local screen's renderer and the manager's
// screens alike.
#pragma once
#include <cstdint>

namespace fenk::platform {

// The Unicode code point of the glyph of byte ch (byte 0 shows as a blank).
uint16_t Cp437CodePoint(uint8_t ch);
// The byte above 7Fh whose glyph is code point cp; -1 when there is none.
int Cp437FromCodePoint(uint32_t cp);

}  // namespace fenk::platform
