// Zero-terminated byte texts without a C library: the DLL carries none.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vornix {

constexpr std::size_t TextLength(const char* text) {
  std::size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

constexpr bool TextEqual(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}


// The bytes up to the first zero (all n without one), blanks trimmed at
// both ends: how a brand string reads.
struct TextSpan {
  const char* text;
  std::size_t length;
};

constexpr TextSpan TrimmedText(const char* bytes, std::size_t n) {
  std::size_t end = 0;
  while (end < n && bytes[end] != '\0') ++end;
  std::size_t begin = 0;
  while (begin < end && bytes[begin] == ' ') ++begin;
  while (end > begin && bytes[end - 1] == ' ') --end;
  return {bytes + begin, end - begin};
}

// Every byte and the terminator, with no bound: the caller sized `out`.
inline void CopyText(char* out, const char* text) {
  while ((*out++ = *text++) != '\0') {
  }
}

// At most `capacity` bytes, terminator included; capacity must be at least 1.
inline void CopyText(char* out, std::size_t capacity, const char* text) {
  std::size_t i = 0;
  for (; i + 1 < capacity && text[i] != '\0'; ++i) out[i] = text[i];
  out[i] = '\0';
}

// What "%d" writes: a minus sign for negatives, no leading zeros or blanks.
// `out` holds the text of any 32-bit value (12 bytes).
inline constexpr std::size_t kDecimalCapacity = 12;
void FormatDecimal(std::int32_t value, char* out);

}  // namespace vornix
