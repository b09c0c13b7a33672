// Tables of rows keyed by a one-byte `code`, sorted so that a lookup is a
// binary search. Freestanding: the DLL's descriptor table uses it too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vornix {

template <typename Row, std::size_t N>
constexpr bool StrictlySorted(const Row (&rows)[N]) {
  for (std::size_t i = 1; i < N; ++i) {
    if (rows[i - 1].code >= rows[i].code) return false;
  }
  return true;
}

// The row for `code`, or null.
template <typename Row, std::size_t N>
constexpr const Row* FindCode(const Row (&rows)[N], std::uint8_t code) {
  std::size_t low = 0, high = N;
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (rows[mid].code < code) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low < N && rows[low].code == code ? &rows[low] : nullptr;
}

}  // namespace vornix
