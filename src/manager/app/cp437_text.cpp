/*
 * Converts between the code page 437 bytes the manager stores and the Unicode the screen library
 * uses. Every conversion goes through platform::Cp437CodePoint and Cp437FromCodePoint.
 * HotLetterToWide builds on Cp437ToWide to turn the "~x~" hot-letter marks into the library's "&"
 * form.
 */
#include "manager/app/cp437_text.h"

#include "platform/cp437.h"

namespace fenk::manager::ui {

std::wstring Cp437ToWide(std::string_view bytes) {
  std::wstring wide;
  wide.reserve(bytes.size());
  for (const char c : bytes) wide += static_cast<wchar_t>(platform::Cp437CodePoint(static_cast<uint8_t>(c)));
  return wide;
}

int TypedCp437(uint32_t codePoint) {
  // Printable ASCII passes through without a table lookup; anything else, control characters
  // included, is left to Cp437FromCodePoint.
  if (codePoint >= 0x20 && codePoint < 0x7F) return static_cast<int>(codePoint);
  return platform::Cp437FromCodePoint(codePoint);
}

std::string Utf8ToCp437(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<uint8_t>(utf8[i]);
    uint32_t cp = lead;
    size_t extra = 0;
    // The lead byte alone sets the sequence length; a byte below C0h, including a stray
    // continuation byte, is taken as one code point by itself.
    if (lead >= 0xF0) {
      cp = lead & 0x07u;
      extra = 3;
    } else if (lead >= 0xE0) {
      cp = lead & 0x0Fu;
      extra = 2;
    } else if (lead >= 0xC0) {
      cp = lead & 0x1Fu;
      extra = 1;
    }
    ++i;
    // The continuation bytes add six bits each; a sequence cut short by the end of the text keeps
    // the bits read so far.
    for (size_t k = 0; k < extra && i < utf8.size(); ++k, ++i) cp = (cp << 6) | (static_cast<uint8_t>(utf8[i]) & 0x3Fu);
    const int b = cp < 0x80 ? static_cast<int>(cp) : platform::Cp437FromCodePoint(cp);
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

std::wstring HotLetterToWide(std::string_view bytes) {
  std::wstring wide;
  bool inHot = false;
  for (const wchar_t c : Cp437ToWide(bytes)) {
    if (c == L'~') {
      // Only the opening tilde becomes '&' and the closing one is dropped, so "~O~k" gives "&Ok".
      if (!inHot) wide += L'&';
      inHot = !inHot;
    } else {
      wide += c;
    }
  }
  return wide;
}

}  // namespace fenk::manager::ui
