#include "base/text.h"

namespace vornix {

void FormatDecimal(std::int32_t value, char* out) {
  // Unsigned from here on, so the most negative value has its magnitude too.
  std::uint32_t magnitude = static_cast<std::uint32_t>(value);
  if (value < 0) {
    *out++ = '-';
    magnitude = 0u - magnitude;
  }
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (n > 0) *out++ = digits[--n];
  *out = '\0';
}

}  // namespace vornix
