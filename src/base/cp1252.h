// Windows-1252, the code page of every text the library hands out, and
// UTF-8, what the command and the bare programs print: without a C library.
#pragma once

#include <cstdint>

namespace vornix {

// The code point of a Windows-1252 byte; U+FFFD for the five bytes the code
// page leaves unassigned. Outside 0x80 to 0x9F it is Latin-1.
constexpr char32_t Cp1252CodePoint(unsigned char b) {
  constexpr char16_t kHighControls[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
  };
  if (b < 0x80 || b >= 0xA0) return b;
  const char16_t c = kHighControls[b - 0x80];
  return c != 0 ? c : 0xFFFD;
}

// The UTF-8 bytes of a code point below U+10000 (all Windows-1252 gives):
// writes one to three bytes to `out` and returns how many.
constexpr int EncodeUtf8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (c >> 12));
  out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (c & 0x3F));
  return 3;
}

}  // namespace vornix
